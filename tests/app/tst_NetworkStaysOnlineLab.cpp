// The network is checked whenever it may have changed, with the real application in a lab's
// scanner namespace, and stays known between checks. The kernel forgetting the gateway's
// neighbour entry changes nothing the user sees. A start, or the carrier lost and found, on the
// same LAN brings the network online within seconds without a key, monitored or not. A LAN that
// changes behind a link that stays up (the gateway at the same address with another MAC) is
// found by the check before a run, which then writes nothing into the scan and says that
// another gateway answers; with the first gateway back, the waiting scan's next try checks and
// runs. A silent gateway is tried again on its own, and nothing looks online while it is. A
// refresh that waits for a check says so and stops as a run. Each slot starts from the first
// LAN with the application running and nothing monitored.

#include "AppDelegateTestAccess.h"
#include "AppHarness.h"
#include "HXPropertiesViewControllerTestAccess.h"
#include "LabTestMain.h"
#include "LanIdentityTestAccess.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "app/commands/HostCommands.h"
#include "app/commands/ScanCommands.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/DynamicStore.h"
#include "net/GatewayMemory.h"
#include "platform/OperationQueue.h"
#include "ui/inspector/HXPropertiesViewController.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/models/ScansTreeModel.h"
#include "ui/sidebar/HXScanOutlineView.h"
#include "ui/widgets/HXElidedLabel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

class tst_NetworkStaysOnlineLab : public QObject
{
    Q_OBJECT

    AppHarness h;
    Scan *scan = nullptr;
    const QString notOnline
        = QStringLiteral("The Scan can not be refreshed because none of its attached Networks is online.");
    const QString otherGatewayMac = QStringLiteral("02:18:00:00:00:99");
    const QString anotherGateway = QStringLiteral("Another gateway answers at 198.18.0.1: this is another network.");
    const QString silentGateway = QStringLiteral("The gateway 198.18.0.1 does not answer.");
    const QString checking = QStringLiteral("Checking whether the Scan's Network is online…");
    bool hostRemoved = false;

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
    // What the kernel leaves when the entries nothing uses pass their reachable time: every
    // one STALE with its MAC (a small LAN's table is never collected); done once the application
    // has read the gateway's entry as no longer reachable.
    void expireNeighbours()
    {
        readAsNotReachableAfter([] { QVERIFY(NetworkLab::ageNeighbours(ns())); });
    }
    // Makes `change` to the kernel's table and waits until the application has read the gateway's
    // entry as not reachable (a check may prove it again right after).
    void readAsNotReachableAfter(const std::function<void()> &change)
    {
        DynamicStore *store = h.delegate->interfaceInfo()->dynamicStore();
        const QString key = DynamicStore::serviceStateKey(QStringLiteral("br0"));
        bool read = false;
        const auto look
            = [&] { read = read || !store->value(key).toMap().value(QStringLiteral("ARPResolvedReachable")).toBool(); };
        look();
        const QMetaObject::Connection watch
            = connect(store, &DynamicStore::keysChanged, this, [&](const QStringList &keys) {
                  if (keys.contains(key))
                      look();
              });
        const auto unwatch = qScopeGuard([&] { disconnect(watch); });
        change();
        if (QTest::currentTestFailed())
            return;
        HX_TRY_VERIFY(read, 15000);
    }
    // The computer's link loses its carrier (every port of the scanner's bridge down), the LAN
    // behind it gets a gateway with `gatewayMac` at the same address, and the carrier returns.
    void moveTo(const QString &gatewayMac)
    {
        QString error;
        QVERIFY2(lab()->setScannerCarrier(false, {}, &error), qPrintable(error));
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", gatewayMac }), 0);
        HX_TRY_VERIFY(!h.delegate->interfaceInfo()->anyNetworkIsAvailable(), 5000);
        QVERIFY2(lab()->setScannerCarrier(true, {}, &error), qPrintable(error));
        HX_TRY_VERIFY(active() && active()->name() == QLatin1String("br0"), 5000);
    }
    // The gateway takes `mac` at its address, the link staying up (a router replaced, another
    // LAN behind a small switch).
    void gatewayTakes(const QString &mac)
    {
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", mac }), 0);
    }
    // Advances the application's clock a step at a time until `done` holds (each step given a
    // few seconds of real time for the checks it starts).
    bool advanceUntil(const std::function<bool()> &done, int stepMs, int steps)
    {
        for (int i = 0; i < steps; ++i) {
            if (QTest::qWaitFor(done, hx::test::waitMs(3000)))
                return true;
            h.clock.advance(stepMs);
        }
        return done();
    }
    int pingsOfTheScan() const
    {
        int pings = 0;
        for (Device *host : scan->devices())
            if (!host->isDeleted())
                pings += int(host->pings().size());
        return pings;
    }
    // Every ping of the scan's hosts.
    QSet<ObjectID> pingIdsOfTheScan() const
    {
        QSet<ObjectID> ids;
        for (Device *host : scan->devices())
            if (!host->isDeleted())
                for (Ping *ping : host->pings())
                    ids.insert(ping->objectID());
        return ids;
    }
    // The host chosen in the host list, as a click would.
    bool chooseHost(Device *host)
    {
        HXArrayController *list = h.delegate->hostsArrayController();
        list->setSelectedObjects({ host });
        return list->selectedObjects() == QList<ManagedObject *> { host };
    }
    // A run of the lab scan whose silent addresses wait `timeoutMs` each: it lasts that long
    // after its last answer. Started with Ctrl+R.
    void startALongRun(int timeoutMs)
    {
        scan->setTimeout(timeoutMs);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_VERIFY(scan->isRefreshing(), 5000);
        h.clock.advance(200);
    }
    QStringList hostsOfTheScan() const
    {
        QStringList hosts;
        for (Device *host : scan->devices())
            if (!host->isDeleted())
                hosts << host->ip() + QLatin1Char(' ') + host->mac();
        hosts.sort();
        return hosts;
    }
    // The lab scan's row in the sidebar, right-clicked: its context menu's items. The item
    // named `choose`, when given and enabled, is chosen.
    QStringList sidebarMenuItems(const QString &choose = QString())
    {
        auto *outline = window()->findChild<HXScanOutlineView *>();
        auto *model = qobject_cast<ScansTreeModel *>(outline ? outline->model() : nullptr);
        if (!model)
            return { QStringLiteral("no sidebar") };
        const QRect row = outline->visualRect(model->indexForObject(scan));
        QStringList seen;
        QTimer::singleShot(0, outline, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction *chosen = nullptr;
            for (QAction *item : menu->actions())
                if (!item->isSeparator() && item->isVisible()) {
                    const QString text = item->text().remove(QLatin1Char('&'));
                    seen << text + (item->isEnabled() ? QStringLiteral(" on") : QString());
                    if (text == choose && item->isEnabled())
                        chosen = item;
                }
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, row.center(), outline->viewport()->mapToGlobal(row.center()));
        QApplication::sendEvent(outline->viewport(), &click);
        return seen;
    }
    // The Scan menu's Refresh and monitoring items, as the menu bar shows them.
    QStringList scanMenuItems()
    {
        h.delegate->updateMainMenuState();
        QStringList seen;
        for (QAction *item :
            { refreshAction(), AppDelegateTestAccess::scanCommands(h.delegate.get())->startStopMonitoringAction() })
            seen << item->text().remove(QLatin1Char('&')) + (item->isEnabled() ? QStringLiteral(" on") : QString());
        return seen;
    }
    void setMonitoring(bool on)
    {
        if (scan->isMonitoringSwitchedOn() != on)
            press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QCOMPARE(scan->isMonitoringSwitchedOn(), on);
    }

    // Quits and starts again after the computer restarted: the kernel's table starts empty.
    void restartWithAColdTable()
    {
        h.end();
        scan = nullptr;
        // What the new process recalls comes from the file.
        GatewayMemory::setFilePath(h.dataFolder() + QStringLiteral("/Gateways.ini"));
        QCOMPARE(ip(ns(), { "neigh", "flush", "all" }), 0);
        h.readTheNetworkAfresh();
        QVERIFY(h.openMainWindow());
        HX_TRY_VERIFY(active() && active()->name() == QLatin1String("br0"), 5000);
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
    QAction *refreshAction() const { return AppDelegateTestAccess::scanCommands(h.delegate.get())->startStopRefreshAction(); }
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

    // The custom scan (or the network scan of the lab's LAN), chosen in the sidebar as a user
    // would.
    void selectLabScan(ScanType type = ScanType::Custom)
    {
        scan = nullptr;
        for (Scan *s : h.delegate->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (s->type() == type)
                scan = s;
        if (scan)
            h.delegate->scansTreeController()->selectScan(scan);
    }
    Network *labNetwork() const { return scan ? scan->networks().value(0) : nullptr; }
    QToolButton *toolbarRefreshButton() const
    {
        HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController();
        for (QToolButton *button : controller->toolbar()->findChildren<QToolButton *>())
            if (button->defaultAction() == refreshAction())
                return button;
        return nullptr;
    }
    // Host > `text` for `host`, or the first host of the list, chosen.
    void chooseInHostMenu(const QString &text, Device *host = nullptr)
    {
        HX_TRY_VERIFY(!h.delegate->hostsArrayController()->arrangedObjects().isEmpty(), 5000);
        if (host)
            HX_TRY_VERIFY(chooseHost(host), 5000);
        else
            h.delegate->hostsArrayController()->setSelectionIndexes({ 0 });
        h.delegate->updateMainMenuState();
        HX_TRY_VERIFY(!h.delegate->hostMenu()->actions().constFirst()->isVisible(), 5000);
        for (QAction *item : h.delegate->hostMenu()->actions())
            if (item->text().remove(QLatin1Char('&')) == text && item->isEnabled()) {
                item->trigger();
                return;
            }
        QFAIL(qPrintable(text + QStringLiteral(" not in the Host menu, or greyed")));
    }
    // The application's own checks of the gateway held back, so that the check a command makes
    // is what decides; or let go again.
    void holdAutomaticChecks(bool hold)
    {
        // What the application knows of other networks stays known.
        AppDelegate *d = h.delegate.get();
        d->interfaceInfo()->setGatewayChecksWanted([d, hold] { return !hold && d->knowsANetwork(); },
            [d](const QString &gateway, const QString &mac) { return d->knowsAnotherNetworkAt(gateway, mac); });
    }
    // Another LAN behind the link that stays up: its gateway, at the same address, resolved by
    // the computer's own traffic; the lab scan's network is not online and says why.
    void anotherLanComes()
    {
        gatewayTakes(otherGatewayMac);
        expireNeighbours();
        QVERIFY(NetworkLab::resolveByTraffic(ns(), NetworkLab::gatewayAddress()));
        HX_TRY_COMPARE(active()->gatewayMACAddress(), otherGatewayMac, 5000);
        QVERIFY(!labNetwork()->isActive());
    }
    // Another LAN for a while, and the computer resolves one of its hosts at host 3's address;
    // that host gone and the first LAN back (its gateway resolved again), the kernel still
    // holds the other host's entry.
    void leaveAHostOfAnotherLanBehind(const QString &mac)
    {
        QCOMPARE(ip(lab()->hostNamespace(3), { "link", "set", "dev", "eth0", "address", mac }), 0);
        anotherLanComes();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(NetworkLab::pingFrom(ns(), NetworkLab::hostAddress(3)));
        QVERIFY(lab()->removeHost(3));
        hostRemoved = true;
        gatewayTakes(NetworkLab::gatewayMac());
        QCOMPARE(ip(ns(), { "neigh", "del", NetworkLab::gatewayAddress(), "dev", "br0" }), 0);
        QVERIFY(NetworkLab::pingFrom(ns(), NetworkLab::gatewayAddress()));
        HX_TRY_VERIFY(labNetwork()->isActive(), 5000);
        QString entry;
        NetworkLab::ip(ns(), { "neigh", "show", NetworkLab::hostAddress(3) }, &entry);
        QVERIFY2(entry.contains(mac), qPrintable(entry));
    }
    // The gateway answers nothing, its entry left STALE as the kernel leaves it, while the
    // application keeps it confirmed: the check before the next run waits for the kernel's probe
    // of the entry and its broadcast ask (about ten seconds).
    void silenceTheGateway()
    {
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        expireNeighbours();
    }

    // The other LAN's gateway entry as the kernel holds it now: "stale", "reachable" (both
    // with the other gateway's MAC) or "gone".
    void otherGatewaysEntryIs(const QString &state)
    {
        if (state == QLatin1String("gone"))
            QCOMPARE(ip(ns(), { "neigh", "del", NetworkLab::gatewayAddress(), "dev", "br0" }), 0);
        else
            QCOMPARE(ip(ns(), { "neigh", "replace", NetworkLab::gatewayAddress(), "lladdr", otherGatewayMac, "nud",
                         state, "dev", "br0" }),
                0);
    }
    // The home LAN back behind the port (its gateway at the same address, with its own MAC),
    // the other gateway's entry left as `entry` says; the application has read it.
    void backHome(const QString &entry)
    {
        gatewayTakes(NetworkLab::gatewayMac());
        otherGatewaysEntryIs(entry);
        HX_TRY_VERIFY(entry == QLatin1String("gone")
                ? gatewayEntryInTheStore().isEmpty()
                : active()->isGatewayEntryCurrent() == (entry == QLatin1String("reachable")),
            5000);
    }
    // What the store knows of its networks: name, MAC, gateway, range and mask of each.
    QStringList storedNetworks() const
    {
        QStringList networks;
        for (Network *n : h.delegate->managedObjectContext()->fetch<Network>(FetchRequest(Network::entityName())))
            networks << QStringList { n->name(), n->macAddress(), n->ipAddress(), n->networkIP(), n->broadcastIP(),
                n->subnetmask() }
                            .join(QLatin1Char(' '));
        networks.sort();
        return networks;
    }
    // On another LAN, File > Scan Current Network makes its network and scan, as a user there
    // would (the stored networks told apart by their gateways' MACs). The home LAN's scan stays
    // chosen afterwards.
    Scan *makeTheOtherLansScan()
    {
        anotherLanComes();
        if (QTest::currentTestFailed())
            return nullptr;
        AppDelegateTestAccess::scanCommands(h.delegate.get())->scanCurrentNetworkAction()->trigger();
        Scan *office = nullptr;
        const bool made = QTest::qWaitFor(
            [&] {
                office = h.delegate->scansTreeController()->selectedScan();
                return office && office->type() == ScanType::NetworkScan && office->networks().value(0)
                    && office->networks().value(0)->macAddress() == otherGatewayMac;
            },
            hx::test::waitMs(15000));
        if (!made) {
            QTest::qFail("the other LAN's network scan was not made and chosen", __FILE__, __LINE__);
            return nullptr;
        }
        Scan *home = scan;
        scan = office;
        followRefresh();
        scan = home;
        h.delegate->managedObjectContext()->save();
        h.delegate->scansTreeController()->selectScan(home);
        return office;
    }
    void dropTheOtherLansScan(Scan *office)
    {
        ManagedObjectContext *context = h.delegate->managedObjectContext();
        if (office && !office->isDeleted()) {
            for (Network *network : office->networks())
                context->deleteObject(network);
            context->deleteObject(office);
        }
        context->save();
        selectLabScan();
    }

    // See theHomeLanComesBackWhileTheOtherGatewayIsStale.
    void homeLanComesBack()
    {
        QFETCH(QString, entry);
        QFETCH(QString, noticedBy);
        const bool backOff = noticedBy == QLatin1String("back-off");
        const bool scanCurrentNetwork = noticedBy == QLatin1String("scan current network");
        Scan *office = scanCurrentNetwork ? makeTheOtherLansScan() : nullptr;
        if (QTest::currentTestFailed())
            return;
        const auto dropOffice = qScopeGuard([&] {
            if (office)
                dropTheOtherLansScan(office);
        });
        const auto letGo = qScopeGuard([&] { holdAutomaticChecks(false); });
        if (!office) {
            anotherLanComes();
            if (QTest::currentTestFailed())
                return;
        }
        HX_TRY_COMPARE(statusLine(), anotherGateway + QLatin1Char(' ') + notOnline, 5000);
        // A check could bring the network online: Refresh is not greyed.
        QVERIFY(refreshEnabled());
        const QStringList networks = storedNetworks();
        // Checked only where the row says so.
        holdAutomaticChecks(!backOff);
        backHome(entry);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!labNetwork()->isActive());
        QVERIFY(refreshEnabled());
        const int pings = pingsOfTheScan();
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        // Nothing of the other LAN chosen while the check decides.
        QStringList chosen;
        const QMetaObject::Connection recording = connect(h.delegate->scansTreeController(),
            &HXTreeController::selectionChanged, this, [&] {
                if (Scan *s = h.delegate->scansTreeController()->selectedScan())
                    chosen << s->name().value_or(QString());
            });
        const auto stopRecording = qScopeGuard([&] { disconnect(recording); });
        // A reachable entry without an answer waits for the kernel: up to its 45 s, 5 s before
        // its probe, 3 s of probes, 3 s of a broadcast ask.
        const int decides = entry == QLatin1String("reachable") ? 90000 : 30000;
        bool refreshed = false;
        if (backOff) {
            QVERIFY(advanceUntil([&] { return labNetwork()->isActive(); }, 1000, decides / 1000));
        } else if (noticedBy == QLatin1String("host")) {
            QVERIFY(chooseHost(hostAt(NetworkLab::hostAddress(1))));
            HX_TRY_VERIFY(labNetwork()->isActive(), decides);
        } else if (noticedBy == QLatin1String("Ctrl+R") || noticedBy == QLatin1String("toolbar")) {
            if (noticedBy == QLatin1String("toolbar")) {
                QToolButton *button = toolbarRefreshButton();
                QVERIFY(button && button->isEnabled());
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                press(QKeyCombination(Qt::CTRL, Qt::Key_R));
            }
            // Checking, visibly, and stoppable as a run; the pressed Refresh runs once the
            // answer brings the network online.
            HX_TRY_COMPARE(statusLine(), checking, 3000);
            QCOMPARE(refreshAction()->text().remove(QLatin1Char('&')), QStringLiteral("Stop Refreshing"));
            QVERIFY(runs.wait(decides + 60000));
            refreshed = true;
        } else if (scanCurrentNetwork) {
            Scan *custom = scan;
            Scan *home = nullptr;
            for (Scan *s : h.delegate->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
                if (s->type() == ScanType::NetworkScan && s->networks().value(0) == labNetwork())
                    home = s;
            QVERIFY(home);
            scan = home;
            const int networkScanPings = pingsOfTheScan();
            scan = custom;
            AppDelegateTestAccess::scanCommands(h.delegate.get())->scanCurrentNetworkAction()->trigger();
            HX_TRY_COMPARE(statusLine(), checking, 3000);
            HX_TRY_VERIFY(labNetwork()->isActive(), decides);
            // The home network's scan, chosen by the answer.
            HX_TRY_VERIFY(h.delegate->scansTreeController()->selectedScan()
                    && h.delegate->scansTreeController()->selectedScan()->type() == ScanType::NetworkScan
                    && h.delegate->scansTreeController()->selectedScan()->networks().value(0) == labNetwork(),
                5000);
            QCOMPARE(h.delegate->scansTreeController()->selectedScan(), home);
            chosen.removeDuplicates();
            QCOMPARE(chosen, QStringList { home->name().value_or(QString()) });
            scan = home;
            followRefresh();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(pingsOfTheScan() > networkScanPings);
            scan = custom;
            refreshed = true;
        }
        QVERIFY2(!chosen.contains(office ? office->name().value_or(QString()) : QStringLiteral("-")),
            qPrintable(chosen.join(QLatin1Char(','))));
        if (!refreshed) {
            QVERIFY(refreshEnabled());
            press(QKeyCombination(Qt::CTRL, Qt::Key_R));
            followRefresh();
            if (QTest::currentTestFailed())
                return;
        } else if (!scanCurrentNetwork) {
            h.clock.advanceSeconds(5);
            QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
                hx::test::waitMs(20000)));
        }
        QCOMPARE(active()->gatewayMACAddress(), NetworkLab::gatewayMac());
        QVERIFY(labNetwork()->isActive());
        if (!scanCurrentNetwork)
            QVERIFY(pingsOfTheScan() > pings);
        QCOMPARE(statusLine(), QString());
        QCOMPARE(storedNetworks(), networks);
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
    }

    // The lab's network scan chosen, online, with the hosts a refresh of it finds.
    void chooseTheNetworkScanWithItsHosts()
    {
        selectLabScan(ScanType::NetworkScan);
        QVERIFY(scan && scan->isScannable());
        if (hostsOfTheScan().size() < 4) {
            press(QKeyCombination(Qt::CTRL, Qt::Key_R));
            followRefresh();
        }
    }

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
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        // The list is filled anew once another scan was chosen.
        QTest::qWaitFor(
            [&] { return !h.delegate->hostsArrayController()->arrangedObjects().isEmpty(); }, hx::test::waitMs(5000));
        h.delegate->hostsArrayController()->setSelectionIndexes({ 0 });
        h.delegate->updateMainMenuState();
        // The host items follow once the selection has settled: "No Host Selected" goes.
        QTest::qWaitFor(
            [&] { return !h.delegate->hostMenu()->actions().constFirst()->isVisible(); }, hx::test::waitMs(2000));
        return whatTheUserSeesNow();
    }
    // The same at once, the first host chosen already; also the scan's image in the sidebar.
    QStringList whatTheUserSeesNow()
    {
        QStringList seen;
        for (Device *host : scan->devices())
            if (!host->isDeleted())
                seen << host->ip() + QLatin1Char(' ') + host->statusText() + QLatin1Char(' ') + host->statusImageName();
        seen.sort();
        seen << QStringLiteral("summary: ") + summary();
        seen << QStringLiteral("network: ") + labNetwork()->isActiveImageName();
        seen << QStringLiteral("sidebar: ") + (scan->looksScannable() ? QStringLiteral("online") : QStringLiteral("hollow"));
        // As the menu is opened: its items are made for what is chosen now.
        Q_EMIT h.delegate->hostMenu()->aboutToShow();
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

    // Follows a refresh that is under way or starts soon (after the check it waits for, when
    // it waits: up to a minute) to its end.
    void followRefresh()
    {
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        const int starts = scan->isWaitingToRefresh() ? 90000 : 5000;
        HX_TRY_VERIFY(scan->isRefreshing(), starts);
        QVERIFY(!statusLine().contains(notOnline));
        h.clock.advance(200);
        QVERIFY(ended.wait(hx::test::waitMs(90000)));
        QVERIFY(!scan->isRefreshing());
        h.clock.advanceSeconds(5);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(20000)));
    }

    void expectCountdown(const QString &start)
    {
        HX_TRY_VERIFY2(statusLine().startsWith(start), qPrintable(statusLine()), 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        h.enterTheLab();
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
            // And the LAN's network scan, as File > Scan Current Network makes it.
            auto *lan = context.insert<Scan>();
            lan->setType(ScanType::NetworkScan);
            lan->setName(QStringLiteral("Lab"));
            lan->setIPFrom(QStringLiteral("198.18.0.0"));
            lan->setIPTo(QStringLiteral("198.18.0.255"));
            lan->addNetwork(network);
            QVERIFY(context.save());
        });
        // Checked at the start, with a cold table and nothing remembered.
        h.openOnTheLab();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(active()->gatewayMACAddress(), NetworkLab::gatewayMac());
        selectLabScan();
        QVERIFY(scan);
        QVERIFY(scan->isScannable());
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        followRefresh();
        QVERIFY(hostAt(NetworkLab::hostAddress(3)));
    }

    // Each slot starts on the first LAN, its gateway answering with its own MAC and every host
    // there, with the application running and the lab scan chosen, online and not monitored.
    void init()
    {
        gatewayTakes(NetworkLab::gatewayMac());
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        QString error;
        QVERIFY2(lab()->setScannerCarrier(true, {}, &error), qPrintable(error));
        if (std::exchange(hostRemoved, false))
            QVERIFY2(lab()->addHost(3, &error), qPrintable(error));
        if (!h.delegate) {
            h.readTheNetworkAfresh();
            QVERIFY(h.openMainWindow());
            h.clock.advance(1100);
        }
        HX_TRY_VERIFY(active() && active()->name() == QLatin1String("br0"), 5000);
        // A gateway confirmed with another MAC is left only with the link: the carrier is lost
        // and found, and the check that follows finds the first gateway.
        if (active()->gatewayMACAddress() != NetworkLab::gatewayMac() && active()->isGatewayMACConfirmed())
            moveTo(NetworkLab::gatewayMac());
        QVERIFY(advanceUntil(
            [&] {
                return active() && active()->isGatewayMACConfirmed()
                    && active()->gatewayMACAddress() == NetworkLab::gatewayMac();
            },
            2000, 10));
        selectLabScan();
        QVERIFY(scan);
        scan->setTimeout(QVariant());
        setMonitoring(false);
        HX_TRY_VERIFY(scan->isScannable(), 5000);
        HX_TRY_VERIFY(!scan->isRefreshing(), 90000);
        h.alerts.clear();
    }

    void cleanupTestCase() { h.end(); }

    // A refresh waiting for the check of a silent gateway, from each place it starts: the
    // status line says so, and the toolbar, the Scan menu and the sidebar read Stop Refreshing
    // and stop it. Stopped, nothing runs when the check then finds the gateway. The scan keeps
    // looking online while its confirmed gateway is checked.
    void aRefreshWaitingForItsCheckShowsAndStops_data()
    {
        QTest::addColumn<bool>("networkScan");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::newRow("Ctrl+R twice") << true << "key" << "key";
        QTest::newRow("toolbar, then sidebar") << true << "toolbar" << "sidebar";
        QTest::newRow("sidebar, then toolbar") << true << "sidebar" << "toolbar";
        QTest::newRow("Refresh Host, then Ctrl+R") << false << "host" << "key";
    }
    void aRefreshWaitingForItsCheckShowsAndStops()
    {
        QFETCH(bool, networkScan);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        if (networkScan)
            selectLabScan(ScanType::NetworkScan);
        QVERIFY(scan && scan->isScannable());
        const QStringList before = whatTheUserSees();
        const int pings = pingsOfTheScan();
        silenceTheGateway();
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        const auto use = [&](const QString &control) {
            if (control == QLatin1String("key"))
                press(QKeyCombination(Qt::CTRL, Qt::Key_R));
            else if (control == QLatin1String("toolbar"))
                QTest::mouseClick(toolbarRefreshButton(), Qt::LeftButton);
            else if (control == QLatin1String("sidebar"))
                sidebarMenuItems(refreshAction()->text().remove(QLatin1Char('&')));
            else
                chooseInHostMenu(QStringLiteral("Refresh Host"));
        };
        QVERIFY(toolbarRefreshButton());
        use(start);
        HX_TRY_COMPARE(statusLine(), checking, 3000);
        QVERIFY(h.delegate->interfaceInfo()->isGatewayCheckUnderWay());
        QCOMPARE(toolbarRefreshButton()->text().remove(QLatin1Char('&')), QStringLiteral("Stop Refreshing"));
        // Its whole text shown, once the toolbar has laid it out.
        HX_TRY_VERIFY(toolbarRefreshButton()->width() >= toolbarRefreshButton()->sizeHint().width(), 5000);
        QVERIFY(refreshEnabled());
        // With HALVEXO_SCREENSHOT_DIR set: the window while the check runs.
        if (const QString shots = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !shots.isEmpty()) {
            const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
            QVERIFY(window()->grab().save(shots + QStringLiteral("/checking-%1.png").arg(tag)));
        }
        QVERIFY(sidebarMenuItems().contains(QStringLiteral("Stop Refreshing on")));
        // The hosts, summary and images as before (the Host menu greys Refresh Host while a run is held).
        const auto withoutMenu = [](const QStringList &seen) { return seen.mid(0, seen.indexOf(QStringLiteral("No Host Selected"))); };
        QCOMPARE(withoutMenu(whatTheUserSeesNow()), withoutMenu(before));
        use(stop);
        const int ended = int(runs.size()); // a run the engine held ends as it stops
        QVERIFY(h.delegate->interfaceInfo()->isGatewayCheckUnderWay());
        QCOMPARE(refreshAction()->text().remove(QLatin1Char('&')), QStringLiteral("Refresh"));
        HX_TRY_VERIFY(statusLine() != checking, 5000);
        // The gateway answers again: the check finds it, and the stopped refresh stays stopped.
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        HX_TRY_VERIFY(!h.delegate->interfaceInfo()->isGatewayCheckUnderWay(), 15000);
        QVERIFY(labNetwork()->isActive());
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(statusLine(), QString());
        h.clock.advance(1100);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(20000)));
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(int(runs.size()), ended);
        QCOMPARE(pingsOfTheScan(), pings);
    }

    // Ctrl+R, Ctrl+R and Ctrl+R again while the gateway is checked: one run once it answers.
    void refreshAgainDuringTheCheckRunsOnce()
    {
        selectLabScan(ScanType::NetworkScan);
        QVERIFY(scan && scan->isScannable());
        silenceTheGateway();
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_COMPARE(statusLine(), checking, 3000);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        QVERIFY(!scan->isWaitingToRefresh());
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        QCOMPARE(statusLine(), checking);
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(runs.size(), 1);
        QVERIFY(!scan->isRefreshing());
        QVERIFY(!scan->isWaitingToRefresh());
        QVERIFY(hostAt(NetworkLab::hostAddress(1)));
    }

    // The gateway silent after a cable blip: once its check has failed, the scan, its hosts, the
    // summary and the Host menu (Refresh Host in it, which checks first) stay as not online
    // through every check that follows, sampled
    // every 100 ms over three of them, monitored or not.
    void aSilentGatewayLooksOfflineThroughItsChecks_data()
    {
        QTest::addColumn<bool>("monitored");
        QTest::newRow("not monitored") << false;
        QTest::newRow("monitored") << true;
    }
    void aSilentGatewayLooksOfflineThroughItsChecks()
    {
        QFETCH(bool, monitored);
        setMonitoring(monitored);
        DDNetworkInterfaceInfo *info = h.delegate->interfaceInfo();
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        moveTo(NetworkLab::gatewayMac());
        if (QTest::currentTestFailed())
            return;
        HX_TRY_VERIFY(active()->gatewayDidNotAnswer() && !info->isGatewayCheckUnderWay(), 30000);
        const QStringList offline = whatTheUserSees();
        // Refresh Host stays: it checks the gateway first.
        QVERIFY2(offline.contains(QStringLiteral("sidebar: hollow")) && !offline.contains(QStringLiteral("Ping on"))
                && offline.contains(QStringLiteral("Refresh Host on")) && !summary().contains(QLatin1String("scannable")),
            qPrintable(offline.join(QLatin1Char('\n'))));
        int checks = 0;
        bool checkUnderWay = false;
        QStringList seenOnline;
        QTimer sampler;
        sampler.setInterval(100);
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (checkUnderWay && !info->isGatewayCheckUnderWay())
                ++checks;
            checkUnderWay = info->isGatewayCheckUnderWay();
            const QStringList now = whatTheUserSeesNow();
            if (now != offline && seenOnline.isEmpty())
                seenOnline = now;
        });
        sampler.start();
        QVERIFY(advanceUntil([&] { return checks >= 3; }, 2000, 60));
        sampler.stop();
        QVERIFY2(seenOnline.isEmpty(), qPrintable(seenOnline.join(QLatin1Char('\n'))));
        QVERIFY(!scan->isRefreshing());
        // The gateway back: the next check of the back-off finds it.
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        QVERIFY(advanceUntil([&] { return active()->isGatewayMACConfirmed(); }, 10000, 40));
    }

    void expiredEntriesChangeNothing()
    {
        HX_TRY_VERIFY(summary().contains(QLatin1String("14 scannable")), 5000);
        const QStringList before = whatTheUserSees();
        QVERIFY2(before.contains(QStringLiteral("Ping on")) && before.contains(QStringLiteral("Refresh Host on")),
            qPrintable(before.join(QLatin1Char('\n'))));
        QVERIFY(before.contains(QStringLiteral("network: NSStatusAvailable")));
        QVERIFY(before.contains(NetworkLab::hostAddress(1) + QStringLiteral(" online ")
            + hostAt(NetworkLab::hostAddress(1))->statusImageName()));
        for (int expiry = 0; expiry < 3; ++expiry) {
            expireNeighbours();
            QTest::qWait(hx::test::waitMs(200));
            QVERIFY(active()->isGatewayMACConfirmed());
            QVERIFY(scan->isScannable());
            QCOMPARE(whatTheUserSees(), before);
            QVERIFY(refreshEnabled());
            QCOMPARE(statusLine(), QString());
        }
    }

    // Refresh on the same LAN starts at once whatever the kernel holds for the gateway: a
    // confirmed entry needs no check, a stale one is proved by the gateway's first answer
    // through it, a missing one is resolved by broadcast. The gateway, first in the range, has
    // its ping well before the kernel's own probe of a stale entry would end (5 s at least).
    void refreshStartsAtOnce_data()
    {
        QTest::addColumn<QString>("entry");
        const QString gw = NetworkLab::gatewayMac();
        QTest::newRow("reachable") << QStringLiteral("replace 198.18.0.1 dev br0 lladdr %1 nud reachable").arg(gw);
        QTest::newRow("stale") << QStringLiteral("replace 198.18.0.1 dev br0 lladdr %1 nud stale").arg(gw);
        QTest::newRow("absent") << QStringLiteral("flush dev br0");
    }
    void refreshStartsAtOnce()
    {
        QFETCH(QString, entry);
        QCOMPARE(ip(ns(), QStringList { QStringLiteral("neigh") } + entry.split(QLatin1Char(' '))), 0);
        Device *gateway = hostAt(NetworkLab::gatewayAddress());
        QVERIFY(gateway);
        const qsizetype pings = gateway->pings().size();
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_VERIFY(gateway->pings().size() > pings, 3000);
        QVERIFY(active()->isGatewayMACConfirmed());
        followRefresh();
        QVERIFY(h.alerts.isEmpty());
    }

    // The table expires before every due run: one run per cycle, nothing waits.
    void monitoringRunsEveryCycleAcrossExpiries()
    {
        setMonitoring(true);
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
                hostRemoved = true;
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

    // Started again on the same LAN with nothing monitored and a cold table (after a clean quit,
    // and with nothing remembered of the gateway, as after a crash before it was written): the
    // gateway is checked at launch and the network is online within seconds without a key,
    // the hosts as they were.
    void restartOnTheSameLanComesOnline_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::newRow("gateway remembered") << true;
        QTest::newRow("nothing remembered") << false;
    }
    void restartOnTheSameLanComesOnline()
    {
        QFETCH(bool, remembered);
        HX_TRY_VERIFY(summary().contains(QLatin1String("14 scannable")), 5000);
        const QStringList before = whatTheUserSees();
        QVERIFY(h.delegate->managedObjectContext()->save());
        if (!remembered) {
            h.end();
            QVERIFY(QFile::remove(h.dataFolder() + QStringLiteral("/Gateways.ini")));
        }
        restartWithAColdTable();
        if (QTest::currentTestFailed())
            return;
        HX_TRY_VERIFY(scan->isScannable(), 15000);
        QVERIFY(labNetwork()->isActive());
        QCOMPARE(whatTheUserSees(), before);
        QCOMPARE(statusLine(), QString());
        QVERIFY(refreshEnabled());
        QVERIFY(h.log.filter(QStringLiteral("Checking the gateway 198.18.0.1")).size() >= 1);
        QVERIFY(h.alerts.isEmpty());
    }

    // The carrier lost and found on the same LAN (a dock, a switch restart, a resume): the
    // gateway is checked as soon as the link is back, and the network is online again within
    // seconds, hosts and Host menu as before, monitored or not.
    void carrierLostAndFoundOnTheSameLan_data()
    {
        QTest::addColumn<bool>("monitored");
        QTest::newRow("not monitored") << false;
        QTest::newRow("monitored") << true;
    }
    void carrierLostAndFoundOnTheSameLan()
    {
        QFETCH(bool, monitored);
        setMonitoring(monitored);
        if (monitored)
            expectCountdown(QStringLiteral("Next scan in "));
        HX_TRY_VERIFY(summary().contains(QLatin1String("14 scannable")), 5000);
        const QStringList before = whatTheUserSees();
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        moveTo(NetworkLab::gatewayMac());
        if (QTest::currentTestFailed())
            return;
        // No key, and no time of the application's own: the check follows the link.
        HX_TRY_VERIFY(scan->isScannable(), 15000);
        QCOMPARE(active()->gatewayMACAddress(), NetworkLab::gatewayMac());
        HX_TRY_COMPARE(whatTheUserSees(), before, 5000);
        if (monitored)
            expectCountdown(QStringLiteral("Next scan in "));
        else
            QCOMPARE(statusLine(), QString());
        QCOMPARE(runs.size(), 0);
        QVERIFY(h.alerts.isEmpty());
    }

    // The gateway replaced by another at the same address behind a link that never dropped,
    // its entry expired: the monitored run checks first, writes nothing into the scan, and the
    // status line says another gateway answers. The first gateway back, still with no link
    // change and nothing else on the LAN: the waiting scan's next try checks and runs.
    void anotherGatewayBehindALinkThatStaysUp()
    {
        setMonitoring(true);
        expectCountdown(QStringLiteral("Next scan in "));
        const QStringList hosts = hostsOfTheScan();
        const int pings = pingsOfTheScan();
        gatewayTakes(otherGatewayMac);
        expireNeighbours();
        QVERIFY(active()->isGatewayMACConfirmed());
        const int refusals = h.logged(QStringLiteral("WARNING: #Gw4k9Rb"));
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        HX_TRY_VERIFY2(
            statusLine().startsWith(anotherGateway + QStringLiteral(" Next try in ")), qPrintable(statusLine()), 20000);
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        QVERIFY(!labNetwork()->isActive());
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(hostsOfTheScan(), hosts);
        QCOMPARE(pingsOfTheScan(), pings);
        QVERIFY(!refreshEnabled());

        // The first gateway back. The kernel holds the other MAC until its entry goes stale
        // (sooner in this namespace than by default), then only a check finds the change.
        gatewayTakes(NetworkLab::gatewayMac());
        QCOMPARE(NetworkLab::exec(ns(), { "sysctl", "-qw", "net.ipv4.neigh.br0.base_reachable_time_ms=3000" }), 0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                QString entry;
                NetworkLab::ip(ns(), { "neigh", "show", NetworkLab::gatewayAddress() }, &entry);
                return entry.contains(QLatin1String("STALE"));
            },
            hx::test::waitMs(60000)));
        QCOMPARE(NetworkLab::exec(ns(), { "sysctl", "-qw", "net.ipv4.neigh.br0.base_reachable_time_ms=30000" }), 0);
        QVERIFY(!labNetwork()->isActive());
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        HX_TRY_VERIFY(labNetwork()->isActive(), 30000);
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        // The run refused before it started, and the one that ran.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(h.logged(QStringLiteral("WARNING: #Gw4k9Rb")), refusals + 1);
        QCOMPARE(hostsOfTheScan(), hosts);
        QVERIFY(pingsOfTheScan() > pings);
        expectCountdown(QStringLiteral("Next scan in "));
        QVERIFY(h.alerts.isEmpty());
    }

    // The gateway takes another MAC while a run sweeps (a router swapped behind a link that
    // stays up), and the computer learns it: the run stops at once. It takes away the hosts it
    // made and the pings it added, and nothing else: the hosts that were there before it, a
    // host it made that the user noted or marked a favourite meanwhile, and every earlier ping,
    // one dated a day ahead among them (a store from a machine whose clock ran ahead).
    void aRunStoppedByAnotherLanKeepsWhatTheUserHad()
    {
        ManagedObjectContext *context = h.delegate->managedObjectContext();
        const QString noted = NetworkLab::hostAddress(2), favourite = NetworkLab::hostAddress(3);
        // Deleted before the run, which finds them anew.
        for (const QString &address : { NetworkLab::gatewayAddress(), noted, favourite })
            context->deleteObject(hostAt(address));
        auto *ahead = context->insert<Ping>();
        ahead->setDate(h.clock.now().addDays(1));
        ahead->setTime(3.0);
        ahead->setHost(hostAt(NetworkLab::hostAddress(1)));
        QVERIFY(context->save());
        const QSet<ObjectID> pingsBefore = pingIdsOfTheScan();
        const QStringList hostsBefore = hostsOfTheScan();
        const int stops = h.logged(QStringLiteral("WARNING: #Nw7c2Qe"));

        startALongRun(20000);
        HX_TRY_VERIFY(hostAt(noted) && hostAt(favourite) && hostAt(NetworkLab::gatewayAddress()), 15000);
        // The user writes a note on one host in the inspector, and marks the other a favourite.
        h.delegate->defaults()->setInteger(0, QStringLiteral("selectedInspectorTab"));
        h.delegate->defaults()->setBool(true, QStringLiteral("IsShowingHostNotes"));
        HX_TRY_VERIFY(chooseHost(hostAt(noted)), 5000);
        auto *properties = window()->findChild<HXPropertiesViewController *>();
        QVERIFY(properties);
        QPlainTextEdit *notes = HXPropertiesViewControllerTestAccess::notesTextView(properties);
        HX_TRY_VERIFY(notes->isVisible(), 5000);
        notes->setFocus();
        QTest::keyClicks(notes, QStringLiteral("rack 4"));
        HX_TRY_COMPARE(hostAt(noted)->comment(), QStringLiteral("rack 4"), 5000);
        HX_TRY_VERIFY(chooseHost(hostAt(favourite)), 5000);
        auto *star = window()->findChild<QToolButton *>(QStringLiteral("favoritesButton"));
        QVERIFY(star);
        HX_TRY_VERIFY(!star->isChecked(), 5000);
        star->click();
        QVERIFY(hostAt(favourite)->isFavorite().toBool());
        QVERIFY(scan->isRefreshing());

        gatewayTakes(otherGatewayMac);
        QCOMPARE(ip(ns(), { "neigh", "del", NetworkLab::gatewayAddress(), "dev", "br0" }), 0);
        QVERIFY(NetworkLab::pingFrom(ns(), NetworkLab::gatewayAddress()));
        // Stopped well before its silent addresses' time-outs.
        HX_TRY_VERIFY(!scan->isRefreshing(), 10000);
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(60000)));
        h.clock.advanceSeconds(5);
        QCOMPARE(h.logged(QStringLiteral("WARNING: #Nw7c2Qe")), stops + 1);

        QStringList hostsKept = hostsBefore;
        hostsKept << noted + QLatin1Char(' ') + NetworkLab::hostMac(2).toUpper()
                  << favourite + QLatin1Char(' ') + NetworkLab::hostMac(3).toUpper();
        hostsKept.sort();
        QCOMPARE(hostsOfTheScan(), hostsKept);
        QCOMPARE(hostAt(noted)->comment(), QStringLiteral("rack 4"));
        QVERIFY(hostAt(favourite)->isFavorite().toBool());
        // The hosts that were there have their pings as before; the kept ones, theirs.
        QSet<ObjectID> pingsOfTheKept;
        for (const QString &address : { noted, favourite }) {
            QCOMPARE(hostAt(address)->pings().size(), 1);
            pingsOfTheKept.insert(hostAt(address)->pings().constFirst()->objectID());
        }
        QCOMPARE(pingIdsOfTheScan(), pingsBefore + pingsOfTheKept);
        QVERIFY(h.alerts.isEmpty());
    }

    // The gateway goes quiet while a run sweeps, and a check of it gets no answer: the LAN is
    // the same, so the run goes on to its end and keeps what it found.
    void aSilentGatewayDoesNotStopARun()
    {
        ManagedObjectContext *context = h.delegate->managedObjectContext();
        context->deleteObject(hostAt(NetworkLab::hostAddress(2)));
        QVERIFY(context->save());
        const int pings = pingsOfTheScan();
        const int stops = h.logged(QStringLiteral("WARNING: #Nw7c2Qe"));
        startALongRun(15000);
        HX_TRY_VERIFY(hostAt(NetworkLab::hostAddress(2)), 15000);

        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        QCOMPARE(ip(ns(), { "neigh", "del", NetworkLab::gatewayAddress(), "dev", "br0" }), 0);
        DDNetworkInterfaceInfo *info = h.delegate->interfaceInfo();
        HX_TRY_VERIFY(!info->isGatewayCheckUnderWay(), 15000);
        bool checked = false;
        info->resolveActiveGateway([&] { checked = true; }, DDNetworkInterfaceInfo::GatewayCheck::Always);
        HX_TRY_VERIFY(checked, 15000);
        QVERIFY(active()->gatewayDidNotAnswer());
        QVERIFY(scan->isRefreshing());

        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(h.logged(QStringLiteral("WARNING: #Nw7c2Qe")), stops);
        QVERIFY(hostAt(NetworkLab::hostAddress(2)));
        QVERIFY(pingsOfTheScan() > pings);
        QVERIFY(h.alerts.isEmpty());
    }

    // Another LAN behind the link for a while, with no link drop: the computer resolves its
    // gateway and a host of it at an address no host of the first LAN answers. Back on the
    // first LAN, the kernel still holds that host's entry; the next run takes it for nothing,
    // neither an answer nor a failure.
    void anotherLansNeighboursAreNotTakenForThisLans()
    {
        const QString officeHostMac = QStringLiteral("02:18:00:00:00:9d");
        const QString leftBehind = NetworkLab::hostAddress(3);
        const QStringList hosts = hostsOfTheScan();
        leaveAHostOfAnotherLanBehind(officeHostMac);
        if (QTest::currentTestFailed())
            return;

        // Its echo request goes to the other LAN's MAC: the silence tells nothing, and the host
        // keeps what it had (no ping, neither found nor offline).
        const QString status = hostAt(leftBehind)->statusText();
        const qsizetype pings = hostAt(leftBehind)->pings().size();
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(hostsOfTheScan(), hosts);
        QCOMPARE(hostAt(leftBehind)->statusText(), status);
        QCOMPARE(hostAt(leftBehind)->pings().size(), pings);
        QCOMPARE(h.logged(QStringLiteral("The refresh of \"Lab hosts\" left 1 silent addresses as they were")), 1);
        QVERIFY(h.alerts.isEmpty());
    }

    // The sidebar's context menu, the toolbar and the Scan menu agree, for a monitored scan
    // online and waiting for its network, and for one not monitored.
    void sidebarAndScanMenuAgree()
    {
        const QStringList notMonitored { QStringLiteral("Refresh on"), QStringLiteral("Start Monitoring on") };
        const QStringList monitored { QStringLiteral("Refresh"), QStringLiteral("Stop Monitoring on") };
        auto sidebarHas = [&](const QStringList &items) {
            const QStringList seen = sidebarMenuItems();
            for (const QString &item : items)
                if (!seen.contains(item)) {
                    qWarning("sidebar: %s", qPrintable(seen.join(QStringLiteral(", "))));
                    return false;
                }
            return true;
        };
        QCOMPARE(scanMenuItems(), notMonitored);
        QVERIFY(sidebarHas(notMonitored));
        setMonitoring(true);
        QCOMPARE(scanMenuItems(), monitored);
        QVERIFY(sidebarHas(monitored));
        moveTo(otherGatewayMac);
        if (QTest::currentTestFailed())
            return;
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed(), 15000);
        QVERIFY(!scan->isScannable());
        QCOMPARE(scanMenuItems(), monitored);
        QVERIFY(sidebarHas(monitored));
        // Stop Monitoring from the sidebar works while the scan waits.
        const QStringList seen = sidebarMenuItems();
        QVERIFY(seen.contains(QStringLiteral("Stop Monitoring on")));
    }

    // Monitoring on at the quit; the next start has a cold table: the gateway is checked at
    // launch and the countdown runs, with Refresh greyed.
    void coldRestartResumesMonitoring()
    {
        setMonitoring(true);
        QVERIFY(h.delegate->managedObjectContext()->save());
        restartWithAColdTable();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(scan->isMonitoringSwitchedOn());
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed(), 15000);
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

    // The gateway is silent at launch: monitoring says so and when it tries again; the gateway
    // is tried again on its own, and once it answers the countdown goes on to a run.
    void coldRestartWaitsForTheGatewayToAnswer()
    {
        setMonitoring(true);
        QVERIFY(h.delegate->managedObjectContext()->save());
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        restartWithAColdTable();
        if (QTest::currentTestFailed())
            return;
        HX_TRY_VERIFY2(
            statusLine().startsWith(silentGateway + QStringLiteral(" Next try in ")), qPrintable(statusLine()), 30000);
        QVERIFY(!labNetwork()->isActive());
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        // The next automatic check (seconds later) finds it.
        QVERIFY(advanceUntil([&] { return active()->isGatewayMACConfirmed(); }, 2000, 15));
        QVERIFY(labNetwork()->isActive());
        expectCountdown(QStringLiteral("Next scan in "));
        QVERIFY(!refreshEnabled());
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        expectCountdown(QStringLiteral("Next scan in "));
        QVERIFY(h.alerts.isEmpty());
    }

    // A due run waiting for its silent gateway, the link up: once a later check finds the
    // gateway (here an automatic one, well before the next try), the run goes on within about a
    // second instead of a whole interval later.
    void aWaitingRunGoesOnOnceTheGatewayAnswers()
    {
        setMonitoring(true);
        expectCountdown(QStringLiteral("Next scan in "));
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        moveTo(NetworkLab::gatewayMac());
        if (QTest::currentTestFailed())
            return;
        HX_TRY_VERIFY(active()->gatewayDidNotAnswer(), 30000);
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        HX_TRY_VERIFY2(
            statusLine().startsWith(silentGateway + QStringLiteral(" Next try in ")), qPrintable(statusLine()), 30000);
        QVERIFY(!scan->isScannable());
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        const QDateTime answering = h.clock.now();
        QVERIFY(advanceUntil([&] { return active()->isGatewayMACConfirmed(); }, 2000, 30));
        QVERIFY2(answering.secsTo(h.clock.now()) < scan->monitoringIntervall() - 10,
            "found by the next try rather than by an automatic check");
        h.clock.advance(1100);
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(runs.size(), 1);
        // The countdown is shown again at the next second's tick.
        h.clock.advance(1100);
        expectCountdown(QStringLiteral("Next scan in "));
        QVERIFY(h.alerts.isEmpty());
    }

    // Taken to another LAN whose gateway has the same address: the check after the link comes
    // back finds the other gateway; the scan's network goes offline and stays as it was, Refresh
    // is greyed and the status line says why.
    void anotherLanAfterALostCarrier()
    {
        const QStringList hosts = hostsOfTheScan();
        moveTo(otherGatewayMac);
        if (QTest::currentTestFailed())
            return;
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed(), 15000);
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        QVERIFY(!labNetwork()->isActive());
        // Not greyed: a check could find the first gateway back at the same address.
        QVERIFY(refreshEnabled());
        HX_TRY_COMPARE(statusLine(), anotherGateway + QLatin1Char(' ') + notOnline, 5000);
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            const QPalette palette = QApplication::palette();
            for (const bool dark : { false, true }) {
                QApplication::setPalette(shotPalette(dark));
                QTest::qWait(hx::test::waitMs(500));
                QVERIFY(window()->grab().save(
                    dir + QStringLiteral("/another-lan-%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
            }
            QApplication::setPalette(palette);
        }
        // Refresh checks, and is refused with the reason: the other gateway answers.
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_COMPARE(h.alerts.size(), 1, 15000);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Unable to refresh Scan."));
        h.alerts.clear();
        QVERIFY(!scan->isRefreshingOrWaiting());
        HX_TRY_COMPARE(statusLine(), anotherGateway + QLatin1Char(' ') + notOnline, 5000);
        // The other LAN's entry expiring changes nothing either.
        expireNeighbours();
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        QVERIFY(!labNetwork()->isActive());
        QCOMPARE(hostsOfTheScan(), hosts);
        QCOMPARE(labNetwork()->macAddress(), NetworkLab::gatewayMac());
        QVERIFY(h.alerts.isEmpty());
    }

    // Started again on the other LAN with monitoring on: it waits and says why; back on the
    // first LAN, the check after the link comes back resumes monitoring at once.
    void acrossARestartAndBack()
    {
        moveTo(otherGatewayMac);
        if (QTest::currentTestFailed())
            return;
        setMonitoring(true);
        QVERIFY(h.delegate->managedObjectContext()->save());
        restartWithAColdTable();
        if (QTest::currentTestFailed())
            return;
        // The check at launch finds the other gateway.
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed(), 15000);
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        expectCountdown(anotherGateway + QStringLiteral(" Next try in "));
        QVERIFY(!refreshEnabled());
        QVERIFY(!labNetwork()->isActive());
        QCOMPARE(labNetwork()->macAddress(), NetworkLab::gatewayMac());

        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        moveTo(NetworkLab::gatewayMac());
        if (QTest::currentTestFailed())
            return;
        // Back: confirmed as the link returns; the countdown goes on to a run.
        HX_TRY_VERIFY(labNetwork()->isActive(), 15000);
        expectCountdown(QStringLiteral("Next scan in "));
        h.clock.advanceSeconds(scan->monitoringIntervall() + 2);
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(runs.size(), 1);
        expectCountdown(QStringLiteral("Next scan in "));
        QVERIFY(h.alerts.isEmpty());
    }

    // The rows of homeLanComesBack: the other gateway's entry as the kernel keeps it, each way
    // the gateway is checked.
    static void homeLanComesBackRows(const char *entry, std::initializer_list<const char *> noticedBy)
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("noticedBy");
        for (const char *by : noticedBy)
            QTest::newRow(by) << QString::fromLatin1(entry) << QString::fromLatin1(by);
    }
    // Another LAN behind a port that stays up for a while, then the home LAN back with no
    // traffic of the computer's own: the kernel keeps the other LAN's gateway entry as it left
    // it, stale (on a small LAN nothing drops it), or gone. Refresh stays enabled, and the
    // gateway is checked by the back-off or at once on a key, the toolbar, a host chosen or
    // File > Scan Current Network: the home scan is online and refreshed, nothing of the other
    // LAN is chosen meanwhile, and no stored network changes.
    void theHomeLanComesBackWhileTheOtherGatewayIsStale_data()
    {
        homeLanComesBackRows("stale", { "back-off", "Ctrl+R", "toolbar", "host", "scan current network" });
    }
    void theHomeLanComesBackWhileTheOtherGatewayIsStale() { homeLanComesBack(); }
    void theHomeLanComesBackOnceTheOtherGatewayIsGone_data()
    {
        homeLanComesBackRows("gone", { "back-off", "Ctrl+R", "toolbar", "host", "scan current network" });
    }
    void theHomeLanComesBackOnceTheOtherGatewayIsGone() { homeLanComesBack(); }
    // The same while the kernel still holds the other gateway's entry as reachable, checked by
    // the back-off or a host chosen, or by a refresh: a check proves it by an answer through its
    // MAC, and without one waits for the kernel's own resolution once the reachable time is over.
    void theHomeLanComesBackWhileTheOtherGatewayLooksReachable_data()
    {
        homeLanComesBackRows("reachable", { "back-off", "host" });
    }
    void theHomeLanComesBackWhileTheOtherGatewayLooksReachable() { homeLanComesBack(); }
    void aRefreshWhileTheOtherGatewayLooksReachable_data()
    {
        homeLanComesBackRows("reachable", { "Ctrl+R", "scan current network" });
    }
    void aRefreshWhileTheOtherGatewayLooksReachable() { homeLanComesBack(); }

    // The other LAN comes back the same way, the home gateway's entry left stale: its scan,
    // made by File > Scan Current Network there, is checked at once on Ctrl+R and refreshed.
    void theOtherLanComesBackToo()
    {
        Scan *office = makeTheOtherLansScan();
        if (QTest::currentTestFailed())
            return;
        const auto dropOffice = qScopeGuard([&] { dropTheOtherLansScan(office); });
        backHome(QStringLiteral("stale"));
        HX_TRY_VERIFY(labNetwork()->isActive(), 30000);
        // Away again: the home gateway's entry stays stale, nothing of the computer's own goes
        // out, and the other LAN's scan chosen: Refresh checks first and runs.
        holdAutomaticChecks(true);
        const auto letGo = qScopeGuard([&] { holdAutomaticChecks(false); });
        gatewayTakes(otherGatewayMac);
        readAsNotReachableAfter([] {
            QCOMPARE(ip(ns(), { "neigh", "replace", NetworkLab::gatewayAddress(), "lladdr", NetworkLab::gatewayMac(),
                         "nud", "stale", "dev", "br0" }),
                0);
        });
        scan = office;
        h.delegate->scansTreeController()->selectScan(office);
        QVERIFY(!office->isScannable());
        QVERIFY(refreshEnabled());
        const int pings = pingsOfTheScan();
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_COMPARE(statusLine(), checking, 3000);
        followRefresh();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(active()->gatewayMACAddress(), otherGatewayMac);
        QVERIFY(office->isScannable());
        QVERIFY(pingsOfTheScan() > pings);
        QCOMPARE(runs.size(), 1);
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
    }

    // Ctrl+R in the same instant as the kernel's change of the other gateway's entry (the
    // application has not read it yet): the key is not lost, the refresh checks and runs, and
    // it starts as soon as the home gateway is known, whatever check is under way then (the
    // back-off's own, or the proof the key asked for).
    void ctrlRInTheSameInstantAsTheKernelsChange_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("backOffRuns");
        QTest::newRow("made stale") << QStringLiteral("stale") << false;
        QTest::newRow("dropped") << QStringLiteral("gone") << false;
        QTest::newRow("made stale, the back-off's checks running") << QStringLiteral("stale") << true;
        QTest::newRow("dropped, the back-off's checks running") << QStringLiteral("gone") << true;
    }
    void ctrlRInTheSameInstantAsTheKernelsChange()
    {
        QFETCH(QString, entry);
        QFETCH(bool, backOffRuns);
        const auto letGo = qScopeGuard([&] { holdAutomaticChecks(false); });
        anotherLanComes();
        if (QTest::currentTestFailed())
            return;
        // Still reachable as the computer's traffic left it.
        QCOMPARE(ip(ns(), { "neigh", "replace", NetworkLab::gatewayAddress(), "lladdr", otherGatewayMac, "nud",
                     "reachable", "dev", "br0" }),
            0);
        HX_TRY_VERIFY(active()->isGatewayEntryCurrent(), 5000);
        holdAutomaticChecks(!backOffRuns);
        gatewayTakes(NetworkLab::gatewayMac());
        QVERIFY(refreshEnabled());
        const int pings = pingsOfTheScan();
        otherGatewaysEntryIs(entry);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        // Once the home gateway is known, the refresh waits for nothing more.
        QVERIFY(advanceUntil([&] { return labNetwork()->isActive(); }, 1000, 90));
        HX_TRY_VERIFY(!scan->isWaitingToRefresh(), 2000);
        if (scan->isRefreshing())
            followRefresh();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(active()->gatewayMACAddress(), NetworkLab::gatewayMac());
        QVERIFY(pingsOfTheScan() > pings);
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
    }

    // Ctrl+R on the network scan, then Host > Refresh Host while the gateway is checked, the
    // gateway silent until the check gives up: one alert, and nothing sweeps after it (no host
    // gets a new ping, not even once the gateway answers again).
    void aRefusedRefreshSweepsNothing()
    {
        chooseTheNetworkScanWithItsHosts();
        if (QTest::currentTestFailed())
            return;
        const QSet<ObjectID> pings = pingIdsOfTheScan();
        silenceTheGateway();
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        QSignalSpy refused(HXScanController::sharedInstance(), &HXScanController::refreshRefused);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_COMPARE(statusLine(), checking, 3000);
        chooseInHostMenu(QStringLiteral("Refresh Host"), hostAt(NetworkLab::hostAddress(2)));
        QVERIFY(scan->isRefreshingOrWaiting());
        QVERIFY(advanceUntil([&] { return !scan->isRefreshingOrWaiting(); }, 1000, 30));
        HX_TRY_COMPARE(h.alerts.size(), 1, 5000);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Unable to refresh Scan."));
        QVERIFY2(h.alerts.first().informativeText.contains(silentGateway), qPrintable(h.alerts.first().informativeText));
        QCOMPARE(refused.size(), 1);
        // The gateway answers again; still nothing runs.
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        // The back-off's next check finds it.
        QVERIFY(advanceUntil([&] { return active()->isGatewayMACConfirmed(); }, 2000, 30));
        h.clock.advanceSeconds(5);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(20000)));
        QVERIFY(!scan->isRefreshingOrWaiting());
        QCOMPARE(pingIdsOfTheScan(), pings);
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(refused.size(), 1);
        h.alerts.clear();
    }

    // A laptop that knows two networks at the gateway's address, home again, the re-checks of
    // the home gateway's stale entry along their back-off. The home gateway falls silent and
    // the kernel drops its entry: Ctrl+R is refused with one alert, and the gateway is tried
    // again 2 s later, not on the re-checks' step. Host > Refresh Host stays enabled after the
    // alert and checks again (refused while the gateway stays silent); once the gateway answers,
    // the next tries find it within seconds and Refresh Host runs.
    void aRefusalOnALaptopThatKnowsTwoNetworksIsTriedAgainSoon()
    {
        Scan *office = makeTheOtherLansScan();
        if (QTest::currentTestFailed())
            return;
        const auto dropOffice = qScopeGuard([&] { dropTheOtherLansScan(office); });
        const auto arpOn
            = qScopeGuard([] { ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }); });
        backHome(QStringLiteral("stale"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(advanceUntil([&] { return labNetwork()->isActive(); }, 5000, 30));
        const QString checkLine = QStringLiteral("Checking the gateway ");
        // Silent, and its entry gone.
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        readAsNotReachableAfter(
            [] { QCOMPARE(ip(ns(), { "neigh", "del", NetworkLab::gatewayAddress(), "dev", "br0" }), 0); });
        h.alerts.clear();
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        QVERIFY(advanceUntil([&] { return !h.alerts.isEmpty(); }, 1000, 30));
        QVERIFY2(h.alerts.first().informativeText.contains(silentGateway), qPrintable(h.alerts.first().informativeText));
        // The next try 2 s after the refusal.
        HX_TRY_VERIFY(LanIdentityTestAccess::isTimerArmed(&active()->lanIdentity()), 5000);
        QCOMPARE(active()->lanIdentity().timerMs(), 2000);
        const int checks = h.logged(checkLine);
        h.clock.advance(2000);
        HX_TRY_VERIFY(h.logged(checkLine) > checks, 5000);
        HX_TRY_VERIFY(!h.delegate->interfaceInfo()->isGatewayCheckUnderWay(), 20000);
        // Refresh Host: enabled, it checks, and is refused while the gateway stays silent.
        h.alerts.clear();
        chooseInHostMenu(QStringLiteral("Refresh Host"), hostAt(NetworkLab::hostAddress(2)));
        QVERIFY(advanceUntil([&] { return !h.alerts.isEmpty(); }, 1000, 30));
        QVERIFY2(h.alerts.first().informativeText.contains(silentGateway), qPrintable(h.alerts.first().informativeText));
        // The gateway answers again: found within the back-off's next steps (2 s, 5 s, 10 s).
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        QVERIFY(advanceUntil([&] { return labNetwork()->isActive(); }, 2000, 10));
        // And Refresh Host runs.
        h.alerts.clear();
        Device *host = hostAt(NetworkLab::hostAddress(2));
        const int pings = int(host->pings().size());
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        chooseInHostMenu(QStringLiteral("Refresh Host"), host);
        QVERIFY(advanceUntil([&] { return !runs.isEmpty(); }, 500, 40));
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(20000)));
        QVERIFY(int(host->pings().size()) > pings);
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
    }

    // Ctrl+R on the network scan, then Host > Refresh Host while the gateway is checked: the
    // host's refresh runs, and the whole scan's refresh after it; every host is refreshed. While
    // the scan's refresh waits for it, the status line shows the host's run.
    void aHostRefreshDuringTheCheckKeepsTheScansRefresh()
    {
        chooseTheNetworkScanWithItsHosts();
        if (QTest::currentTestFailed())
            return;
        QMap<QString, int> pingsBefore;
        for (Device *host : scan->devices())
            if (!host->isDeleted())
                pingsBefore.insert(host->ip(), int(host->pings().size()));
        QVERIFY(pingsBefore.size() >= 4);
        silenceTheGateway();
        QSignalSpy runs(HXScanController::sharedInstance(), &HXScanController::runEnded);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_COMPARE(statusLine(), checking, 3000);
        QStringList whileWaiting;
        const QMetaObject::Connection recording = connect(h.delegate->scansTreeController(),
            &HXTreeController::selectionValueChanged, this, [&](const QString &key) {
                if ((key.isEmpty() || key == QLatin1String("statusText")) && scan->isWaitingToRefresh()
                    && scan->isRefreshing())
                    whileWaiting << statusLine();
            });
        const auto stopRecording = qScopeGuard([&] { disconnect(recording); });
        chooseInHostMenu(QStringLiteral("Refresh Host"), hostAt(NetworkLab::hostAddress(2)));
        QVERIFY(scan->isRefreshingOrWaiting());
        QCOMPARE(refreshAction()->text().remove(QLatin1Char('&')), QStringLiteral("Stop Refreshing"));
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" }), 0);
        QVERIFY(advanceUntil([&] { return runs.size() >= 2 && !scan->isRefreshingOrWaiting(); }, 200, 60));
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(20000)));
        QVERIFY2(whileWaiting.contains(QStringLiteral("Pinging ") + NetworkLab::hostAddress(2)),
            qPrintable(whileWaiting.join(QLatin1String(" | "))));
        QStringList notRefreshed;
        for (auto it = pingsBefore.cbegin(); it != pingsBefore.cend(); ++it)
            if (!hostAt(it.key()) || int(hostAt(it.key())->pings().size()) <= it.value())
                notRefreshed << it.key();
        QVERIFY2(notRefreshed.isEmpty(), qPrintable(notRefreshed.join(QLatin1Char(' '))));
        QCOMPARE(runs.size(), 2);
        QVERIFY(h.alerts.isEmpty());
    }

    // The carrier lost and found with the gateway silent: while the check decides whether the
    // kept MAC's network is online, the status line says so.
    void aCheckThatDecidesShowsInTheStatusLine()
    {
        QCOMPARE(ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        moveTo(NetworkLab::gatewayMac());
        if (QTest::currentTestFailed())
            return;
        HX_TRY_COMPARE(statusLine(), checking, 3000);
        QVERIFY(h.delegate->interfaceInfo()->isCheckingGateway());
        HX_TRY_VERIFY(active()->gatewayDidNotAnswer(), 20000);
        HX_TRY_COMPARE(statusLine(), silentGateway + QLatin1Char(' ') + notOnline, 5000);
    }

    // This computer takes another address while a run sweeps, its gateway the same: another
    // link, so the run stops.
    void anotherAddressStopsARun()
    {
        const int stops = h.logged(QStringLiteral("WARNING: #Nw7c2Qe"));
        const auto takeAddress = [&](const QString &address) {
            return ip(ns(), { "addr", "flush", "dev", "br0" }) == 0
                && ip(ns(), { "addr", "add", address + QStringLiteral("/24"), "brd", "+", "dev", "br0" }) == 0
                && ip(ns(), { "route", "replace", "default", "via", NetworkLab::gatewayAddress() }) == 0;
        };
        const auto restore = qScopeGuard([&] {
            takeAddress(NetworkLab::scannerAddress());
            HX_TRY_COMPARE(active()->hostIPv4Address(), NetworkLab::scannerAddress(), 5000);
        });
        startALongRun(15000);
        HX_TRY_VERIFY(scan->statusText().value_or(QString()).startsWith(QLatin1String("Pinging")), 10000);
        QVERIFY(takeAddress(QStringLiteral("198.18.0.3")));
        HX_TRY_COMPARE(active()->hostIPv4Address(), QStringLiteral("198.18.0.3"), 5000);
        HX_TRY_VERIFY(!scan->isRefreshing(), 15000);
        QCOMPARE(h.logged(QStringLiteral("WARNING: #Nw7c2Qe")), stops + 1);
        QVERIFY(HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(
            hx::test::waitMs(60000)));
    }

    // The reason a monitored scan waits on another LAN: what the check found and when it tries
    // again read in full in the status line at the default window size and at the smallest;
    // what does not fit (of the general reason that follows) is cut at its end, only where
    // the line has no room left, from the resize on, with the whole text in the tool tip.
    // Last: the smallest window leaves the panes as it made them.
    void theWaitingReasonReadsInFull_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1200x700") << QSize(1200, 700);
        QTest::newRow("smallest") << QSize(0, 0);
    }
    void theWaitingReasonReadsInFull()
    {
        QFETCH(QSize, size);
        setMonitoring(true);
        moveTo(otherGatewayMac);
        if (QTest::currentTestFailed())
            return;
        expectCountdown(anotherGateway + QStringLiteral(" Next try in "));
        window()->resize(size.expandedTo(window()->minimumSize()));
        HXElidedLabel *label = statusBar()->leftStatusTextField();
        // The shown text reads as the text from its start, at least up to the general reason.
        const auto unfit = [&]() -> QString {
            const QString text = label->text();
            const QString shown = label->shownText();
            const QString found = text.left(text.indexOf(notOnline)).trimmed();
            const QRect rect(label->mapTo(window(), QPoint(0, 0)), label->size());
            if (!window()->rect().contains(rect) || !label->isVisible())
                return QStringLiteral("outside the window");
            if (label->height() < label->fontMetrics().height())
                return QStringLiteral("%1 px high").arg(label->height());
            const bool cutAtItsEnd = shown.endsWith(QChar(0x2026)) && text.startsWith(shown.chopped(1));
            if ((shown != text && !cutAtItsEnd) || !found.endsWith(QLatin1Char('.')) || !shown.startsWith(found))
                return QStringLiteral("“%1” shown as “%2”").arg(text, label->shownText());
            // The summary follows the status line: room for more than a few characters
            // between them is room the cut text could have had.
            const int room = statusBar()->statusTextButton()->x() - label->geometry().right() - 1;
            if (shown != text && room > 3 * label->fontMetrics().averageCharWidth())
                return QStringLiteral("cut at %1 px with %2 px left").arg(label->width()).arg(room);
            if (shown != text && label->toolTip() != text)
                return QStringLiteral("cut with the tool tip “%1”").arg(label->toolTip());
            return QString();
        };
        // The resize lays the line out at once: no frame shows it cut shorter.
        QVERIFY2(unfit().isEmpty(), qPrintable(unfit()));
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty())
            QVERIFY(window()->grab().save(dir + QStringLiteral("/waiting-reason-%1.png").arg(QTest::currentDataTag())));
        window()->resize(1200, 700);
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_NetworkStaysOnlineLab, { .hosts = 3 })
#include "tst_NetworkStaysOnlineLab.moc"
