#include "AppDelegate.h"

#include "AboutWindowController.h"
#include "AppLinks.h"
#include "BlockFilter.h"
#include "CrashReportDialog.h"
#include "HXImportScanViewController.h"
#include "HXWelcomeController.h"
#include "ShutdownCleanup.h"
#include "SingleInstance.h"
#include "StatusMenuController.h"
#include "StoreRepairs.h"
#include "UpdateChecker.h"
#include "UpdaterDelegate.h"
#include "engine/HXScanController.h"
#include "model/InterfaceInfoProvider.h"
#include "model/Localization.h"
#include "model/MainWindowVisibility.h"
#include "model/ScanEngine.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/BackgroundStoreWork.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoreReads.h"
#include "net/GatewayMemory.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/Keychain.h"
#include "platform/RegisteredDefaults.h"
#include "platform/SoundPlayer.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "ui/exchange/HXExportController.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/preferences/HXPreferencesTabViewController.h"
#include "ui/scans/HXNewCustomScanViewController.h"
#include "ui/scans/HXNewFolderViewController.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/scans/HXScanCurrentNetwork.h"
#include "ui/tools/HXNetworkToolsViewController.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/HXItemViewStyle.h"
#include "ui/widgets/WindowPlacement.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <cstdio>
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
    ShutdownCleanup::resumeLeftPruning(managedObjectContext());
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
        // Only the latest ping of each host stays (or, past a part of the quit's second, from
        // the next start on).
        ShutdownCleanup::pruneStoredPingsWithin(m_context, 300);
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
