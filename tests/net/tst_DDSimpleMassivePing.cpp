// The echo pinger, the neighbour-table look-up and the sweep against real hosts: the body runs
// in a lab's scanner namespace (198.18.0.2 on br0) with answering hosts 198.18.0.11-13, a
// silent address 198.18.0.201 known only from a permanent neighbour entry, and host 4, which
// answers late for addresses of 198.18.20.0/24 (on the scanner's link) through a responder.
#include "HXLogTestAccess.h"
#include "HXPingTestAccess.h"
#include "LabTestMain.h"
#include "LateResponder.h"
#include "SweepHarness.h"
#include "Waits.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "net/ping/HXPing.h"
#include "net/ping/MacFinder.h"
#include "platform/HXLog.h"
#include "platform/OperationQueue.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kHost1 = QStringLiteral("198.18.0.11");
const QString kHost2 = QStringLiteral("198.18.0.12");
const QString kHost3 = QStringLiteral("198.18.0.13");
const QString kSilent = QStringLiteral("198.18.0.201");
const QString kBroadcastMac = QStringLiteral("198.18.0.250"); // neighbour entry ff:ff:ff:ff:ff:ff
const QString kZeroMac = QStringLiteral("198.18.0.251"); // neighbour entry 00:00:00:00:00:01
const QString kNobody = QStringLiteral("198.18.0.99");
const QString kSubnetBroadcast = QStringLiteral("198.18.0.255"); // sendto refuses it
const QString kForeign = QStringLiteral("198.18.0.40"); // host 2 answers for it from kHost2

constexpr int kLateHost = 4;
// The late host's addresses: 198.18.20.<i>.
QString lateAddress(int i)
{
    return QStringLiteral("198.18.20.%1").arg(i);
}

const char *kGroupRange = "/proc/sys/net/ipv4/ping_group_range";

void setPingGroupRange(const QByteArray &range)
{
    QFile f(QString::fromLatin1(kGroupRange));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(range + '\n') > 0);
}

// Ping sockets closed for everyone (root then falls back to a raw socket) while it lives.
struct PingSocketsClosed
{
    PingSocketsClosed() { setPingGroupRange("1 0"); }
    ~PingSocketsClosed() { setPingGroupRange("0 2147483647"); }
};

// Drops CAP_NET_RAW from the calling thread's effective set (capabilities are per thread).
void dropRawCapability()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    syscall(SYS_capget, &header, data);
    data[CAP_NET_RAW / 32].effective &= ~(1U << (CAP_NET_RAW % 32));
    syscall(SYS_capset, &header, data);
}

class PingRecorder : public HXPingDelegate
{
public:
    void simplePingDidStartWithAddress(HXPing *, const QByteArray &) override { events << QStringLiteral("start"); }
    void simplePingDidFailWithToStartWithAddress(HXPing *, const QByteArray &) override
    {
        events << QStringLiteral("failToStart");
    }
    void simplePingDidFailWithError(HXPing *, int error) override
    {
        events << QStringLiteral("error %1").arg(error);
    }
    void simplePingDidSendPacket(HXPing *, const QByteArray &packet) override
    {
        events << QStringLiteral("sent %1").arg(icmp::sequenceAt(packet, 0));
    }
    void simplePingDidFailToSendPacket(HXPing *, const QByteArray &packet, int error) override
    {
        events << QStringLiteral("sendFailed %1 %2").arg(icmp::sequenceAt(packet, 0)).arg(error);
    }
    void simplePingDidReceivePingResponsePacket(HXPing *p, const QByteArray &packet) override
    {
        const int offset = icmp::icmpOffset(packet, HXPingTestAccess::socketKind(p));
        events << QStringLiteral("response %1").arg(icmp::sequenceAt(packet, offset));
    }
    void simplePingDidReceiveUnexpectedPacket(HXPing *, const QByteArray &) override
    {
        events << QStringLiteral("unexpected");
    }
    QStringList events;
};

// A sweep without the neighbour fallback, on ping sockets or raw ones, of addresses the late
// host's responder answers.
struct LateSweep
{
    explicit LateSweep(double timeoutInSec)
        : sweep(1, timeoutInSec, false, &recorder)
    {
    }
    // Starts the responder, runs the sweep and waits for its end.
    void run(
        LateResponder &responder, bool raw, const QStringList &list, int timeoutMs = 10000, bool freshEntries = true)
    {
        QString output;
        QVERIFY2(responder.start(&output), qPrintable(output));
        // No entry of an earlier run: a silence is judged by what the kernel resolves now.
        for (const QString &address : freshEntries ? list : QStringList())
            NetworkLab::ip(NetworkLab::current()->scannerNamespace(), { "neigh", "del", address, "dev", "br0" });
        std::optional<PingSocketsClosed> closed;
        if (raw)
            closed.emplace();
        SweepThread thread(&sweep, targets(list));
        QVERIFY(thread.wait(timeoutMs));
    }

    SweepRecorder recorder { 1 };
    DDSimpleMassivePing sweep;
};

struct LogCapture
{
    LogCapture()
    {
        HXLogTestAccess::setObserver([this](const QString &line) {
            QMutexLocker l(&mutex);
            lines << line;
        });
    }
    ~LogCapture() { HXLogTestAccess::setObserver(nullptr); }
    int count(const QString &prefix)
    {
        QMutexLocker l(&mutex);
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(prefix);
        return n;
    }
    QMutex mutex;
    QStringList lines;
};

} // namespace

class tst_DDSimpleMassivePing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab);
        for (const auto &[address, mac] : { std::pair { kBroadcastMac, "ff:ff:ff:ff:ff:ff" },
                 std::pair { kZeroMac, "00:00:00:00:00:01" } }) {
            QString output;
            QVERIFY2(NetworkLab::ip(lab->scannerNamespace(),
                         { "neigh", "replace", address, "lladdr", mac, "dev", "br0", "nud", "permanent" }, &output)
                    == 0,
                qPrintable(output));
        }
        // Host 2 also holds kForeign, but its echo replies from there leave with kHost2 as source.
        QString output;
        QVERIFY2(
            NetworkLab::ip(lab->hostNamespace(2), { "addr", "add", kForeign + "/24", "dev", "eth0" }, &output) == 0,
            qPrintable(output));
        QVERIFY2(NetworkLab::exec(lab->hostNamespace(2),
                     { "nft",
                         QStringLiteral("add table ip hx; add chain ip hx out { type filter hook output priority 0 ; } "
                                        "; add rule ip hx out ip saddr %1 icmp type echo-reply ip saddr set %2")
                             .arg(kForeign, kHost2) },
                     &output)
                == 0,
            qPrintable(output));
        // The late host, on the scanner's link for 198.18.20.0/24 too.
        QVERIFY2(lab->addHost(kLateHost, &output), qPrintable(output));
        QVERIFY2(
            NetworkLab::ip(lab->scannerNamespace(), { "route", "add", "198.18.20.0/24", "dev", "br0" }, &output) == 0,
            qPrintable(output));
        // A name with an IPv6 address only.
        QFile hosts(QStringLiteral("/etc/hosts"));
        QVERIFY(hosts.open(QIODevice::Append));
        hosts.write("fd00::5\tv6only.lab\n");
    }

    void pinger_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::newRow("ping socket") << false;
        QTest::newRow("raw socket") << true;
    }
    void pinger()
    {
        QFETCH(bool, raw);
        std::optional<PingSocketsClosed> closed;
        if (raw)
            closed.emplace();
        PingRecorder recorder;
        HXPing ping(HXPing::socketAddressFor(kHost1), QStringLiteral("scan-1"));
        ping.setDelegate(&recorder);
        ping.start();
        QCOMPARE(HXPingTestAccess::socketKind(&ping), raw ? icmp::SocketKind::Raw : icmp::SocketKind::Datagram);
        QVERIFY(ping.startDate().isValid());
        ping.sendPingWithData();
        QCOMPARE(ping.nextSequenceNumber(), 1);
        HX_TRY_COMPARE(recorder.events.size(), 3, 2000);
        QCOMPARE(recorder.events, QStringList({ "start", "sent 0", "response 0" }));

        // After stop a send fails with EBADF and the sequence still advances.
        ping.stop();
        ping.sendPingWithData();
        QCOMPARE(recorder.events.last(), QStringLiteral("sendFailed 1 %1").arg(EBADF));
        QCOMPARE(ping.nextSequenceNumber(), 2);
    }

    void pingerStartFailures()
    {
        LogCapture log;
        PingRecorder recorder;
        HXPing none(QByteArray(), QStringLiteral("scan-1"));
        QCOMPARE(log.count(QStringLiteral("WARNING: #d249j93 - ")), 1);
        none.setDelegate(&recorder);
        none.start();
        QVERIFY(recorder.events.isEmpty());

        sockaddr_in6 v6 {};
        v6.sin6_family = AF_INET6;
        HXPing other(QByteArray(reinterpret_cast<const char *>(&v6), sizeof v6), QStringLiteral("scan-1"));
        other.setDelegate(&recorder);
        other.start();
        QCOMPARE(recorder.events, QStringList({ "failToStart", QStringLiteral("error %1").arg(EPROTONOSUPPORT) }));
        QVERIFY(!HXPingTestAccess::isStarted(&other));
    }

    void macFinder_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mac");
        QTest::newRow("permanent entry") << kSilent << "02:18:00:00:00:c9";
        QTest::newRow("broadcast entry") << kBroadcastMac << "ff:ff:ff:ff:ff:ff";
        QTest::newRow("mostly zero") << kZeroMac << QString();
        QTest::newRow("no entry") << QStringLiteral("198.18.0.98") << QString();
        QTest::newRow("not an address") << QStringLiteral("host1.lab") << QString();
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << QString();
    }
    void macFinder()
    {
        QFETCH(QString, address);
        QFETCH(QString, mac);
        QCOMPARE(MacFinder::ip2mac(address), mac);
    }

    void macFinderAfterAnAnswer()
    {
        QVERIFY(NetworkLab::ping(kHost2));
        QCOMPARE(MacFinder::ip2mac(kHost2), NetworkLab::hostMac(2).toLower());
    }

    void sweepReports_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("fallback");
        QTest::newRow("ping socket, neighbour fallback") << false << true;
        QTest::newRow("ping socket, no fallback") << false << false;
        QTest::newRow("raw socket, neighbour fallback") << true << true;
    }
    void sweepReports()
    {
        QFETCH(bool, raw);
        QFETCH(bool, fallback);
        std::optional<PingSocketsClosed> closed;
        if (raw)
            closed.emplace();
        const QStringList list { kHost1, QStringLiteral("127.0.0.1"), kSilent, kBroadcastMac, kZeroMac, kNobody,
            kSubnetBroadcast };
        SweepRecorder recorder(QStringLiteral("scan-object"));
        DDSimpleMassivePing sweep(QStringLiteral("scan-object"), 0.3, fallback, &recorder);
        SweepThread run(&sweep, targets(list));
        QVERIFY(run.wait(hx::test::waitMs(10000)));

        QVERIFY2(recorder.mismatches.isEmpty(), qPrintable(recorder.mismatches.join(QLatin1Char(' '))));
        QCOMPARE(sweep.scanPauseInSec(), double(0.3f));
        QVERIFY(sweep.lastPingHasFinished());
        // Sends in list order; one final report per address; the end once, last.
        QStringList sends;
        for (const QString &a : list)
            sends << QStringLiteral("send ") + a;
        QCOMPARE(recorder.starting(QStringLiteral("send ")), sends);
        QCOMPARE(recorder.events.count(QStringLiteral("finish")), 1);
        QCOMPARE(recorder.events.last(), QStringLiteral("finish"));
        const QString host1Mac = NetworkLab::hostMac(1).toUpper();
        const QString silentMac = NetworkLab::silentHostMac(1).toUpper();
        const QList<std::pair<QString, QString>> expected {
            { kHost1, QStringLiteral("ok %1 %2 ms").arg(kHost1, host1Mac) },
            { QStringLiteral("127.0.0.1"), QStringLiteral("ok 127.0.0.1 - ms") },
            { kSilent,
                fallback ? QStringLiteral("ok %1 %2 0").arg(kSilent, silentMac) : QStringLiteral("fail ") + kSilent },
            { kBroadcastMac, QStringLiteral("fail ") + kBroadcastMac },
            { kZeroMac, QStringLiteral("fail ") + kZeroMac },
            { kNobody, QStringLiteral("fail ") + kNobody },
            { kSubnetBroadcast, QStringLiteral("fail ") + kSubnetBroadcast },
        };
        for (const auto &[address, report] : expected)
            QCOMPARE(recorder.finalReportsFor(address), QStringList { report });
        // A refused send is reported before its send report.
        QVERIFY(recorder.events.indexOf(QStringLiteral("fail ") + kSubnetBroadcast)
            < recorder.events.indexOf(QStringLiteral("send ") + kSubnetBroadcast));
        // Sends are one pause apart; the run ends a time-out plus 1 s after the list ran out.
        const qint64 firstSend = recorder.eventTimes.at(recorder.events.indexOf(sends.first()));
        const qint64 lastSend = recorder.eventTimes.at(recorder.events.indexOf(sends.last()));
        QVERIFY2(lastSend - firstSend >= 6 * 300 - 100, qPrintable(QString::number(lastSend - firstSend)));
        QVERIFY2(run.runMs() >= 6 * 300 + 1300 - 100 && run.runMs() < 7000, qPrintable(QString::number(run.runMs())));
    }

    // A silent address is judged by its neighbour entry against what the entry held when the
    // request went out (the way the computer's traffic on another LAN behind a link that stayed
    // up leaves them): a MAC the kernel confirmed since counts (as an answer with the fallback,
    // as a silence without); an entry whose MAC the kernel's probe fails is asked again, by
    // broadcast, where a host at another MAC answers; one the kernel has not decided on within
    // its probe time tells nothing.
    void silentAddressesByWhatTheKernelDecided_data()
    {
        QTest::addColumn<bool>("fallback");
        QTest::newRow("neighbour fallback") << true;
        QTest::newRow("no fallback") << false;
    }
    void silentAddressesByWhatTheKernelDecided()
    {
        QFETCH(bool, fallback);
        const QString scanner = NetworkLab::current()->scannerNamespace();
        const QString otherLanMac = QStringLiteral("02:18:00:00:00:61");
        const QString reachableOther = QStringLiteral("198.18.0.96"); // no host there
        const QString staleOther = QStringLiteral("198.18.0.97"); // no host there
        const auto entry = [&](const QString &address, const QString &mac, const char *state) {
            QString output;
            QVERIFY2(NetworkLab::ip(
                         scanner, { "neigh", "replace", address, "lladdr", mac, "dev", "br0", "nud", state }, &output)
                    == 0,
                qPrintable(output));
        };
        // Host 3 answers no echo request, only ARP; the kernel holds its right MAC, stale.
        QCOMPARE(NetworkLab::exec(
                     NetworkLab::current()->hostNamespace(3), { "sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=1" }),
            0);
        const auto answerAgain = qScopeGuard([&] {
            NetworkLab::exec(
                NetworkLab::current()->hostNamespace(3), { "sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=0" });
            for (const QString &address : { reachableOther, staleOther, kHost2, kHost3 })
                NetworkLab::ip(scanner, { "neigh", "del", address, "dev", "br0" });
        });
        entry(kHost3, NetworkLab::hostMac(3), "stale");
        // Another LAN's MACs: just confirmed, and stale, for an address of nobody here and for
        // host 2's.
        entry(reachableOther, otherLanMac, "reachable");
        entry(staleOther, otherLanMac, "stale");
        entry(kHost2, otherLanMac, "stale");
        const MacFinder::ConfirmedEntry confirmed
            = MacFinder::confirmedNeighbour(inet_addr(qPrintable(reachableOther)));
        QCOMPARE(confirmed.entry.mac, otherLanMac);
        QVERIFY(confirmed.confirmedAtMs >= MacFinder::monotonicMs() - 2000);

        SweepRecorder recorder(QStringLiteral("scan-object"));
        DDSimpleMassivePing sweep(QStringLiteral("scan-object"), 0.3, fallback, &recorder);
        const QStringList list { reachableOther, staleOther, kHost2, kHost3, kSilent, kNobody };
        SweepThread run(&sweep, targets(list));
        QVERIFY(run.wait(hx::test::waitMs(30000)));

        const QString host3Found = QStringLiteral("ok %1 %2 0").arg(kHost3, NetworkLab::hostMac(3).toUpper());
        const QString silentFound = QStringLiteral("ok %1 %2 0").arg(kSilent, NetworkLab::silentHostMac(1).toUpper());
        const QList<std::pair<QString, QString>> expected {
            { reachableOther, QStringLiteral("untold ") + reachableOther },
            { staleOther, QStringLiteral("fail ") + staleOther },
            { kHost2, QStringLiteral("ok %1 %2 ms").arg(kHost2, NetworkLab::hostMac(2).toUpper()) },
            { kHost3, fallback ? host3Found : QStringLiteral("fail ") + kHost3 },
            { kSilent, fallback ? silentFound : QStringLiteral("fail ") + kSilent },
            { kNobody, QStringLiteral("fail ") + kNobody },
        };
        for (const auto &[address, report] : expected)
            QCOMPARE(recorder.finalReportsFor(address), QStringList { report });
        // One send report per address, the end once, last; the wait is the kernel's probe time.
        QCOMPARE(recorder.starting(QStringLiteral("send ")).size(), list.size());
        QCOMPARE(recorder.events.last(), QStringLiteral("finish"));
        QCOMPARE(recorder.events.count(QStringLiteral("finish")), 1);
        QVERIFY2(run.runMs() < 15000, qPrintable(QString::number(run.runMs())));
        QVERIFY2(recorder.mismatches.isEmpty(), qPrintable(recorder.mismatches.join(QLatin1Char(' '))));
    }

    // Right after another LAN, a host's entry holds that LAN's MAC: the echo goes there, the
    // kernel probes that MAC in vain and its broadcast is then answered by the host at its own
    // MAC (here the kernel's re-solicitation; the computer's own traffic does the same). The
    // address is asked once more before the run records anything: a host that answers echoes
    // is online; one that does not is judged by the MAC the kernel confirmed.
    void askedAgainWhenTheKernelConfirmsAnotherMac_data()
    {
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("answersEcho");
        QTest::newRow("answers echoes, neighbour fallback") << true << true;
        QTest::newRow("answers echoes, no fallback") << false << true;
        QTest::newRow("answers no echo, neighbour fallback") << true << false;
        QTest::newRow("answers no echo, no fallback") << false << false;
    }
    void askedAgainWhenTheKernelConfirmsAnotherMac()
    {
        QFETCH(bool, fallback);
        QFETCH(bool, answersEcho);
        NetworkLab *lab = NetworkLab::current();
        const QString scanner = lab->scannerNamespace();
        // Shorter probe timers, and one broadcast after the unicast probes fail.
        const QStringList keys { "delay_first_probe_time", "retrans_time_ms", "mcast_resolicit" };
        const QStringList values { "1", "500", "1" };
        QStringList before;
        for (const QString &key : keys) {
            QString output;
            QCOMPARE(NetworkLab::exec(scanner, { "sysctl", "-n", "net.ipv4.neigh.br0." + key }, &output), 0);
            before << output.trimmed();
        }
        const auto restore = qScopeGuard([&] {
            for (int i = 0; i < before.size(); ++i)
                NetworkLab::exec(scanner, { "sysctl", "-qw", "net.ipv4.neigh.br0." + keys.at(i) + "=" + before.at(i) });
            NetworkLab::exec(lab->hostNamespace(1), { "sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=0" });
        });
        for (int i = 0; i < keys.size(); ++i)
            QCOMPARE(NetworkLab::exec(scanner, { "sysctl", "-qw", "net.ipv4.neigh.br0." + keys.at(i) + "=" + values.at(i) }), 0);
        if (!answersEcho)
            QCOMPARE(NetworkLab::exec(lab->hostNamespace(1), { "sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=1" }), 0);
        QString output;
        QVERIFY2(NetworkLab::ip(scanner,
                     { "neigh", "replace", kHost1, "lladdr", "02:18:00:00:00:61", "dev", "br0", "nud", "stale" }, &output)
                == 0,
            qPrintable(output));

        SweepRecorder recorder(1);
        DDSimpleMassivePing sweep(1, 0.3, fallback, &recorder);
        SweepThread run(&sweep, targets({ kHost1 }));
        QVERIFY(run.wait(hx::test::waitMs(15000)));

        const QString mac = NetworkLab::hostMac(1).toUpper();
        QString expected = QStringLiteral("ok %1 %2 ms").arg(kHost1, mac);
        if (!answersEcho)
            expected = fallback ? QStringLiteral("ok %1 %2 0").arg(kHost1, mac) : QStringLiteral("fail ") + kHost1;
        QCOMPARE(recorder.finalReportsFor(kHost1), QStringList { expected });
        QCOMPARE(recorder.starting(QStringLiteral("send ")), QStringList { "send " + kHost1 });
        QCOMPARE(recorder.events.last(), QStringLiteral("finish"));
        // The kernel's broadcast was answered, not its probe failed: the entry holds the host's MAC.
        QCOMPARE(MacFinder::ip2mac(kHost1).toUpper(), mac);
    }

    // The reply to A arrives from B: the pinger sees it and rejects it, the sweep fails A.
    void replyFromAnotherSourceFails_data() { pinger_data(); }
    void replyFromAnotherSourceFails()
    {
        QFETCH(bool, raw);
        std::optional<PingSocketsClosed> closed;
        if (raw)
            closed.emplace();
        PingRecorder pingRecorder;
        HXPing ping(HXPing::socketAddressFor(kForeign), QStringLiteral("scan-1"));
        ping.setDelegate(&pingRecorder);
        ping.start();
        QCOMPARE(HXPingTestAccess::socketKind(&ping), raw ? icmp::SocketKind::Raw : icmp::SocketKind::Datagram);
        ping.sendPingWithData();
        HX_TRY_VERIFY(pingRecorder.events.contains(QStringLiteral("unexpected")), 2000);
        QCOMPARE(pingRecorder.events.filter(QStringLiteral("response")), QStringList());
        ping.stop();

        SweepRecorder recorder(1);
        DDSimpleMassivePing sweep(1, 0.3, false, &recorder);
        SweepThread run(&sweep, targets({ kForeign, kHost3 }));
        QVERIFY(run.wait(hx::test::waitMs(5000)));
        // Its entry, confirmed for the pinger just before, is not confirmed since the sweep's
        // request: the silence tells nothing.
        QCOMPARE(recorder.finalReportsFor(kForeign), QStringList { "untold " + kForeign });
        QCOMPARE(recorder.finalReportsFor(kHost3),
            QStringList { QStringLiteral("ok %1 %2 ms").arg(kHost3, NetworkLab::hostMac(3).toUpper()) });
    }

    // An address that answers after its time-out: the socket its pinger used serves the next
    // address when the first reply comes, and is spare when a second copy comes. The late
    // replies count for nobody, and a spare socket holding one does not keep the run busy.
    void lateReplyCountsForNobody_data() { pinger_data(); }
    void lateReplyCountsForNobody()
    {
        QFETCH(bool, raw);
        const QString late = lateAddress(10);
        LateResponder responder(NetworkLab::current()->hostNamespace(kLateHost));
        responder.answer(late, { { 450 }, { 1000 } });
        LateSweep run(0.3);
        const QStringList list { late, kNobody, QStringLiteral("198.18.0.98") };
        run.run(responder, raw, list);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(responder.repliesSent(), 2);
        for (const QString &address : list)
            QCOMPARE(run.recorder.finalReportsFor(address), QStringList { "fail " + address });
        QCOMPARE(run.recorder.events.last(), QStringLiteral("finish"));
        // About 2.2 s of waiting for a few sends, time-outs, replies and deliveries; a loop that
        // left a reply unread would wake thousands of times.
        QVERIFY2(run.sweep.wakeUps() < 100, qPrintable(QString::number(run.sweep.wakeUps())));
    }

    // A late reply to one address's request, sent from the next address while the next
    // address's pinger holds the socket handed on (a ping socket keeps its identifier): it
    // counts for neither address.
    void lateReplyFromTheNextAddress_data() { pinger_data(); }
    void lateReplyFromTheNextAddress()
    {
        QFETCH(bool, raw);
        const QString first = lateAddress(20);
        const QString next = lateAddress(21);
        LateResponder responder(NetworkLab::current()->hostNamespace(kLateHost));
        responder.answer(first, { { 0, next, next } });
        responder.answer(next);
        // A time-out shorter than the pause: the first address is done when the next one goes.
        LateSweep run(0.2);
        run.run(responder, raw, { first, next });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(responder.asked(), QStringList({ first, next }));
        QCOMPARE(responder.repliesSent(), 1);
        QCOMPARE(run.recorder.finalReportsFor(first), QStringList { "fail " + first });
        QCOMPARE(run.recorder.finalReportsFor(next), QStringList { "fail " + next });
    }

    // A /24's worth of addresses one pause of 45 ms apart, answering after 100-500 ms: about ten
    // answering addresses in flight at once, sockets handed on all the time, late replies and
    // second copies arriving on sockets that serve other addresses or wait spare. Every address
    // gets its own result, and no reply left unread keeps the run busy.
    void manyAddressesInFlight_data() { pinger_data(); }
    void manyAddressesInFlight()
    {
        QFETCH(bool, raw);
        LateResponder responder(NetworkLab::current()->hostNamespace(kLateHost));
        QStringList list;
        QHash<QString, QString> expected;
        const QString mac = NetworkLab::hostMac(kLateHost).toUpper();
        for (int i = 1; i <= 201; ++i) {
            const QString address = lateAddress(30 + i);
            list << address;
            if (i % 10 == 3) { // silent
                responder.answer(address);
                expected[address] = "fail " + address;
            } else if (i % 10 == 7) { // after its time-out
                responder.answer(address, { { 1500 + i * 37 % 300 } });
                expected[address] = "fail " + address;
            } else {
                const int delay = 100 + i * 53 % 401;
                QList<LateResponder::Answer> answers { { delay } };
                if (i % 4 == 0)
                    answers << LateResponder::Answer { delay + 1100 };
                responder.answer(address, answers);
                expected[address] = QStringLiteral("ok %1 %2 ms").arg(address, mac);
            }
        }
        LateSweep run(1.0);
        run.run(responder, raw, list, 60000, false);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(run.sweep.scanPauseInSec(), double(0.045f));
        QCOMPARE(responder.asked().size(), list.size());
        QStringList wrong;
        for (const QString &address : std::as_const(list)) {
            QStringList reports = run.recorder.finalReportsFor(address);
            // A silence through an entry the earlier run left reachable tells nothing.
            if (reports == QStringList { "untold " + address } && expected.value(address).startsWith("fail "))
                reports = QStringList { expected.value(address) };
            if (reports != QStringList { expected.value(address) })
                wrong << address + QLatin1String(": ") + reports.join(QLatin1String(", "));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
        QCOMPARE(run.recorder.events.count(QStringLiteral("finish")), 1);
        // Some 200 sends, time-outs and replies each, and deliveries every 250 ms.
        QVERIFY2(run.sweep.wakeUps() < 2000, qPrintable(QString::number(run.sweep.wakeUps())));
    }

    void namesAreResolved()
    {
        LogCapture log;
        SweepRecorder recorder(1);
        DDSimpleMassivePing sweep(1, 0.3, true, &recorder);
        SweepThread run(&sweep, targets({ QStringLiteral("host2.lab"), QString(), QStringLiteral("v6only.lab"), kHost3 }));
        QVERIFY(run.wait(hx::test::waitMs(10000)));
        QVERIFY(recorder.mismatches.isEmpty());
        QCOMPARE(recorder.starting(QStringLiteral("send ")), QStringList({ "send " + kHost2, "send " + kHost3 }));
        QCOMPARE(recorder.finalReportsFor(kHost2).size(), 1);
        QVERIFY(recorder.finalReportsFor(kHost2).first().startsWith(QStringLiteral("ok ")));
        QCOMPARE(recorder.finalReportsFor(kHost3).size(), 1);
        QCOMPARE(recorder.finalReportsFor(QStringLiteral("v6only.lab")), QStringList { "fail v6only.lab" });
        QCOMPARE(log.count(QStringLiteral("found invalid ipaddress. resolve: host2.lab")), 1);
        QCOMPARE(log.count(QStringLiteral("adding: 198.18.0.12 instead")), 1);
        QCOMPARE(log.count(QStringLiteral("found invalid ipaddress. resolve: v6only.lab")), 1);
        QCOMPARE(recorder.events.count(QStringLiteral("finish")), 1);
    }

    void nothingToPing()
    {
        LogCapture log;
        SweepRecorder recorder(1);
        DDSimpleMassivePing sweep(1, 0.3, true, &recorder);
        SweepThread run(&sweep, targets({ QString() }));
        QVERIFY(run.wait(hx::test::waitMs(2000)));
        QVERIFY(run.runMs() < 500);
        QVERIFY(recorder.events.isEmpty()); // not even the end
        QCOMPARE(log.count(QStringLiteral("WARNING: #sdfsaf")), 1);
    }

    void cancelBeforeRun()
    {
        SweepRecorder recorder(1);
        DDSimpleMassivePing sweep(1, 0.3, true, &recorder);
        sweep.stopAllPings();
        // Due after the end the cancel scheduled on this thread (time-out + 3 s, 3.3 s): timers
        // of one thread fire in the order they are due, coarse ones within 5 % of their time.
        bool pastTheEnd = false;
        QTimer::singleShot(4000, this, [&] { pastTheEnd = true; });
        QVERIFY(sweep.didCancelAllPings());
        SweepThread run(&sweep, targets({ kHost1, kHost2 }));
        QVERIFY(run.wait(hx::test::waitMs(5000)));
        // Nothing sent; the run returns a time-out plus 1 s after it started.
        QVERIFY2(run.runMs() >= 1200 && run.runMs() < 3000, qPrintable(QString::number(run.runMs())));
        QCOMPARE(recorder.events, QStringList { "finish" });
        // The end the cancel scheduled makes no second report.
        HX_TRY_VERIFY(pastTheEnd, 10000);
        QCOMPARE(recorder.events, QStringList { "finish" });
    }

    void cancelDuringRun()
    {
        SweepRecorder recorder(1);
        DDSimpleMassivePing sweep(1, 0.3, true, &recorder);
        const QStringList list { kHost1, kHost2, kHost3, kSilent, kNobody };
        SweepThread run(&sweep, targets(list));
        HX_TRY_VERIFY(recorder.starting(QStringLiteral("send ")).size() >= 2, 3000);
        sweep.stopAllPings();
        QVERIFY(run.wait(hx::test::waitMs(5000)));
        const QStringList sends = recorder.starting(QStringLiteral("send "));
        QVERIFY2(sends.size() < list.size(), qPrintable(sends.join(QLatin1Char(','))));
        for (const QString &send : sends)
            QCOMPARE(recorder.finalReportsFor(send.mid(5)).size(), 1);
        QCOMPARE(recorder.events.count(QStringLiteral("finish")), 1);
        QCOMPARE(recorder.events.last(), QStringLiteral("finish"));
        QVERIFY(run.runMs() < 4000);
    }

    void withoutIcmpSockets()
    {
        LogCapture log;
        PingSocketsClosed closed;
        SweepRecorder recorder(1);
        DDSimpleMassivePing sweep(1, 0.3, true, &recorder);
        SweepThread run(&sweep, targets({ kSilent, kNobody }), dropRawCapability);
        QVERIFY(run.wait(hx::test::waitMs(5000)));
        // Said once per run; the neighbour table still answers.
        QCOMPARE(recorder.events.count(QStringLiteral("cannot")), 1);
        QVERIFY(recorder.cannotReason.contains(QLatin1String("net.ipv4.ping_group_range")));
        QCOMPARE(log.count(QStringLiteral("ERROR: ICMP sockets are not allowed")), 1);
        QCOMPARE(recorder.finalReportsFor(kSilent),
            QStringList { QStringLiteral("ok %1 %2 0").arg(kSilent, NetworkLab::silentHostMac(1).toUpper()) });
        QCOMPARE(recorder.finalReportsFor(kNobody), QStringList { "fail " + kNobody });
        QCOMPARE(recorder.events.count(QStringLiteral("finish")), 1);
    }

    void runsOnAnOperationQueue()
    {
        // As the scan engine runs it: one worker of a pool held for the whole run.
        SweepRecorder recorder(1);
        DDSimpleMassivePing sweep(1, 0.3, true, &recorder);
        OperationQueue queue(5);
        queue.addOperation([&sweep] { sweep.runWithHostNames(targets({ kHost1, kHost2 })); });
        QVERIFY(queue.waitUntilAllOperationsAreFinished(hx::test::waitMs(5000)));
        QTest::qWait(hx::test::waitMs(20));
        QCOMPARE(recorder.events.count(QStringLiteral("finish")), 1);
        QCOMPARE(recorder.starting(QStringLiteral("ok ")).size(), 2);
    }

    void mainThreadRunSendsNothing()
    {
        SweepRecorder recorder(1);
        DDSimpleMassivePing sweep(1, 0.3, true, &recorder);
        sweep.runWithHostNames(targets({ kHost1 }));
        QVERIFY(sweep.hasRun());
        QCOMPARE(sweep.hostNames().size(), 1);
        QTest::qWait(hx::test::waitMs(50));
        QVERIFY(recorder.events.isEmpty());
    }
};

HALVEXO_LAB_TEST_MAIN(tst_DDSimpleMassivePing, { .hosts = 3, .silentHosts = 1 })
#include "tst_DDSimpleMassivePing.moc"
