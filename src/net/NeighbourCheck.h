#pragma once

#include "net/ping/MacFinder.h"

#include <QList>
#include <QString>

// Confirms the MAC of an on-link IPv4 neighbour (the gateway), blocking the calling thread;
// for worker threads. The answer is a MAC that proves to hold the address now:
//  - an entry the kernel holds as current (REACHABLE or PERMANENT);
//  - or, for an entry the kernel still uses but no longer holds as confirmed (STALE, DELAY,
//    PROBE), an answer from the neighbour's address to a datagram sent through that entry:
//    the ICMP error a UDP datagram to the discard port draws, or the reply to an echo request,
//    both sent with a time-to-live of 1 so that no router forwards them to another host that
//    holds the address. The table must show the same MAC before the send and after the
//    answer, so the datagrams went to it. Each send has a UDP socket and an echo sequence
//    number of its own, and only an answer to the latest send counts: a late answer to a
//    send through a MAC the entry has since left proves nothing of the MAC it holds now.
// Without such an answer the kernel's own resolution decides: its unicast probe of a stale
// entry, then broadcast solicitations. Each datagram makes the kernel resolve at most once:
// a missing or failed entry is asked for by broadcast once (one datagram, the kernel's
// multicast solicitations, 3 over 3 s by default); a stale entry is probed (after the kernel's
// first-probe delay, 5 s by default, then 3 unicast solicitations over 3 s) and, when that
// fails, asked for by broadcast once with a second datagram. The broadcast ask ends when its
// entry fails, or goes once seen (kernels that drop a failed entry at once); an entry flushed
// before that (the carrier lost) is asked for again, at most three datagrams in all.
// With `prove`, a REACHABLE entry is no answer by itself (another LAN's gateway stays
// reachable for up to 45 s after its LAN has left): its MAC gets a datagram at once, and
// without an answer through it the kernel decides once the entry leaves its reachable time
// (a second datagram makes it probe the stale entry). An entry the kernel confirms again after
// the first send answers.
struct NeighbourCheck
{
    enum class Answer {
        None, // no answer within the time (or no address)
        Table, // a current entry
        Reply, // an answer through the entry's MAC
    };
    QString mac; // lower case; null without an answer
    Answer answer = Answer::None;
    int datagrams = 0; // UDP datagrams sent (each with an echo request where ICMP sockets open)

    static NeighbourCheck run(const QString &ipv4, int timeoutMs, bool prove = false);

    class Steps; // run()'s decisions, below
};

// The decisions of run() without its sockets: fed the table's entry and the sends
// answered, it tells what to send next and when the check is done.
class NeighbourCheck::Steps
{
public:
    static constexpr int kMaxDatagrams = 3;
    explicit Steps(bool prove = false)
        : m_prove(prove)
    {
    }
    struct Step
    {
        enum class Action { Wait, Send, Done };
        Action action = Action::Wait;
        // Send: the MAC the datagrams go to; null: the kernel asks for one by broadcast
        // (no echo request then: nothing proves where it went).
        QString through;
    };

    // The entry read before any send.
    Step start(const MacFinder::Entry &entry);
    // After a wake-up: the sends (numbered from 1) answered from the neighbour's address
    // since the last step, the entry read after those answers, and whether the kernel
    // confirmed it after the first send.
    Step next(const QList<int> &answeredSends, const MacFinder::Entry &entry, bool confirmedSinceStart = false);
    // The check's outcome; the number of the latest send is its `datagrams`.
    const NeighbourCheck &result() const { return m_result; }

private:
    Step send(const QString &through);
    Step done(const QString &mac, NeighbourCheck::Answer answer);

    NeighbourCheck m_result;
    // The MAC the latest send went to (null: a broadcast ask), and whether the neighbour
    // answered that send.
    QString m_sentThrough;
    bool m_answeredThrough = false;
    bool m_broadcastAsked = false;
    // The entry our own broadcast ask made has been seen (INCOMPLETE).
    bool m_askSeen = false;
    bool m_prove = false;
    // The latest send went through an entry the kernel held as reachable: it makes the kernel
    // probe nothing, so another goes once the entry is stale.
    bool m_sentWhileReachable = false;
};
