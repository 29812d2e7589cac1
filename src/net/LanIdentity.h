#pragma once

#include <QList>
#include <QString>
#include <functional>

// Which LAN is behind one interface, and the verdict on its gateway: one state machine fed by
// every event that can change either, in any order. Pure logic, no sockets and no clock: what
// it decides to do comes out as Effects, which its owner (DDNetworkInterface) carries out and
// answers with further events. The engine and the window ask it through the owner; nothing else
// keeps a flag of the verdict.
//
// States (state()):
//   NoGateway    the link is down, or has no gateway address (no default route)
//   Unconfirmed  the gateway's MAC has not been seen on this link: none, kept across a change of
//                the link, or recalled from an earlier run. A check decides.
//   Current      the MAC was seen on this link, and its neighbour entry is reachable (or the
//                gateway answered a check since the entry last changed)
//   NotCurrent   the MAC was seen on this link, but its entry has since left the reachable state
//                or gone: another LAN may have taken its place, so only a check says which is here
//   Silent       a check on this link got no answer, and nothing has answered since
// Beside the state: the check under way (Idle, Automatic, ForCommand; plain or a proof), the
// commands waiting on it, and the back-off of automatic checks.
//
// Transitions (every other pair leaves the state as it is):
//   link identity changes (carrier, address or prefix of this computer, gateway address,
//     Wi-Fi network): NoGateway without a gateway, else Unconfirmed, keeping the MAC when only
//     the carrier or Wi-Fi changed, else what the memory recalls for the new addresses;
//     back-off step 0
//   entry changes to reachable with MAC m: Current(m) from any state with a gateway
//   entry changes to stale/delay/probe with MAC m: NotCurrent(m) from any state with a gateway
//     (another MAC than before, or out of Silent, restarts the back-off)
//   entry changes to failed/gone: Current → NotCurrent
//   (an entry reported again unchanged is no event: a check's answer outlives it, and an entry
//   kept across a change of the link tells nothing of the new link; another gateway address's
//   entry is another entry)
//   entry changes to reachable with another MAC than the check began with, while commands wait
//     on it: Current(m), and they are answered (the check goes on as an automatic one)
//   check answered by MAC m on the link it was made for: Current(m)
//   check unanswered on its link: Silent; the next automatic try 2 s after a command's
//     (whose command is refused), the next back-off step after an automatic one
//   check ended on a link that has changed since: the state stays; its commands are asked again
//     on the current link
//   back-off timer: an automatic check, when one is wanted
//   command (IfUnconfirmed, BeforeRun, Always, Prove): answered at once when no check is needed
//     and none is under way; else it waits on the check under way (a proof after a plain check)
//     or starts one
// An automatic check is wanted while the owner wants checks at all and the state is Unconfirmed
// or Silent, or NotCurrent while another network is known at the gateway's address. The
// back-off waits 0, 2, 5, 10, 30, 60, 120 s, then 5 min; each automatic check on the same
// link takes it a step further.
class LanIdentity
{
public:
    // What the kernel's neighbour table holds for the gateway's address (PERMANENT is Reachable).
    enum class Entry { Reachable, Stale, Delay, Probe, Failed, Gone };
    enum class State { NoGateway, Unconfirmed, Current, NotCurrent, Silent };
    enum class Check { Idle, Automatic, ForCommand };
    enum class Want {
        IfUnconfirmed, // a check only when the state is not Current
        BeforeRun, // also when the table holds no current entry now
        Always, // whatever the table holds
        Prove, // Always, and a reachable entry too must answer through its MAC
    };

    // What a confirmation holds for: a change of any field may put another LAN behind the link.
    struct Link
    {
        bool up = false;
        qint64 carrierChanges = -1;
        QString host;
        QString mask;
        QString gateway;
        QString ssid;
        bool operator==(const Link &other) const = default;
        bool hasGateway() const { return up && !gateway.isEmpty(); }
        QString text() const;
    };

    // What the owner carries out after each event, in this order.
    struct Effects
    {
        bool rememberMac = false; // remember mac() for the link's addresses
        bool forgetMac = false; // forget what is remembered for them
        bool announce = false; // a change observers see (state, MAC, check for a command)
        bool reconsiderSoon = false; // call reconsider() once from the event loop
        int timerMs = -2; // -2: unchanged; -1: cancel the back-off timer; else (re)arm it
        bool startCheck = false; // resolve the gateway; answer with checkEnded(checkId(), …)
        bool prove = false;
        QList<quint64> answerNow; // commands to answer now, in order
        QList<quint64> answerSoon; // commands to answer from the event loop
    };

    static constexpr int kBackOffSteps = 8;
    static constexpr qint64 kLinkLeft = -2; // a check's link once the link changed under it
    static constexpr int kBackOffMs[kBackOffSteps] = { 0, 2000, 5000, 10000, 30000, 60000, 120000, 300000 };

    LanIdentity() = default;

    // Whether the owner wants automatic checks at all, and whether a network other than
    // (gateway address, MAC) is known at that address.
    void setPolicy(std::function<bool()> wanted, std::function<bool(const QString &, const QString &)> otherKnown);

    // Events.
    void setLink(const Link &link, const QString &recalledMac = QString());
    void setEntry(Entry entry, const QString &mac);
    // A command: returns its id, answered through answerNow/answerSoon. entryCurrentNow: the
    // table holds a current entry for the gateway at this moment (for BeforeRun).
    quint64 ask(Want want, bool entryCurrentNow);
    void checkEnded(quint64 checkId, const QString &answeredMac);
    void timerFired();
    // A pass of the event loop after events: starts or schedules an automatic check.
    void reconsider();

    Effects takeEffects();

    // Queries.
    State state() const { return m_state; }
    QString mac() const { return m_mac; }
    const Link &link() const { return m_link; }
    Entry entry() const { return m_entry; }
    bool isConfirmed() const { return m_state == State::Current || m_state == State::NotCurrent; }
    bool needsCheck() const { return m_state == State::Unconfirmed || m_state == State::Silent; }
    bool mayHaveChanged() const { return needsCheck() || m_state == State::NotCurrent; }
    bool isEntryGone() const
    {
        return m_state == State::NotCurrent && (m_entry == Entry::Failed || m_entry == Entry::Gone);
    }
    Check check() const { return m_check; }
    bool isCheckUnderWay() const { return m_check != Check::Idle; }
    quint64 checkId() const { return m_checkId; }
    // The check under way started from a MAC not seen on this link: what it finds decides
    // whether that MAC's network is online.
    bool checkDecidesNetwork() const { return m_check != Check::Idle && m_checkDecides; }
    bool otherNetworkKnown() const;
    bool automaticCheckWanted() const;
    int timerMs() const { return m_timerArmedMs; }

private:
    friend struct LanIdentityTestAccess;

    void setState(State state, const QString &mac);
    void startCheck(Check kind, bool prove);
    void setStep(int step);
    void cancelTimer();

    std::function<bool()> m_wanted;
    std::function<bool(const QString &, const QString &)> m_otherKnown;
    Link m_link;
    State m_state = State::NoGateway;
    QString m_mac;
    Entry m_entry = Entry::Gone;
    QString m_entryMac;
    Check m_check = Check::Idle;
    bool m_checkProves = false;
    bool m_checkDecides = false;
    Link m_checkLink;
    QString m_checkStartMac;
    quint64 m_checkId = 0;
    quint64 m_nextId = 0;
    QList<quint64> m_waiters;
    QList<quint64> m_proofWaiters;
    int m_step = 0;
    bool m_timerArmed = false;
    int m_timerArmedMs = 0;
    Effects m_effects;
};
