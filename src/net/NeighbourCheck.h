#pragma once

#include <QString>

// Confirms the MAC of an on-link IPv4 neighbour (the gateway), blocking the calling thread;
// for worker threads. The answer is a MAC that proves to hold the address now:
//  - an entry the kernel holds as current (REACHABLE or PERMANENT);
//  - or, for an entry the kernel still uses but no longer holds as confirmed (STALE, DELAY,
//    PROBE), an answer from the neighbour's address to a datagram sent through that entry:
//    the ICMP error a UDP datagram to the discard port draws, or the reply to an echo request,
//    both sent with a time-to-live of 1 so that no router forwards them to another host that
//    holds the address. The table must show the same MAC before the send and after the
//    answer, so the datagrams went to it.
// Without such an answer the kernel's own resolution decides: its unicast probe of a stale
// entry, then broadcast solicitations. Each datagram makes the kernel resolve at most once:
// a missing or failed entry is asked for by broadcast once (one datagram, the kernel's
// multicast solicitations, 3 over 3 s by default); a stale entry is probed (after the kernel's
// first-probe delay, 5 s by default, then 3 unicast solicitations over 3 s) and, when that
// fails, asked for by broadcast once with a second datagram. The broadcast ask ends when its
// entry fails, or goes once seen (kernels that drop a failed entry at once); an entry flushed
// before that (the carrier lost) is asked for again, at most three datagrams in all.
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

    static NeighbourCheck run(const QString &ipv4, int timeoutMs);
};
