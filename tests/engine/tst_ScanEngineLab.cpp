// A refresh of the network scan from end to end inside the lab: 20 answering hosts of distinct
// MACs (one of a known maker), the gateway, the scanner itself and a silent host known only
// from a static neighbour entry; PTR names, open ports, a NetBIOS server and a published DNS-SD
// service. The run is real; only the delays after it (the save, IPv6 checks) use the fake clock.

#include "HXLogTestAccess.h"
#include "HostValues.h"
#include "LabTestMain.h"
#include "ScanLab.h"
#include "Waits.h"
#include "model/entities/Ping.h"
#include "platform/HXLog.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QGuiApplication>
#include <QSet>

class tst_ScanEngineLab : public QObject
{
    Q_OBJECT

    ScanLab lab;
    QStringList log;

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        QVERIFY2(lab.startServices(&why), qPrintable(why));
        lab.openStore(true);
        HXLogTestAccess::setObserver([this](const QString &line) { log << line; });
    }

    void cleanupTestCase() { HXLogTestAccess::setObserver(nullptr); }

    void refreshOfTheNetworkScan()
    {
        ManagedObjectContext *context = lab.context.get();
        ScanLab::Engine *engine = lab.engine.get();
        Scan *scan = lab.makeNetworkScan();
        QVERIFY(scan);
        const PingTargetList targets = scan->ipRange();
        QCOMPARE(targets.size(), 254);
        QCOMPARE(targets.first().ipAddress, QStringLiteral("198.18.0.1"));

        // Host 8 is known and marked for deletion: its answer must not touch it or start probes.
        Device *doomed = context->insert<Device>();
        doomed->setScan(scan);
        doomed->setIp(NetworkLab::hostAddress(8));
        doomed->setMac(NetworkLab::hostMac(8));
        doomed->setWillBeDeleted(true);
        QVERIFY(context->save());

        QSignalSpy ended(engine, &HXScanController::runEnded);
        QSignalSpy saved(engine, &HXScanController::storeSaved);
        DDSimpleMassivePing *sweep = engine->prepareMassivePing(scan->objectID(), targets);
        QVERIFY(sweep);
        QVERIFY(engine->mdnsLocalServiceListBrowser()->isBrowsing());
        // Browsing started with the run; the test waits for the service so the run finds it.
        QVERIFY(lab.waitForWebService());
        engine->addMassivePingOperation(sweep, targets);
        // 254 sends 45 ms apart, the last time-out and the sweep's end.
        QVERIFY(ended.wait(hx::test::waitMs(60000)));
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(scan->numberOfFinishedPings(), 254 * 3);

        // Results that come after the run: names, NetBIOS, then the IPv6 checks 2 s later.
        QVERIFY(engine->dnsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(20000)));
        lab.clock->advanceSeconds(2);
        QVERIFY(engine->ipv6Finder()->ipv6OperationQueue().waitUntilAllOperationsAreFinished(hx::test::waitMs(20000)));
        QCOMPARE(saves(saved), 0);
        lab.clock->advanceSeconds(3);
        QCOMPARE(saves(saved), 1);
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 0);

        // The hosts: gateway, scanner, 20 answering hosts (host 8 as the marked record only, no
        // second host for its MAC) and the silent one.
        context->processPendingChanges();
        QHash<QString, Device *> byIp;
        for (Device *host : scan->devices()) {
            QVERIFY2(!byIp.contains(host->ip()), qPrintable(host->ip()));
            byIp.insert(host->ip(), host);
        }
        QStringList expected { NetworkLab::gatewayAddress(), NetworkLab::scannerAddress(),
            NetworkLab::silentHostAddress(1) };
        for (int i = 1; i <= 20; ++i)
            expected << NetworkLab::hostAddress(i);
        QStringList found = byIp.keys();
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);

        auto host = [&](const QString &ip) { return byIp.value(ip); };
        QCOMPARE(host(NetworkLab::gatewayAddress())->mac(), NetworkLab::gatewayMac().toUpper());
        QCOMPARE(host(NetworkLab::gatewayAddress())->storedValue(QStringLiteral("type")).toString(),
            Device::autoTypeDefaultGateway);
        Device *self = host(NetworkLab::scannerAddress());
        QCOMPARE(self->mac(), NetworkLab::scannerMac().toUpper());
        QCOMPARE(self->storedValue(QStringLiteral("type")).toString(), Device::autoTypeHostCreatedScan);
        QCOMPARE(self->modelID(), HXScanController::readModelID(QStringLiteral("/sys/class/dmi/id/product_name")));
        for (int i = 1; i <= 20; ++i) {
            if (i == 7 || i == 8)
                continue;
            QCOMPARE(host(NetworkLab::hostAddress(i))->mac(), NetworkLab::hostMac(i).toUpper());
        }
        QCOMPARE(host(NetworkLab::hostAddress(7))->mac(), ScanLab::vendorMAC);
        const QString vendor
            = HXExternalDataResourceController::sharedInstance()->MACVendorDictionary()->value(QStringLiteral("00:1B:63"));
        QVERIFY(!vendor.isEmpty());
        QCOMPARE(host(NetworkLab::hostAddress(7))->vendor(), vendor);
        QVERIFY(host(NetworkLab::hostAddress(9))->vendor().isEmpty());

        // One ping each: a reply time, or 0 for the host known only from the neighbour table.
        QCOMPARE(byIp.value(NetworkLab::hostAddress(8)), doomed);
        for (Device *each : byIp) {
            if (each == doomed)
                continue;
            QVERIFY2(each->pings().size() == 1, qPrintable(each->ip() + QStringLiteral(": %1 pings").arg(each->pings().size())));
            const double time = each->lastPing()->time().toDouble();
            if (each->ip() == NetworkLab::silentHostAddress(1))
                QCOMPARE(time, 0.0);
            else
                QVERIFY2(time > 0, qPrintable(each->ip()));
        }
        Device *silent = host(NetworkLab::silentHostAddress(1));
        QCOMPARE(silent->mac(), NetworkLab::silentHostMac(1).toUpper());

        // Names: PTR records where DNS has them, the hosts file elsewhere; NetBIOS; mDNS.
        QCOMPARE(dnsNames(host(NetworkLab::hostAddress(1))), QStringList { "nas.lab" });
        QCOMPARE(dnsNames(host(NetworkLab::hostAddress(2))), (QStringList { "printer-alias.lab", "printer.lab" }));
        QCOMPARE(dnsNames(host(NetworkLab::hostAddress(9))), QStringList { "host9.lab" });
        QCOMPARE(dnsNames(silent), QStringList { "silent1.lab" }); // names, but no ports, for a cached answer
        QVERIFY(portNumbers(silent).isEmpty());
        QVERIFY(QTest::qWaitFor(
            [&] { return host(NetworkLab::hostAddress(3))->netbiosName() == "FILESERVER"; }, hx::test::waitMs(15000)));
        QCOMPARE(host(NetworkLab::hostAddress(3))->netBiosDomain(), QStringLiteral("LABGROUP"));
        QVERIFY(host(NetworkLab::hostAddress(9))->netbiosName().isEmpty());
        QCOMPARE(host(NetworkLab::hostAddress(4))->storedValue(QStringLiteral("bonjourName")).toString(),
            QStringLiteral("webbox.local"));

        // Ports: open ones recorded and logged.
        for (int i = 1; i <= 20; ++i) {
            if (i == 8)
                continue;
            const QList<int> want = i == 5 ? QList<int> { 22, 80 } : (i == 6 ? QList<int> { 80 } : QList<int> {});
            QCOMPARE(portNumbers(host(NetworkLab::hostAddress(i))), want);
        }
        QCOMPARE(logMessages(host(NetworkLab::hostAddress(5))).filter(QStringLiteral("New Port:")).size(), 2);
        QVERIFY(logMessages(host(NetworkLab::hostAddress(1))).join('\n').contains(QStringLiteral("nas.lab")));

        // The marked host: untouched, and no look-up or probe ran for it.
        QVERIFY(doomed->pings().isEmpty());
        QVERIFY(doomed->dnsNames().isEmpty());
        QVERIFY(doomed->ports().isEmpty());
        QVERIFY(doomed->netbiosName().isEmpty());

        // The store file holds the result.
        {
            PersistentStoreCoordinator reader(halvexoManagedObjectModel());
            QVERIFY(!reader.addSqliteStore(lab.storePath()).isError());
            ManagedObjectContext check(&reader);
            QCOMPARE(check.fetch<Device>(FetchRequest(Device::entityName())).size(), int(byIp.size()));
        }
        QVERIFY2(log.filter(QStringLiteral("results counted")).isEmpty(), qPrintable(log.join('\n')));
    }

private:
    static int saves(const QSignalSpy &spy) { return int(spy.size()); }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QGuiApplication, tst_ScanEngineLab, { .hosts = 20, .silentHosts = 1 })
#include "tst_ScanEngineLab.moc"
