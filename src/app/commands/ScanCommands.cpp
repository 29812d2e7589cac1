#include "ScanCommands.h"

#include "CommandSupport.h"
#include "app/AppDelegate.h"
#include "app/HXImportScanViewController.h"
#include "engine/HXRulesController.h"
#include "model/Localization.h"
#include "model/ScanEngine.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Header.h"
#include "model/entities/Rule.h"
#include "model/entities/Scan.h"
#include "model/predicate/Predicate.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/hostlist/FilterBarViewController.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXTreeController.h"
#include "ui/scans/HXNewCustomScanViewController.h"
#include "ui/scans/HXNewFolderViewController.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/scans/HXScanCurrentNetwork.h"
#include "ui/scans/HXScanRefresh.h"
#include "ui/sidebar/HXSidebarViewController.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/FilePanel.h"

#include <QAction>
#include <QMainWindow>

ScanCommands::ScanCommands(AppDelegate *application)
    : QObject(application)
    , m_application(application)
{
    m_scanCurrentNetwork = commandsupport::makeAction(this, "scanCurrentNetwork",
        QStringLiteral("Scan &Current Network"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    m_scanCurrentNetwork->setIcon(QIcon::fromTheme(QStringLiteral("network-wired")));
    m_createNewCustomScan = commandsupport::makeAction(
        this, "createNewCustomScanViewController", QStringLiteral("New C&ustom Scan…"), QKeySequence::New);
    m_createNewFolder = commandsupport::makeAction(
        this, "createNewFolder", QStringLiteral("New &Folder"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    m_newSmartFolder = commandsupport::makeAction(this, "sheetNewSmartFolderViewController",
        QStringLiteral("New S&mart Folder…"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    m_editSmartFolder
        = commandsupport::makeAction(this, "sheetEditSmartFolderViewController", QStringLiteral("&Edit Smart Folder…"));
    m_newHost = commandsupport::makeAction(
        this, "sheetNewHostViewController", QStringLiteral("New &Host…"), QKeySequence(Qt::CTRL | Qt::Key_H));
    m_import = commandsupport::makeAction(this, "importXMLDocument", QStringLiteral("&Import…"), QKeySequence::Open);
    m_startStopRefresh = commandsupport::makeAction(
        this, "startStopRefreshSelectedScan", QStringLiteral("Refresh"), QKeySequence(Qt::CTRL | Qt::Key_R));
    m_startStopMonitoring = commandsupport::makeAction(this, "startStopMonitoringSelectedScan",
        QStringLiteral("Start Monitoring"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    m_stopAllMonitoring
        = commandsupport::makeAction(this, "stopAllScansFromMonitroring", QStringLiteral("Stop &All Monitoring"));
    m_deleteSelectedScan = commandsupport::makeAction(this, "deleteSelectedScan", QStringLiteral("&Delete Scan…"));
    m_deleteAllNetworkScans
        = commandsupport::makeAction(this, "deleteAllNetworkScans", QStringLiteral("Delete All &Network Scans…"));
    m_deleteAllCustomScans
        = commandsupport::makeAction(this, "deleteAllCustomScans", QStringLiteral("Delete All C&ustom Scans…"));
    m_checkRules = commandsupport::makeAction(
        this, "checkRules", QStringLiteral("Check &Rules"), QKeySequence(Qt::CTRL | Qt::Key_K));

    connect(m_scanCurrentNetwork, &QAction::triggered, this, &ScanCommands::scanCurrentNetwork);
    connect(m_createNewCustomScan, &QAction::triggered, this, &ScanCommands::createNewCustomScanViewController);
    connect(m_createNewFolder, &QAction::triggered, this, &ScanCommands::createNewFolder);
    connect(m_newSmartFolder, &QAction::triggered, this, &ScanCommands::sheetNewSmartFolderViewController);
    connect(m_editSmartFolder, &QAction::triggered, this, &ScanCommands::sheetEditSmartFolderViewController);
    connect(m_newHost, &QAction::triggered, this, &ScanCommands::sheetNewHostViewController);
    connect(m_import, &QAction::triggered, this, &ScanCommands::importXMLDocument);
    connect(m_startStopRefresh, &QAction::triggered, this, &ScanCommands::startStopRefreshSelectedScan);
    connect(m_startStopMonitoring, &QAction::triggered, this, &ScanCommands::startStopMonitoringSelectedScan);
    connect(m_stopAllMonitoring, &QAction::triggered, this, &ScanCommands::stopAllScansFromMonitoring);
    connect(m_deleteSelectedScan, &QAction::triggered, this, &ScanCommands::deleteSelectedScan);
    connect(m_deleteAllNetworkScans, &QAction::triggered, this, &ScanCommands::deleteAllNetworkScans);
    connect(m_deleteAllCustomScans, &QAction::triggered, this, &ScanCommands::deleteAllCustomScans);
    connect(m_checkRules, &QAction::triggered, this, &ScanCommands::checkRules);

    // No update pass here: it would open the store while the application is still being made;
    // the first selection and every menu opening run it.
}

namespace {
// The text with its mnemonic at the first `part` (at its start when there is none): the
// scan's own texts name the commands that change with the selection.
QString withMnemonicAt(const QString &text, const QString &part)
{
    const qsizetype at = text.indexOf(part);
    return QString(text).insert(at < 0 ? 0 : at, QLatin1Char('&'));
}
} // namespace

Scan *ScanCommands::selectedScan() const
{
    return m_application->hasStore() ? m_application->scansTreeController()->selectedScan() : nullptr;
}

void ScanCommands::updateState()
{
    const bool store = m_application->hasStore();
    Scan *scan = selectedScan();
    const bool refreshing = scan && scan->isRefreshingOrWaiting();
    const QString refreshText = scan ? scan->refreshStartStopText() : hxLocalized("Refresh");
    m_startStopRefresh->setText(withMnemonicAt(refreshText, QStringLiteral("fresh")));
    m_startStopRefresh->setIcon(hxicons::themeIcon(
        refreshing ? QStringLiteral("media-playback-stop") : QStringLiteral("media-playback-start")));
    m_startStopRefresh->setToolTip(refreshText + QStringLiteral(" (Ctrl+R)"));
    m_startStopRefresh->setEnabled(scan && (refreshing || scan->isRefreshable()));

    const bool monitorable = scan && (scan->isNetworkOrCustomScan() || scan->isFolderScan());
    m_startStopMonitoring->setText(withMnemonicAt(
        monitorable ? scan->monitoringStartStopText() : hxLocalized("Start Monitoring"), QStringLiteral("Monitoring")));
    m_startStopMonitoring->setEnabled(monitorable);
    m_editSmartFolder->setEnabled(scan && scan->type() == ScanType::SmartFolder);
    m_deleteSelectedScan->setEnabled(scan && !scan->isGeneralScan());
    for (QAction *action : { m_scanCurrentNetwork, m_createNewCustomScan, m_createNewFolder, m_newSmartFolder,
             m_newHost, m_stopAllMonitoring, m_checkRules })
        action->setEnabled(store);
    // Nothing to delete: off (and no section is made by asking).
    m_deleteAllNetworkScans->setEnabled(sectionWithScans(HeaderType::Networks));
    m_deleteAllCustomScans->setEnabled(sectionWithScans(HeaderType::CustomScans));
}

Header *ScanCommands::sectionWithScans(HeaderType type) const
{
    if (!m_application->hasStore())
        return nullptr;
    Header *header = existingHeaderWith(type, m_application->managedObjectContext());
    return header && !header->isDeleted() && !header->scans().isEmpty() ? header : nullptr;
}

// ---- sheets -------------------------------------------------------------------------------

void ScanCommands::scanCurrentNetwork()
{
    m_application->scanCurrentNetworkWithSender();
}

void ScanCommands::createNewCustomScanViewController()
{
    m_application->showMainWindow();
    m_application->createNewCustomScanViewController();
}

void ScanCommands::createNewFolder()
{
    m_application->showMainWindow();
    m_application->createNewFolder();
}

void ScanCommands::sheetNewSmartFolderViewController()
{
    m_application->showMainWindow();
    m_application->sheetNewSmartFolderViewController();
}

void ScanCommands::sheetEditSmartFolderViewController()
{
    Scan *scan = selectedScan();
    if (!scan)
        return;
    // The sheet sits on the main window: open it first.
    m_application->showMainWindow();
    HXNewSmartFolderViewController *sheet = HXScanSheets::smartFolderSheet();
    sheet->setSmartFolder(scan);
    sheet->presentAsSheet(HXScanSheets::sheetParent());
}

void ScanCommands::sheetNewHostViewController()
{
    m_application->showMainWindow();
    m_application->sheetNewHostViewController();
}

void ScanCommands::importXMLDocument()
{
    m_application->showMainWindow();
    const QString path = FilePanel::run({ FilePanelRequest::Open, QStringLiteral("Import"), QString(),
        QStringLiteral("halvexo"), m_application->mainWindow() });
    if (path.isEmpty() || !HXImportScanViewController::takesFile(path, m_application->mainWindow()))
        return;
    HXImportScanViewController *import = m_application->importScanViewController();
    import->setDocumentURL(QUrl::fromLocalFile(path));
    import->present();
}

// ---- refresh and monitoring ---------------------------------------------------------------

void ScanCommands::startStopRefreshSelectedScan()
{
    Scan *scan = selectedScan();
    if (!scan)
        return;
    if (scan->isRefreshingOrWaiting()) {
        scan->stopRefreshing();
        return;
    }
    if (scan->isNetworkOrCustomScan()
        && (!scan->IPFrom().isValid() || scan->IPFrom().isNull() || !scan->IPTo().isValid() || scan->IPTo().isNull())) {
        HXScanCurrentNetwork::alertInvalidScanRange(m_application->defaults());
        return;
    }
    HXScanRefresh::refreshAfterGatewayCheck(scan, [](Scan *scan) {
        const PingTargetList targets = scan->ipRange();
        if (targets.isEmpty()) {
            // A list without addresses of its own (all hosts, monitored hosts): nothing to ping.
            AlertSound::beep();
            return;
        }
        commandsupport::startSweep(scan, targets, false);
    });
}

void ScanCommands::startStopMonitoringSelectedScan()
{
    if (Scan *scan = selectedScan())
        scan->setIsMonitoring(!scan->isMonitoringSwitchedOn());
}

void ScanCommands::stopAllScansFromMonitoring()
{
    if (!m_application->hasStore())
        return;
    FetchRequest request(Scan::entityName());
    request.filter = predicateFilter(Predicate::parse(QStringLiteral("isMonitoring = true")));
    StoreError error;
    const QList<ManagedObject *> scans = m_application->managedObjectContext()->executeFetch(request, &error);
    if (error) {
        hxLog(QStringLiteral("ERROR: #ESf)d4"));
        return;
    }
    for (ManagedObject *object : scans)
        if (auto *scan = qobject_cast<Scan *>(object))
            scan->setIsMonitoring(false);
}

// ---- deleting -----------------------------------------------------------------------------

void ScanCommands::deleteSelectedScan()
{
    Scan *scan = selectedScan();
    auto *sidebar = HXViewControllerManager::sharedInstance()->slotAs<HXSidebarViewController>(
        HXViewControllerManager::SidebarViewController);
    if (scan && sidebar)
        sidebar->confirmDeleteScan(scan);
}

void ScanCommands::deleteAllNetworkScans()
{
    m_application->showMainWindow();
    deleteAllScansOf(sectionWithScans(HeaderType::Networks), true);
}

void ScanCommands::deleteAllCustomScans()
{
    m_application->showMainWindow();
    deleteAllScansOf(sectionWithScans(HeaderType::CustomScans), false);
}

void ScanCommands::deleteAllScansOf(Header *header, bool networkScans)
{
    if (!header) {
        AlertSound::beep();
        return;
    }
    AlertRequest alert;
    alert.style = networkScans ? AlertRequest::Critical : AlertRequest::Warning;
    alert.message = networkScans ? hxLocalized("Are you sure you want to delete all Network Scans?")
                                 : hxLocalized("Are you sure you want to delete all Scans?");
    alert.informativeText = networkScans
        ? hxLocalized("All Hosts will be deleted. A deleted Scan and its Hosts cannot be restored.")
        : hxLocalized("All Hosts will be deleted. A deleted Scan cannot be restored.");
    alert.buttons = { hxLocalized("Delete All Scans"), hxLocalized("Cancel") };
    alert.defaultButton = 1; // Return keeps the data
    alert.parent = m_application->mainWindow();
    QPointer<Header> guarded(header);
    if (Alert::run(alert) != 0 || !guarded || guarded->isDeleted())
        return;
    // Running sweeps of those scans stop before their scans go.
    for (Scan *scan : guarded->scans())
        if (scan->isRefreshing())
            scan->setIsRefreshing(false);
    if (ManagedObjectContext *context = guarded->managedObjectContext())
        context->deleteObject(guarded);
    if (auto *filterBar = HXViewControllerManager::sharedInstance()->slotAs<FilterBarViewController>(
            HXViewControllerManager::FilterBarViewController))
        filterBar->rebuildScanButtons();
}

// ---- rules --------------------------------------------------------------------------------

void ScanCommands::checkRules()
{
    if (!m_application->hasStore())
        return;
    for (int round = 0; round < 2; ++round) {
        FetchRequest request(Rule::entityName());
        StoreError error;
        const int count = m_application->managedObjectContext()->countForFetch(request, &error);
        if (!error && count > 0) {
            m_application->rulesController()->checkRulesForEventTrigger(-1, nullptr, 0);
            return;
        }
        if (round == 1)
            return;
        AlertRequest alert;
        alert.style = AlertRequest::Warning;
        alert.message = hxLocalized("No Rules are configured");
        alert.informativeText = hxLocalized("There are no rules configured in the preferences.");
        alert.buttons
            = { hxLocalized("Create Default Rules"), hxLocalized("Go to Preferences"), hxLocalized("Cancel") };
        alert.parent = m_application->mainWindow();
        switch (Alert::run(alert)) {
        case 0:
            m_application->rulesController()->resetDefaultRules();
            break; // and check them all
        case 1:
            showRulesPreferences();
            return;
        default:
            return;
        }
    }
}

void ScanCommands::showRulesPreferences()
{
    m_application->showRulesPreferences();
}
