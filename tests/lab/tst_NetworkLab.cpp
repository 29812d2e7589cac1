#include "NetworkLab.h"
#include "ProcessSignal.h"
#include "Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <sys/file.h>
#include <unistd.h>

namespace {

QStringList labNamespaces(const QString &prefix)
{
    QStringList out;
    for (const QString &n : QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System))
        if (n.startsWith(prefix + QLatin1Char('-')))
            out << n;
    return out;
}

QStringList labHostsDirs(const QString &prefix)
{
    return QDir(QStringLiteral("/etc/netns"))
        .entryList({ prefix + QStringLiteral("-*") }, QDir::Dirs | QDir::NoDotAndDotDot);
}

QString lockPath(const QString &prefix)
{
    return QStringLiteral("/run/halvexo-lab/%1.lock").arg(prefix);
}

// The lab prefix a child run printed ("inside <prefix>-scan" or "lab=<prefix> ..."), or empty.
QString printedPrefix(const QByteArray &output)
{
    static const QRegularExpression printed(QStringLiteral("(?:inside |lab=)(hxlab-[0-9a-z]+)"));
    return printed.match(QString::fromLocal8Bit(output)).captured(1);
}

bool waitUntilGone(const QString &prefix, int timeoutMs)
{
    return QTest::qWaitFor([&] { return labNamespaces(prefix).isEmpty(); }, hx::test::waitMs(timeoutMs));
}

} // namespace

class TestNetworkLab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fiftyHostsComeAndGo()
    {
        QElapsedTimer timer;
        timer.start();
        QString prefix;
        {
            NetworkLab lab;
            prefix = lab.prefix();
            QString error;
            QVERIFY2(lab.up({ .hosts = 50 }, &error), qPrintable(error));
            const qint64 upMs = timer.restart();
            QCOMPARE(lab.namespaces().size(), 52); // scanner, gateway, 50 hosts

            // Distinct MACs, one veth per host, all answering.
            QString out;
            QCOMPARE(NetworkLab::ip(lab.hostNamespace(37),
                         { QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("eth0") }, &out),
                0);
            QVERIFY2(out.contains(NetworkLab::hostMac(37)), qPrintable(out));
            for (int i : { 1, 25, 50 })
                QVERIFY2(NetworkLab::pingFrom(lab.scannerNamespace(), NetworkLab::hostAddress(i)),
                    qPrintable(NetworkLab::hostAddress(i)));
            QVERIFY(NetworkLab::pingFrom(lab.scannerNamespace(), NetworkLab::gatewayAddress()));
            QCOMPARE(NetworkLab::ip(lab.scannerNamespace(),
                         { QStringLiteral("neigh"), QStringLiteral("show"), QStringLiteral("198.18.0.35") }, &out),
                0);
            QVERIFY2(out.contains(NetworkLab::hostMac(25)), qPrintable(out));
            timer.restart();
            lab.down();
            qInfo("50 hosts: up in %lld ms, down in %lld ms", upMs, timer.elapsed());
        }
        QVERIFY(labNamespaces(prefix).isEmpty());
        QVERIFY(labHostsDirs(prefix).isEmpty());
        QString list;
        NetworkLab::run({ QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("list") }, &list);
        QVERIFY2(!list.contains(prefix + QLatin1Char('-')), qPrintable(list));
    }

    void scannerSilentHostsAndNames()
    {
        NetworkLab lab;
        QString error;
        QVERIFY2(lab.up({ .hosts = 2, .silentHosts = 2 }, &error), qPrintable(error));
        QString out;
        QCOMPARE(NetworkLab::exec(lab.scannerNamespace(),
                     { QStringLiteral("cat"), QStringLiteral("/proc/sys/net/ipv4/ping_group_range") }, &out),
            0);
        QCOMPARE(out.simplified(), QStringLiteral("0 2147483647"));

        // A silent host: a permanent neighbour entry and no answer.
        QCOMPARE(NetworkLab::ip(lab.scannerNamespace(),
                     { QStringLiteral("neigh"), QStringLiteral("show"), NetworkLab::silentHostAddress(2) }, &out),
            0);
        QVERIFY2(
            out.contains(NetworkLab::silentHostMac(2)) && out.contains(QLatin1String("PERMANENT")), qPrintable(out));
        QVERIFY(!NetworkLab::pingFrom(lab.scannerNamespace(), NetworkLab::silentHostAddress(2)));

        // Names from the scanner namespace's own hosts file.
        QCOMPARE(NetworkLab::exec(lab.scannerNamespace(),
                     { QStringLiteral("getent"), QStringLiteral("hosts"), NetworkLab::hostAddress(2) }, &out),
            0);
        QVERIFY2(out.contains(QLatin1String("host2.lab")), qPrintable(out));
        QCOMPARE(NetworkLab::exec(lab.scannerNamespace(),
                     { QStringLiteral("getent"), QStringLiteral("hosts"), QStringLiteral("gateway.lab") }, &out),
            0);
        QVERIFY2(out.contains(NetworkLab::gatewayAddress()), qPrintable(out));
        QCOMPARE(NetworkLab::exec(lab.hostNamespace(1),
                     { QStringLiteral("getent"), QStringLiteral("hosts"), QStringLiteral("host1") }, &out),
            0);
        QVERIFY2(out.contains(NetworkLab::hostAddress(1)), qPrintable(out));

        // Hosts come and go while the lab is up.
        QVERIFY(lab.addHost(3, &error));
        QVERIFY(NetworkLab::pingFrom(lab.scannerNamespace(), NetworkLab::hostAddress(3)));
        QVERIFY(lab.removeHost(3, &error));
        QVERIFY(!lab.namespaces().contains(lab.hostNamespace(3)));
    }

    void routersLeadToTheFarSubnet()
    {
        NetworkLab lab;
        QString error;
        QVERIFY2(lab.up({ .routers = 2, .farHosts = 2 }, &error), qPrintable(error));
        QVERIFY(NetworkLab::pingFrom(lab.scannerNamespace(), NetworkLab::routerAddress(1)));
        QVERIFY(NetworkLab::pingFrom(lab.scannerNamespace(), NetworkLab::routerAddress(2)));
        QVERIFY(NetworkLab::pingFrom(lab.scannerNamespace(), NetworkLab::farHostAddress(2)));
        QString out;
        QCOMPARE(NetworkLab::ip(lab.farHostNamespace(1),
                     { QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("eth0") }, &out),
            0);
        QVERIFY(out.contains(NetworkLab::farHostMac(1)));
    }

    void silentGatewayAndNoGateway()
    {
        {
            NetworkLab lab;
            QString error;
            QVERIFY2(lab.up({ .hosts = 1, .gateway = NetworkLab::Gateway::Silent }, &error), qPrintable(error));
            QVERIFY(!lab.namespaces().contains(lab.gatewayNamespace()));
            QString out;
            NetworkLab::ip(lab.scannerNamespace(),
                { QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default") }, &out);
            QVERIFY2(out.contains(QLatin1String("via 198.18.0.1")), qPrintable(out));
            QVERIFY(!NetworkLab::pingFrom(lab.scannerNamespace(), NetworkLab::gatewayAddress()));
        }
        NetworkLab lab;
        QString error;
        QVERIFY2(lab.up({ .hosts = 1, .gateway = NetworkLab::Gateway::None }, &error), qPrintable(error));
        QString out;
        NetworkLab::ip(lab.scannerNamespace(),
            { QStringLiteral("route"), QStringLiteral("show"), QStringLiteral("default") }, &out);
        QVERIFY2(out.trimmed().isEmpty(), qPrintable(out));
    }

    // A test body that crashes inside the scanner namespace leaves nothing behind.
    void crashedBodyLeavesNothing()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--lab-body"), QStringLiteral("abort") });
        QVERIFY(child.waitForStarted(hx::test::waitMs(30000)));
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished(hx::test::waitMs(60000)));
        QVERIFY(child.exitStatus() == QProcess::NormalExit && child.exitCode() != 0);
        const QByteArray output = child.readAll();
        const QString prefix = printedPrefix(output);
        QVERIFY2(prefix.startsWith(QStringLiteral("hxlab-%1x").arg(pid)), output.constData());
        // Taken down by the test's own process at once.
        QVERIFY2(labNamespaces(prefix).isEmpty(), qPrintable(labNamespaces(prefix).join(QLatin1Char(' '))));
        QVERIFY(labHostsDirs(prefix).isEmpty());
        QVERIFY(!QFile::exists(lockPath(prefix)));
    }

    // When the test process is killed outright, its reaper takes the lab down.
    void killedRunIsReaped()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--lab-body"), QStringLiteral("wait") });
        QVERIFY(child.waitForStarted(hx::test::waitMs(30000)));
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += child.readAll();
                return output.contains("inside") || child.state() != QProcess::Running;
            },
            hx::test::waitMs(30000)));
        const QString prefix = printedPrefix(output);
        QVERIFY2(labNamespaces(prefix).contains(prefix + QStringLiteral("-scan")), output.constData());
        signalProcess(child, SIGKILL);
        QVERIFY(child.waitForFinished(hx::test::waitMs(10000)));
        QVERIFY2(waitUntilGone(prefix, 20000), qPrintable(labNamespaces(prefix).join(QLatin1Char(' '))));
        QVERIFY(QTest::qWaitFor([&] { return labHostsDirs(prefix).isEmpty(); }, hx::test::waitMs(10000)));
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(lockPath(prefix)); }, hx::test::waitMs(10000)));
    }

    // The script alone as a test wrapper: the command runs in the scanner namespace and
    // finds the lab's description; nothing is left afterwards; the exit code passes through.
    void scriptRunsACommandInTheLab()
    {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(NetworkLab::scriptPath(),
            { QStringLiteral("run"), QStringLiteral("2"), QStringLiteral("--silent"), QStringLiteral("1"),
                QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("echo \"lab=$HALVEXO_LAB_PREFIX options=$HALVEXO_LAB_OPTIONS\"; "
                               "ip -4 -br addr show br0; getent hosts host2; exit 3") });
        QVERIFY(run.waitForStarted(hx::test::waitMs(30000)));
        const qint64 pid = run.processId();
        QVERIFY(run.waitForFinished(hx::test::waitMs(60000)));
        const QByteArray out = run.readAll();
        QCOMPARE(run.exitCode(), 3);
        const QString prefix = printedPrefix(out);
        QVERIFY2(prefix.startsWith(QStringLiteral("hxlab-%1x").arg(pid)), out.constData());
        QVERIFY2(out.contains(" options=2,1,0,0,answering"), out.constData());
        QVERIFY2(out.contains("198.18.0.2/24"), out.constData());
        QVERIFY2(out.contains("198.18.0.12"), out.constData());
        QVERIFY(labNamespaces(prefix).isEmpty());
        QVERIFY(labHostsDirs(prefix).isEmpty());
        QVERIFY(!QFile::exists(lockPath(prefix)));
    }

    // A lab is removed by another run's clean-up only when its owner is gone: its lock held by
    // no process, or (named the older way, without a lock) its pid gone. A name's pid says
    // nothing of a run in another pid namespace, whose pid here may be gone or another's.
    void staleLabsAreRemoved_data()
    {
        QTest::addColumn<bool>("olderNaming");
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("removed");
        QTest::newRow("older naming, its process gone") << true << "none" << true;
        QTest::newRow("lock no one holds") << false << "unheld" << true;
        QTest::newRow("lock held, the pid in the name gone") << false << "held" << false;
        QTest::newRow("no lock: its owner is taking it down") << false << "none" << false;
    }
    void staleLabsAreRemoved()
    {
        QFETCH(bool, olderNaming);
        QFETCH(QString, lock);
        QFETCH(bool, removed);
        QProcess done;
        done.start(QStringLiteral("true"));
        QVERIFY(done.waitForStarted(hx::test::waitMs(30000)));
        const qint64 gonePid = done.processId();
        QVERIFY(done.waitForFinished(hx::test::waitMs(30000)));
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(gonePid)));
        const QString other = QStringLiteral("hxlab-%1").arg(gonePid)
            + (olderNaming
                    ? QString()
                    : QStringLiteral("x%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const auto cleanUp = qScopeGuard([&] {
            NetworkLab::run({ QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), other + "-scan" });
            QDir(QStringLiteral("/etc/netns/%1-scan").arg(other)).removeRecursively();
            QFile::remove(lockPath(other));
        });
        QCOMPARE(NetworkLab::run({ QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"),
                     other + QStringLiteral("-scan") }),
            0);
        QDir().mkpath(QStringLiteral("/etc/netns/%1-scan").arg(other));
        QFile lockFile(lockPath(other));
        if (lock != QLatin1String("none")) {
            QVERIFY(QDir().mkpath(QFileInfo(lockFile).path()));
            QVERIFY(lockFile.open(QIODevice::WriteOnly));
            if (lock == QLatin1String("held"))
                QCOMPARE(::flock(lockFile.handle(), LOCK_EX | LOCK_NB), 0);
        }

        NetworkLab live;
        QString error;
        QVERIFY2(live.up({}, &error), qPrintable(error));
        QCOMPARE(NetworkLab::reapStale(), 0);
        QCOMPARE(labNamespaces(other).isEmpty(), removed);
        QCOMPARE(labHostsDirs(other).isEmpty(), removed);
        if (lock != QLatin1String("none"))
            QCOMPARE(!QFile::exists(lockPath(other)), removed);
        QVERIFY(live.namespaces().contains(live.scannerNamespace()));
        QVERIFY(QFile::exists(lockPath(live.prefix())));
    }
};

// Bodies run by the tests above in a child process: "abort" crashes inside the scanner
// namespace, "wait" waits to be killed.
static int labBody(int argc, char **argv)
{
    const QString mode = QString::fromLatin1(argv[2]);
    return NetworkLab::runInScanner(argc, argv, { .hosts = 2 }, [mode](int, char **) {
        printf("inside %s\n", qPrintable(NetworkLab::current()->scannerNamespace()));
        fflush(stdout);
        if (mode == QLatin1String("abort"))
            abort();
        sleep(120);
        return 0;
    });
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--lab-body") == 0)
        return labBody(argc, argv);
    const QString reason = NetworkLab::unavailableReason();
    if (!reason.isEmpty()) {
        printf("SKIP: %s\n", qPrintable(reason));
        return 77;
    }
    QCoreApplication app(argc, argv);
    TestNetworkLab tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_NetworkLab.moc"
