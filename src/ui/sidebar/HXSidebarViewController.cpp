#include "HXSidebarViewController.h"

#include "HXHostDragData.h"
#include "HXScanOutlineView.h"
#include "HXScanTableCellView.h"
#include "model/HXImportController.h"
#include "model/Localization.h"
#include "model/entities/Device.h"
#include "model/entities/Header.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/NotificationHub.h"
#include "platform/UserDefaults.h"
#include "ui/hostlist/FilterBarViewController.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXTreeController.h"
#include "ui/scans/HXNewCustomScanViewController.h"
#include "ui/scans/HXNewFolderViewController.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/scans/HXScanRefresh.h"
#include "ui/scans/HXSheetViewController.h"
#include "ui/widgets/Alert.h"

#include <QApplication>
#include <QMenu>
#include <QVBoxLayout>

namespace {

bool isImporting()
{
    return HXImportController::sharedInstance()->isDoingAnImport();
}

const QString kLastItem = QStringLiteral("lastScanItemSelection");
const QString kLastSection = QStringLiteral("lastScanSectionSelection");
const QString kSidebarWidth = QStringLiteral("SidebarWidth");

} // namespace

HXSidebarViewController::HXSidebarViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("HXSidebarViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_outlineView = new HXScanOutlineView(this);
    layout->addWidget(m_outlineView);
    setMinimumWidth(120);
    buildMenu();
}

HXSidebarViewController::~HXSidebarViewController()
{
    removeObservers();
    disconnect(m_arrangedObjectsObserver);
}

HXScanTableCellView *HXSidebarViewController::cellView() const
{
    return m_outlineView->cellView();
}

void HXSidebarViewController::buildMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("sidebarMenu"));
    m_refreshMenuItem = m_menu->addAction(hxLocalized("Refresh"), this, &HXSidebarViewController::refreshClickedScan);
    m_refreshSeperatorMenuItem = m_menu->addSeparator();
    m_monitoringMenuItem
        = m_menu->addAction(hxLocalized("Start Monitoring"), this, &HXSidebarViewController::startStopMonitoring);
    m_monitoringSeperatorMenuItem = m_menu->addSeparator();
    m_editSmartFolderMenuItem = m_menu->addAction(hxicons::themeIcon(QStringLiteral("document-edit")),
        hxLocalized("Edit Smart Folder…"), this, &HXSidebarViewController::sheetEditSmartFolder);
    m_editSmartFolderSeperatorMenuItem = m_menu->addSeparator();
    m_menu->addAction(hxicons::themeIcon(QStringLiteral("list-add")), hxLocalized("New Custom Scan…"), this,
        &HXSidebarViewController::createNewCustomScanViewController);
    m_menu->addAction(hxicons::themeIcon(QStringLiteral("folder-new")), hxLocalized("New Folder…"), this,
        &HXSidebarViewController::createNewFolder);
    m_menu->addAction(
        hxLocalized("New Smart Folder…"), this, &HXSidebarViewController::sheetNewSmartFolderViewController);
    m_deleteSeperatorMenuItem = m_menu->addSeparator();
    m_deleteMenuItem = m_menu->addAction(hxicons::themeIcon(QStringLiteral("edit-delete")), hxLocalized("Delete…"),
        this, &HXSidebarViewController::deleteClickedScan);
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        if (m_outlineView->menu() == m_menu)
            updateSidebarContextMenu();
    });
    m_outlineView->setMenu(m_menu);
}

// ---- life cycle -----------------------------------------------------------------------------

void HXSidebarViewController::viewDidLoad()
{
    HXViewController::viewDidLoad();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::SidebarViewController, this);
    m_outlineView->setDropHandlers(
        [this](const QMimeData *data, const QModelIndex &index) { return validateDrop(data, index); },
        [this](const QMimeData *data, const QModelIndex &index) { return acceptDrop(data, index); });
    connect(m_outlineView, &QTreeView::expanded, this,
        [this](const QModelIndex &index) { headerExpansionChanged(index, true); });
    connect(m_outlineView, &QTreeView::collapsed, this,
        [this](const QModelIndex &index) { headerExpansionChanged(index, false); });
    const double width = defaults()->doubleForKey(kSidebarWidth);
    if (width > 0)
        resize(int(width), height());
}

void HXSidebarViewController::addObservers()
{
    if (observersHaveBeenAdded)
        return;
    HXTreeController *tree = scansTreeController();
    if (tree && !m_modelInstalled) {
        m_modelInstalled = true;
        m_outlineView->setModel(tree->model());
        m_outlineView->setSelectionModel(tree->selectionModel());
        connect(tree->model(), &QAbstractItemModel::rowsInserted, this, &HXSidebarViewController::rowsInserted);
        connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HXSidebarViewController::selectionChanged);
    }
    watchScans();
    if (DDNetworkInterfaceInfo *info = interfaceInfo()) {
        m_observers << connect(info, &DDNetworkInterfaceInfo::valueChanged, this, [this](const QString &key) {
            // Whether a scan can be scanned is the second sort key.
            if (key == QLatin1String("anyNetworkIsAvailable"))
                if (HXTreeController *t = scansTreeController())
                    t->model()->refresh();
        });
    }
    m_observers << connect(NotificationHub::instance(), &NotificationHub::scanNameDidChange, this,
        &HXSidebarViewController::rearrangeSidebar);
    observersHaveBeenAdded = true;
}

void HXSidebarViewController::removeObservers()
{
    if (!observersHaveBeenAdded)
        return;
    for (const QMetaObject::Connection &c : std::as_const(m_observers))
        disconnect(c);
    m_observers.clear();
    observersHaveBeenAdded = false;
}

void HXSidebarViewController::viewWillAppear()
{
    addObservers();
    HXViewController::viewWillAppear();
}

void HXSidebarViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    restoreOnceFilled();
}

void HXSidebarViewController::prepareToAppear()
{
    addObservers();
    restoreOnceFilled();
}

void HXSidebarViewController::restoreOnceFilled()
{
    if (isImporting())
        return;
    if (numberOfObjectsInScansTreeController() != 0) {
        restoreSidebarState();
        return;
    }
    // The tree has no content yet: restore once it holds every row the store has.
    HXTreeController *tree = scansTreeController();
    if (!tree || m_arrangedObjectsObserver)
        return;
    m_arrangedObjectsObserver = connect(tree->model(), &QAbstractItemModel::rowsInserted, this,
        &HXSidebarViewController::checkTreeContent, Qt::QueuedConnection);
}

void HXSidebarViewController::checkTreeContent()
{
    if (!m_arrangedObjectsObserver)
        return; // a queued call after the restore
    const std::optional<int> possible = numberOfPossibleObjectsInScansTreeController();
    const int now = numberOfObjectsInScansTreeController();
    if (possible ? now != *possible : now == 0)
        return;
    disconnect(m_arrangedObjectsObserver);
    m_arrangedObjectsObserver = {};
    restoreSidebarState();
}

void HXSidebarViewController::viewWillDisappear()
{
    if (!isImporting()) {
        if (HXTreeController *tree = scansTreeController()) {
            const QList<int> path = tree->selectionIndexPath();
            if (path.size() >= 2) {
                defaults()->setInteger(path.at(1), kLastItem);
                defaults()->setInteger(path.at(0), kLastSection);
            }
        }
        if (width() > 0)
            defaults()->setDouble(width(), kSidebarWidth);
        removeObservers();
        m_didExpandHeaders = false;
    }
    HXViewController::viewWillDisappear();
}

// ---- counts, restore and order ------------------------------------------------------------

int HXSidebarViewController::numberOfObjectsInScansTreeController() const
{
    HXTreeController *tree = scansTreeController();
    if (!tree)
        return 0;
    ScansTreeModel *model = tree->model();
    const int top = model->rowCount();
    int count = top;
    for (int r = 0; r < top; ++r)
        if (auto *header = qobject_cast<Header *>(model->objectForIndex(model->index(r, 0))))
            if (header->isExpanded().toBool())
                count += int(header->scans().size());
    return count;
}

std::optional<int> HXSidebarViewController::numberOfPossibleObjectsInScansTreeController()
{
    if (m_numberOfPossibleObjectsInScansTreeController != 0)
        return m_numberOfPossibleObjectsInScansTreeController;
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return std::nullopt;
    StoreError error;
    const QList<Header *> headers = context->fetch<Header>(FetchRequest(Header::entityName()), &error);
    if (error)
        return std::nullopt;
    int count = int(headers.size());
    for (Header *header : headers)
        if (header->isExpanded().toBool())
            count += int(header->scans().size());
    m_numberOfPossibleObjectsInScansTreeController = count;
    return count;
}

void HXSidebarViewController::restoreSidebarState()
{
    if (m_didExpandHeaders)
        return;
    m_didExpandHeaders = true;
    HXTreeController *tree = scansTreeController();
    if (!tree)
        return;
    ScansTreeModel *model = tree->model();

    // Expansion: the headers marked expanded, and the General section in any case.
    QList<QModelIndex> toExpand;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex index = model->index(r, 0);
        auto *header = qobject_cast<Header *>(model->objectForIndex(index));
        if (!header)
            continue;
        const bool wanted = header->isExpanded().toBool() || header->type() == HeaderType::General;
        if (wanted && !m_outlineView->isExpanded(index))
            toExpand << index;
    }
    for (const QModelIndex &index : std::as_const(toExpand))
        m_outlineView->expand(index);

    // Selection: the last selected scan, else the first scan of the first section.
    ApplicationServices *delegate = appDelegate();
    if (!delegate || delegate->automaticallySelectLastScan()) {
        const qint64 item = defaults()->integerForKey(kLastItem);
        const qint64 group = defaults()->integerForKey(kLastSection);
        bool restored = false;
        if (item < m_outlineView->numberOfRows() && item >= 0 && group >= 0)
            restored = tree->setSelectionIndexPath({ int(group), int(item) }) && !tree->selectedObjects().isEmpty();
        if (!restored)
            tree->setSelectionIndexPath({ 0, 0 });
    } else {
        delegate->setAutomaticallySelectLastScan(true);
    }

    QPointer<HXScanOutlineView> outline = m_outlineView;
    Clock::singleShot(250, this, [outline] {
        if (outline && outline->model())
            outline->expand(outline->model()->index(0, 0));
    });
}

void HXSidebarViewController::rearrangeSidebar()
{
    Clock::singleShot(50, this, [this] {
        if (HXTreeController *tree = scansTreeController())
            tree->model()->refresh();
    });
}

void HXSidebarViewController::headerExpansionChanged(const QModelIndex &index, bool expanded)
{
    // A collapse the outline refused (the first section) changes nothing.
    if (!expanded && m_outlineView->isExpanded(index))
        return;
    if (auto *header = qobject_cast<Header *>(m_outlineView->objectAt(index)))
        if (header->isExpanded() != QVariant(expanded))
            header->setIsExpanded(expanded);
}

void HXSidebarViewController::selectionChanged()
{
    // Selecting a scan, from here or from a command elsewhere, opens its section.
    const QModelIndexList rows = m_outlineView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const QModelIndex parent = rows.first().parent();
    if (parent.isValid() && !m_outlineView->isExpanded(parent))
        m_outlineView->expand(parent);
}

void HXSidebarViewController::rowsInserted(const QModelIndex &parent, int first, int last)
{
    HXTreeController *tree = scansTreeController();
    if (!tree)
        return;
    ScansTreeModel *model = tree->model();
    for (int r = first; r <= last; ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        ManagedObject *object = model->objectForIndex(index);
        if (auto *scan = qobject_cast<Scan *>(object)) {
            cellView()->watch(scan);
        } else if (auto *header = qobject_cast<Header *>(object)) {
            // A section that comes back (an import, a new scan of its kind) keeps its state.
            if (header->isExpanded().toBool() || header->type() == HeaderType::General)
                m_outlineView->expand(index);
            for (int s = 0; s < model->rowCount(index); ++s)
                if (auto *scan = qobject_cast<Scan *>(model->objectForIndex(model->index(s, 0, index))))
                    cellView()->watch(scan);
        }
    }
}

void HXSidebarViewController::watchScans()
{
    HXTreeController *tree = scansTreeController();
    if (!tree)
        return;
    ScansTreeModel *model = tree->model();
    for (int h = 0; h < model->rowCount(); ++h) {
        const QModelIndex header = model->index(h, 0);
        for (int s = 0; s < model->rowCount(header); ++s)
            if (auto *scan = qobject_cast<Scan *>(model->objectForIndex(model->index(s, 0, header))))
                cellView()->watch(scan);
    }
}

// ---- context menu -------------------------------------------------------------------------

Scan *HXSidebarViewController::clickedScan() const
{
    const QModelIndex index = m_outlineView->clickedIndex();
    return index.isValid() ? m_outlineView->scanAt(index) : nullptr;
}

void HXSidebarViewController::updateSidebarContextMenu()
{
    Scan *scan = clickedScan();
    const std::optional<ScanType> kind = scan ? scan->type() : std::nullopt;
    const bool general = scan && scan->isGeneralScan();
    const bool networkOrCustom = kind == ScanType::NetworkScan || kind == ScanType::Custom;
    const bool folder = kind == ScanType::Folder;
    const bool smartFolder = kind == ScanType::SmartFolder;

    m_refreshMenuItem->setVisible(networkOrCustom);
    m_refreshSeperatorMenuItem->setVisible(networkOrCustom);
    m_monitoringMenuItem->setVisible(networkOrCustom);
    m_monitoringSeperatorMenuItem->setVisible(networkOrCustom);
    m_editSmartFolderMenuItem->setVisible(smartFolder);
    m_editSmartFolderSeperatorMenuItem->setVisible(smartFolder);
    const bool deletable = scan && !general && (networkOrCustom || folder || smartFolder);
    m_deleteMenuItem->setVisible(deletable);
    m_deleteSeperatorMenuItem->setVisible(deletable);
    m_deleteMenuItem->setEnabled(deletable);
    if (networkOrCustom) {
        // As the Scan menu and the toolbar have them.
        const bool refreshing = scan->isRefreshingOrWaiting();
        m_refreshMenuItem->setEnabled(refreshing || scan->isRefreshable());
        m_monitoringMenuItem->setEnabled(true);
        m_refreshMenuItem->setText(refreshing ? hxLocalized("Stop Refreshing") : hxLocalized("Refresh"));
        m_refreshMenuItem->setIcon(
            hxicons::themeIcon(refreshing ? QStringLiteral("process-stop") : QStringLiteral("view-refresh")));
        m_monitoringMenuItem->setText(scan->monitoringStartStopText());
    }
}

// ---- commands -----------------------------------------------------------------------------

void HXSidebarViewController::refreshClickedScan()
{
    Scan *scan = clickedScan();
    if (!scan)
        return;
    if (scan->isRefreshingOrWaiting()) {
        scan->stopRefreshing();
        return;
    }
    refreshScan(scan);
}

void HXSidebarViewController::refreshScan(Scan *scan)
{
    HXScanRefresh::refreshAfterGatewayCheck(scan);
}

void HXSidebarViewController::startStopMonitoring()
{
    if (Scan *scan = clickedScan())
        scan->setIsMonitoring(!scan->isMonitoringSwitchedOn());
}

void HXSidebarViewController::sheetEditSmartFolder()
{
    Scan *scan = clickedScan();
    if (!scan || scan->type() != ScanType::SmartFolder)
        return;
    HXNewSmartFolderViewController *sheet = HXScanSheets::smartFolderSheet();
    sheet->setSmartFolder(scan);
    sheet->presentAsSheet(HXScanSheets::sheetParent());
    Q_EMIT editSmartFolderRequested(scan);
}

void HXSidebarViewController::deleteClickedScan()
{
    if (Scan *scan = clickedScan())
        confirmDeleteScan(scan);
}

void HXSidebarViewController::createNewCustomScanViewController()
{
    HXScanSheets::customScanSheet()->presentAsSheet(HXScanSheets::sheetParent());
    Q_EMIT newCustomScanRequested();
}

void HXSidebarViewController::createNewFolder()
{
    HXScanSheets::folderSheet()->presentAsSheet(HXScanSheets::sheetParent());
    Q_EMIT newFolderRequested();
}

void HXSidebarViewController::sheetNewSmartFolderViewController()
{
    HXNewSmartFolderViewController *sheet = HXScanSheets::smartFolderSheet();
    sheet->setSmartFolder(nullptr);
    sheet->presentAsSheet(HXScanSheets::sheetParent());
    Q_EMIT newSmartFolderRequested();
}

void HXSidebarViewController::stopRefreshing(Scan *scan)
{
    // The sweep stops now rather than after its time-out: its scan is about to go.
    QPointer<DDSimpleMassivePing> sweep = scan->currentSimpleMassivePing();
    scan->stopRefreshing();
    if (sweep)
        sweep->stopAllPings();
}

void HXSidebarViewController::confirmDeleteScan(Scan *scan)
{
    if (!scan || scan->isDeleted())
        return;
    if (scan->isGeneralScan()) {
        QApplication::beep();
        return;
    }
    stopRefreshing(scan);

    AlertRequest alert;
    alert.style = AlertRequest::Warning;
    alert.message = hxFormat(hxLocalized("Do you really want to delete '%@' ?"), { scan->name().value_or(QString()) });
    switch (scan->type().value_or(ScanType::Custom)) {
    case ScanType::Folder:
        alert.informativeText = hxLocalized("A deleted Folder cannot be restored.");
        break;
    case ScanType::SmartFolder:
        alert.informativeText = hxLocalized("A deleted Smart Folder cannot be restored.");
        break;
    default:
        alert.informativeText = hxLocalized("A deleted Scan cannot be restored.");
        break;
    }
    alert.buttons = { hxLocalized("Delete"), hxLocalized("Cancel") };
    alert.defaultButton = 1; // Return keeps the data
    alert.parent = window();
    QPointer<Scan> guarded(scan);
    if (Alert::run(alert) != 0)
        return;
    if (!guarded || guarded->isDeleted())
        return;
    ManagedObjectContext *context = guarded->managedObjectContext();
    if (!context)
        return;
    stopRefreshing(guarded);
    for (Device *host : guarded->devices())
        host->setWillBeDeleted(true);
    context->deleteObject(guarded);
    if (context->hasChanges()) {
        StoreError error;
        if (!context->save(&error))
            hxLog(QStringLiteral("ERROR: #udsdqq!˜q: ") + error.message);
    }
    if (auto *filterBar = HXViewControllerManager::sharedInstance()->slotAs<FilterBarViewController>(
            HXViewControllerManager::FilterBarViewController))
        filterBar->rebuildScanButtons();
}

// ---- host drop ----------------------------------------------------------------------------

Qt::DropAction HXSidebarViewController::validateDrop(const QMimeData *data, const QModelIndex &proposedItem)
{
    if (!hxhostdrag::idsFromMimeData(data))
        return Qt::IgnoreAction;
    Scan *scan = m_outlineView->scanAt(proposedItem);
    if (!scan)
        return Qt::IgnoreAction;
    m_scanDraggingDesternation = scan;
    const std::optional<ScanType> kind = scan->type();
    return kind == ScanType::Folder || kind == ScanType::Favorites ? Qt::MoveAction : Qt::IgnoreAction;
}

bool HXSidebarViewController::acceptDrop(const QMimeData *data, const QModelIndex &item)
{
    const std::optional<QList<ObjectID>> ids = hxhostdrag::idsFromMimeData(data);
    if (!ids)
        return false;
    Scan *destination = m_outlineView->scanAt(item);
    if (!destination || destination->isDeleted())
        return false;
    m_scanDraggingDesternation = destination;
    ManagedObjectContext *context = destination->managedObjectContext();
    if (!context)
        return false;
    const std::optional<ScanType> kind = destination->type();
    if (kind != ScanType::Folder && kind != ScanType::Favorites)
        return false;

    // The hosts as they are now; IDs of hosts deleted meanwhile find nothing.
    QList<Device *> hosts;
    for (const ObjectID &id : *ids) {
        auto *host = qobject_cast<Device *>(context->existingObject(id));
        if (host && !host->isDeleted() && !host->willBeDeleted() && !hosts.contains(host))
            hosts << host;
    }
    const QString isFavorite = QStringLiteral("isFavorite");
    for (Device *host : std::as_const(hosts)) {
        if (kind == ScanType::Folder) {
            if (!destination->toManyContains(QStringLiteral("folderHosts"), host))
                destination->addFolderHost(host);
        } else {
            host->willChangeValueForKey(isFavorite);
            host->setPrimitiveValue(isFavorite, true);
            host->didChangeValueForKey(isFavorite);
        }
    }
    if (kind == ScanType::Favorites && !hosts.isEmpty()) {
        // One refetch of the favourites for the whole drop.
        QPointer<Scan> favorites = uniqueGeneralScanWithType(ScanType::Favorites, context);
        Clock::singleShot(10, this, [favorites] {
            if (favorites && !favorites->isDeleted())
                favorites->refetchDevices();
        });
    }
    return true;
}
