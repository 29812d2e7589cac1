// A scan bound to a lab's network stays usable while Linux forgets the gateway's neighbour
// entry, with the real application in the lab's scanner namespace: after a flush the network
// is not shown online until the gateway answers again, yet Refresh stays enabled; monitoring
// runs every interval across repeated flushes and reports a host that went away; Ctrl+R after
// a flush refreshes and finds a host that joined; after a restart with a cold table Ctrl+R
// checks the remembered gateway and refreshes; a gateway that answers with another MAC makes
// the network inactive, and Ctrl+R says why; monitoring then waits, says so, and resumes when
// the network's gateway is back. The slots build on each other, in order.

#include "AppHarness.h"
#include "LabTestMain.h"
#include "app/commands/ScanCommands.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "platform/OperationQueue.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

class tst_NetworkStaysOnlineLab : public QObject
{
    Q_OBJECT

    AppHarness h;
    Scan *scan = nullptr;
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
    // What the kernel forgets on its own when nothing uses an entry, all at once.
    void flushNeighbours()
    {
        QCOMPARE(ip(ns(), { "neigh", "flush", "all" }), 0);
        // Once the table's change has reached the interface list.
        if (h.delegate && active())
            QTRY_VERIFY_WITH_TIMEOUT(!active()->isGatewayMACConfirmed(), 5000);
    }

    DDNetworkInterface *active() const { return h.delegate->interfaceInfo()->activeInterface(); }
    QMainWindow *window() const { return h.delegate->mainWindow(); }
    QString statusLine() const
    {
        auto *bar = HXViewControllerManager::sharedInstance()->slotAs<HXStatusbarViewController>(
            HXViewControllerManager::StatusbarViewController);
        return bar ? bar->leftStatusTextField()->text() : QString();
    }
    QAction *refreshAction() const { return h.delegate->scanCommands()->startStopRefreshAction(); }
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

    Device *hostAt(const QString &address) const
    {
        for (Device *host : scan->devices())
            if (!host->isDeleted() && host->ip() == address)
                return host;
        return nullptr;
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
        // The computer has talked to its gateway lately: the kernel holds its entry.
        QVERIFY(NetworkLab::ping(NetworkLab::gatewayAddress(), 3000));
        QVERIFY(h.openMainWindow());
        QTRY_VERIFY_WITH_TIMEOUT(active() && active()->name() == QLatin1String("br0"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(active()->gatewayMACAddress(), NetworkLab::gatewayMac(), 5000);
        selectLabScan();
        QVERIFY(scan);
        QVERIFY(scan->isScannable());
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        followRefresh();
        QVERIFY(hostAt(NetworkLab::hostAddress(3)));
    }

    void cleanupTestCase() { h.end(); }

    void flushesKeepTheScanRefreshable()
    {
        QVERIFY(scan);
        for (int flush = 0; flush < 3; ++flush) {
            flushNeighbours();
            // The MAC is kept, but names no network until the gateway answers again; a
            // refresh checks it first.
            QCOMPARE(active()->gatewayMACAddress(), NetworkLab::gatewayMac());
            QVERIFY(!scan->isScannable());
            QVERIFY(!scan->networks().value(0)->isActive());
            h.delegate->updateMainMenuState();
            QVERIFY(refreshAction()->isEnabled());
        }
    }

    void monitoringRunsEveryIntervalAcrossFlushes()
    {
        QVERIFY(scan);
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(scan->isMonitoringSwitchedOn());
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        Device *leaving = hostAt(NetworkLab::hostAddress(3));
        QVERIFY(leaving);
        const int cycles = 3;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            QVERIFY(!scan->isRefreshing());
            flushNeighbours();
            if (cycle == 1) {
                // Taken down after the flush: the next run must report it.
                QVERIFY(lab()->removeHost(3));
            }
            h.clock.advanceSeconds(1);
            // Not shown online until the due run has checked the gateway.
            QVERIFY2(statusLine().startsWith(notOnline + QStringLiteral(" Next try in ")), qPrintable(statusLine()));
            const int pings = int(hostAt(NetworkLab::hostAddress(1))->pings().size());
            h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
            followRefresh();
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(int(hostAt(NetworkLab::hostAddress(1))->pings().size()) > pings, "a run without pings");
            QVERIFY(scan->isScannable());
        }
        QCOMPARE(runs.size(), cycles);
        QCOMPARE(leaving->statusText(), QStringLiteral("offline"));
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(!scan->isMonitoringSwitchedOn());
    }

    void refreshAfterAFlushFindsAHostThatJoined()
    {
        QVERIFY(scan);
        QVERIFY(lab()->addHost(4));
        flushNeighbours();
        QVERIFY(!hostAt(NetworkLab::hostAddress(4)));
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(hostAt(NetworkLab::hostAddress(4)));
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
    }

    void coldRestartKeepsTheNetworkOnline()
    {
        QVERIFY(scan);
        h.end();
        scan = nullptr;
        flushNeighbours();
        h.openMainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(active() && active()->name() == QLatin1String("br0"), 5000);
        selectLabScan();
        QVERIFY(scan);
        // Remembered from the last run, not yet confirmed by the kernel: not online, but
        // refreshable.
        QCOMPARE(active()->gatewayMACAddress(), NetworkLab::gatewayMac());
        QVERIFY(!active()->isGatewayMACConfirmed());
        QVERIFY(!scan->isScannable());
        h.delegate->updateMainMenuState();
        QVERIFY(refreshAction()->isEnabled());
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(active()->isGatewayMACConfirmed());
        QVERIFY(scan->isScannable());
        QVERIFY(!statusLine().contains(notOnline));
        QVERIFY(h.alerts.isEmpty());
    }

    void anotherGatewayMakesTheNetworkInactive()
    {
        QVERIFY(scan);
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", "02:18:00:00:00:99" }), 0);
        flushNeighbours();
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        QTRY_COMPARE_WITH_TIMEOUT(h.alerts.size(), 1, 5000);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Unable to refresh Scan."));
        QCOMPARE(h.alerts.first().informativeText, notOnline);
        QCOMPARE(active()->gatewayMACAddress(), QStringLiteral("02:18:00:00:00:99"));
        QVERIFY(!scan->isScannable());
        QVERIFY(!scan->isRefreshing());
        h.delegate->updateMainMenuState();
        QVERIFY(!refreshAction()->isEnabled());
        h.alerts.clear();
    }

    void monitoringWaitsForTheNetworkAndResumes()
    {
        QVERIFY(scan);
        QVERIFY(!scan->isScannable());
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(scan->isMonitoringSwitchedOn());
        h.clock.advanceSeconds(1);
        QVERIFY2(statusLine().startsWith(notOnline + QStringLiteral(" Next try in ")), qPrintable(statusLine()));
        // Due while the other gateway answers: no run, another countdown.
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        QTest::qWait(1500);
        QVERIFY(!scan->isRefreshing());
        QVERIFY2(statusLine().startsWith(notOnline + QStringLiteral(" Next try in ")), qPrintable(statusLine()));
        QVERIFY(h.alerts.isEmpty());

        // The network's own gateway is back: the next try runs.
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", NetworkLab::gatewayMac() }), 0);
        flushNeighbours();
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(scan->isScannable());
        QCOMPARE(active()->gatewayMACAddress(), NetworkLab::gatewayMac());
        QVERIFY2(statusLine().startsWith(QLatin1String("Next scan in ")), qPrintable(statusLine()));
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(!scan->isMonitoringSwitchedOn());
        QVERIFY(h.alerts.isEmpty());
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_NetworkStaysOnlineLab, { .hosts = 3 })
#include "tst_NetworkStaysOnlineLab.moc"
