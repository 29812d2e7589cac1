// The scan of the current network as a new user meets it, with the real application in a lab's
// scanner namespace: the scanner's address carries no broadcast attribute and its neighbour
// table starts cold. Return on the welcome window lists the lab's hosts; a deleted gateway
// entry leaves the network scan online; a silent gateway is told in an alert; and
// sweeps that run while the gateway is unknown keep one row for this computer. The slots
// build on each other, in order.

#include "AppDelegateTestAccess.h"
#include "AppHarness.h"
#include "AppTestAccess.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "app/HXWelcomeController.h"
#include "app/HXWelcomeToolbarButton.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/DynamicStore.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

class tst_ScanCurrentNetworkLab : public QObject
{
    Q_OBJECT

    AppHarness h;
    Scan *scan = nullptr;

    static QString ns() { return NetworkLab::current()->scannerNamespace(); }
    static int ip(const QStringList &args)
    {
        QString output;
        const int code = NetworkLab::ip(ns(), args, &output);
        if (code != 0)
            qWarning("ip %s: %s", qPrintable(args.join(QLatin1Char(' '))), qPrintable(output));
        return code;
    }

    DDNetworkInterface *active() const { return h.delegate->interfaceInfo()->activeInterface(); }

    QAction *scanCurrentNetworkItem() const
    {
        for (QAction *action : AppDelegateTestAccess::fileMenu(h.delegate.get())->actions()) {
            if (action->text() == QLatin1String("Scan &Current Network"))
                return action;
        }
        return nullptr;
    }

    // "address MAC" of every host of the scan, sorted.
    QStringList hostsOf(Scan *s) const
    {
        QStringList out;
        for (Device *host : s->devices()) {
            if (!host->isDeleted())
                out << host->ip() + QLatin1Char(' ') + host->mac();
        }
        out.sort();
        return out;
    }

    static QStringList labHosts() { return NetworkLab::current()->answeringAddressesWithMacs(); }

    // Follows a refresh that is prepared now or soon (the command's 0.2 s start included) to
    // its end.
    void followRefresh(Scan *s)
    {
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        HX_TRY_VERIFY(s->isRefreshing(), 3000);
        h.clock.advance(200);
        QVERIFY(ended.wait(hx::test::waitMs(60000)));
        QVERIFY(!s->isRefreshing());
        h.clock.advanceSeconds(5);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(20000)));
    }

    // The carrier is lost and found again, with the gateway's port left down (its address no
    // longer resolves) or up: either way what was confirmed of the gateway needs a check, which
    // follows at once; a silent gateway stays unconfirmed.
    void silenceGateway(bool silent)
    {
        QString error;
        QVERIFY2(NetworkLab::current()->setScannerCarrier(false, {}, &error), qPrintable(error));
        HX_TRY_VERIFY(!h.delegate->interfaceInfo()->anyNetworkIsAvailable(), 3000);
        QVERIFY2(NetworkLab::current()->setScannerCarrier(true, silent ? QStringList { QStringLiteral("vgw") } : QStringList(), &error),
            qPrintable(error));
        HX_TRY_VERIFY(active() && active()->name() == QLatin1String("br0"), 3000);
        if (silent)
            QVERIFY(!active()->isGatewayMACConfirmed());
        else
            HX_TRY_VERIFY(active()->isGatewayMACConfirmed(), 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        h.useTheMachinesNetwork(); // the lab's
        // The DNS-SD browsing of a run asks no daemon outside the lab.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvexo-test-bus");
        // The address again, without a broadcast attribute, and a cold neighbour table.
        QCOMPARE(ip({ "addr", "del", "198.18.0.2/24", "dev", "br0" }), 0);
        QCOMPARE(ip({ "addr", "add", "198.18.0.2/24", "dev", "br0" }), 0);
        QCOMPARE(ip({ "route", "replace", "default", "via", "198.18.0.1", "dev", "br0" }), 0);
        QCOMPARE(ip({ "neigh", "flush", "dev", "br0" }), 0);
        QString output;
        NetworkLab::ip(ns(), { "-4", "addr", "show", "dev", "br0" }, &output);
        QVERIFY2(!output.contains(QLatin1String(" brd ")), qPrintable(output));
        h.resetAccount();
    }

    void cleanupTestCase() { h.end(); }

    void returnOnTheWelcomeWindowListsTheLab()
    {
        AppDelegate *d = h.launch();
        HXWelcomeController *welcome = d->welcomeWindowController();
        QVERIFY(welcome && welcome->isVisible());
        HX_TRY_VERIFY(active() && active()->name() == QLatin1String("br0"), 5000);
        QCOMPARE(active()->broadcastIPv4Addresses(), QStringLiteral("198.18.0.255"));
        QVERIFY(active()->gatewayMACAddress().isNull());

        QCOMPARE(welcome->focusWidget(), HXWelcomeControllerTestAccess::startButton(welcome));
        QTest::keyClick(welcome->focusWidget(), Qt::Key_Return);
        QVERIFY(!welcome->isVisible());
        QVERIFY(d->mainWindow()->isVisible());
        h.clock.advance(1100);
        // The gateway is resolved off the main thread, then the command goes on.
        HX_TRY_VERIFY(d->scansTreeController()->selectedScan()
                && d->scansTreeController()->selectedScan()->type() == ScanType::NetworkScan,
            3000);
        scan = d->scansTreeController()->selectedScan();
        QCOMPARE(scan->networks().value(0)->macAddress(), NetworkLab::gatewayMac());
        QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.18.0.255"));
        followRefresh(scan);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(hostsOf(scan), labHosts());
        // Listed in the main window.
        HX_TRY_COMPARE(int(d->hostsArrayController()->arrangedObjects().size()), labHosts().size(), 2000);
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
        QVERIFY(scan->isScannable());
    }

    void deletedGatewayEntryDoesNotStopTheNextRefresh()
    {
        QVERIFY(scan);
        QCOMPARE(ip({ "neigh", "del", NetworkLab::gatewayAddress(), "dev", "br0" }), 0);
        // The kernel forgot the entry: the link has not changed, so the network stays online.
        HX_TRY_VERIFY(h.delegate->interfaceInfo()
                          ->dynamicStore()
                          ->value(DynamicStore::serviceStateKey(QStringLiteral("br0")))
                          .toMap()
                          .value(QStringLiteral("ARPResolvedHardwareAddress"))
                          .isNull(),
            3000);
        QVERIFY(active()->isGatewayMACConfirmed());
        QVERIFY(scan->isScannable());
        QCOMPARE(active()->gatewayMACAddress(), NetworkLab::gatewayMac());

        QAction *item = scanCurrentNetworkItem();
        QVERIFY(item && item->isEnabled());
        item->trigger();
        followRefresh(scan);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(active()->isGatewayMACConfirmed());
        QVERIFY(scan->isScannable());
        QVERIFY(!scan->scannableDetailText());
        QCOMPARE(hostsOf(scan), labHosts());
        QVERIFY(h.alerts.isEmpty());
    }

    // A silent gateway: the command waits a second for it, not for the whole check, and then
    // says it did not answer.
    void silentGatewayIsTold()
    {
        QVERIFY(scan);
        silenceGateway(true);
        const int warnings = h.logged(QStringLiteral("WARNING: #H&h7j( - "));
        DDNetworkInterfaceInfo *info = h.delegate->interfaceInfo();
        scanCurrentNetworkItem()->trigger();
        QVERIFY(info->isGatewayCheckUnderWay());
        QVERIFY(h.alerts.isEmpty());
        h.clock.advance(1000);
        HX_TRY_COMPARE(h.alerts.size(), 1, 2000);
        QVERIFY(info->isGatewayCheckUnderWay());
        QCOMPARE(h.alerts.first().message, QStringLiteral("Unable to scan the current network."));
        QCOMPARE(h.alerts.first().informativeText,
            QStringLiteral("The gateway 198.18.0.1 did not answer: its hardware address is unknown."));
        QCOMPARE(h.logged(QStringLiteral("WARNING: #H&h7j( - ")), warnings + 1);
        QVERIFY(!scan->isRefreshing());
        QVERIFY(!scan->isScannable());
        h.alerts.clear();
    }

    // The gateway leaves while a run sweeps, and a check of it gets no answer: the LAN is the
    // same, so the run goes on; this computer, whose address answers without a MAC, keeps its
    // one row.
    void thisComputerKeepsOneRow()
    {
        QVERIFY(scan);
        const QStringList own { NetworkLab::scannerAddress() + QLatin1Char(' ') + NetworkLab::scannerMac().toUpper() };
        QCOMPARE(hostsOf(scan).filter(NetworkLab::scannerAddress() + QLatin1Char(' ')), own);
        const int stops = h.logged(QStringLiteral("WARNING: #Nw7c2Qe"));
        for (int run = 0; run < 3; ++run) {
            silenceGateway(false);
            const QStringList hosts = hostsOf(scan);
            QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
            scanCurrentNetworkItem()->trigger();
            HX_TRY_VERIFY(scan->isRefreshing(), 3000);
            h.clock.advance(200);
            HX_TRY_VERIFY(scan->statusText().value_or(QString()).startsWith(QLatin1String("Pinging")), 5000);
            // The gateway leaves while the sweep runs, and a check of it finds no answer: its
            // MAC is forgotten.
            QCOMPARE(ip({ "link", "set", "vgw", "down" }), 0);
            NetworkLab::ip(ns(), { "neigh", "del", NetworkLab::gatewayAddress(), "dev", "br0" });
            HX_TRY_VERIFY(h.delegate->interfaceInfo()
                              ->dynamicStore()
                              ->neighbourHardwareAddress(NetworkLab::gatewayAddress())
                              .isNull(),
                3000);
            DDNetworkInterfaceInfo *info = h.delegate->interfaceInfo();
            HX_TRY_VERIFY(!info->isGatewayCheckUnderWay(), 15000);
            bool checked = false;
            info->resolveActiveGateway([&] { checked = true; }, DDNetworkInterfaceInfo::GatewayCheck::Always);
            HX_TRY_VERIFY(checked, 15000);
            QVERIFY(active()->gatewayMACAddress().isNull());
            HX_TRY_VERIFY(!ended.isEmpty(), 60000);
            QCOMPARE(h.logged(QStringLiteral("WARNING: #Nw7c2Qe")), stops);
            h.clock.advanceSeconds(5);
            QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
                hx::test::waitMs(20000)));
            QCOMPARE(hostsOf(scan), hosts);
            QCOMPARE(hostsOf(scan).filter(NetworkLab::scannerAddress() + QLatin1Char(' ')), own);
            QCOMPARE(ip({ "link", "set", "vgw", "up" }), 0);
        }
        QVERIFY(h.alerts.isEmpty());
        silenceGateway(false);
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_ScanCurrentNetworkLab, { .hosts = 3 })
#include "tst_ScanCurrentNetworkLab.moc"
