// The scan of the current network inside the lab, with the interface list over the scanner
// namespace's rtnetlink, the real scan engine and a store file: the lab's network and its
// scan are made, selected and refreshed 0.2 s later, and the hosts that answered are stored;
// a second run reuses both; on a /16 the large-scan warning answered with Cancel leaves the
// existing scan as it was and sweeps nothing. The slots build on each other, in order.

#include "LabTestMain.h"
#include "PanelsTestAccess.h"
#include "ScanLab.h"
#include "Waits.h"
#include "model/entities/Device.h"
#include "ui/models/HXTreeController.h"
#include "ui/scans/HXScanCurrentNetwork.h"
#include "ui/widgets/Alert.h"

#include <QApplication>
#include <memory>

class tst_HXScanCurrentNetworkLab : public QObject
{
    Q_OBJECT

    ScanLab lab;
    std::unique_ptr<HXTreeController> tree;
    DDNetworkInterfaceInfo *info = nullptr;
    QList<AlertRequest> alerts;
    Scan *scan = nullptr;

    Scan *run() { return HXScanCurrentNetwork::run({ lab.context.get(), UserDefaults::standard(), info, tree.get() }); }

    // Until the interface list shows the scanner's bridge with that mask and the gateway's MAC
    // confirmed on that link (a new prefix is another link: its gateway is checked first).
    bool waitForInterface(const QString &mask)
    {
        NetworkLab::ping(NetworkLab::gatewayAddress());
        if (!QTest::qWaitFor(
                [&] {
                    DDNetworkInterface *active = info->activeInterface();
                    return active && active->subnetMask() == mask && !active->gatewayMACAddress().isNull();
                },
                hx::test::waitMs(5000)))
            return false;
        auto checked = std::make_shared<bool>(false);
        info->resolveActiveGateway([checked] { *checked = true; });
        return QTest::qWaitFor(
            [&] { return *checked && info->activeInterface()->isGatewayMACConfirmed(); }, hx::test::waitMs(15000));
    }

    // Runs the command and follows its refresh through to the save after it.
    void runAndRefresh(Scan **result)
    {
        HXScanController *engine = lab.engine.get();
        QSignalSpy ended(engine, &HXScanController::runEnded);
        QSignalSpy saved(engine, &HXScanController::storeSaved);
        Scan *made = run();
        QVERIFY(made);
        *result = made;
        QCOMPARE(tree->selectedScan(), made);
        QVERIFY(!made->autoRefreshIsBeingPaused());
        // Prepared at once, queued 0.2 s later.
        QVERIFY(made->isRefreshing());
        lab.clock->advance(199);
        QCOMPARE(engine->pingOperationQueue()->operationCount(), 0);
        lab.clock->advance(1);
        QCOMPARE(engine->pingOperationQueue()->operationCount(), 1);
        // 254 sends 45 ms apart, the last time-out and the sweep's end.
        QVERIFY(ended.wait(hx::test::waitMs(60000)));
        QVERIFY(!made->isRefreshing());
        QVERIFY(engine->dnsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(20000)));
        lab.clock->advanceSeconds(5);
        QCOMPARE(saved.size(), 1);
        QVERIFY(engine->ipv6Finder()->ipv6OperationQueue().waitUntilAllOperationsAreFinished(hx::test::waitMs(20000)));
        // The sweep's operation returns a little after the scan stopped refreshing.
        QVERIFY(engine->pingOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(20000)));
    }

    QList<Scan *> networkScans()
    {
        QList<Scan *> out;
        for (Scan *each : lab.context->fetch<Scan>(FetchRequest(Scan::entityName()))) {
            if (!each->isDeleted() && each->type() == ScanType::NetworkScan)
                out << each;
        }
        return out;
    }

    // "address MAC" of every host in the store file, sorted.
    QStringList storedHosts() const
    {
        PersistentStoreCoordinator reader(halvexoManagedObjectModel());
        if (reader.addSqliteStore(lab.storePath()).isError())
            return { QStringLiteral("no store") };
        ManagedObjectContext check(&reader);
        QStringList out;
        for (Device *host : check.fetch<Device>(FetchRequest(Device::entityName())))
            out << host->ip() + QLatin1Char(' ') + host->mac();
        out.sort();
        return out;
    }

    static QStringList labHosts() { return NetworkLab::current()->answeringAddressesWithMacs(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The DNS-SD browsing of a run asks no daemon outside the lab.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvexo-test-bus");
        lab.openStore(true);
        tree = std::make_unique<HXTreeController>(lab.context.get());
        // Every alert is answered with Cancel where it offers one: a sweep of the /16 never starts.
        AlertTestAccess::setHandler([this](const AlertRequest &request) {
            alerts << request;
            return std::max(0, int(request.buttons.indexOf(QStringLiteral("Cancel"))));
        });
        info = InterfaceInfoProvider::interfaceInfo();
        QCOMPARE(info, DDNetworkInterfaceInfo::sharedInstance());
        QVERIFY(waitForInterface(QStringLiteral("255.255.255.0")));
    }

    void cleanupTestCase() { AlertTestAccess::setHandler({}); }

    void makesTheScanAndStoresTheHostsFound()
    {
        runAndRefresh(&scan);
        if (QTest::currentTestFailed())
            return;
        const QList<Network *> networks = lab.context->fetch<Network>(FetchRequest(Network::entityName()));
        QCOMPARE(networks.size(), 1);
        QCOMPARE(networks.first()->macAddress(), NetworkLab::gatewayMac());
        QCOMPARE(scan->networks(), networks);
        QCOMPARE(scan->name().value_or(QString()), networks.first()->name());
        QVERIFY(!networks.first()->name().isEmpty());
        QCOMPARE(scan->IPFrom().toString(), QStringLiteral("198.18.0.0"));
        QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.18.0.255"));
        QCOMPARE(storedHosts(), labHosts());
        QVERIFY(alerts.isEmpty());
    }

    void secondRunReusesNetworkAndScan()
    {
        QVERIFY(scan);
        Scan *again = nullptr;
        runAndRefresh(&again);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(again, scan);
        QCOMPARE(networkScans(), QList<Scan *>({ scan }));
        QCOMPARE(lab.context->fetch<Network>(FetchRequest(Network::entityName())).size(), 1);
        QCOMPARE(storedHosts(), labHosts());
        QVERIFY(alerts.isEmpty());
    }

    void cancelOnASixteenKeepsTheScan()
    {
        QVERIFY(scan);
        const QString name = scan->name().value_or(QString());
        const int hosts = int(scan->devices().size());
        const int pings = scan->numberOfFinishedPings();
        // The scanner's bridge moves to a /16 (still inside the lab's 198.18.0.0/15).
        const QString ns = NetworkLab::current()->scannerNamespace();
        QCOMPARE(NetworkLab::ip(ns, { "addr", "del", "198.18.0.2/24", "dev", "br0" }), 0);
        QCOMPARE(
            NetworkLab::ip(ns, { "addr", "add", "198.18.0.2/16", "broadcast", "198.18.255.255", "dev", "br0" }), 0);
        QCOMPARE(NetworkLab::ip(ns, { "route", "replace", "default", "via", "198.18.0.1", "dev", "br0", "onlink" }), 0);
        QVERIFY(waitForInterface(QStringLiteral("255.255.0.0")));
        // The network scan's range follows its network to the /16.
        HX_TRY_COMPARE(scan->IPTo().toString(), QStringLiteral("198.18.255.255"), 5000);

        QVERIFY(!run());
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().message, QStringLiteral("You are trying to create a Scan with 65534 Hosts."));
        QCOMPARE(alerts.first().buttons.value(2), QStringLiteral("Cancel"));
        QCOMPARE(networkScans(), QList<Scan *>({ scan }));
        QCOMPARE(scan->name().value_or(QString()), name);
        QCOMPARE(scan->IPFrom().toString(), QStringLiteral("198.18.0.0"));
        QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.18.255.255"));
        QCOMPARE(int(scan->devices().size()), hosts);
        // Nothing prepared or queued, now or later.
        lab.clock->advanceSeconds(1);
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(lab.engine->pingOperationQueue()->operationCount(), 0);
        QCOMPARE(lab.engine->numberOfScansBeingRefreshed(), 0);
        QCOMPARE(scan->numberOfFinishedPings(), pings);
        QCOMPARE(storedHosts(), labHosts());
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_HXScanCurrentNetworkLab, { .hosts = 3 })
#include "tst_HXScanCurrentNetworkLab.moc"
