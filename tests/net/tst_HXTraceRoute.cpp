// Trace route through the lab: the scanner (198.18.0.2) reaches the far host 198.18.1.11 via
// the gateway 198.18.0.1 and two routers, 198.18.2.2 and 198.18.2.6; 198.18.0.201 is an
// on-link address nobody answers for.
#include "LabTestMain.h"
#include "NetTestAccess.h"
#include "Waits.h"
#include "net/HXTraceRoute.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void setPingGroupRange(const QByteArray &range)
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(range + '\n') > 0);
}

class TraceRecorder : public HXTraceRouteDelegate
{
public:
    void traceRouteDidRespond(HXTraceRoute *trace, const QString &host, int sequence, double ms) override
    {
        events << QStringLiteral("hop %1 %2").arg(sequence).arg(host);
        times << ms;
        if (ms < 0 || ms > 5000)
            events << QStringLiteral("bad time %1").arg(ms);
        hostIds << trace->hostObjectID();
    }
    void traceRouteFaildToRespond(HXTraceRoute *trace, int sequence) override
    {
        events << QStringLiteral("silent %1").arg(sequence);
        hostIds << trace->hostObjectID();
    }
    void didFinishScanForTraceRoute(HXTraceRoute *trace) override
    {
        events << QStringLiteral("finish");
        hostIds << trace->hostObjectID();
    }
    QStringList events;
    QList<double> times;
    QVariantList hostIds;
};

} // namespace

class tst_HXTraceRoute : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QFile hosts(QStringLiteral("/etc/hosts"));
        QVERIFY(hosts.open(QIODevice::Append));
        hosts.write("fd00::5\tv6only.lab\n");
        // Every send towards 198.18.3.0/24 fails at once (EHOSTUNREACH).
        QString output;
        QVERIFY2(NetworkLab::ip(NetworkLab::current()->scannerNamespace(),
                     { "route", "add", "unreachable", "198.18.3.0/24" }, &output)
                == 0,
            qPrintable(output));
    }

    void trace_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("maxTTL");
        QTest::addColumn<QStringList>("events");
        const QStringList twoRouters { "hop 0 198.18.0.1", "hop 1 198.18.2.2", "hop 2 198.18.2.6",
            "hop 3 198.18.1.11", "finish" };
        QTest::newRow("two routers, ping socket") << false << "198.18.1.11" << 30 << twoRouters;
        QTest::newRow("two routers by name, raw socket") << true << "far1.lab" << 30 << twoRouters;
        QTest::newRow("on-link target") << false << "198.18.0.11" << 30 << QStringList { "hop 0 198.18.0.11", "finish" };
        QTest::newRow("on-link target, raw socket")
            << true << "198.18.0.11" << 30 << QStringList { "hop 0 198.18.0.11", "finish" };
        QTest::newRow("highest TTL before the target")
            << false << "198.18.1.11" << 2 << QStringList { "hop 0 198.18.0.1", "hop 1 198.18.2.2", "finish" };
        QTest::newRow("silent hop") << false << "198.18.0.201" << 2 << QStringList { "silent 0", "silent 1", "finish" };
        QTest::newRow("silent hop, raw socket")
            << true << "198.18.0.201" << 2 << QStringList { "silent 0", "silent 1", "finish" };
        // A probe whose send failed reports nothing; the trace goes on by its timer.
        QTest::newRow("every send fails") << false << "198.18.3.1" << 2 << QStringList { "finish" };
        QTest::newRow("every send fails, raw socket") << true << "198.18.3.1" << 2 << QStringList { "finish" };
        QTest::newRow("empty name") << false << "" << 30 << QStringList { "finish" };
        QTest::newRow("IPv6 only") << false << "v6only.lab" << 30 << QStringList { "finish" };
    }
    void trace()
    {
        QFETCH(bool, raw);
        QFETCH(QString, host);
        QFETCH(int, maxTTL);
        QFETCH(QStringList, events);
        if (raw)
            setPingGroupRange("1 0");
        TraceRecorder recorder;
        HXTraceRoute trace(host);
        trace.setDelegate(&recorder);
        trace.setHostObjectID(QStringLiteral("host-7"));
        trace.setMaxTTL(maxTTL);
        HXTraceRouteTestAccess::setProbeTimeout(&trace, 0.4);
        trace.start();
        HX_TRY_VERIFY(recorder.events.contains(QStringLiteral("finish")), 8000);
        if (raw)
            setPingGroupRange("0 2147483647");
        QTest::qWait(hx::test::waitMs(50));
        QCOMPARE(recorder.events, events);
        // The host stays readable while the reports are delivered, the finish included.
        for (const QVariant &id : recorder.hostIds)
            QCOMPARE(id, QVariant(QStringLiteral("host-7")));
        QVERIFY(!trace.hostObjectID().isValid());
        QVERIFY(!trace.delegate());
    }

    // A hop's time runs from the probe's send to its answer's arrival: answers that wait in the
    // socket while the event loop is busy are not charged for the wait.
    void timesAreTakenAtArrival_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::newRow("ping socket") << false;
        QTest::newRow("raw socket") << true;
    }
    void timesAreTakenAtArrival()
    {
        QFETCH(bool, raw);
        // The kernel switches its receive time stamps on a moment after the first socket asks
        // for them (deferred work): one that has asked for a while keeps them on.
        const int stamped = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        QVERIFY(stamped >= 0 && ::setsockopt(stamped, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0);
        const auto closeStamped = qScopeGuard([stamped] { ::close(stamped); });
        QTest::qWait(hx::test::waitMs(300));
        if (raw)
            setPingGroupRange("1 0");
        TraceRecorder recorder;
        HXTraceRoute trace(QStringLiteral("198.18.1.11"));
        trace.setDelegate(&recorder);
        trace.setMaxTTL(2);
        trace.start(); // the first probe leaves now
        QThread::msleep(1500);
        HX_TRY_VERIFY(recorder.events.contains(QStringLiteral("finish")), 8000);
        if (raw)
            setPingGroupRange("0 2147483647");
        QCOMPARE(recorder.events.value(0), QStringLiteral("hop 0 198.18.0.1"));
        QVERIFY2(recorder.times.first() >= 0 && recorder.times.first() < 1500,
            qPrintable(QString::number(recorder.times.first())));
    }

    void staleReplyKeepsTheProbeGoing()
    {
        // Nobody answers 198.18.0.201; the test forges its echo replies on the scanner's own
        // stack: one to the first probe while the second runs, then one to the third probe.
        TraceRecorder recorder;
        HXTraceRoute trace(QStringLiteral("198.18.0.201"));
        trace.setDelegate(&recorder);
        trace.setMaxTTL(5);
        HXTraceRouteTestAccess::setProbeTimeout(&trace, 0.4);
        trace.start();
        HX_TRY_VERIFY(recorder.events.contains(QStringLiteral("silent 0")), 3000);
        QVERIFY(forgeReply(trace.identifier(), 0));
        HX_TRY_VERIFY(recorder.events.contains(QStringLiteral("silent 1")), 3000);
        QVERIFY(forgeReply(trace.identifier(), 2));
        HX_TRY_VERIFY(recorder.events.contains(QStringLiteral("finish")), 3000);
        QCOMPARE(recorder.events, QStringList({ "silent 0", "silent 1", "hop 2 198.18.0.201", "finish" }));
    }

    void stopReportsTheFinishOnce()
    {
        TraceRecorder recorder;
        HXTraceRoute trace(QStringLiteral("198.18.1.11"));
        trace.setDelegate(&recorder);
        trace.start();
        trace.stop();
        trace.stop();
        QTest::qWait(hx::test::waitMs(100));
        QCOMPARE(recorder.events, QStringList { "finish" });
    }

private:
    // An echo reply from 198.18.0.201 to the scanner, sent through a raw socket to itself.
    static bool forgeReply(quint16 identifier, quint16 sequence)
    {
        QByteArray reply = icmp::echoRequest(identifier, sequence, icmp::defaultPayload(sequence));
        reply[0] = char(icmp::EchoReply);
        reply[2] = reply[3] = 0;
        qToBigEndian(icmp::internetChecksum(reply), reply.data() + 2);
        QByteArray packet(20, '\0');
        packet[0] = 0x45;
        packet[8] = 64;
        packet[9] = 1;
        inet_pton(AF_INET, "198.18.0.201", packet.data() + 12);
        inet_pton(AF_INET, "198.18.0.2", packet.data() + 16);
        packet += reply;
        const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
        if (fd < 0)
            return false;
        sockaddr_in to {};
        to.sin_family = AF_INET;
        inet_pton(AF_INET, "198.18.0.2", &to.sin_addr);
        const bool sent = ::sendto(fd, packet.constData(), size_t(packet.size()), 0,
                              reinterpret_cast<sockaddr *>(&to), sizeof to)
            == packet.size();
        ::close(fd);
        return sent;
    }
};

HALVEXO_LAB_TEST_MAIN(tst_HXTraceRoute, { .hosts = 1, .silentHosts = 1, .routers = 2, .farHosts = 1 })
#include "tst_HXTraceRoute.moc"
