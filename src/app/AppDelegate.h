#pragma once

#include "CrashReporter.h"
#include "model/store/FetchRequest.h"
#include "ui/mainwindow/ApplicationServices.h"

#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class AboutWindowController;
class CrashReportDialog;
class DDNetworkInterfaceInfo;
class HXArrayController;
class HXImportScanViewController;
class HXPreferencesTabViewController;
class HXTreeController;
class HXRulesController;
class HXWelcomeController;
class Device;
class Header;
class HostCommands;
class ScanCommands;
class WindowCommands;
class ExportCommands;
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStoreCoordinator;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;
class QTextDocument;
class Scan;
class SingleInstance;
class StatusMenuController;
class StoreOpener;
class UpdateChecker;
class UpdaterDelegate;
class UserDefaults;

// The application delegate: brings the application up (log file, defaults, crash reports,
// update check, repairs of stored data, sort orders, then the welcome window or the main
// window), owns the store and its one main context, and saves and cleans up at quit.
// Everything runs on the main thread; delays go through the Clock. It is the composition root:
// the commands live in classes by area (src/app/commands) that it makes and owns, and the
// window reaches it through ApplicationServices, which it installs.
class AppDelegate : public QObject, public CrashReporterDelegate, public ApplicationServices
{
    Q_OBJECT
    Q_PROPERTY(bool mainWindowIsVisible READ mainWindowIsVisible WRITE setMainWindowIsVisible NOTIFY
            mainWindowIsVisibleChanged)

public:
    struct Options
    {
        // Reopen standard error on the log file (off in tests that keep their output).
        bool startLogFile = true;
        // Install the crash signal handlers (off in tests: the sanitizers own those signals).
        bool installCrashHandler = true;
        QUrl updateFeedUrl;
        // The web page of the companion mobile application; default: set at build time.
        QUrl companionPageUrl;
        // Ends the application's event loop; default QCoreApplication::quit.
        std::function<void()> quit;
        // Whether the desktop shows status items; default QSystemTrayIcon::isSystemTrayAvailable.
        std::function<bool()> systemTrayAvailable;
    };

    AppDelegate();
    explicit AppDelegate(Options options);
    ~AppDelegate() override;

    // The application's delegate, or null.
    static AppDelegate *shared();

    // ---- life cycle -------------------------------------------------------------------
    void applicationDidFinishLaunching();
    void setupForProductiveUse();
    void completeWelcome(bool scanCurrentNetwork);
    void showMainWindow(QObject *sender = nullptr);
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // A backup file that arrives before the main window is up (a start with a file, or while
    // the welcome window waits) is kept and opened once the window is shown.
    void applicationOpenFiles(const QStringList &paths);
    // Later starts hand their files (or a reopen) over through this instance.
    void acceptHandOverFrom(SingleInstance *instance);
    void saveAction(QObject *sender);
    void saveAction() override { saveAction(nullptr); }
    enum class TerminateReply { Now, Cancel };
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    // The quit request of the menus: asks applicationShouldTerminate(), then cleans up and
    // ends the event loop.
    void terminate();
    // The quit of a termination signal (logout, shutdown): as terminate(), but a final save
    // that fails asks nobody; the loss is logged and the application ends.
    void terminateOnSignal();
    // True once a quit was decided (the clean-up may still run).
    bool isTerminating() const { return m_terminated; }

    // ---- store ------------------------------------------------------------------------
    QString applicationDocumentsDirectory() const;
    const ManagedObjectModel &managedObjectModel() const;
    PersistentStoreCoordinator *persistentStoreCoordinator();
    ManagedObjectContext *managedObjectContext() override;
    Scan *allHostsScan() override;
    Scan *networksOverviewScan();
    Scan *bonjourBrowserScan();
    Scan *servicesScan();
    Scan *favoritesScan();
    Scan *sandboxScan() override;
    Header *networkScansTypeHeader();
    Header *customScansTypeHeader();
    // Opens the new custom host sheet over the main window.
    void sheetNewHostViewController();
    // The scans tree (headers and scans, the one sidebar selection) and the hosts of the
    // selected scan; made on first use, alive until the delegate goes.
    HXTreeController *scansTreeController() override;
    HXArrayController *hostsArrayController() override;

    // ---- state read by other parts ----------------------------------------------------
    UserDefaults *defaults() const { return m_defaults; }
    DDNetworkInterfaceInfo *interfaceInfo() const { return m_interfaceInfo; }
    // Whether the store holds a network (a scan may be bound to it).
    bool knowsANetwork();
    // A network other than the one of `mac` was known at the gateway address.
    bool knowsAnotherNetworkAt(const QString &gatewayAddress, const QString &mac);
    HXRulesController *rulesController();
    bool automaticallySelectLastScan() const override { return m_automaticallySelectLastScan; }
    void setAutomaticallySelectLastScan(bool value) override { m_automaticallySelectLastScan = value; }
    bool mainWindowIsVisible() const override { return m_mainWindowIsVisible; }
    void mainWindowDidClose() override;
    void setMainWindowIsVisible(bool visible);
    QMainWindow *mainWindow() const;
    HXWelcomeController *welcomeWindowController();
    HXImportScanViewController *importScanViewController();
    AboutWindowController *aboutWindowController() const { return m_aboutWindowController.get(); }
    CrashReportDialog *crashReportDialog() const { return m_crashReportDialog.get(); }
    UpdateChecker *standardUpdaterController();
    UpdaterDelegate *updaterDelegate() const { return m_updaterDelegate.get(); }
    // Whether the application runs without a window of its own (the tray only).
    void setTrayOnly(bool trayOnly) { m_trayOnly = trayOnly; }
    // True while the status item is shown in a system tray (it can bring the window back).
    bool hasVisibleStatusItem() const;
    bool isSystemTrayAvailable() const { return m_options.systemTrayAvailable(); }
    QUrl companionPageUrl() const { return m_options.companionPageUrl; }
    // False when the store could not be opened: everything that needs it does nothing.
    bool hasStore();

    // Sort orders of the host list and the scans tree, adopted by their views.
    void setHostListSortDescriptors(const QList<SortDescriptor> &descriptors) override;
    QList<SortDescriptor> scansTreeSortDescriptors() const override { return m_scansTreeSortDescriptors; }

    // Menus of the menu bar and the status item.
    QList<QMenu *> mainMenus() override;
    const HXCommandActions &commandActions() override { return m_commandActions; }
    void updateMainMenuState() override;
    HostCommands *hostCommands() const { return m_hostCommands; }
    WindowCommands *windowCommands() const { return m_windowCommands; }
    QMenu *hostMenu() override { return m_hostMenu; }
    QAction *hostMenuItem() const;
    QAction *fileMenuItem() const;
    QAction *windowMenuItem() const;
    QAction *checkForUpdatesMenuItem() const { return m_checkForUpdatesMenuItem; }
    QAction *rateAppMenuItem() const { return m_rateAppMenuItem; }
    QMenu *statusBarMenu() const;
    QSystemTrayIcon *statusItem() const;

    // Menu titles.
    void updateInspectorToggleTitles(int selectedTab) override;
    void updateHostDetailsToggleTitle(bool isCollapsed) override;
    void updateSidebarToggleTitle(bool isCollapsed) override;
    void updateStatusbarToggleTitle(bool isCollapsed) override;

    // Installs or removes the status item after "EnableStatusMenu".
    void updateStatusItem();
    void showAboutWindow();
    // The preferences window, made on first use and kept for the run; shown, raised and
    // activated. showRulesPreferences() opens it on the rules pane.
    void showPreferenceWindwo(QObject *sender = nullptr);
    void showRulesPreferences();
    HXPreferencesTabViewController *preferencesWindowController() const { return m_preferencesWindowController.get(); }
    // The credits of the about window, drawn in the palette's text colour.
    QTextDocument *creditsForAboutWindow(const QTextDocument &credits) const;
    // Finds or makes the scan of the current network and refreshes it.
    void scanCurrentNetwork();
    // The sidebar selection's follow-up, observed from 0.25 s after the set-up for use: the
    // all-hosts scan and smart folders fetch their hosts again when selected.
    void sidebarSelectionDidChange();
    // The menu command: shows the main window, then scans the current network.
    void scanCurrentNetworkWithSender(QObject *sender = nullptr);
    // The sheets of the create commands (one instance each, shared with the sidebar).
    void createNewCustomScanViewController();
    void createNewFolder();
    void sheetNewSmartFolderViewController();
    // A clicked notification's host: its scan selected in the sidebar, the host alone in the
    // host list (standard output tells what could not be selected).
    void selectNotifiedHost(const ObjectID &scan, const ObjectID &host);
    // Echo requests are refused: the user learns why and how to allow them (once per run).
    // A password the user gave that the keyring did not keep.
    void showPasswordNotSaved(const QString &key, const QString &reason);
    void showCannotPing(const QString &reason);
    void showRefreshRefused(Scan *scan, const QString &reason);

    // ---- crash reporter ---------------------------------------------------------------
    QList<CrashAttachment> attachmentsForCrashReport(const QString &reportPath) override;
    void crashReporterDidFailSending(const QString &reportPath, const QString &error) override;
    void crashReporterDidSucceedSending(const QString &reportPath) override;

    // Identifies this installation in crash reports.
    static QString appSecret() { return QStringLiteral("5B0C6F2E-3A9D-4E61-9C77-2F4B8D1A0E93"); }

Q_SIGNALS:
    void mainWindowIsVisibleChanged();

private:
    friend struct AppDelegateTestAccess;

    void buildMenus();
    // A command the user starts takes the place of the message an earlier one left in the
    // status bar.
    void watchCommandsStarted();
    void commandStarted();
    // The save of saveAction; in the background, a large one is written by a thread of its own.
    void save(bool inBackground);
    void prepareMainWindow();
    void runStartupRepairs();
    void openPendingFile();
    void resumeMonitoredScans();
    void handleUpdateCheckResult(int outcome, const QString &title, const QString &version, const QUrl &link,
        const QString &error, bool userInitiated);
    void deleteNetworksWithoutScans();
    void storeHostListSortKey();
    void presentStoreFailure(StoreOpener &opener);
    // Brings the welcome window forward while it waits for its answer; false when it does not.
    bool showWelcomeWindow();
    // The welcome window closed (queued: after what its answer does).
    void welcomeWindowClosed();
    void scheduleQuit();
    template <typename T> T *generalScan(std::optional<QPointer<T>> &slot, int type);

    Options m_options;
    UserDefaults *m_defaults = nullptr;
    DDNetworkInterfaceInfo *m_interfaceInfo = nullptr;
    QPointer<DDNetworkInterfaceInfo> m_gatewayChecksOn;
    bool m_automaticallySelectLastScan = true;
    bool m_mainWindowIsVisible = false;
    bool m_trayOnly = false;
    bool m_terminated = false;
    bool m_terminating = false;
    bool m_quitBySignal = false;
    QPointer<SingleInstance> m_singleInstance;
    bool m_storeFailed = false;

    std::unique_ptr<AboutWindowController> m_aboutWindowController;
    std::unique_ptr<HXPreferencesTabViewController> m_preferencesWindowController;
    std::unique_ptr<CrashReportDialog> m_crashReportDialog;
    std::unique_ptr<UpdaterDelegate> m_updaterDelegate;
    UpdateChecker *m_updateChecker = nullptr;

    bool m_coordinatorLoaded = false;
    std::unique_ptr<PersistentStoreCoordinator> m_coordinator;
    ManagedObjectContext *m_context = nullptr;
    std::optional<QPointer<Scan>> m_allHostsScan, m_networksOverviewScan, m_bonjourBrowserScan, m_servicesScan,
        m_favoritesScan, m_sandboxScan;
    std::optional<QPointer<Header>> m_networkScansTypeHeader, m_customScansTypeHeader;
    HXRulesController *m_rulesController = nullptr;

    QPointer<HXWelcomeController> m_welcomeWindowController;
    bool m_welcomeWindowLoaded = false;
    QPointer<HXImportScanViewController> m_importScanViewController;
    QString m_pendingOpenFile;
    bool m_setUpForUse = false; // setupForProductiveUse() has run
    bool m_mainWindowShowScheduled = false;

    QList<SortDescriptor> m_hostListSortDescriptors;
    QList<SortDescriptor> m_scansTreeSortDescriptors;

    ScanCommands *m_scanCommands = nullptr;
    HostCommands *m_hostCommands = nullptr;
    WindowCommands *m_windowCommands = nullptr;
    ExportCommands *m_exportCommands = nullptr;
    HXCommandActions m_commandActions;
    bool m_hostUpdatePending = false;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_editMenu = nullptr;
    QMenu *m_scanMenu = nullptr;
    QMenu *m_hostMenu = nullptr;
    QMenu *m_windowMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QAction *m_checkForUpdatesMenuItem = nullptr;
    QPointer<QAction> m_rateAppMenuItem;
    QList<QAction *> m_inspectorToggleItems;
    QAction *m_hostDetailsToggleItem = nullptr;
    QAction *m_sidebarToggleItem = nullptr;
    QAction *m_statusbarToggleItem = nullptr;
    HXTreeController *m_scansTreeController = nullptr;
    HXArrayController *m_hostsArrayController = nullptr;
    StatusMenuController *m_statusMenuController = nullptr;
    QMetaObject::Connection m_selectionObserver;
    bool m_selectionObserverInstalled = false;
};
