#include "HostStoreFixture.h"
#include "Waits.h"
#include "platform/NetworkTool.h"

#include <QProcess>
#include <QSignalSpy>

// A tool object of the network engines, as far as the host sees it: it can be told to stop.
class FakeTool : public QObject, public NetworkTool
{
    Q_OBJECT

public:
    int stops = 0;
    void stopTool() override { ++stops; }
};

// The per-host settings and progress of the network tools, and the one switch that stops
// whichever tool runs.
class tst_DeviceTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portRange_data()
    {
        QTest::addColumn<QVariant>("limited");
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("last");
        QTest::addColumn<QVariant>("readFirst");
        QTest::addColumn<QVariant>("readLast");
        QTest::addColumn<qint64>("count");

        QTest::newRow("unset") << QVariant() << QVariant(20) << QVariant(25) << QVariant(1) << QVariant(1024)
                               << qint64(1024);
        QTest::newRow("not limited") << QVariant(false) << QVariant(20) << QVariant(25) << QVariant(1) << QVariant(1024)
                                     << qint64(1024);
        QTest::newRow("limited") << QVariant(true) << QVariant(20) << QVariant(25) << QVariant(20) << QVariant(25)
                                 << qint64(6);
        QTest::newRow("limited, no ports")
            << QVariant(true) << QVariant() << QVariant() << QVariant() << QVariant() << qint64(1024);
    }

    void portRange()
    {
        QFETCH(QVariant, limited);
        QFETCH(QVariant, first);
        QFETCH(QVariant, last);
        QFETCH(QVariant, readFirst);
        QFETCH(QVariant, readLast);
        QFETCH(qint64, count);
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        host->setPortScanToolFirstPort(first);
        host->setPortScanToolLastPort(last);
        host->setPortScanToolIsLimited(limited);
        QCOMPARE(host->portScanToolFirstPort().isNull(), readFirst.isNull());
        QCOMPARE(host->portScanToolFirstPort().toInt(), readFirst.toInt());
        QCOMPARE(host->portScanToolLastPort().toInt(), readLast.toInt());
        QCOMPARE(host->portScanToolNumberOfScans(), count);
    }

    void limitedPortScanEndsAtItsLastPort()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        host->setPortScanToolIsLimited(true);
        host->setPortScanToolFirstPort(20);
        host->setPortScanToolLastPort(25);
        FakeTool scanner;
        host->setIsRunningANetworkTool(true);
        host->setNetworkToolsPortScanner(&scanner);
        for (int port = 20; port < 25; ++port) {
            host->setPortScanToolCompletedNumberOfScans(host->portScanToolCompletedNumberOfScans() + 1);
            host->setPortScanToolCurrentPortBeingScanned(port);
        }
        QCOMPARE(host->portScanToolCompletedNumberOfScans(), 5);
        QCOMPARE(host->portScanToolCurrentPortBeingScanned().toInt(), 24);
        host->addOpenPort(25, 1.0); // the sixth probe
        QCOMPARE(host->portScanToolCompletedNumberOfScans(), 0);
        QVERIFY(!host->isRunningANetworkTool());
        QVERIFY(!host->networkToolsPortScanner());
        QCOMPARE(scanner.stops, 1);
        QVERIFY(host->portScanToolCurrentPortBeingScanned().isNull());
    }

    void limitedPingRunEndsAtItsLimit()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        host->setPingToolIsLimited(true);
        QCOMPARE(host->valueForKey(QStringLiteral("pingToolNumberOfPings")), QVariant(10));
        QVERIFY(host->primitiveValue(QStringLiteral("pingToolNumberOfPings")).isNull());
        host->setIsRunningANetworkTool(true);
        host->setPingToolLastPingDate(f.clock.now());
        for (int i = 1; i < 10; ++i)
            host->setPingToolCompletedNumberOfPings(i);
        QCOMPARE(host->pingToolCompletedNumberOfPings(), 9);
        QVERIFY(host->isRunningANetworkTool());
        host->setPingToolCompletedNumberOfPings(10);
        QCOMPARE(host->pingToolCompletedNumberOfPings(), 0);
        QVERIFY(!host->isRunningANetworkTool());
        QVERIFY(!host->pingToolLastPingDate().isValid());

        host->setValueForKey(QStringLiteral("pingToolNumberOfPings"), 3);
        QCOMPARE(host->valueForKey(QStringLiteral("pingToolNumberOfPings")).toInt(), 3);
        host->setIsRunningANetworkTool(true);
        host->setPingToolCompletedNumberOfPings(3);
        QVERIFY(!host->isRunningANetworkTool());
    }

    void stoppingFindsTheRunningTool()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        FakeTool engineScanner, toolScanner, trace;

        // Starting a tool stops the scan engine's port scan of the host.
        host->setPingPortScanner(&engineScanner);
        host->setIsRunningANetworkTool(true);
        QCOMPARE(engineScanner.stops, 1);
        QVERIFY(!host->pingPortScanner());

        // A tools port scan is stopped first; the trace route waits for the next stop.
        host->setNetworkToolsPortScanner(&toolScanner);
        host->setTraceRoute(&trace);
        host->setPingPortScanner(&engineScanner);
        host->setIsRunningANetworkTool(false);
        QCOMPARE(toolScanner.stops, 1);
        QCOMPARE(trace.stops, 0);
        QCOMPARE(engineScanner.stops, 1); // left alone
        host->setIsRunningANetworkTool(false);
        QCOMPARE(trace.stops, 1);
        QVERIFY(!host->traceRoute());

        // Changing the ping limit during a trace route stops it; changing a port does not.
        host->setTraceRoute(&trace);
        host->setIsRunningANetworkTool(true);
        QCOMPARE(engineScanner.stops, 2);
        host->setPortScanToolFirstPort(10);
        QVERIFY(host->isRunningANetworkTool());
        host->setPingToolIsLimited(true);
        QVERIFY(!host->isRunningANetworkTool());
        QCOMPARE(trace.stops, 2);

        // With nothing left, stopping resets the ping counter (announced); twice is harmless.
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->setIsRunningANetworkTool(false);
        host->setIsRunningANetworkTool(false);
        QCOMPARE(HostStoreFixture::changedKeys(spy).count(QStringLiteral("pingToolCompletedNumberOfPings")), 2);
    }

    void whoisProcessIsTerminatedWhenRunning()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        QProcess process;
        process.start(QStringLiteral("sleep"), { QStringLiteral("30") });
        QVERIFY(process.waitForStarted(hx::test::waitMs(30000)));
        host->setIsRunningANetworkTool(true);
        host->setWhoIsTask(&process);
        host->setIsRunningANetworkTool(false);
        QVERIFY(!host->whoIsTask());
        QVERIFY(process.waitForFinished(hx::test::waitMs(5000)));
    }

    void settingAnnouncements()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->setPortScanToolIsLimited(true);
        QCOMPARE(HostStoreFixture::changedKeys(spy),
            (QStringList { QStringLiteral("portScanToolIsLimited"), QStringLiteral("portScanToolFirstPort"),
                QStringLiteral("portScanToolLastPort"), QStringLiteral("portScanToolNumberOfScans") }));
        spy.clear();
        host->setWhoIsToolResult(QStringLiteral("NetRange: 198.18.0.0 - 198.19.255.255"));
        QCOMPARE(HostStoreFixture::changedKeys(spy),
            (QStringList { QStringLiteral("whoIsToolResult"), QStringLiteral("whoIsToolResultAttributed") }));
        QVERIFY(host->portScanToolCurrentPortBeingScanned().isNull());
        host->setPortScanToolCurrentPortBeingScanned(80);
        QVERIFY(host->portScanToolCurrentPortBeingScanned().isNull()); // no tool runs
    }
};

QTEST_MAIN(tst_DeviceTools)
#include "tst_DeviceTools.moc"
