// A network stays known between checks, with the real application in a lab's scanner
// namespace. The kernel forgetting the gateway's neighbour entry changes nothing the user sees:
// host states, the summary, the Networks pane, the Host menu and the monitoring countdown stay
// as they were, and monitoring runs once per cycle. Monitoring switched on before a quit
// resumes after a start with a cold table: the gateway is checked at launch and the countdown
// runs, or, when the gateway is silent then, it says why and goes on once another program's
// traffic makes the gateway answer. A lost carrier (the computer taken to another LAN whose
// gateway has the same address and another MAC) ends what was confirmed: the scanned network
// goes offline unchanged, Ctrl+R says why, before and after the check and across a restart, and
// back on the first LAN monitoring resumes. The slots build on each other, in order.

#include "AppHarness.h"
#include "LabTestMain.h"
#include "ShotPalette.h"
#include "app/commands/ScanCommands.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/DynamicStore.h"
#include "net/GatewayMemory.h"
#include "platform/OperationQueue.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class tst_NetworkStaysOnlineLab : public QObject
{
    Q_OBJECT

    AppHarness h;
    Scan *scan = nullptr;
    const QString notOnline
        = QStringLiteral("The Scan can not be refreshed because none of its attached Networks is online.");
    const QString otherGatewayMac = QStringLiteral("02:18:00:00:00:99");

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
    QString gatewayEntryInTheStore() const
    {
        DynamicStore *store = h.delegate->interfaceInfo()->dynamicStore();
        return store->value(DynamicStore::serviceStateKey(QStringLiteral("br0")))
            .toMap()
            .value(QStringLiteral("ARPResolvedHardwareAddress"))
            .toString();
    }
    // What the kernel does when an entry nothing uses expires, for every entry at once; done
    // once the application has read the table without the gateway.
    void expireNeighbours()
    {
        QCOMPARE(ip(ns(), { "neigh", "flush", "all" }), 0);
        QTRY_VERIFY_WITH_TIMEOUT(gatewayEntryInTheStore().isEmpty(), 5000);
    }
    // The computer's link loses its carrier (every port of the scanner's bridge down), the LAN
    // behind it gets a gateway with `gatewayMac` at the same address, and the carrier returns.
    void moveTo(const QString &gatewayMac)
    {
        QString error;
        QVERIFY2(lab()->setScannerCarrier(false, {}, &error), qPrintable(error));
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", gatewayMac }), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!h.delegate->interfaceInfo()->anyNetworkIsAvailable(), 5000);
        QVERIFY2(lab()->setScannerCarrier(true, {}, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(active() && active()->name() == QLatin1String("br0"), 5000);
    }
    void restartWithAColdTable()
    {
        h.end();
        scan = nullptr;
        // What the new process recalls comes from the file.
        GatewayMemory::setFilePath(h.dataFolder() + QStringLiteral("/Gateways.ini"));
        QCOMPARE(ip(ns(), { "neigh", "flush", "all" }), 0);
        h.readTheNetworkAfresh();
        QVERIFY(h.openMainWindow());
        QTRY_VERIFY_WITH_TIMEOUT(active() && active()->name() == QLatin1String("br0"), 5000);
        // The scans stored as monitored resume once the window has loaded.
        h.clock.advance(1100);
        selectLabScan();
        QVERIFY(scan);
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
    QAction *refreshAction() const { return h.delegate->scanCommands()->startStopRefreshAction(); }
    bool refreshEnabled() const
    {
        h.delegate->updateMainMenuState();
        return refreshAction()->isEnabled();
    }
    void press(QKeyCombination key)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        h.delegate->updateMainMenuState();
        QTest::keyClick(window(), key.key(), key.keyboardModifiers());
    }

    // The custom scan, chosen in the sidebar as a user would.
    void selectLabScan()
    {
        scan = nullptr;
        for (Scan *s : h.delegate->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (s->type() == ScanType::Custom)
                scan = s;
        if (scan)
            h.delegate->scansTreeController()->selectScan(scan);
    }
    Network *labNetwork() const { return scan ? scan->networks().value(0) : nullptr; }

    Device *hostAt(const QString &address) const
    {
        for (Device *host : scan->devices())
            if (!host->isDeleted() && host->ip() == address)
                return host;
        return nullptr;
    }

    // What the user sees of the scan and its network: host states and icons, the summary, the
    // network's state in the Networks pane, and the Host menu's items for the first host of the
    // list, chosen.
    QStringList whatTheUserSees()
    {
        QStringList seen;
        for (Device *host : scan->devices())
            if (!host->isDeleted())
                seen << host->ip() + QLatin1Char(' ') + host->statusText() + QLatin1Char(' ') + host->statusImageName();
        seen.sort();
        seen << QStringLiteral("summary: ") + summary();
        seen << QStringLiteral("network: ") + labNetwork()->isActiveImageName();
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        h.delegate->hostsArrayController()->setSelectionIndexes({ 0 });
        h.delegate->updateMainMenuState();
        // The host items follow once the selection has settled: "No Host Selected" goes.
        QTest::qWaitFor([&] { return !h.delegate->hostMenu()->actions().constFirst()->isVisible(); }, 2000);
        const std::function<void(QMenu *)> items = [&](QMenu *menu) {
            for (QAction *item : menu->actions()) {
                if (item->isSeparator())
                    continue;
                if (item->menu())
                    items(item->menu());
                else
                    seen << item->text().remove(QLatin1Char('&')) + (item->isEnabled() ? QStringLiteral(" on") : QString());
            }
        };
        items(h.delegate->hostMenu());
        return seen;
    }

    // Follows a refresh that is under way or starts soon to its end.
    void followRefresh()
    {
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        QTRY_VERIFY_WITH_TIMEOUT(scan->isRefreshing(), 5000);
        QVERIFY(!statusLine().contains(notOnline));
        h.clock.advance(200);
        QVERIFY(ended.wait(90000));
        QVERIFY(!scan->isRefreshing());
        h.clock.advanceSeconds(5);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(20000));
    }

    void expectCountdown(const QString &start)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(statusLine().startsWith(start), qPrintable(statusLine()), 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        h.useTheMachinesNetwork(); // the lab's
        // The DNS-SD browsing of a run asks no daemon outside the lab.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvexo-test-bus");
        h.resetAccount();
        // An account with a custom scan of the lab's first addresses, bound to the lab's
        // network (the gateway's MAC in lower case, as networks keep it).
        h.withStore([](ManagedObjectContext &context) {
            Network *network = Network::findOrCreateNetwork(NetworkLab::gatewayMac(), NetworkLab::gatewayAddress(),
                QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"),
                QStringLiteral("Lab"), &context);
            QVERIFY(network);
            auto *custom = context.insert<Scan>();
            custom->setType(ScanType::Custom);
            custom->setName(QStringLiteral("Lab hosts"));
            custom->setIPFrom(QStringLiteral("198.18.0.1"));
            custom->setIPTo(QStringLiteral("198.18.0.14"));
            custom->addNetwork(network);
            QVERIFY(context.save());
        });
        GatewayMemory::setFilePath(h.dataFolder() + QStringLiteral("/Gateways.ini"));
        // The computer has talked to its gateway lately: the kernel holds its entry.
        QVERIFY(NetworkLab::ping(NetworkLab::gatewayAddress(), 3000));
        QVERIFY(h.openMainWindow());
        QTRY_VERIFY_WITH_TIMEOUT(active() && active()->name() == QLatin1String("br0"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(active()->gatewayMACAddress(), NetworkLab::gatewayMac(), 5000);
        QVERIFY(active()->isGatewayMACConfirmed());
        selectLabScan();
        QVERIFY(scan);
        QVERIFY(scan->isScannable());
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        followRefresh();
        QVERIFY(hostAt(NetworkLab::hostAddress(3)));
    }

    void cleanupTestCase() { h.end(); }

    void expiredEntriesChangeNothing()
    {
        QVERIFY(scan);
        QTRY_VERIFY_WITH_TIMEOUT(summary().contains(QLatin1String("14 scannable")), 5000);
        const QStringList before = whatTheUserSees();
        QVERIFY2(before.contains(QStringLiteral("Ping on")) && before.contains(QStringLiteral("Refresh Host on")),
            qPrintable(before.join(QLatin1Char('\n'))));
        QVERIFY(before.contains(QStringLiteral("network: NSStatusAvailable")));
        QVERIFY(before.contains(NetworkLab::hostAddress(1) + QStringLiteral(" online ")
            + hostAt(NetworkLab::hostAddress(1))->statusImageName()));
        for (int expiry = 0; expiry < 3; ++expiry) {
            expireNeighbours();
            QTest::qWait(200);
            QVERIFY(active()->isGatewayMACConfirmed());
            QVERIFY(scan->isScannable());
            QCOMPARE(whatTheUserSees(), before);
            QVERIFY(refreshEnabled());
            QCOMPARE(statusLine(), QString());
        }
    }

    // The table expires before every due run: one run per cycle, nothing waits.
    void monitoringRunsEveryCycleAcrossExpiries()
    {
        QVERIFY(scan);
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(scan->isMonitoringSwitchedOn());
        QVERIFY(!refreshEnabled());
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        Device *leaving = hostAt(NetworkLab::hostAddress(3));
        QVERIFY(leaving);
        const int cycles = 3;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            QVERIFY(!scan->isRefreshing());
            expireNeighbours();
            if (cycle == 1) {
                // Taken down after the expiry: the next run must report it.
                QVERIFY(lab()->removeHost(3));
            }
            h.clock.advanceSeconds(1);
            expectCountdown(QStringLiteral("Next scan in "));
            const int pings = int(hostAt(NetworkLab::hostAddress(1))->pings().size());
            h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
            followRefresh();
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(int(hostAt(NetworkLab::hostAddress(1))->pings().size()) > pings, "a run without pings");
        }
        QCOMPARE(runs.size(), cycles);
        QCOMPARE(leaving->statusText(), QStringLiteral("offline"));
        QVERIFY(h.alerts.isEmpty());
    }

    // Monitoring on at the quit; the next start has a cold table: the gateway is checked at
    // launch and the countdown runs, with Refresh greyed.
    void coldRestartResumesMonitoring()
    {
        QVERIFY(scan && scan->isMonitoringSwitchedOn());
        QVERIFY(h.delegate->managedObjectContext()->save());
        restartWithAColdTable();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(scan->isMonitoringSwitchedOn());
        QTRY_VERIFY_WITH_TIMEOUT(active()->isGatewayMACConfirmed(), 5000);
        expectCountdown(QStringLiteral("Next scan in "));
        QVERIFY(!refreshEnabled());
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        for (int cycle = 0; cycle < 2; ++cycle) {
            h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
            followRefresh();
            if (QTest::currentTestFailed())
                return;
            expectCountdown(QStringLiteral("Next scan in "));
        }
        QCOMPARE(runs.size(), 2);
    }

    // The gateway is silent at launch: monitoring says why and when it tries again; another
    // program's traffic makes the gateway answer, and the countdown goes on to a run.
    void coldRestartWaitsForTheGatewayToAnswer()
    {
        QVERIFY(scan && scan->isMonitoringSwitchedOn());
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        restartWithAColdTable();
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        if (QTest::currentTestFailed())
            return;
        expectCountdown(notOnline + QStringLiteral(" Next try in "));
        QVERIFY(!refreshEnabled());
        QVERIFY(!labNetwork()->isActive());

        QVERIFY(NetworkLab::ping(NetworkLab::gatewayAddress(), 3000));
        QTRY_VERIFY_WITH_TIMEOUT(active()->isGatewayMACConfirmed(), 5000);
        QVERIFY(labNetwork()->isActive());
        expectCountdown(QStringLiteral("Next scan in "));
        QVERIFY(!refreshEnabled());
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        expectCountdown(QStringLiteral("Next scan in "));
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(!scan->isMonitoringSwitchedOn());
        QVERIFY(h.alerts.isEmpty());
    }

    // Taken to another LAN whose gateway has the same address: the scan's network goes offline
    // and stays as it was, and Ctrl+R says why, before and after the check.
    void anotherLanAfterALostCarrier()
    {
        QVERIFY(scan);
        const int hosts = int(scan->devices().size());
        moveTo(otherGatewayMac);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!active()->isGatewayMACConfirmed());
        QVERIFY(!labNetwork()->isActive());
        // Before the check: Refresh checks, then explains.
        QVERIFY(refreshEnabled());
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        QTRY_COMPARE_WITH_TIMEOUT(h.alerts.size(), 1, 5000);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Unable to refresh Scan."));
        QCOMPARE(h.alerts.first().informativeText, notOnline);
        h.alerts.clear();
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        QVERIFY(active()->isGatewayMACConfirmed());
        // After it: greyed, and the status line says why.
        QVERIFY(!refreshEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(statusLine(), notOnline, 5000);
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            const QPalette palette = QApplication::palette();
            for (const bool dark : { false, true }) {
                QApplication::setPalette(shotPalette(dark));
                QTest::qWait(500);
                QVERIFY(window()->grab().save(
                    dir + QStringLiteral("/another-lan-%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
            }
            QApplication::setPalette(palette);
        }
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        QTest::qWait(300);
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(statusLine(), notOnline);
        // The other LAN's entry expiring changes nothing either.
        expireNeighbours();
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        QVERIFY(!labNetwork()->isActive());
        QCOMPARE(int(scan->devices().size()), hosts);
        QCOMPARE(labNetwork()->macAddress(), NetworkLab::gatewayMac());
        QVERIFY(h.alerts.isEmpty());
    }

    // Started again on the other LAN with monitoring on: it waits and says why; back on the
    // first LAN, monitoring resumes.
    void acrossARestartAndBack()
    {
        QVERIFY(scan);
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(scan->isMonitoringSwitchedOn());
        QVERIFY(h.delegate->managedObjectContext()->save());
        restartWithAColdTable();
        if (QTest::currentTestFailed())
            return;
        // The check at launch finds the other gateway.
        QTRY_VERIFY_WITH_TIMEOUT(active()->isGatewayMACConfirmed(), 5000);
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        expectCountdown(notOnline + QStringLiteral(" Next try in "));
        QVERIFY(!refreshEnabled());
        QVERIFY(!labNetwork()->isActive());
        QCOMPARE(labNetwork()->macAddress(), NetworkLab::gatewayMac());

        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        moveTo(NetworkLab::gatewayMac());
        if (QTest::currentTestFailed())
            return;
        // Back: the next try checks the gateway and runs.
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(runs.size(), 1);
        QVERIFY(labNetwork()->isActive());
        expectCountdown(QStringLiteral("Next scan in "));
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(!scan->isMonitoringSwitchedOn());
        QVERIFY(h.alerts.isEmpty());
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_NetworkStaysOnlineLab, { .hosts = 3 })
#include "tst_NetworkStaysOnlineLab.moc"
