// A network is known by its gateway only once the gateway has answered on the current link, with
// the real application in a lab's scanner namespace. Another LAN that reuses the gateway's address
// (its gateway has another MAC) is not taken for the scanned one: a MAC kept across a lost carrier
// or remembered from an earlier run is checked as the link comes back or at launch, and the other
// gateway's answer shows no network online, writes no network or scan, binds a new custom scan to
// the other network and greys Refresh. A store without any remembered gateway comes online at
// launch and refreshes on Ctrl+R. The status line counts what can be scanned now and keeps its retry time in sight;
// a run stopped during the gateway check leaves nothing behind; a monitored run refused after
// the check raises no alert and keeps monitoring, and Scan > Stop Monitoring stops a scan that
// waits for its network. The slots build on each other, in order.

#include "AppDelegateTestAccess.h"
#include "AppHarness.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "app/commands/ScanCommands.h"
#include "engine/HXScanController.h"
#include "model/DurationFormatter.h"
#include "model/InterfaceInfoProvider.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/GatewayMemory.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/OperationQueue.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXTreeController.h"
#include "ui/scans/HXNewCustomScanViewController.h"
#include "ui/scans/HXSheetViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class tst_GatewayCheckLab : public QObject
{
    Q_OBJECT

    AppHarness h;
    const QString otherGatewayMac = QStringLiteral("02:18:00:00:00:99");
    const QString notOnline
        = QStringLiteral("The Scan can not be refreshed because none of its attached Networks is online.");

    static NetworkLab *lab() { return NetworkLab::current(); }
    static QString ns() { return lab()->scannerNamespace(); }
    static int ip(const QString &inNs, const QStringList &args)
    {
        QString output;
        const int code = NetworkLab::ip(inNs, args, &output);
        if (code != 0)
            qWarning("ip %s: %s", qPrintable(args.join(QLatin1Char(' '))), qPrintable(output));
        return code;
    }
    void setGatewayMac(const QString &mac)
    {
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", mac }), 0);
    }
    // The scanner's own address with another prefix (and the default route again).
    void setScannerPrefix(int prefix)
    {
        QCOMPARE(ip(ns(), { "addr", "flush", "dev", "br0" }), 0);
        QCOMPARE(ip(ns(), { "addr", "add", QStringLiteral("198.18.0.2/%1").arg(prefix), "brd", "+", "dev", "br0" }), 0);
        QCOMPARE(ip(ns(), { "route", "replace", "default", "via", NetworkLab::gatewayAddress() }), 0);
    }
    // The carrier is lost and found again: what the link confirmed of the gateway is kept
    // only until it has been checked, which follows at once.
    void loseCarrier()
    {
        QString error;
        QVERIFY2(lab()->setScannerCarrier(false, {}, &error), qPrintable(error));
        HX_TRY_VERIFY(!h.delegate->interfaceInfo()->anyNetworkIsAvailable(), 5000);
        QVERIFY2(lab()->setScannerCarrier(true, {}, &error), qPrintable(error));
        HX_TRY_VERIFY(active() && active()->name() == QLatin1String("br0"), 5000);
    }
    // Quits, lets `move` change the LAN while the computer is away (its link loses the carrier,
    // and the kernel the link's neighbour entries with it), and starts again.
    template <typename Fn> void restart(Fn move)
    {
        h.end();
        // What the new process recalls comes from the file.
        GatewayMemory::setFilePath(h.dataFolder() + QStringLiteral("/Gateways.ini"));
        QString error;
        QVERIFY2(lab()->setScannerCarrier(false, {}, &error), qPrintable(error));
        move();
        QVERIFY2(lab()->setScannerCarrier(true, {}, &error), qPrintable(error));
        h.readTheNetworkAfresh();
        QVERIFY(h.openMainWindow());
        HX_TRY_VERIFY(active() && active()->name() == QLatin1String("br0"), 5000);
        HX_TRY_VERIFY(!active()->gatewayIPv4Address().isNull(), 5000);
    }

    DDNetworkInterface *active() const { return h.delegate->interfaceInfo()->activeInterface(); }
    QMainWindow *window() const { return h.delegate->mainWindow(); }
    HXStatusbarViewController *statusBar() const
    {
        return HXViewControllerManager::sharedInstance()->slotAs<HXStatusbarViewController>(
            HXViewControllerManager::StatusbarViewController);
    }
    QString statusLine() const { return statusBar() ? statusBar()->leftStatusTextField()->text() : QString(); }
    QString summary() const
    {
        auto *button
            = statusBar() ? statusBar()->findChild<QToolButton *>(QStringLiteral("statusTextButton")) : nullptr;
        return button ? button->text() : QString();
    }
    QAction *refreshAction() const { return AppDelegateTestAccess::scanCommands(h.delegate.get())->startStopRefreshAction(); }
    void press(QKeyCombination key)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        h.delegate->updateMainMenuState();
        QTest::keyClick(window(), key.key(), key.keyboardModifiers());
    }
    ManagedObjectContext *context() const { return h.delegate->managedObjectContext(); }
    template <typename T> QList<T *> all() const { return context()->fetch<T>(FetchRequest(T::entityName())); }
    Scan *scanOfType(ScanType type) const
    {
        for (Scan *s : all<Scan>())
            if (s->type() == type && !s->isDeleted())
                return s;
        return nullptr;
    }
    Network *networkWithMac(const QString &mac) const
    {
        for (Network *n : all<Network>())
            if (!n->isDeleted() && n->macAddress() == mac)
                return n;
        return nullptr;
    }
    Scan *select(ScanType type)
    {
        Scan *scan = scanOfType(type);
        if (scan)
            h.delegate->scansTreeController()->selectScan(scan);
        return scan;
    }
    void followRefresh(Scan *scan)
    {
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        HX_TRY_VERIFY(scan->isRefreshing(), 5000);
        h.clock.advance(200);
        QVERIFY(ended.wait(hx::test::waitMs(90000)));
        QVERIFY(!scan->isRefreshing());
        h.clock.advanceSeconds(5);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(20000)));
    }
    int sweepsKept() const
    {
        return int(HXScanController::sharedInstance()->findChildren<DDSimpleMassivePing *>().size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        h.enterTheLab();
        // Not the first start (a folder of the user's): the main window opens.
        h.withStore([](ManagedObjectContext &context) {
            auto *folder = context.insert<Scan>();
            folder->setType(ScanType::Folder);
            folder->setName(QStringLiteral("Kept"));
            QVERIFY(context.save());
        });
        // LAN A: its network scan made by File > Scan Current Network.
        QVERIFY(NetworkLab::ping(NetworkLab::gatewayAddress(), 3000));
        h.openOnTheLab();
        if (QTest::currentTestFailed())
            return;
        AppDelegateTestAccess::scanCommands(h.delegate.get())->scanCurrentNetworkAction()->trigger();
        HX_TRY_VERIFY(scanOfType(ScanType::NetworkScan), 5000);
        followRefresh(scanOfType(ScanType::NetworkScan));
        Network *a = networkWithMac(NetworkLab::gatewayMac());
        QVERIFY(a);
        QCOMPARE(a->subnetmask(), QStringLiteral("255.255.255.0"));
        QVERIFY(context()->save());
    }

    void cleanupTestCase() { h.end(); }

    // The same gateway address answers with another MAC once the carrier is back: the check
    // that follows takes it in place of the kept one.
    void keptGatewayBindsNoNewScan()
    {
        setGatewayMac(otherGatewayMac);
        loseCarrier();
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed(), 15000);
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        Network *a = networkWithMac(NetworkLab::gatewayMac());
        QVERIFY(a && !a->isActive());
        QCOMPARE(a->isActiveImageName(), QStringLiteral("NSStatusUnavailable"));
        // A's scan, selected since its run: not scannable now, and its summary says so at once.
        Scan *scanOfA = select(ScanType::NetworkScan);
        QVERIFY(scanOfA && !scanOfA->isScannable());
        QVERIFY2(!summary().contains(QLatin1String("scannable")), qPrintable(summary()));

        press(QKeyCombination(Qt::CTRL, Qt::Key_N));
        HXNewCustomScanViewController *sheet = HXScanSheets::customScanSheet();
        HX_TRY_VERIFY(sheet->isVisible(), 5000);
        sheet->nameTextField()->setText(QStringLiteral("Bound"));
        sheet->ipFromTextField()->selectAll();
        QTest::keyClicks(sheet->ipFromTextField(), QStringLiteral("198.18.0.10"));
        sheet->ipToTextFiels()->selectAll();
        QTest::keyClicks(sheet->ipToTextFiels(), QStringLiteral("198.18.0.20"));
        QVERIFY(sheet->hookScanToCurrentNetworkButton()->isChecked());
        sheet->scanImmediatelyButton()->setChecked(false);
        QVERIFY(sheet->createScanButton()->isEnabled());
        QTest::mouseClick(sheet->createScanButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet->isVisible(), 5000);

        Scan *custom = scanOfType(ScanType::Custom);
        QVERIFY(custom);
        QCOMPARE(custom->networks().size(), 1);
        QCOMPARE(custom->networks().first()->macAddress(), otherGatewayMac);
        QVERIFY(active()->isGatewayMACConfirmed());
        QVERIFY(!a->isActive());
        QVERIFY(custom->networks().first()->isActive());
        QVERIFY(h.alerts.isEmpty());
        QVERIFY(context()->save());
    }

    // Quit on LAN A, start on LAN B (same gateway address, another MAC, a /25) with a cold table.
    void rememberedGatewayWritesNothing()
    {
        // LAN A again, learnt and remembered by the running application.
        setGatewayMac(NetworkLab::gatewayMac());
        loseCarrier();
        QVERIFY(NetworkLab::ping(NetworkLab::gatewayAddress(), 3000));
        HX_TRY_VERIFY(
            active()->isGatewayMACConfirmed() && active()->gatewayMACAddress() == NetworkLab::gatewayMac(), 5000);
        restart([this] {
            setGatewayMac(otherGatewayMac);
            setScannerPrefix(25);
        });
        if (QTest::currentTestFailed())
            return;
        // The remembered MAC is checked at launch: the other gateway answers.
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed(), 15000);
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);

        Scan *scan = select(ScanType::NetworkScan);
        QVERIFY(scan);
        Network *a = networkWithMac(NetworkLab::gatewayMac());
        QVERIFY(a);
        const int networks = int(all<Network>().size());
        // Nothing shows A online; the summary counts nothing to scan and the status line says why.
        // Refresh is not greyed: a check could find A at the same address.
        QVERIFY(!a->isActive());
        QVERIFY(!scan->isScannable());
        HX_TRY_VERIFY(!summary().isEmpty(), 5000);
        QVERIFY2(!summary().contains(QLatin1String("scannable")), qPrintable(summary()));
        for (Device *host : scan->devices())
            QCOMPARE(host->statusText(), QStringLiteral("unreachable"));
        h.delegate->updateMainMenuState();
        QVERIFY(refreshAction()->isEnabled());
        HX_TRY_COMPARE(statusLine(),
            QStringLiteral("Another gateway answers at 198.18.0.1: this is another network. ") + notOnline, 5000);

        const int lookups = h.logged(QStringLiteral("ERROR: #we4qf0"));
        // Refresh checks, and is refused with the reason: the other gateway answers.
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_COMPARE(h.alerts.size(), 1, 15000);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Unable to refresh Scan."));
        QVERIFY(!scan->isRefreshingOrWaiting());
        // The refused refresh wrote nothing: A keeps its subnet, its scan its range.
        QCOMPARE(a->subnetmask(), QStringLiteral("255.255.255.0"));
        QCOMPARE(a->broadcastIP(), QStringLiteral("198.18.0.255"));
        QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.18.0.255"));
        QCOMPARE(int(all<Network>().size()), networks);
        QTest::qWait(hx::test::waitMs(200));
        QCOMPARE(h.logged(QStringLiteral("ERROR: #we4qf0")), lookups);
        QVERIFY2(!summary().contains(QLatin1String("scannable")), qPrintable(summary()));
        h.alerts.clear();
    }

    // A backup restored into a new account: no gateway was ever learnt here.
    void nothingRememberedRefreshesOnCtrlR()
    {
        h.end();
        h.resetAccount();
        h.withStore([](ManagedObjectContext &context) {
            Network *network = Network::findOrCreateNetwork(NetworkLab::gatewayMac(), NetworkLab::gatewayAddress(),
                QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"),
                QStringLiteral("Lab"), &context);
            QVERIFY(network);
            auto *custom = context.insert<Scan>();
            custom->setType(ScanType::Custom);
            custom->setName(QStringLiteral("Restored"));
            custom->setIPFrom(QStringLiteral("198.18.0.1"));
            custom->setIPTo(QStringLiteral("198.18.0.14"));
            custom->addNetwork(network);
            QVERIFY(context.save());
        });
        restart([this] {
            setGatewayMac(NetworkLab::gatewayMac());
            // The route goes for a moment: what was kept of the gateway goes with it.
            QCOMPARE(ip(ns(), { "route", "del", "default" }), 0);
            DDNetworkInterface *br0 = InterfaceInfoProvider::interfaceInfo()->interfaceNamed(QStringLiteral("br0"));
            HX_TRY_VERIFY(br0 && br0->gatewayIPv4Address().isNull(), 5000);
            setScannerPrefix(24);
        });
        if (QTest::currentTestFailed())
            return;
        // Checked at launch: online without a key.
        Scan *scan = select(ScanType::Custom);
        QVERIFY(scan);
        HX_TRY_VERIFY(scan->isScannable(), 15000);
        h.delegate->updateMainMenuState();
        QVERIFY(refreshAction()->isEnabled());
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        followRefresh(scan);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(h.alerts.isEmpty());
        QVERIFY(active()->isGatewayMACConfirmed());
        QVERIFY(scan->isScannable());
        QVERIFY(scan->networks().first()->isActive());
        bool found = false;
        for (Device *host : scan->devices())
            found = found || host->ip() == NetworkLab::hostAddress(1);
        QVERIFY(found);
        HX_TRY_VERIFY(summary().contains(QLatin1String("14 scannable")), 5000);
    }

    // The user stops a refresh while the silent gateway is being resolved.
    void stopDuringTheGatewayCheckKeepsNothing()
    {
        Scan *scan = select(ScanType::Custom);
        QVERIFY(scan);
        HX_TRY_COMPARE(sweepsKept(), 0, 10000);
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        loseCarrier();
        QVERIFY(!active()->isGatewayMACConfirmed());
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        // Under way while the gateway is resolved; then stopped.
        QVERIFY(scan->isRefreshingOrWaiting());
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        QVERIFY(!scan->isRefreshingOrWaiting());
        HX_TRY_COMPARE(sweepsKept(), 0, 10000);
        QVERIFY(h.alerts.isEmpty());
    }

    // Monitoring while the gateway stays silent: refused after each check, quietly.
    void monitoredRunRefusedAfterTheCheckKeepsMonitoring()
    {
        Scan *scan = select(ScanType::Custom);
        QVERIFY(scan);
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(scan->isMonitoringSwitchedOn());
        QSignalSpy refused(HXScanController::sharedInstance(), &HXScanController::refreshRefused);
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        // A countdown that starts afresh once the gateway check has refused the run.
        const QString finding = QStringLiteral("The gateway 198.18.0.1 does not answer. Next try in ")
            + DurationFormatter::full(scan->monitoringIntervall() + 1.0) + QLatin1Char('.');
        const QString freshCountdown = finding + QLatin1Char(' ') + notOnline;
        for (int round = 0; round < 2; ++round) {
            h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
            // Due: the silent gateway is resolved, and the run does not start.
            HX_TRY_COMPARE(statusLine(), freshCountdown, 10000);
            QVERIFY(!scan->isRefreshing());
            QVERIFY(scan->isMonitoringSwitchedOn());
        }
        QCOMPARE(ended.size(), 0);
        QVERIFY(h.alerts.isEmpty());
        QCOMPARE(refused.size(), 0);
        QVERIFY2(!summary().contains(QLatin1String("scannable")), qPrintable(summary()));
        // What was found and the next try read whole at the window's default width: a cut comes
        // at the end, in the general reason (once the status bar's layout has settled).
        const auto shown = [&] { return statusBar()->leftStatusTextField()->shownText(); };
        HX_TRY_VERIFY2(shown() == freshCountdown || (shown().endsWith(QChar(0x2026)) && shown().startsWith(finding)),
            qPrintable(shown()), 5000);
    }

    void stopMonitoringFromTheScanMenuWhileWaiting()
    {
        Scan *scan = select(ScanType::Custom);
        QVERIFY(scan && scan->isMonitoringSwitchedOn() && !scan->isScannable());
        h.delegate->updateMainMenuState();
        QAction *item = AppDelegateTestAccess::scanCommands(h.delegate.get())->startStopMonitoringAction();
        QVERIFY(AppDelegateTestAccess::scanMenu(h.delegate.get())->actions().contains(item));
        QCOMPARE(item->text().remove(QLatin1Char('&')), QStringLiteral("Stop Monitoring"));
        QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(!scan->isMonitoringSwitchedOn());
        h.clock.advanceSeconds(1);
        HX_TRY_VERIFY(!statusLine().contains(QLatin1String("Next try in")), 5000);
        // No further tries.
        const int logged = h.logged(QStringLiteral("WARNING: #Gw4k9Rb"));
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        QTest::qWait(hx::test::waitMs(1500));
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(h.logged(QStringLiteral("WARNING: #Gw4k9Rb")), logged);
        h.delegate->updateMainMenuState();
        QCOMPARE(item->text().remove(QLatin1Char('&')), QStringLiteral("Start Monitoring"));
        QVERIFY(h.alerts.isEmpty());
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_GatewayCheckLab, { .hosts = 3 })
#include "tst_GatewayCheckLab.moc"
