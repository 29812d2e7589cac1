#include "LanIdentityTestAccess.h"
#include "net/LanIdentity.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <functional>
#include <optional>

// The LAN's identity as a model: seeded random sequences of every event the kernel, the gateway,
// the user and the event loop can send, in any order, with the invariants checked after each.
// A failing sequence is shrunk and printed, shortest first, with its seed.
namespace {

using State = LanIdentity::State;
using Entry = LanIdentity::Entry;
using Want = LanIdentity::Want;

const QString kMacs[] = { QStringLiteral("02:18:00:00:00:01"), QStringLiteral("02:18:00:00:00:99") };
const QString kHosts[] = { QStringLiteral("198.18.2.100"), QStringLiteral("198.18.3.100") };
const QString kMasks[] = { QStringLiteral("255.255.255.0"), QStringLiteral("255.255.0.0") };
const QString kGateways[] = { QString(), QStringLiteral("198.18.2.1"), QStringLiteral("198.18.3.1") };
const QString kSsids[] = { QString(), QStringLiteral("Home"), QStringLiteral("Office") };

enum class Kind {
    Carrier, // lost and found
    Down, // the link down or up again
    Host, // DHCP gives this computer another address
    Mask, // or another prefix
    Gateway, // another default route, or none
    Ssid, // another Wi-Fi network
    EntryState, // the kernel's entry for the gateway changes (any state, either MAC)
    Swap, // another LAN behind the link, which stays up
    Silence, // the gateway stops or starts answering
    CheckEnds, // the check under way ends (answered by the LAN behind the link, or not)
    Timer, // the back-off timer fires
    Command, // Refresh, Ctrl+R, a host, Scan Current Network, a custom scan: any Want
    OtherKnown, // the user's stored networks change
    Wanted, // the application starts or stops wanting checks
    Pass, // a pass of the event loop
    Count
};

const char *kindName(Kind kind)
{
    static const char *names[] = { "carrier", "down/up", "host address", "prefix", "gateway address", "Wi-Fi",
        "entry", "LAN swapped", "gateway silent/answers", "check ends", "timer", "command", "other network known",
        "checks wanted", "event-loop pass" };
    return names[int(kind)];
}

struct Event
{
    Kind kind = Kind::Pass;
    int a = 0; // a choice drawn with the event
    int b = 0;
};

struct Failure
{
    int at = -1;
    QString what;
};

// The world the machine lives in, and what the owner does with its effects.
class World
{
public:
    World()
    {
        link.up = true;
        link.carrierChanges = 0;
        link.host = kHosts[0];
        link.mask = kMasks[0];
        link.gateway = kGateways[1];
        machine.setPolicy([this] { return wanted; }, [this](const QString &, const QString &) { return otherKnown; });
        machine.setLink(link);
        apply();
    }

    LanIdentity machine;
    LanIdentity::Link link;
    int lan = 0; // which LAN (gateway MAC) is behind the link
    bool silent = false;
    bool otherKnown = false;
    bool wanted = true;
    Entry entry = Entry::Gone;
    QString entryMac;
    qint64 now = 0;
    std::optional<qint64> timerDue;
    bool reconsiderDue = false;
    bool checkInFlight = false;
    quint64 checkId = 0;
    QSet<quint64> asked;
    QSet<quint64> answered;
    // When the state last became confirmed, and for which link.
    std::optional<LanIdentity::Link> confirmedOn;
    // Automatic checks since the last event other than the timer, a check's end or a pass.
    qint64 quietSince = 0;
    int quietChecks = 0;
    QString note; // set by an event for the invariants that concern it
    LanIdentity::Link checkedLink; // the link the check under way was started on
    bool linkLeftDuringCheck = false; // a check's answer holds only for the link it never left
    QString checkStartMac;
    bool answeredWithoutVerdict = false;
    bool checkProves = false;
    bool answerProves = false; // what answers commands in this event proves the MAC
    QSet<quint64> proofsAsked;
    bool proofWithoutProof = false;

    void apply()
    {
        const LanIdentity::Effects e = machine.takeEffects();
        if (e.timerMs == -1)
            timerDue.reset();
        else if (e.timerMs >= 0)
            timerDue = now + e.timerMs;
        if (e.startCheck) {
            checkInFlight = true;
            checkId = machine.checkId();
            checkedLink = link;
            linkLeftDuringCheck = false;
            checkStartMac = machine.mac();
            checkProves = e.prove;
            if (machine.check() == LanIdentity::Check::Automatic)
                ++quietChecks;
        }
        if (e.reconsiderSoon)
            reconsiderDue = true;
        for (quint64 id : e.answerNow + e.answerSoon)
            answered << id;
        // A proof asked for is answered by a check that proves, or by no check at all.
        for (quint64 id : e.answerNow)
            if (proofsAsked.contains(id) && !answerProves)
                proofWithoutProof = true;
        // Commands that waited on a check are answered by a verdict on the link of the moment.
        if (!e.answerNow.isEmpty() && machine.state() != State::Current && machine.state() != State::Silent
            && machine.state() != State::NoGateway)
            answeredWithoutVerdict = true;
    }

    void feedLink()
    {
        if (checkInFlight && !(machine.link() == link))
            linkLeftDuringCheck = true;
        machine.setLink(link);
        machine.setEntry(entry, entryMac);
    }

    void run(const Event &ev)
    {
        note.clear();
        answerProves = false;
        // Quiet: what happens on an idle LAN with nothing changing (the kernel ageing the
        // gateway's entry and forgetting it, a gateway that stays silent, the back-off).
        const bool sameEntryMac = ev.kind == Kind::EntryState
            && (Entry(ev.a % 6) == Entry::Failed || Entry(ev.a % 6) == Entry::Gone
                || kMacs[ev.b % 2] == machine.mac());
        const bool quiet = ev.kind == Kind::Timer || ev.kind == Kind::CheckEnds || ev.kind == Kind::Pass
            || ev.kind == Kind::Silence || sameEntryMac;
        if (!quiet) {
            quietSince = now;
            quietChecks = 0;
        }
        const bool wasConfirmed = machine.isConfirmed();
        const QString macBefore = machine.mac();
        bool evidence = false;
        switch (ev.kind) {
        case Kind::Carrier:
            link.carrierChanges += 1 + ev.a % 2;
            // The kernel drops the link's entries with its carrier.
            entry = Entry::Gone;
            entryMac.clear();
            feedLink();
            break;
        case Kind::Down:
            link.up = !link.up;
            if (!link.up) {
                entry = Entry::Gone;
                entryMac.clear();
            }
            feedLink();
            break;
        case Kind::Host:
            link.host = kHosts[ev.a % 2];
            feedLink();
            break;
        case Kind::Mask:
            link.mask = kMasks[ev.a % 2];
            feedLink();
            break;
        case Kind::Gateway: {
            const QString before = link.gateway;
            link.gateway = kGateways[ev.a % 3];
            if (link.gateway != before) {
                // The new address's entry, whatever the kernel holds for it.
                entry = Entry(ev.b % 6);
                entryMac = entry == Entry::Failed || entry == Entry::Gone ? QString() : kMacs[(ev.b / 6) % 2];
                evidence = link.hasGateway() && !entryMac.isEmpty();
            }
            feedLink();
            break;
        }
        case Kind::Ssid:
            link.ssid = kSsids[ev.a % 3];
            feedLink();
            break;
        case Kind::EntryState: {
            const bool wasSilent = machine.state() == State::Silent;
            const Entry next = Entry(ev.a % 6);
            const QString mac = next == Entry::Failed || next == Entry::Gone ? QString() : kMacs[ev.b % 2];
            const bool changed = next != entry || mac != entryMac;
            entry = next;
            entryMac = mac;
            answerProves = true; // the kernel's own confirmation
            machine.setEntry(entry, entryMac);
            evidence = changed && !mac.isEmpty() && link.hasGateway();
            if (evidence && machine.state() != State::Silent && wasSilent)
                note = QStringLiteral("sign of life");
            if (evidence && entry == Entry::Reachable)
                note = checkInFlight && !linkLeftDuringCheck && checkedLink == link && mac != checkStartMac
                    ? QStringLiteral("confirmed during a check")
                    : QStringLiteral("reachable");
            break;
        }
        case Kind::Swap:
            lan = 1 - lan;
            break;
        case Kind::Silence:
            silent = !silent;
            break;
        case Kind::CheckEnds: {
            if (!checkInFlight)
                break;
            checkInFlight = false;
            answerProves = checkProves;
            const bool forCommand = machine.check() == LanIdentity::Check::ForCommand;
            const bool answers = !silent && link.hasGateway() && (ev.a % 4 != 0);
            const bool sameLink = checkedLink == link && !linkLeftDuringCheck && link.hasGateway();
            machine.checkEnded(checkId, answers ? kMacs[lan] : QString());
            if (answers && sameLink) {
                note = QStringLiteral("answered");
                evidence = true;
            } else if (!answers && forCommand && sameLink) {
                note = QStringLiteral("refused");
            }
            break;
        }
        case Kind::Timer:
            if (!timerDue)
                break;
            now = std::max(now, *timerDue);
            timerDue.reset();
            machine.timerFired();
            break;
        case Kind::Command: {
            const Want want = Want(ev.a % 4);
            const quint64 id = machine.ask(want, entry == Entry::Reachable);
            asked << id;
            if (want == Want::Prove)
                proofsAsked << id;
            break;
        }
        case Kind::OtherKnown:
            otherKnown = !otherKnown;
            reconsiderDue = true; // the owner reconsiders when its stored networks change
            break;
        case Kind::Wanted:
            wanted = !wanted;
            reconsiderDue = true;
            break;
        case Kind::Pass:
            now += 1 + ev.a % 3000;
            if (reconsiderDue) {
                reconsiderDue = false;
                machine.reconsider();
            }
            break;
        case Kind::Count:
            break;
        }
        apply();
        // Only an entry that changed or an answer confirms, on the link of the moment.
        if (!machine.isConfirmed())
            confirmedOn.reset();
        else if (evidence)
            confirmedOn = machine.link();
        else if (!wasConfirmed || machine.mac() != macBefore)
            confirmedOn = LanIdentity::Link { false, -99, {}, {}, {}, {} };
    }

    // The invariants; an empty text when all hold.
    QString check() const
    {
        const LanIdentity &m = machine;
        if (proofWithoutProof)
            return QStringLiteral("a proof was answered by a check that did not prove");
        if (answeredWithoutVerdict)
            return QStringLiteral("commands answered with no verdict on this link");
        // Never dropped: every command is answered, or waits on a check under way.
        const QList<quint64> waiting = LanIdentityTestAccess::waitingCommands(&m);
        for (quint64 id : asked)
            if (!answered.contains(id) && !waiting.contains(id))
                return QStringLiteral("command %1 dropped").arg(id);
        if (!waiting.isEmpty() && !m.isCheckUnderWay())
            return QStringLiteral("commands wait with no check under way");
        // One check at a time, the one the owner runs.
        if (m.isCheckUnderWay() != checkInFlight || (checkInFlight && m.checkId() != checkId))
            return QStringLiteral("the check under way is not the one running");
        // The state and its MAC agree.
        if (m.isConfirmed() && m.mac().isEmpty())
            return QStringLiteral("confirmed without a MAC");
        if (m.state() == State::Silent && !m.mac().isEmpty())
            return QStringLiteral("silent with a MAC");
        if ((m.state() == State::NoGateway) != !link.hasGateway())
            return QStringLiteral("NoGateway while the link has a gateway, or the reverse");
        if (!(m.link() == link))
            return QStringLiteral("the machine's link is not the link");
        // A confirmation holds for the link it was made on: any change of identity (carrier,
        // address or prefix, gateway, Wi-Fi) ends it.
        if (m.isConfirmed() && (!confirmedOn || !(*confirmedOn == link)))
            return QStringLiteral("confirmed for another link");
        // What a verdict could change is never taken as final.
        if (m.state() != State::Current && m.state() != State::NoGateway && !m.mayHaveChanged())
            return QStringLiteral("a verdict that may change is taken as final");
        // An answer on the checked link names the LAN that answered.
        if (note == QLatin1String("answered") && (m.state() != State::Current || m.mac() != kMacs[lan]))
            return QStringLiteral("an answer did not make the gateway current with its MAC");
        // The kernel confirming a new MAC while commands wait on a check answers them.
        if (note == QLatin1String("confirmed during a check") && !LanIdentityTestAccess::waitingCommands(&m).isEmpty())
            return QStringLiteral("commands still wait once the kernel confirmed the gateway");
        if (note.startsWith(QLatin1String("reachable")) || note.startsWith(QLatin1String("confirmed")))
            if (m.state() != State::Current)
                return QStringLiteral("a reachable entry did not make the gateway current");
        if (note == QLatin1String("sign of life") && LanIdentityTestAccess::backOffStep(&m) > 1)
            return QStringLiteral("a sign of life left the back-off at step %1")
                .arg(LanIdentityTestAccess::backOffStep(&m));
        // A refused command: the silent gateway is tried again 2 s on, whatever else is known.
        if (note == QLatin1String("refused") && LanIdentityTestAccess::backOffStep(&m) != 1)
            return QStringLiteral("after a refusal the next try is not 2 s away (step %1)")
                .arg(LanIdentityTestAccess::backOffStep(&m));
        // After a pass with nothing due: a wanted check is under way or has its timer, and
        // nothing is armed that is not wanted.
        if (!reconsiderDue && !m.isCheckUnderWay()) {
            if (m.automaticCheckWanted() && !timerDue)
                return QStringLiteral("a check is wanted but none will come");
            if (!m.automaticCheckWanted() && timerDue)
                return QStringLiteral("a timer is armed for a check nobody wants");
        }
        if (bool(timerDue) != LanIdentityTestAccess::isTimerArmed(&m))
            return QStringLiteral("the timer's state is not the machine's");
        // Idle: no more automatic checks than the back-off allows since the last change.
        int allowed = 1;
        qint64 sum = 0;
        for (int step = 1; step < 64; ++step) {
            sum += LanIdentity::kBackOffMs[std::min(step, LanIdentity::kBackOffSteps - 1)];
            if (sum > now - quietSince)
                break;
            ++allowed;
        }
        if (quietChecks > allowed)
            return QStringLiteral("%1 automatic checks in %2 ms of quiet; the back-off allows %3")
                .arg(quietChecks)
                .arg(now - quietSince)
                .arg(allowed);
        return {};
    }

    QString describe() const
    {
        return QStringLiteral("state %1 mac %2 check %3 step %4 timer %5")
            .arg(QLatin1String(LanIdentityTestAccess::stateName(machine.state())), machine.mac())
            .arg(int(machine.check()))
            .arg(LanIdentityTestAccess::backOffStep(&machine))
            .arg(timerDue ? QString::number(*timerDue - now) : QStringLiteral("-"));
    }
};

Failure replay(const QList<Event> &events)
{
    World world;
    if (const QString broken = world.check(); !broken.isEmpty())
        return { 0, broken };
    for (int i = 0; i < events.size(); ++i) {
        world.run(events.at(i));
        if (const QString broken = world.check(); !broken.isEmpty())
            return { i, broken + QStringLiteral(" — ") + world.describe() };
    }
    return {};
}

QList<Event> randomEvents(quint64 seed, int count)
{
    QRandomGenerator random(seed);
    QList<Event> events;
    for (int i = 0; i < count; ++i) {
        Event e;
        // Passes and check ends come often, as they do in the application.
        const int roll = int(random.bounded(100));
        if (roll < 25)
            e.kind = Kind::Pass;
        else if (roll < 40)
            e.kind = Kind::CheckEnds;
        else if (roll < 48)
            e.kind = Kind::Timer;
        else
            e.kind = Kind(random.bounded(int(Kind::Count)));
        e.a = int(random.bounded(1000));
        e.b = int(random.bounded(1000));
        events << e;
    }
    return events;
}

// Drops events while the sequence still fails the same way, until none can go.
QList<Event> shrink(QList<Event> events, const QString &what)
{
    const auto sameFailure = [&](const QList<Event> &candidate) {
        const Failure f = replay(candidate);
        return f.at >= 0 && f.what.section(QStringLiteral(" — "), 0, 0) == what;
    };
    events = events.mid(0, replay(events).at + 1);
    for (int chunk = std::max(1, int(events.size()) / 2); chunk >= 1; chunk /= 2) {
        for (int i = 0; i + chunk <= events.size();) {
            QList<Event> candidate = events;
            candidate.remove(i, chunk);
            if (sameFailure(candidate))
                events = candidate.mid(0, replay(candidate).at + 1);
            else
                i += chunk;
        }
    }
    return events;
}

QString print(const QList<Event> &events)
{
    QStringList lines;
    for (const Event &e : events)
        lines << QStringLiteral("  %1 (%2, %3)").arg(QLatin1String(kindName(e.kind))).arg(e.a).arg(e.b);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class tst_LanIdentityModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Thousands of random sequences; HALVEXO_MODEL_SEED replays one seed, HALVEXO_MODEL_RUNS sets
    // how many.
    void invariantsHoldAfterEveryEvent()
    {
        bool ok = false;
        const quint64 onlySeed = qEnvironmentVariable("HALVEXO_MODEL_SEED").toULongLong(&ok);
        const int runs = ok ? 1 : qEnvironmentVariableIntValue("HALVEXO_MODEL_RUNS") > 0
                ? qEnvironmentVariableIntValue("HALVEXO_MODEL_RUNS")
                : 3000;
        std::optional<QList<Event>> shortest;
        QString failure;
        quint64 failingSeed = 0;
        int failing = 0;
        for (int run = 0; run < runs; ++run) {
            const quint64 seed = ok ? onlySeed : 0x5eed0000ull + quint64(run);
            const QList<Event> events = randomEvents(seed, 80);
            const Failure f = replay(events);
            if (f.at < 0)
                continue;
            ++failing;
            const QString what = f.what.section(QStringLiteral(" — "), 0, 0);
            const QList<Event> small = shrink(events, what);
            if (!shortest || small.size() < shortest->size()) {
                shortest = small;
                failure = replay(small).what;
                failingSeed = seed;
            }
            if (failing >= 20)
                break;
        }
        if (shortest)
            QFAIL(qPrintable(QStringLiteral("%1 of the sequences fail; the shortest (seed %2, %3 events):\n%4\n  → %5")
                                 .arg(failing)
                                 .arg(failingSeed)
                                 .arg(shortest->size())
                                 .arg(print(*shortest), failure)));
    }

    // The transitions users meet most, as named sequences.
    void namedSequences_data()
    {
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("step");
        const auto k = [](std::initializer_list<Kind> list) {
            QList<int> out;
            for (Kind kind : list)
                out << int(kind);
            return out;
        };
        // The entry reachable with the home MAC first (a = 0 → REACHABLE, b = 0 → home).
        QTest::newRow("reachable entry confirms") << k({ Kind::EntryState }) << "Current" << 0;
        QTest::newRow("a refused refresh retries 2 s on")
            << k({ Kind::EntryState, Kind::Silence, Kind::Command, Kind::CheckEnds }) << "Silent" << 1;
        QTest::newRow("a DHCP move ends the confirmation") << k({ Kind::EntryState, Kind::Host }) << "Unconfirmed" << 0;
        QTest::newRow("a new prefix ends the confirmation") << k({ Kind::EntryState, Kind::Mask }) << "Unconfirmed" << 0;
    }
    void namedSequences()
    {
        QFETCH(QList<int>, kinds);
        QFETCH(QString, state);
        QFETCH(int, step);
        World world;
        for (int kind : kinds) {
            Event e;
            e.kind = Kind(kind);
            e.a = e.kind == Kind::Host || e.kind == Kind::Mask ? 1 : e.kind == Kind::CheckEnds ? 0 : 0;
            if (e.kind == Kind::Command)
                e.a = 3; // a proof
            world.run(e);
            QVERIFY2(world.check().isEmpty(), qPrintable(world.check()));
        }
        QCOMPARE(QString::fromLatin1(LanIdentityTestAccess::stateName(world.machine.state())), state);
        QCOMPARE(LanIdentityTestAccess::backOffStep(&world.machine), step);
    }
};

QTEST_GUILESS_MAIN(tst_LanIdentityModel)
#include "tst_LanIdentityModel.moc"
