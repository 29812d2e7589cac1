#include "AppDelegate.h"
#include "model/entities/Network.h"

#include "AboutWindowController.h"
#include "ui/widgets/Alert.h"
#include "AppLinks.h"
#include "BlockFilter.h"
#include "CrashReportDialog.h"
#include "HXImportScanViewController.h"
#include "HXWelcomeController.h"
#include "ShutdownCleanup.h"
#include "SingleInstance.h"
#include "StoreOpener.h"
#include "StatusMenuController.h"
#include "StoreRepairs.h"
#include "UpdateChecker.h"
#include "UpdaterDelegate.h"
#include "commands/ConnectionCommands.h"
#include "commands/ExportCommands.h"
#include "commands/HostCommands.h"
#include "commands/ScanCommands.h"
#include "commands/WindowCommands.h"
#include "ui/exchange/HXExportController.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "engine/HXRulesController.h"
#include "engine/HXScanController.h"
#include "platform/UserNotificationCenter.h"
#include "model/InterfaceInfoProvider.h"
#include "model/RulesEngine.h"
#include "model/ScanEngine.h"
#include "model/MainWindowVisibility.h"
#include "model/entities/AlertSound.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Header.h"
#include "model/entities/Scan.h"
#include "model/store/BackgroundStoreWork.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoreReads.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/GatewayMemory.h"
#include "model/InterfaceInfoProvider.h"
#include "model/Localization.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/Keychain.h"
#include "platform/RegisteredDefaults.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"
#include "ui/inspector/HXNewCustomHostViewController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXTreeController.h"
#include "ui/sidebar/HXSidebarViewController.h"

#include "ui/scans/HXNewCustomScanViewController.h"
#include "ui/scans/HXNewFolderViewController.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/scans/HXScanCurrentNetwork.h"
#include "ui/preferences/HXPreferencesTabViewController.h"
#include "ui/preferences/OSBGeneralPreferencesViewController.h"
#include "ui/tools/HXNetworkToolsViewController.h"
#include "ui/widgets/HXItemViewStyle.h"
#include "ui/widgets/WindowPlacement.h"
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <utility>

static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

namespace {

AppDelegate *g_shared = nullptr;

// Follows the main window: its visibility for the model, and its closing for the delegate.
class MainWindowWatcher : public QObject
{
public:
    MainWindowWatcher(AppDelegate *delegate, QObject *parent)
        : QObject(parent)
        , m_delegate(delegate)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Expose:
        case QEvent::WindowStateChange:
            if (window)
                MainWindowVisibility::instance()->setVisible(window->isVisible() && !window->isMinimized());
            break;
        case QEvent::Hide:
            MainWindowVisibility::instance()->setVisible(false);
            break;
        case QEvent::Close:
            MainWindowVisibility::instance()->setVisible(false);
            m_delegate->setMainWindowIsVisible(false);
            // A quit under way closes the window with everything else.
            if (m_delegate->isTerminating())
                break;
            // Without a status item in a tray nothing would be left to bring the application back.
            if (!m_delegate->hasVisibleStatusItem()) {
                event->ignore();
                QMetaObject::invokeMethod(
                    m_delegate, [d = m_delegate] { d->terminate(); }, Qt::QueuedConnection);
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AppDelegate *m_delegate;
};

QString hyphens(int count)
{
    return QString(count, QLatin1Char('-'));
}

// Whether a window whose contents take `frame` (the title bar goes above) has its top edge on
// a screen, with enough of its width there to take hold of.
bool topEdgeOnAScreen(const QRect &frame)
{
    constexpr int grip = 64;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (frame.top() >= area.top() && frame.top() <= area.bottom() - grip && frame.right() >= area.left() + grip
            && frame.left() <= area.right() - grip)
            return true;
    }
    return false;
}

} // namespace

AppDelegate *AppDelegate::shared()
{
    return g_shared;
}

AppDelegate::AppDelegate()
    : AppDelegate(Options())
{
}

AppDelegate::AppDelegate(Options options)
    : m_options(std::move(options))
{
    initAppResources();
    HXItemViewStyle::install();
    g_shared = this;
    ApplicationServices::install(this);
    // exit(), not quit(): quit() asks every window to close and gives up when one refuses.
    // Before the event loop runs, main() sees isTerminating() and does not start it.
    if (!m_options.quit)
        m_options.quit = [] { QCoreApplication::exit(0); };
    if (!m_options.systemTrayAvailable)
        m_options.systemTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!m_options.updateFeedUrl.isValid())
        m_options.updateFeedUrl = applinks::updateFeed();
    if (m_options.companionPageUrl.isEmpty())
        m_options.companionPageUrl = applinks::companionPage();

    // Properties. The model reaches the scan engine through the interface installed here.
    HXScanController *scanController = HXScanController::sharedInstance();
    ScanEngine::install(scanController);
    // The save after a refresh keeps the window going while many new hosts are written.
    scanController->setSaveAction([this] { save(true); });
    connect(scanController, &HXScanController::showMainWindowRequested, this, [this] { showMainWindow(); });
    connect(scanController, &HXScanController::selectHostRequested, this, &AppDelegate::selectNotifiedHost);
    connect(scanController, &HXScanController::cannotPing, this, &AppDelegate::showCannotPing, Qt::QueuedConnection);
    connect(scanController, &HXScanController::refreshRefused, this, &AppDelegate::showRefreshRefused,
        Qt::QueuedConnection);
    // Delivered notifications go at quit unless the user keeps them.
    ShutdownCleanup::setRemoveDeliveredNotificationsHook(
        [] { UserNotificationCenter::shared()->removeAllDeliveredNotifications(); });
    // The log file first, so that what the files read below are found to hold is in it.
    if (m_options.startLogFile)
        HXLog::startLogFile();
    hxLog(QStringLiteral("Halvexo has been launched.\n") + hyphens(71));
    // Gateways learnt in earlier runs, before the interface list reads its first state.
    if (QDir().mkpath(HXLog::dataFolder()))
        GatewayMemory::setFilePath(HXLog::dataFolder() + QStringLiteral("/Gateways.ini"));
    m_interfaceInfo = InterfaceInfoProvider::interfaceInfo();
    m_aboutWindowController = std::make_unique<AboutWindowController>();
    m_defaults = UserDefaults::standard();
    m_crashReportDialog = std::make_unique<CrashReportDialog>(m_defaults, applinks::privacyPage());
    m_updaterDelegate = std::make_unique<UpdaterDelegate>(m_defaults);

    // The defaults table, before anything the menus' commands may read.
    const QScreen *screen = QGuiApplication::primaryScreen();
    RegisteredDefaults::install(m_defaults, screen ? QSizeF(screen->geometry().size()) : QSizeF(1200, 700));

    m_statusMenuController = new StatusMenuController(this);
    buildMenus();
    connect(Keychain::notifier(), &KeychainNotifier::passwordNotSaved, this, &AppDelegate::showPasswordNotSaved);

    // The system beep of the model: the desktop's bell, else the window system's.
    AlertSound::setPlayer([] {
        if (!SoundPlayer::sharedInstance()->playEvent(QStringLiteral("bell")))
            QApplication::beep();
    });
}

AppDelegate::~AppDelegate()
{
    if (g_shared == this)
        g_shared = nullptr;
    if (m_gatewayChecksOn)
        m_gatewayChecksOn->setGatewayChecksWanted({});
    if (ApplicationServices::shared() == this)
        ApplicationServices::install(nullptr);
    disconnect(HXScanController::sharedInstance(), nullptr, this, nullptr);
    if (CrashReporter::instance()->delegate() == this)
        CrashReporter::instance()->setDelegate(nullptr);
    delete m_welcomeWindowController;
    delete mainWindow();
    HXViewControllerManager::sharedInstance()->discardPreparedMainWindowController();
    m_preferencesWindowController.reset();
    // The controllers hold objects of the context: they go first.
    delete m_hostsArrayController;
    delete m_scansTreeController;
    delete m_statusMenuController;
    HXHostsListViewController::setCommands({});
    HXNetworkToolsServices toolServices = HXNetworkToolsViewController::services();
    toolServices.connectVia = nullptr;
    HXNetworkToolsViewController::setServices(toolServices);
    for (QMenu *menu : { m_fileMenu, m_editMenu, m_scanMenu, m_hostMenu, m_windowMenu, m_helpMenu })
        delete menu;
    // The context's objects go before the store they live in.
    delete m_context;
    m_coordinator.reset();
}

void AppDelegate::buildMenus()
{
    m_scanCommands = new ScanCommands(this);
    m_hostCommands = new HostCommands(this);
    m_windowCommands = new WindowCommands(this);
    m_exportCommands = new ExportCommands(this);
    ScanCommands *scans = m_scanCommands;
    WindowCommands *windowCommands = m_windowCommands;
    // The host list's delete keys reach the same commands as the host menu.
    HXHostsListViewController::Commands listCommands;
    listCommands.deleteSelectedHost = [this] { m_hostCommands->deleteSelectedHost(); };
    listCommands.removeFromFolder = [this] { m_hostCommands->removeFromFolder(); };
    listCommands.removeFromFavorites = [this] { m_hostCommands->removeFromFavorites(); };
    listCommands.makeConnectViaMenu
        = [this](const QList<Device *> &hosts) { return m_hostCommands->connectionCommands()->makeConnectViaMenu(hosts); };
    HXHostsListViewController::setCommands(listCommands);
    // The tools pane opens a port's service as the connect-via menu does.
    HXNetworkToolsServices toolServices = HXNetworkToolsViewController::services();
    toolServices.connectVia = [this](const QList<Device *> &hosts, const QString &scheme) {
        m_hostCommands->connectionCommands()->connectVia(hosts, scheme);
    };
    HXNetworkToolsViewController::setServices(toolServices);
    m_commandActions.startStopRefreshSelectedScan = scans->startStopRefreshAction();
    m_commandActions.createNewCustomScan = scans->createNewCustomScanAction();
    m_commandActions.createNewFolder = scans->createNewFolderAction();
    m_commandActions.newSmartFolder = scans->newSmartFolderAction();
    m_commandActions.editSmartFolder = scans->editSmartFolderAction();
    m_commandActions.newHost = scans->newHostAction();

    m_fileMenu = new QMenu(QStringLiteral("&File"));
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    m_fileMenu->addAction(scans->scanCurrentNetworkAction());
    m_fileMenu->addSeparator();
    m_fileMenu->addActions({ scans->createNewCustomScanAction(), scans->createNewFolderAction(),
        scans->newSmartFolderAction(), scans->newHostAction() });
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(scans->importAction());
    m_fileMenu->addMenu(m_exportCommands->exportMenu());
    m_fileMenu->addAction(windowCommands->printAction());
    m_fileMenu->addSeparator();
    QAction *save = m_fileMenu->addAction(QStringLiteral("&Save"), this, [this] { saveAction(); });
    save->setObjectName(QStringLiteral("saveAction"));
    save->setShortcut(QKeySequence::Save);
    m_fileMenu->addSeparator();
    QAction *quit = m_fileMenu->addAction(QStringLiteral("&Quit Halvexo"), this, [this] { terminate(); });
    quit->setObjectName(QStringLiteral("terminate"));
    quit->setShortcut(QKeySequence::Quit);

    m_editMenu = new QMenu(QStringLiteral("&Edit"));
    m_editMenu->setObjectName(QStringLiteral("editMenu"));
    m_editMenu->addActions({ windowCommands->copyAction(), windowCommands->selectAllAction() });
    m_editMenu->addSeparator();
    m_editMenu->addAction(windowCommands->findAction());
    m_editMenu->addSeparator();
    m_editMenu->addAction(windowCommands->preferencesAction());

    m_scanMenu = new QMenu(QStringLiteral("&Scan"));
    m_scanMenu->setObjectName(QStringLiteral("scanMenu"));
    m_scanMenu->addActions({ scans->startStopRefreshAction(), scans->startStopMonitoringAction(),
        scans->stopAllMonitoringAction() });
    m_scanMenu->addSeparator();
    m_scanMenu->addActions({ scans->editSmartFolderAction(), scans->deleteSelectedScanAction() });
    m_scanMenu->addSeparator();
    m_scanMenu->addActions({ scans->deleteAllNetworkScansAction(), scans->deleteAllCustomScansAction() });
    m_scanMenu->addSeparator();
    m_scanMenu->addAction(scans->checkRulesAction());

    m_hostMenu = m_hostCommands->hostMenu();

    m_windowMenu = new QMenu(QStringLiteral("&Window"));
    m_windowMenu->setObjectName(QStringLiteral("windowMenu"));
    m_windowMenu->addAction(QStringLiteral("&Halvexo"), this, [this] { showMainWindow(); })
        ->setObjectName(QStringLiteral("showMainWindow"));
    m_windowMenu->addAction(m_statusMenuController->showStatusMenuOnlyAction());
    connect(m_windowMenu, &QMenu::aboutToShow, m_statusMenuController,
        &StatusMenuController::updateStatusMenuOnlyAction);
    m_windowMenu->addSeparator();
    m_windowMenu->addActions({ windowCommands->showHostInfoAction(), windowCommands->showHostSettingsAction() });
    m_windowMenu->addSeparator();
    // The toggles act on the main window while it is open.
    auto window = [] { return HXViewControllerManager::sharedInstance()->existingMainWindowController(); };
    const QStringList inspectorTitles
        = { QStringLiteral("Show &Properties"), QStringLiteral("Show &Network Tools"), QStringLiteral("Show &Settings") };
    for (int tab = 0; tab < inspectorTitles.size(); ++tab) {
        QAction *item = m_windowMenu->addAction(inspectorTitles.at(tab));
        item->setData(tab);
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | (Qt::Key_1 + tab)));
        connect(item, &QAction::triggered, this, [window, item] {
            if (HXMainWindowController *controller = window())
                controller->switchInspectorView(item);
        });
        m_inspectorToggleItems << item;
    }
    m_hostDetailsToggleItem = m_windowMenu->addAction(QStringLiteral("Hide Host &Details"));
    m_hostDetailsToggleItem->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    connect(m_hostDetailsToggleItem, &QAction::triggered, this, [window] {
        if (HXMainWindowController *controller = window())
            controller->toggleHostDetail();
    });
    m_sidebarToggleItem = m_windowMenu->addAction(QStringLiteral("Hide Side&bar"));
    m_sidebarToggleItem->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    connect(m_sidebarToggleItem, &QAction::triggered, this, [window] {
        if (HXMainWindowController *controller = window())
            controller->toggleSidebar();
    });
    m_statusbarToggleItem = m_windowMenu->addAction(QStringLiteral("Hide Status B&ar"));
    m_statusbarToggleItem->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B));
    connect(m_statusbarToggleItem, &QAction::triggered, this, [window] {
        if (HXMainWindowController *controller = window())
            controller->toggleStatusbar();
    });

    m_helpMenu = new QMenu(QStringLiteral("&Help"));
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));
    m_helpMenu->addAction(windowCommands->showFAQWebsiteAction());
    // Only in a build that knows the page's address.
    m_helpMenu->addAction(windowCommands->openHalvexoForIOSWebsiteAction());
    windowCommands->openHalvexoForIOSWebsiteAction()->setVisible(!m_options.companionPageUrl.isEmpty());
    m_helpMenu->addActions({ windowCommands->openLogFileAction(), windowCommands->saveLogFileAction() });
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(QStringLiteral("&About Halvexo"), this, [this] { showAboutWindow(); })
        ->setObjectName(QStringLiteral("showAboutWindow"));
    m_checkForUpdatesMenuItem = m_helpMenu->addAction(QStringLiteral("Check for &Updates…"));
    m_checkForUpdatesMenuItem->setObjectName(QStringLiteral("checkForUpdates"));
    // A build without a release feed has nothing to check.
    m_checkForUpdatesMenuItem->setVisible(!m_options.updateFeedUrl.isEmpty());
    m_rateAppMenuItem = m_helpMenu->addAction(QStringLiteral("&Rate Halvexo…"));

    // One update pass before any menu opens.
    for (QMenu *menu : mainMenus())
        connect(menu, &QMenu::aboutToShow, this, &AppDelegate::updateMainMenuState);
    watchCommandsStarted();
}

void AppDelegate::watchCommandsStarted()
{
    // Each command is one action of the menus, also where the toolbar or a shortcut starts it;
    // items a menu makes as it opens report through their menu.
    const std::function<void(QMenu *)> watch = [&](QMenu *menu) {
        connect(menu, &QMenu::triggered, this, &AppDelegate::commandStarted, Qt::UniqueConnection);
        for (QAction *item : menu->actions()) {
            if (QMenu *submenu = item->menu())
                watch(submenu);
            else if (!item->isSeparator())
                connect(item, &QAction::triggered, this, &AppDelegate::commandStarted, Qt::UniqueConnection);
        }
    };
    for (QMenu *menu : mainMenus())
        watch(menu);
}

void AppDelegate::commandStarted()
{
    if (auto *statusbar = HXViewControllerManager::sharedInstance()->slotAs<HXStatusbarViewController>(
            HXViewControllerManager::StatusbarViewController))
        statusbar->commandStarted();
}

QList<QMenu *> AppDelegate::mainMenus()
{
    QList<QMenu *> menus { m_fileMenu };
    if (m_editMenu)
        menus << m_editMenu;
    menus << m_scanMenu << m_hostMenu << m_windowMenu << m_helpMenu;
    return menus;
}

void AppDelegate::updateMainMenuState()
{
    m_scanCommands->updateState();
    m_exportCommands->updateState();
    // The host items follow once the selection change has settled (the lists rebuild first).
    if (m_hostUpdatePending)
        return;
    m_hostUpdatePending = true;
    QTimer::singleShot(0, this, [this] {
        m_hostUpdatePending = false;
        m_hostCommands->updateState();
    });
}

QAction *AppDelegate::hostMenuItem() const
{
    return m_hostMenu->menuAction();
}
QAction *AppDelegate::fileMenuItem() const
{
    return m_fileMenu->menuAction();
}
QAction *AppDelegate::windowMenuItem() const
{
    return m_windowMenu->menuAction();
}

// ---- launch -----------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    // Log the operating system (the kernel's major and minor number).
    {
        const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
        const int major = parts.value(0).toInt();
        QString minorText = parts.value(1);
        int digits = 0;
        while (digits < minorText.size() && minorText.at(digits).isDigit())
            ++digits;
        hxLog(QStringLiteral("Running %1.%2").arg(major).arg(minorText.left(digits).toInt()));
    }

    // Crash reports: the dialog that asks whether to keep one, and the handler.
    CrashReporter *crashReporter = CrashReporter::instance();
    crashReporter->setDelegate(this);
    crashReporter->setUserConfirmationHandler(
        [crashReporter, dialog = m_crashReportDialog.get()](const QStringList &reports) {
            const CrashReporter::Decision decision = dialog->confirm(reports);
            crashReporter->setUserName(dialog->userName());
            crashReporter->setUserEmail(dialog->emailAddress());
            return decision;
        });
    if (m_options.installCrashHandler)
        crashReporter->start(appSecret());

    // Update check: the menu item, and a background check shortly after launch.
    UpdateChecker *updater = standardUpdaterController();
    connect(
        m_checkForUpdatesMenuItem, &QAction::triggered, updater, &UpdateChecker::checkForUpdates, Qt::UniqueConnection);
    updater->setAutomaticallyChecksForUpdates(m_defaults->boolForKey(QStringLiteral("LookForUpdates")));
    if (m_defaults->boolForKey(QStringLiteral("LookForUpdates"))) {
        Clock::singleShot(4500, this, [this] { standardUpdaterController()->checkForUpdatesInBackground(); });
    }

    // Repairs of stored data.
    runStartupRepairs();
    if (m_terminated)
        return; // quit while the store was opened (its alert was open)

    // About window.
    m_aboutWindowController->setAppWebsiteUrl(applinks::productPage());
    m_aboutWindowController->setCreditsHook(
        [this](const QTextDocument &credits) { return creditsForAboutWindow(credits); });

    // Host list sort order, by address unless the user chose another.
    {
        QString key = m_defaults->stringForKey(QStringLiteral("HostListSortKey"));
        if (!m_defaults->objectForKey(QStringLiteral("HostListSortKey")).isValid())
            key = QStringLiteral("ip");
        SortDescriptor descriptor;
        descriptor.keyPath = key;
        descriptor.ascending = m_defaults->boolForKey(QStringLiteral("HostListSortAscending"));
        descriptor.comparison
            = key == QLatin1String("ip") ? SortDescriptor::LocalizedStandard : SortDescriptor::Default;
        setHostListSortDescriptors({ descriptor });
    }

    // Scans tree sort order.
    m_scansTreeSortDescriptors = { { QStringLiteral("type"), true, SortDescriptor::Default },
        { QStringLiteral("isScannable"), false, SortDescriptor::Default },
        { QStringLiteral("name"), true, SortDescriptor::Default } };
    if (m_scansTreeController)
        m_scansTreeController->setSortDescriptors(m_scansTreeSortDescriptors);

    // Titles of the show/hide menu items.
    updateInspectorToggleTitles(int(m_defaults->integerForKey(QStringLiteral("selectedInspectorTab"))));
    updateHostDetailsToggleTitle(m_defaults->boolForKey(QStringLiteral("hostDetailsCollapsed")));
    updateSidebarToggleTitle(m_defaults->boolForKey(QStringLiteral("sidebarCollapsed")));
    updateStatusbarToggleTitle(m_defaults->boolForKey(QStringLiteral("statusbarCollapsed")));

    // Without any scan this is a first start: the welcome window instead of the main window.
    StoreError error;
    FetchRequest request(Scan::entityName());
    request.fetchLimit = 1;
    const int count = managedObjectContext()->countForFetch(request, &error);
    if (!error && count == 0) {
        hostMenuItem()->setEnabled(false);
        fileMenuItem()->setEnabled(false);
        windowMenuItem()->setEnabled(false);
        if (HXWelcomeController *welcome = welcomeWindowController()) {
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                welcome->move(screen->availableGeometry().center() - welcome->rect().center());
            showWelcomeWindow();
        }
    } else {
        if (error)
            StoreReads::logError(QStringLiteral("ERROR: #sdmiO7fw0Q; Couldn't fetch Scan. "), error);
        // Set up for use and open the main window.
        setupForProductiveUse();
        const bool hideAtLaunch = m_defaults->boolForKey(QStringLiteral("HideAtLaunch"));
        const bool hideDockIcon = m_defaults->boolForKey(QStringLiteral("HideDockIcon"));
        // Without a tray the tray-only mode would leave nothing to reach the application by.
        const bool trayOnly = hideDockIcon && isSystemTrayAvailable();
        if (hideDockIcon && !trayOnly)
            hxLog(QStringLiteral("No system tray: the main window is shown although the Dock icon is hidden."));
        if (!hideAtLaunch && !trayOnly) {
            m_mainWindowShowScheduled = true;
            prepareMainWindow();
            Clock::singleShot(1100, this, [this] {
                m_mainWindowShowScheduled = false;
                if (m_terminated)
                    return; // quit meanwhile (from the store's alert)
                showMainWindow();
            });
        }
        // Tray only.
        if (trayOnly)
            m_trayOnly = true;
    }

    // The rate-the-application item is hidden at every launch.
    if (m_rateAppMenuItem)
        m_rateAppMenuItem->setVisible(false);
}

void AppDelegate::prepareMainWindow()
{
    // While the launch waits, the window is built hidden in one pass of the event loop and its
    // panes load their content in the next, so the showing only lays out and paints.
    Clock::singleShot(0, this, [this] {
        if (!m_mainWindowShowScheduled || m_terminated)
            return;
        QPointer<HXMainWindowController> prepared = HXViewControllerManager::sharedInstance()->prepareMainWindowController();
        Clock::singleShot(0, this, [this, prepared] {
            if (prepared && m_mainWindowShowScheduled && !m_terminated
                && HXViewControllerManager::sharedInstance()->existingMainWindowController() != prepared)
                prepared->prepareToAppear();
        });
    });
}

void AppDelegate::runStartupRepairs()
{
    if (!hasStore())
        return;
    StoreRepairs repairs(managedObjectContext(), m_defaults);
    repairs.setNetworkScansTypeHeader([this] { return networkScansTypeHeader(); });
    repairs.setCustomScansTypeHeader([this] { return customScansTypeHeader(); });
    repairs.setRulesController([this] { return rulesController(); });
    repairs.runAll();
}

void AppDelegate::setupForProductiveUse()
{
    m_setUpForUse = true;
    allHostsScan();
    networksOverviewScan();
    bonjourBrowserScan();
    servicesScan();
    favoritesScan();
    sandboxScan();

    rulesController();

    // The gateway is checked whenever its identity may have changed, while a network is known
    // (scans bound to one show whether it is online).
    if (m_interfaceInfo) {
        m_gatewayChecksOn = m_interfaceInfo;
        QPointer<AppDelegate> self(this);
        m_interfaceInfo->setGatewayChecksWanted([self] { return self && self->knowsANetwork(); },
            [self](const QString &gateway, const QString &mac) {
                return self && self->knowsAnotherNetworkAt(gateway, mac);
            });
    }

    updateStatusItem();
    m_statusMenuController->observeDefaults();

    hostMenuItem()->setEnabled(true);
    fileMenuItem()->setEnabled(true);
    windowMenuItem()->setEnabled(true);

    Clock::singleShot(250, this, [this] {
        if (m_selectionObserverInstalled || m_terminated)
            return;
        m_selectionObserverInstalled = true;
        m_selectionObserver = connect(scansTreeController(), &HXTreeController::selectionChanged, this,
            &AppDelegate::sidebarSelectionDidChange);
    });
}

void AppDelegate::sidebarSelectionDidChange()
{
    Scan *scan = m_scansTreeController ? m_scansTreeController->selectedScan() : nullptr;
    if (scan && (scan->type() == ScanType::AllHosts || scan->type() == ScanType::SmartFolder))
        scan->refetchDevices();
}

void AppDelegate::completeWelcome(bool scanCurrentNetworkNow)
{
    setupForProductiveUse();
    showMainWindow();
    if (scanCurrentNetworkNow) {
        Clock::singleShot(1100, this, [this] {
            showMainWindow();
            scanCurrentNetwork();
        });
    }
}

void AppDelegate::scanCurrentNetwork()
{
    HXScanCurrentNetwork::run({ managedObjectContext(), m_defaults, m_interfaceInfo, scansTreeController() });
}

void AppDelegate::scanCurrentNetworkWithSender(QObject *sender)
{
    showMainWindow(sender);
    scanCurrentNetwork();
}

void AppDelegate::createNewCustomScanViewController()
{
    HXScanSheets::customScanSheet()->presentAsSheet(HXScanSheets::sheetParent());
}

void AppDelegate::createNewFolder()
{
    HXScanSheets::folderSheet()->presentAsSheet(HXScanSheets::sheetParent());
}

void AppDelegate::sheetNewSmartFolderViewController()
{
    HXNewSmartFolderViewController *sheet = HXScanSheets::smartFolderSheet();
    sheet->setSmartFolder(nullptr);
    sheet->presentAsSheet(HXScanSheets::sheetParent());
}

// ---- notifications ----------------------------------------------------------------------

namespace {
// Selection failures of a clicked notification go to standard output, not to the log.
void printLine(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

void AppDelegate::selectNotifiedHost(const ObjectID &scanId, const ObjectID &hostId)
{
    if (!hasStore())
        return;
    auto *scan = qobject_cast<Scan *>(managedObjectContext()->registeredObject(scanId));
    auto *host = qobject_cast<Device *>(managedObjectContext()->registeredObject(hostId));
    if (!scan || !host)
        return;
    HXTreeController *tree = scansTreeController();
    const std::optional<QList<int>> path = tree->indexPathOfObject(scan);
    if (!path || !tree->setSelectionIndexPath(*path) || tree->selectedScan() != scan)
        printLine("WARNING: #x3qhrG");
    HXArrayController *hosts = hostsArrayController();
    hosts->setSelectedObjects({ host });
    const QList<ManagedObject *> selected = hosts->selectedObjects();
    if (selected.size() != 1 || selected.first() != host) {
        printLine("WARNING: #h8xMw");
        return;
    }
    if (auto *table = qobject_cast<QAbstractItemView *>(hosts->tableView())) {
        const QList<int> rows = hosts->selectionIndexes();
        if (!rows.isEmpty() && table->model())
            table->scrollTo(table->model()->index(rows.first(), 0));
    }
}

void AppDelegate::showCannotPing(const QString &reason)
{
    const QString line = QStringLiteral("Echo requests are not allowed: no host can answer a ping.");
    if (auto *statusbar = HXViewControllerManager::sharedInstance()->slotAs<HXStatusbarViewController>(
            HXViewControllerManager::StatusbarViewController))
        statusbar->showToolCommandStatus(line, 12.0);
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = QStringLiteral("Halvexo cannot send echo requests (ping).");
    alert.informativeText = reason;
    alert.parent = mainWindow();
    Alert::run(alert);
}

void AppDelegate::showPasswordNotSaved(const QString &key, const QString &reason)
{
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = QStringLiteral("The password was not saved.");
    alert.informativeText
        = QStringLiteral("The keyring did not keep “%1”: %2\n\nEnter the password again to save it.").arg(key, reason);
    QWidget *window = QApplication::activeWindow();
    alert.parent = window ? window : mainWindow();
    Alert::run(alert);
}

bool AppDelegate::knowsANetwork()
{
    if (!hasStore())
        return false;
    FetchRequest request(Network::entityName());
    request.fetchLimit = 1;
    return !managedObjectContext()->fetch<Network>(request).isEmpty();
}

bool AppDelegate::knowsAnotherNetworkAt(const QString &gatewayAddress, const QString &mac)
{
    if (!hasStore())
        return false;
    for (Network *network : managedObjectContext()->fetch<Network>(FetchRequest(Network::entityName())))
        if (!network->isDeleted() && network->ipAddress() == gatewayAddress
            && network->macAddress().compare(mac, Qt::CaseInsensitive) != 0)
            return true;
    return false;
}

void AppDelegate::showRefreshRefused(Scan *, const QString &reason)
{
    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = hxLocalized("Unable to refresh Scan.");
    // The reason says what the check of the gateway found.
    alert.informativeText = reason;
    alert.parent = mainWindow();
    Alert::run(alert);
}

// ---- main window ------------------------------------------------------------------------

void AppDelegate::mainWindowDidClose()
{
    // Without a Dock icon the application goes on from its status item alone.
    if (m_defaults->boolForKey(QStringLiteral("HideDockIcon")))
        setTrayOnly(true);
    setMainWindowIsVisible(false);
}

void AppDelegate::setMainWindowIsVisible(bool visible)
{
    m_mainWindowIsVisible = visible;
    Q_EMIT mainWindowIsVisibleChanged();
}

QMainWindow *AppDelegate::mainWindow() const
{
    return HXViewControllerManager::sharedInstance()->mainWindow();
}

void AppDelegate::showMainWindow(QObject *)
{
    setMainWindowIsVisible(true);
    HXViewControllerManager *registry = HXViewControllerManager::sharedInstance();
    const bool existed = registry->existingMainWindowController();
    HXMainWindowController *controller = registry->mainWindowController();
    QMainWindow *window = controller ? controller->window() : nullptr;
    if (!window)
        return;
    if (!existed) {
        window->installEventFilter(new MainWindowWatcher(this, window));
        MainWindowVisibility::instance()->setHasWindow(true);
        connect(window, &QObject::destroyed, this, [] { MainWindowVisibility::instance()->setHasWindow(false); });
        // Monitored scans resume once the window is there.
        Clock::singleShot(1100, this, [this] { resumeMonitoredScans(); });
    }
    if (window->isVisible() && window->isActiveWindow() && !window->isMinimized()) {
        openPendingFile();
        return;
    }
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    m_trayOnly = false;
    QRect frame(int(m_defaults->integerForKey(QStringLiteral("MainWindowX"))),
        int(m_defaults->integerForKey(QStringLiteral("MainWindowY"))),
        int(m_defaults->integerForKey(QStringLiteral("MainWindowWidth"))),
        int(m_defaults->integerForKey(QStringLiteral("MainWindowHeight"))));
    const QPoint centred(int(m_defaults->registeredValue(QStringLiteral("MainWindowX")).toDouble()),
        int(m_defaults->registeredValue(QStringLiteral("MainWindowY")).toDouble()));
    if (frame.topLeft() != centred && !topEdgeOnAScreen(frame)) {
        // Saved on a screen that is gone, or edited by hand: the title bar would be out of reach.
        hxLog(QStringLiteral("WARNING: the saved position of the main window is on no screen; its default is used."));
        frame.moveTo(centred);
    }
    // Saved on a larger screen, it is moved and if need be shrunk into this one's free area.
    WindowPlacement::setGeometryOnScreen(window, frame);
    window->show();
    window->raise();
    window->activateWindow();
    openPendingFile();
}

HXTreeController *AppDelegate::scansTreeController()
{
    if (!m_scansTreeController) {
        m_scansTreeController = new HXTreeController(managedObjectContext(), this);
        m_scansTreeController->setSortDescriptors(m_scansTreeSortDescriptors);
        // The hosts controller follows the selected scan (the Services scan's hosts are
        // set by the services overview, from its selected port).
        connect(m_scansTreeController, &HXTreeController::selectionChanged, this, [this] {
            HXArrayController *hosts = hostsArrayController();
            Scan *scan = m_scansTreeController->selectedScan();
            if (scan && scan->type() != ScanType::Services)
                hosts->bindContent(scan, QStringLiteral("hosts"));
            else
                hosts->setContent({});
            updateMainMenuState();
        });
        connect(m_scansTreeController, &HXTreeController::selectionValueChanged, this, [this](const QString &key) {
            if (key.isEmpty() || key == QLatin1String("isRefreshing") || key == QLatin1String("isMonitoring")
                || key == QLatin1String("refreshStartStopText") || key == QLatin1String("isRefreshable"))
                updateMainMenuState();
        });
    }
    return m_scansTreeController;
}

HXArrayController *AppDelegate::hostsArrayController()
{
    if (!m_hostsArrayController) {
        m_hostsArrayController = new HXArrayController(this);
        m_hostsArrayController->setObjectName(QStringLiteral("hostsArrayController"));
        m_hostsArrayController->setContext(managedObjectContext());
        m_hostsArrayController->setSortDescriptors(m_hostListSortDescriptors);
        connect(m_hostsArrayController, &HXArrayController::selectionChanged, this, &AppDelegate::updateMainMenuState);
    }
    return m_hostsArrayController;
}

void AppDelegate::resumeMonitoredScans()
{
    if (!hasStore())
        return;
    StoreError error;
    FetchRequest request(Scan::entityName());
    request.filter
        = BlockFilter::make(
            [](const ManagedObject *scan) { return static_cast<const Scan *>(scan)->isMonitoringSwitchedOn(); },
            SqlFilter { QStringLiteral("\"isMonitoring\" = 1"), {} });
    const QList<Scan *> scans = managedObjectContext()->fetch<Scan>(request, &error);
    if (error) {
        hxLog(QStringLiteral("ERROR: #ZUdmmm)d4"));
        return;
    }
    for (Scan *scan : scans)
        scan->updateMonitoring();
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    // Until the welcome window is answered the main window has nothing to offer.
    if (!showWelcomeWindow())
        showMainWindow();
    return true;
}

bool AppDelegate::showWelcomeWindow()
{
    if (m_setUpForUse || m_terminated || !m_welcomeWindowController)
        return false;
    if (m_welcomeWindowController->isMinimized())
        m_welcomeWindowController->setWindowState(m_welcomeWindowController->windowState() & ~Qt::WindowMinimized);
    m_welcomeWindowController->show();
    m_welcomeWindowController->raise();
    m_welcomeWindowController->activateWindow();
    return true;
}

void AppDelegate::welcomeWindowClosed()
{
    // Closed without an answer, nothing would be left to bring the application back by, as
    // when the main window closes. (An answer has set up for use by the time this runs.)
    if (m_setUpForUse || m_terminating || m_terminated || hasVisibleStatusItem())
        return;
    terminate();
}

HXWelcomeController *AppDelegate::welcomeWindowController()
{
    if (!m_welcomeWindowLoaded) {
        m_welcomeWindowLoaded = true;
        m_welcomeWindowController = new HXWelcomeController;
        connect(m_welcomeWindowController, &HXWelcomeController::closed, this, &AppDelegate::welcomeWindowClosed,
            Qt::QueuedConnection);
    }
    return m_welcomeWindowController;
}

HXImportScanViewController *AppDelegate::importScanViewController()
{
    if (!m_importScanViewController)
        m_importScanViewController = new HXImportScanViewController(this);
    m_importScanViewController->setManagedObjectContext(managedObjectContext());
    m_importScanViewController->setWindow(mainWindow());
    m_importScanViewController->setScansTreeController(scansTreeController());
    return m_importScanViewController;
}

void AppDelegate::applicationOpenFiles(const QStringList &paths)
{
    if (paths.size() != 1) {
        AlertRequest alert;
        alert.message = QStringLiteral("Cannot import multiple at once.");
        alert.informativeText = QStringLiteral("Make sure you import one .halvexo file at a time.");
        Alert::run(alert);
        return;
    }
    if (!HXImportScanViewController::takesFile(
            paths.first(), mainWindow() && mainWindow()->isVisible() ? mainWindow() : nullptr))
        return;
    m_pendingOpenFile = QFileInfo(paths.first()).absoluteFilePath();
    if (!m_setUpForUse || m_terminated) {
        showWelcomeWindow(); // the file waits for its answer
        return; // the welcome window (or the start) is not through yet
    }
    if (!mainWindow() || !mainWindow()->isVisible()) {
        // The start shows the window in a moment; otherwise the file asks for it.
        if (!m_mainWindowShowScheduled)
            showMainWindow();
        return;
    }
    openPendingFile();
}

void AppDelegate::openPendingFile()
{
    if (m_pendingOpenFile.isEmpty() || !m_setUpForUse || !mainWindow())
        return;
    HXImportScanViewController *import = importScanViewController();
    import->setDocumentURL(QUrl::fromLocalFile(std::exchange(m_pendingOpenFile, QString())));
    import->present();
}

void AppDelegate::acceptHandOverFrom(SingleInstance *instance)
{
    m_singleInstance = instance;
    connect(instance, &SingleInstance::filesReceived, this, [this](const QStringList &paths) {
        if (paths.isEmpty())
            applicationShouldHandleReopen(true);
        else
            applicationOpenFiles(paths);
    });
}

// ---- about, update check, status item ---------------------------------------------------

void AppDelegate::showAboutWindow()
{
    m_aboutWindowController->showWindow();
}

void AppDelegate::showPreferenceWindwo(QObject *)
{
    if (!m_preferencesWindowController) {
        m_preferencesWindowController = std::make_unique<HXPreferencesTabViewController>();
        if (auto *general = m_preferencesWindowController->pane<OSBGeneralPreferencesViewController>())
            general->setUpdateCheckAvailable(!m_options.updateFeedUrl.isEmpty());
    }
    m_preferencesWindowController->showOver(mainWindow());
}

void AppDelegate::showRulesPreferences()
{
    showPreferenceWindwo();
    m_preferencesWindowController->selectPane(HXPreferencesTabViewController::Rules);
}

QTextDocument *AppDelegate::creditsForAboutWindow(const QTextDocument &credits) const
{
    QTextDocument *copy = credits.clone();
    QTextCursor cursor(copy);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(QApplication::palette().color(QPalette::Active, QPalette::Text));
    cursor.mergeCharFormat(format);
    return copy;
}

UpdateChecker *AppDelegate::standardUpdaterController()
{
    if (!m_updateChecker) {
        m_updateChecker = new UpdateChecker(
            m_options.updateFeedUrl, QStringLiteral(HALVEXO_VERSION), m_updaterDelegate.get(), this);
        connect(m_updateChecker, &UpdateChecker::checkFinished, this, [this](const UpdateChecker::Result &r) {
            handleUpdateCheckResult(
                int(r.outcome), r.item.title, r.item.version, r.item.link, r.error, r.userInitiated);
        });
    }
    return m_updateChecker;
}

void AppDelegate::handleUpdateCheckResult(int outcome, const QString &title, const QString &version, const QUrl &link,
    const QString &error, bool userInitiated)
{
    AlertRequest alert;
    alert.style = AlertRequest::Informational;
    switch (UpdateChecker::Outcome(outcome)) {
    case UpdateChecker::Outcome::UpdateAvailable:
        alert.message = QStringLiteral("A new version of Halvexo is available!");
        alert.informativeText = QStringLiteral("%1 is now available (you have %2). Would you like to download it?")
                                    .arg(title, QStringLiteral(HALVEXO_VERSION));
        alert.buttons = { QStringLiteral("Download"), QStringLiteral("Later") };
        if (Alert::run(alert) == 0 && link.isValid())
            QDesktopServices::openUrl(link);
        Q_UNUSED(version);
        return;
    case UpdateChecker::Outcome::UpToDate:
        if (!userInitiated)
            return;
        alert.message = QStringLiteral("You're up-to-date!");
        alert.informativeText
            = QStringLiteral("Halvexo %1 is the newest version available.").arg(QStringLiteral(HALVEXO_VERSION));
        break;
    case UpdateChecker::Outcome::NotConfigured:
    case UpdateChecker::Outcome::Failed:
        if (!userInitiated)
            return;
        alert.style = AlertRequest::Warning;
        alert.message = QStringLiteral("Update Error!");
        alert.informativeText = error;
        break;
    }
    Alert::run(alert);
}

void AppDelegate::updateStatusItem()
{
    m_statusMenuController->updateStatusItem();
}

bool AppDelegate::hasVisibleStatusItem() const
{
    return m_statusMenuController->hasVisibleStatusItem();
}

QMenu *AppDelegate::statusBarMenu() const
{
    return m_statusMenuController->statusBarMenu();
}

QSystemTrayIcon *AppDelegate::statusItem() const
{
    return m_statusMenuController->statusItem();
}

void AppDelegate::updateInspectorToggleTitles(int selectedTab)
{
    static const char *const names[] = { "&Properties", "&Network Tools", "&Settings" };
    if (selectedTab < -1 || selectedTab > 2)
        return;
    for (int i = 0; i < 3; ++i)
        m_inspectorToggleItems.at(i)->setText(
            QString::fromLatin1(i == selectedTab ? "Hide " : "Show ") + QLatin1String(names[i]));
}

void AppDelegate::updateHostDetailsToggleTitle(bool isCollapsed)
{
    m_hostDetailsToggleItem->setText(
        isCollapsed ? QStringLiteral("Show Host &Details") : QStringLiteral("Hide Host &Details"));
}

void AppDelegate::updateSidebarToggleTitle(bool isCollapsed)
{
    m_sidebarToggleItem->setText(isCollapsed ? QStringLiteral("Show Side&bar") : QStringLiteral("Hide Side&bar"));
}

void AppDelegate::updateStatusbarToggleTitle(bool isCollapsed)
{
    m_statusbarToggleItem->setText(isCollapsed ? QStringLiteral("Show Status B&ar") : QStringLiteral("Hide Status B&ar"));
}

void AppDelegate::setHostListSortDescriptors(const QList<SortDescriptor> &descriptors)
{
    m_hostListSortDescriptors = descriptors;
    if (m_hostsArrayController)
        m_hostsArrayController->setSortDescriptors(descriptors);
}

// ---- crash reporter ---------------------------------------------------------------------

QList<CrashAttachment> AppDelegate::attachmentsForCrashReport(const QString &)
{
    const std::optional<QString> description = m_crashReportDialog->userProvidedDescription();
    if (!description)
        return {};
    return { CrashAttachment { QStringLiteral("UserProvidedDescription.txt"), *description } };
}

void AppDelegate::crashReporterDidFailSending(const QString &, const QString &)
{
    m_crashReportDialog->setUserProvidedDescription(std::nullopt);
}

void AppDelegate::crashReporterDidSucceedSending(const QString &)
{
    m_crashReportDialog->setUserProvidedDescription(std::nullopt);
}

// ---- store ------------------------------------------------------------------------------

QString AppDelegate::applicationDocumentsDirectory() const
{
    return HXLog::dataFolder();
}

const ManagedObjectModel &AppDelegate::managedObjectModel() const
{
    return halvexoManagedObjectModel();
}

PersistentStoreCoordinator *AppDelegate::persistentStoreCoordinator()
{
    if (!m_coordinatorLoaded) {
        m_coordinatorLoaded = true;
        StoreOpener opener(applicationDocumentsDirectory());
        m_coordinator = opener.open(managedObjectModel());
        if (!m_coordinator) {
            m_storeFailed = true;
            // A read error is logged as the alert tells it, with how to put a store moved aside back.
            if (opener.failureError().code == StoreError::ReadFailed)
                hxLog(QStringLiteral("ERROR: the store could not be opened: ") + opener.failureMessage()
                    + QLatin1Char(' ') + opener.failureInformativeText().simplified());
            else if (opener.failureError())
                hxLog(QStringLiteral("ERROR: the store could not be opened: ") + opener.failureError().message);
            presentStoreFailure(opener);
        }
    }
    return m_coordinator.get();
}

void AppDelegate::presentStoreFailure(StoreOpener &opener)
{
    AlertRequest alert;
    alert.style = AlertRequest::Critical;
    if (!opener.storeIsAtFault()) {
        // The store may be sound: it is left as it is, and only a quit is offered.
        alert.message = opener.keptStoreMessage();
        alert.informativeText = opener.keptStoreInformativeText();
        alert.buttons = { StoreOpener::quitButtonTitle() };
        Alert::run(alert);
        scheduleQuit();
        return;
    }
    alert.message = opener.failureMessage();
    alert.informativeText = opener.failureInformativeText();
    // Reset is offered only where it can move the store.
    const bool canReset = opener.canResetData();
    alert.buttons = { StoreOpener::quitButtonTitle() };
    if (canReset)
        alert.buttons << StoreOpener::resetButtonTitle();
    const int choice = Alert::run(alert);
    if (canReset && choice == 1) {
        // Nothing is deleted: a disk that fails to read makes a sound store look damaged.
        QString error;
        const QString setAside = opener.resetData(&error);
        if (!setAside.isEmpty() || !error.isEmpty()) {
            AlertRequest done;
            done.style = error.isEmpty() ? AlertRequest::Informational : AlertRequest::Critical;
            done.message = error.isEmpty() ? StoreOpener::resetDoneMessage() : StoreOpener::resetFailedMessage();
            done.informativeText = error.isEmpty() ? StoreOpener::resetDoneInformativeText(setAside)
                                                   : StoreOpener::resetFailedInformativeText(error);
            done.buttons = { StoreOpener::quitButtonTitle() };
            Alert::run(done);
        }
    }
    // Whatever the answer (Escape and the close box too): the application cannot run without
    // its store.
    scheduleQuit();
}

void AppDelegate::scheduleQuit()
{
    Clock::singleShot(100, this, [this] { terminate(); });
}

ManagedObjectContext *AppDelegate::managedObjectContext()
{
    if (!m_context) {
        PersistentStoreCoordinator *coordinator = persistentStoreCoordinator();
        if (!m_context) // the failure alert may have asked for the context already
            m_context = new ManagedObjectContext(coordinator, this);
        if (coordinator) {
            HXScanController::sharedInstance()->setManagedObjectContext(m_context);
            // Once the disk reads again, what it failed to give is announced, to be read anew.
            connect(StoreReads::instance(), &StoreReads::failingChanged, m_context, [this](bool failing) {
                if (!failing)
                    Device::storeReadsAgain(m_context);
            });
        }
    }
    return m_context;
}

bool AppDelegate::hasStore()
{
    return persistentStoreCoordinator() != nullptr;
}

template <typename T> T *AppDelegate::generalScan(std::optional<QPointer<T>> &slot, int type)
{
    if (!slot)
        slot = QPointer<T>(hasStore() ? uniqueGeneralScanWithType(ScanType(type), managedObjectContext()) : nullptr);
    return slot->data();
}

Scan *AppDelegate::allHostsScan()
{
    return generalScan(m_allHostsScan, int(ScanType::AllHosts));
}
Scan *AppDelegate::networksOverviewScan()
{
    return generalScan(m_networksOverviewScan, int(ScanType::NetworksOverview));
}
Scan *AppDelegate::bonjourBrowserScan()
{
    return generalScan(m_bonjourBrowserScan, int(ScanType::BonjourBrowser));
}
Scan *AppDelegate::servicesScan()
{
    return generalScan(m_servicesScan, int(ScanType::Services));
}
Scan *AppDelegate::favoritesScan()
{
    return generalScan(m_favoritesScan, int(ScanType::Favorites));
}
Scan *AppDelegate::sandboxScan()
{
    return generalScan(m_sandboxScan, int(ScanType::Sandbox));
}

void AppDelegate::sheetNewHostViewController()
{
    HXNewCustomHostViewController::present(HXViewControllerManager::sharedInstance()->mainWindow());
}

Header *AppDelegate::networkScansTypeHeader()
{
    if (!m_networkScansTypeHeader)
        m_networkScansTypeHeader = QPointer<Header>(
            hasStore() ? uniqueHeaderWith(HeaderType::Networks, managedObjectContext()) : nullptr);
    return m_networkScansTypeHeader->data();
}

Header *AppDelegate::customScansTypeHeader()
{
    if (!m_customScansTypeHeader)
        m_customScansTypeHeader = QPointer<Header>(
            hasStore() ? uniqueHeaderWith(HeaderType::CustomScans, managedObjectContext()) : nullptr);
    return m_customScansTypeHeader->data();
}

HXRulesController *AppDelegate::rulesController()
{
    if (!m_rulesController) {
        m_rulesController = HXRulesController::sharedInstance();
        // Without a store the rules have nowhere to live: the engine stays idle.
        if (hasStore())
            m_rulesController->setManagedObjectContext(managedObjectContext());
        RulesEngine::install(m_rulesController);
    }
    return m_rulesController;
}

// ---- saving and quitting ----------------------------------------------------------------

void AppDelegate::saveAction(QObject *)
{
    save(false);
}

void AppDelegate::save(bool inBackground)
{
    if (!hasStore())
        return;
    ManagedObjectContext *context = managedObjectContext();
    context->processPendingChanges();
    if (!context->hasChanges())
        return;
    const auto logFailure = [](bool saved, const StoreError &error) {
        if (!saved)
            hxLog(QStringLiteral("ERROR: #47h736§G - ") + error.message);
    };
    if (inBackground) {
        context->saveInBackground(logFailure);
        return;
    }
    StoreError error;
    logFailure(context->save(&error), error);
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    if (m_storeFailed)
        return TerminateReply::Now; // nothing can be saved
    ManagedObjectContext *context = managedObjectContext();
    context->processPendingChanges();
    if (!context->hasChanges())
        return TerminateReply::Now;
    StoreError error;
    if (context->save(&error))
        return TerminateReply::Now;
    hxLog(QStringLiteral("ERROR: #Hd%&7389§G - ") + error.message);
    if (m_quitBySignal) {
        // The session is ending: nobody is there to answer.
        hxLog(QStringLiteral("ERROR: quitting on a termination signal; the changes since the last successful save "
                             "are lost"));
        return TerminateReply::Now;
    }
    AlertRequest alert;
    alert.message = QStringLiteral("Could not save changes while quitting. Quit anyway?");
    alert.informativeText
        = QStringLiteral("Quitting now will lose any changes you have made since the last successful save");
    alert.buttons = { QStringLiteral("Quit anyway"), QStringLiteral("Cancel") };
    const int choice = Alert::run(alert);
    // A termination signal while the alert was open ends it: the quit goes ahead.
    return choice == 1 && !m_quitBySignal ? TerminateReply::Cancel : TerminateReply::Now;
}

void AppDelegate::applicationWillTerminate()
{
    // Delivered notifications.
    if (!m_defaults->boolForKey(QStringLiteral("KeepNotificationsInCenter")))
        ShutdownCleanup::removeDeliveredNotifications();

    // Observers.
    m_statusMenuController->stopObservingDefaults();
    disconnect(m_selectionObserver);
    m_selectionObserverInstalled = false;

    if (!m_storeFailed && m_context) {
        // Networks left without scans.
        if (ShutdownCleanup::deleteNetworksWithoutScans(m_context))
            saveAction();
        // Only the latest ping of each host stays.
        ShutdownCleanup::pruneStoredPings(m_context);
    }

    // The host list's sort key.
    storeHostListSortKey();
}

void AppDelegate::storeHostListSortKey()
{
    // The order in use: the host list sorts through the hosts controller.
    if (m_hostsArrayController)
        m_hostListSortDescriptors = m_hostsArrayController->sortDescriptors();
    if (m_hostListSortDescriptors.isEmpty())
        return;
    const SortDescriptor &first = m_hostListSortDescriptors.first();
    if (first.keyPath.isEmpty())
        m_defaults->removeObject(QStringLiteral("HostListSortKey"));
    else
        m_defaults->setString(first.keyPath, QStringLiteral("HostListSortKey"));
    m_defaults->setBool(first.ascending, QStringLiteral("HostListSortAscending"));
}

void AppDelegate::terminateOnSignal()
{
    m_quitBySignal = true;
    // A quit alert already open is ended (with the loop it runs in); the quit then proceeds.
    if (m_terminating) {
        if (!m_terminated)
            m_options.quit();
        return;
    }
    terminate();
}

void AppDelegate::terminate()
{
    // A quit is asked once at a time (a signal may arrive while its alert is open) and, once
    // decided, always ends the process.
    if (m_terminating)
        return;
    m_terminating = true;
    // An import, its save included, stops before the store is saved (its transaction would
    // hold the save up): at once for a signal, whose quit goes ahead whatever, else once decided.
    // So do reads and batch deletes on other threads: the final save does not wait for them.
    const auto stopImport = [this] {
        if (m_importScanViewController && m_importScanViewController->sheet())
            m_importScanViewController->sheet()->stopImport();
        if (m_context)
            BackgroundStoreWork::stopAll(m_context);
    };
    if (m_quitBySignal)
        stopImport();
    if (applicationShouldTerminate() == TerminateReply::Cancel) {
        m_terminating = false;
        return;
    }
    m_terminated = true;
    // A backup being written stops here, not only with the store: its file stays as it was.
    HXExportController::sharedInstance()->stopBackups();
    stopImport();
    // Later starts wait for this process to end instead of handing their files to it.
    if (m_singleInstance)
        m_singleInstance->close();
    applicationWillTerminate();
    m_defaults->synchronize();
    m_options.quit();
}
