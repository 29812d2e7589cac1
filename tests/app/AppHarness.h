#pragma once

#include "FakeClock.h"
#include "HXLogTestAccess.h"
#include "HandMadeNetwork.h"
#include "PanelsTestAccess.h"
#include "PlatformTestAccess.h"
#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
#include "Waits.h"
#include "app/AppDelegate.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/GatewayMemory.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/widgets/Alert.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <functional>
#include <memory>

// Runs the application delegate in the test process: a private HOME, a fake clock, a network
// of its own (an Ethernet interface with a gateway, whatever the machine has; its addresses are
// loopback ones, so a sweep of it stays on this machine), alerts answered by a script, and a
// quit that is only counted.
class AppHarness
{
public:
    static inline const HandMadeNetwork::Ethernet ethernet { QStringLiteral("127.18.0.10"), 24,
        QStringLiteral("127.18.0.1"), QStringLiteral("02:00:5e:00:00:fe"), QString() };

    TestEnvironment env;
    FakeClock clock;
    // Lab tests drop it (useTheMachinesNetwork) to see their namespace's interfaces.
    std::unique_ptr<HandMadeNetwork> network = std::make_unique<HandMadeNetwork>(ethernet);
    QStringList log;
    QList<AlertRequest> alerts;
    // Answers to the next alerts, in order; an alert beyond them gets the first button.
    QList<int> answers;
    // Runs as each alert appears, before it is answered.
    std::function<void(const AlertRequest &)> onAlert;
    int quitCount = 0;
    std::unique_ptr<AppDelegate> delegate;

    AppHarness()
    {
        HXLogTestAccess::setObserver([this](const QString &line) { log << line; });
        answerAlerts();
    }
    // Alerts answered by the script again (after a test showed the real message box).
    void answerAlerts()
    {
        AlertTestAccess::setHandler([this](const AlertRequest &request) {
            alerts << request;
            if (onAlert)
                onAlert(request);
            return answers.isEmpty() ? 0 : answers.takeFirst();
        });
    }
    ~AppHarness()
    {
        delegate.reset();
        if (freshNetwork)
            InterfaceInfoProviderTestAccess::setInterfaceInfo(nullptr);
        freshNetwork.reset();
        network.reset();
        AlertTestAccess::setHandler({});
        HXLogTestAccess::setObserver(nullptr);
    }

    void useTheMachinesNetwork() { network.reset(); }
    // A lab test's start: the namespace's own interfaces, no system bus outside the lab (a run's
    // DNS-SD browsing asks no daemon there), a new account.
    void enterTheLab()
    {
        useTheMachinesNetwork();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvexo-test-bus");
        resetAccount();
    }
    // Opens the main window on the seeded account, the gateways it recalls kept in its data
    // folder, and waits for the lab's LAN (br0) with its gateway confirmed.
    void openOnTheLab()
    {
        GatewayMemory::setFilePath(dataFolder() + QStringLiteral("/Gateways.ini"));
        QVERIFY(openMainWindow());
        const auto active = [this] { return delegate->interfaceInfo()->activeInterface(); };
        HX_TRY_VERIFY(active() && active()->name() == QLatin1String("br0"), 5000);
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed(), 15000);
    }
    // The interface list a new process would make (of the machine, or the lab's namespace), in
    // place of the one that lived through the earlier runs of this test process.
    void readTheNetworkAfresh()
    {
        InterfaceInfoProviderTestAccess::setInterfaceInfo(nullptr);
        freshNetwork = std::make_unique<DDNetworkInterfaceInfo>();
        InterfaceInfoProviderTestAccess::setInterfaceInfo(freshNetwork.get());
    }
    std::unique_ptr<DDNetworkInterfaceInfo> freshNetwork;

    QString dataFolder() const { return env.appDataDir(); }
    QString storePath() const { return dataFolder() + QStringLiteral("/Halvexo.sqlite"); }

    // A new account: no data folder, no settings.
    void resetAccount()
    {
        delegate.reset();
        QDir(dataFolder()).removeRecursively();
        QFile::remove(dataFolder());
        UserDefaultsTestAccess::resetStandard();
        QFile::remove(UserDefaults::defaultFilePath());
        log.clear();
        alerts.clear();
        answers.clear();
        onAlert = nullptr;
        quitCount = 0;
    }

    AppDelegate *make(AppDelegate::Options options = {})
    {
        options.startLogFile = false;
        options.installCrashHandler = false;
        options.quit = [this] { ++quitCount; };
        delegate = std::make_unique<AppDelegate>(options);
        return delegate.get();
    }
    AppDelegate *launch(AppDelegate::Options options = {})
    {
        make(std::move(options));
        delegate->applicationDidFinishLaunching();
        return delegate.get();
    }
    // Launches with a tray, lets the start-up run and makes the main window the active one;
    // its controller, or null when no window was made.
    HXMainWindowController *openMainWindow()
    {
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return true; };
        launch(options);
        clock.advance(1100);
        QCoreApplication::processEvents();
        HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController();
        if (controller) {
            controller->window()->activateWindow();
            QApplication::setActiveWindow(controller->window());
        }
        return controller;
    }
    // Closes the main window, when there is one, and deletes what it leaves.
    static void closeMainWindow()
    {
        if (HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController()) {
            controller->window()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Ends the delegate (and with it the store) as the process end would.
    void end()
    {
        delegate.reset();
        UserDefaultsTestAccess::resetStandard();
    }

    // Opens the store directly (while no delegate holds it) to seed or check it.
    template <typename Fn> void withStore(Fn fn)
    {
        QDir().mkpath(dataFolder());
        PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
        if (StoreError e = coordinator.addSqliteStore(storePath()))
            qFatal("cannot open the store: %s", qPrintable(e.message));
        ManagedObjectContext context(&coordinator);
        fn(context);
    }

    // A custom scan "Lab" with one host on 127.0.0.1 that has the MAC; the host.
    static Device *insertLabHost(ManagedObjectContext &context, const QString &mac)
    {
        auto *scan = context.insert<Scan>();
        scan->setType(ScanType::Custom);
        scan->setName(QStringLiteral("Lab"));
        auto *host = context.insert<Device>();
        host->setIp(QStringLiteral("127.0.0.1"));
        host->setMac(mac);
        host->setScan(scan);
        return host;
    }

    // The item of the menu bar's menu titled `menu` with that object name, as the menu shows it
    // when opened (its update pass run); null when there is none.
    static QAction *menuBarItem(AppDelegate *d, const QString &menu, const QString &objectName)
    {
        for (QAction *title : d->mainWindow()->menuBar()->actions())
            if (title->menu() && title->text().remove(QLatin1Char('&')) == menu) {
                Q_EMIT title->menu()->aboutToShow();
                for (QAction *action : title->menu()->actions())
                    if (action->objectName() == objectName)
                        return action;
            }
        return nullptr;
    }

    // The live host of `scan` at `address`; null when there is none.
    static Device *hostAt(const Scan *scan, const QString &address)
    {
        for (Device *host : scan->devices())
            if (!host->isDeleted() && host->ip() == address)
                return host;
        return nullptr;
    }

    // A scan of the lab bound to `network` that looks for nothing but echo answers, each
    // address waiting a second.
    static Scan *addQuietScan(ManagedObjectContext &context, Network *network, ScanType type, const QString &name,
        const QString &from, const QString &to)
    {
        auto *scan = context.insert<Scan>();
        scan->setType(type);
        scan->setName(name);
        scan->setIPFrom(from);
        scan->setIPTo(to);
        scan->setTimeout(1000);
        scan->setLookForDNSNames(false);
        scan->setLookForMDNSName(false);
        scan->setLookForNetBIOSName(false);
        scan->setLookForOpenPorts(false);
        scan->setLookForIPv6(false);
        scan->addNetwork(network);
        return scan;
    }

    // The scan of that name in the application's store; null when there is none.
    static Scan *scanNamed(AppDelegate *d, const QString &name)
    {
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == name)
                return scan;
        return nullptr;
    }

    int logged(const QString &prefix) const
    {
        return int(std::count_if(log.cbegin(), log.cend(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
};
