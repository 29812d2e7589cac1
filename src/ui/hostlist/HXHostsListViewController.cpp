#include "HXHostsListViewController.h"

#include "HXHostDetailViewController.h"
#include "HXServicesViewController.h"
#include "HostListColumns.h"
#include "model/HXImportController.h"
#include "model/InterfaceInfoProvider.h"
#include "model/ScanEngine.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/Alert.h"
#include "ui/widgets/HXHostTableView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

using Registry = HXViewControllerManager;

namespace {

const QString kLargeIconSize = QStringLiteral("LargeIconSize");

HXHostsListViewController::Commands &commandTable()
{
    static HXHostsListViewController::Commands table;
    return table;
}

// Images and check marks centred in their cells; everything else as usual.
class HostCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int column = index.column();
        const QList<hostlist::Column> &columns = hostlist::columns();
        if (column < 0 || column >= columns.size() || columns.at(column).kind == hostlist::Column::Text
            || columns.at(column).kind == hostlist::Column::Date
            || columns.at(column).kind == hostlist::Column::ResponseTime) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QIcon icon = opt.icon;
        const bool check = opt.features & QStyleOptionViewItem::HasCheckIndicator;
        const Qt::CheckState state = opt.checkState;
        opt.icon = QIcon();
        opt.text.clear();
        opt.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator
            | QStyleOptionViewItem::HasDisplay);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (check) {
            QStyleOptionViewItem box(opt);
            const int size = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, widget);
            box.rect = QStyle::alignedRect(opt.direction, Qt::AlignCenter, QSize(size, size), option.rect);
            box.state = (opt.state & ~QStyle::State_HasFocus)
                | (state == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
            style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
        } else if (!icon.isNull()) {
            const QSize size = option.decorationSize.boundedTo(option.rect.size() - QSize(2, 2));
            const QRect r = QStyle::alignedRect(opt.direction, Qt::AlignCenter, size, option.rect);
            icon.paint(painter, r, Qt::AlignCenter, (option.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled);
        }
    }
};

QPixmap dragPixmap(const QList<Device *> &hosts, const QWidget *view)
{
    // Up to eight rows of icon and name, under the pointer.
    const int shown = int(qMin<qsizetype>(hosts.size(), 8));
    const int rowHeight = 36;
    const QFontMetrics metrics(view->font());
    int width = 0;
    for (int i = 0; i < shown; ++i)
        width = qMax(width, metrics.horizontalAdvance(hosts.at(i)->name()));
    width = qMin(width, 460) + 32 + 8 + 4;
    const qreal dpr = view->devicePixelRatioF();
    QPixmap pixmap(QSize(width, rowHeight * shown + (hosts.size() > shown ? rowHeight / 2 : 0)) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(view->font());
    p.setPen(view->palette().color(QPalette::Text));
    for (int i = 0; i < shown; ++i) {
        const int y = i * rowHeight;
        hosts.at(i)->image().paint(&p, QRect(0, y + 2, 32, 32));
        const QString name = metrics.elidedText(hosts.at(i)->name(), Qt::ElideRight, width - 40);
        p.drawText(QRect(40, y, width - 40, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    if (hosts.size() > shown)
        p.drawText(QRect(40, shown * rowHeight, width - 40, rowHeight / 2), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("…"));
    return pixmap;
}

} // namespace

// The table: drags go through the list (object IDs, not row numbers), and a finished click
// leaves no clicked row behind for the commands of the menus and the keyboard.
class HostTable : public HXHostTableView
{
public:
    HostTable(HXHostsListViewController *owner)
        : HXHostTableView(owner)
        , m_owner(owner)
    {
    }
    // The scroll range for the header as it is now (a column just shown widens it).
    void updateScrollRange() { updateGeometries(); }
    void setModel(QAbstractItemModel *model) override
    {
        if (this->model())
            disconnect(this->model(), &QAbstractItemModel::rowsRemoved, this, &HostTable::keepRowsInPlace);
        HXHostTableView::setModel(model);
        if (model)
            connect(model, &QAbstractItemModel::rowsRemoved, this, &HostTable::keepRowsInPlace);
    }

protected:
    // Rows that go above the first row in view (or with it) leave the rows below where they
    // were: the rows under the pointer stay the same hosts.
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override
    {
        const int top = rowAt(0);
        if (!parent.isValid() && top >= 0 && start <= top) {
            int shift = end - start + 1;
            if (verticalScrollMode() == ScrollPerPixel) {
                shift = 0;
                for (int row = start; row <= end; ++row)
                    shift += rowHeight(row);
            }
            m_scrollAfterRemoval = std::max(0, verticalScrollBar()->value() - shift);
        }
        HXHostTableView::rowsAboutToBeRemoved(parent, start, end);
    }
    void startDrag(Qt::DropActions) override { m_owner->startDrag(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        HXHostTableView::mouseReleaseEvent(event);
        if (HXArrayController *hosts = m_owner->hostsArrayController(); hosts && hosts->tableView() == this)
            hosts->setClickedRow(-1);
    }

private:
    void keepRowsInPlace()
    {
        if (m_scrollAfterRemoval >= 0)
            verticalScrollBar()->setValue(std::exchange(m_scrollAfterRemoval, -1));
    }

    HXHostsListViewController *m_owner;
    int m_scrollAfterRemoval = -1;
};

HXHostsListViewController::HXHostsListViewController(QWidget *parent)
    : HXViewController(parent)
    , m_lastSelectionChangeRefreshDate(Clock::now())
{
    setObjectName(QStringLiteral("HXHostsListViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new HostTable(this);
    m_tableView->setObjectName(QStringLiteral("hostTableView"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setWordWrap(false);
    m_tableView->setTextElideMode(Qt::ElideRight);
    m_tableView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setDragEnabled(true);
    m_tableView->setDragDropMode(QAbstractItemView::DragOnly);
    m_tableView->setDefaultDropAction(Qt::CopyAction);
    m_tableView->setItemDelegate(new HostCellDelegate(m_tableView));
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *header = m_tableView->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
        [this](const QPoint &pos) { m_hostListMenu->exec(m_tableView->horizontalHeader()->mapToGlobal(pos)); });
    connect(header, &QHeaderView::sortIndicatorChanged, this, &HXHostsListViewController::sortIndicatorChanged);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tableView, &QWidget::customContextMenuRequested, this, &HXHostsListViewController::showRowMenu);
    layout->addWidget(m_tableView);

    auto *copyAction = new QAction(QStringLiteral("Copy"), m_tableView);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyAction, &QAction::triggered, this, &HXHostsListViewController::copy);
    m_tableView->addAction(copyAction);

    // The delete keys go to the host list of the scans area (the one in the registry).
    connect(m_tableView, &HXHostTableView::deleteSelectedHostsRequested, this, [] {
        if (auto *list = Registry::sharedInstance()->slotAs<HXHostsListViewController>(
                Registry::HostsListForScansViewController))
            list->deleteSelectedHostOrRemoveFromScan();
    });

    m_hostListMenu = new QMenu(this);
    m_hostListMenu->setObjectName(QStringLiteral("hostListMenu"));
    buildHostListMenu();
}

HXHostsListViewController::~HXHostsListViewController()
{
    removeColumnBindings();
    disconnect(m_scanSelectionObserver);
}

void HXHostsListViewController::setCommands(Commands commands)
{
    commandTable() = std::move(commands);
}

const HXHostsListViewController::Commands &HXHostsListViewController::commands()
{
    return commandTable();
}

QWidget *HXHostsListViewController::filterBarContainerView() const
{
    if (QWidget *parent = parentWidget())
        for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->inherits("FilterBarViewController"))
                return child;
    return nullptr;
}

// ---- life cycle ------------------------------------------------------------------------

void HXHostsListViewController::viewDidLoad()
{
    HXViewController::viewDidLoad();
    if (HXArrayController *hosts = hostsArrayController())
        hosts->setTableView(m_tableView);
    Clock::singleShot(100, this, [this] {
        setupContentBinding();
        setupColumnBindings();
    });
}

void HXHostsListViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    if (HXArrayController *hosts = hostsArrayController())
        hosts->setTableView(m_tableView);
    setupContentBinding();
    setupColumnBindings();
}

void HXHostsListViewController::prepareToAppear()
{
    // After the other panes (the sidebar restores the scan listed), while the window waits.
    Clock::singleShot(0, this, [this] {
        if (HXArrayController *hosts = hostsArrayController())
            hosts->setTableView(m_tableView);
        setupContentBinding();
        setupColumnBindings();
        readFirstScreen();
    });
}

void HXHostsListViewController::readFirstScreen()
{
    HXArrayController *hosts = hostsArrayController();
    const QScreen *screen = window()->screen();
    if (!hosts || m_tableView->model() != hosts || !screen)
        return;
    const int rows = std::min(hosts->rowCount(), screen->availableGeometry().height() / rowHeight() + 1);
    for (int column = 0; column < hosts->columnCount(); ++column) {
        if (m_tableView->isColumnHidden(column))
            continue;
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = hosts->index(row, column);
            index.data(Qt::DisplayRole);
            index.data(Qt::DecorationRole);
        }
    }
}

void HXHostsListViewController::viewDidDisappear()
{
    removeColumnBindings();
    if (HXTreeController *tree = scansTreeController()) {
        Scan *scan = tree->selectedScan();
        if (scan && scan->type() && *scan->type() != ScanType::Services)
            Registry::sharedInstance()->clearSlot(Registry::HostsListForScansViewController, this);
    }
    HXViewController::viewDidDisappear();
}

void HXHostsListViewController::setupContentBinding()
{
    HXTreeController *tree = scansTreeController();
    HXArrayController *hosts = hostsArrayController();
    if (!tree || !hosts)
        return;
    Scan *scan = tree->selectedScan();
    if (scan && scan->type()) {
        m_selectAllHostsTimer.stop();
        m_selectAllHostsDelayMs = kFirstSelectAllHostsDelayMs;
        m_waitingForScanLogged = false;
        if (*scan->type() == ScanType::Services) {
            if (auto *services = Registry::sharedInstance()->slotAs<HXServicesViewController>(
                    Registry::ServicesViewController))
                services->bindHostsContent();
        } else {
            Registry::sharedInstance()->setSlot(Registry::HostsListForScansViewController, this);
            // Bound again only when it follows another owner: a new binding resets the rows.
            if (hosts->contentOwner() != scan || hosts->contentKey() != QLatin1String("hosts"))
                hosts->bindContent(scan, QStringLiteral("hosts"));
        }
        return;
    }
    // One try at a time, each waiting twice as long as the last: a store that cannot be read
    // has no All Hosts scan to select for the rest of the run. Logged once per wait.
    if (m_selectAllHostsTimer.isActive())
        return;
    m_selectAllHostsTimer.start(m_selectAllHostsDelayMs, this, [this] {
        if (!m_waitingForScanLogged) {
            m_waitingForScanLogged = true;
            hxLog(QStringLiteral("WARNING: #3ef4ounwinu"));
        }
        m_selectAllHostsDelayMs = std::min(m_selectAllHostsDelayMs * 2, kLastSelectAllHostsDelayMs);
        HXTreeController *tree = scansTreeController();
        if (!tree || tree->selectedScan())
            return;
        Scan *allHosts = appDelegate() ? appDelegate()->allHostsScan()
                                       : uniqueGeneralScanWithType(ScanType::AllHosts, managedObjectContext());
        selectScan(allHosts);
        setupContentBinding();
    });
}

void HXHostsListViewController::setupColumnBindings()
{
    if (observersHaveBeenAdded)
        return;
    HXArrayController *hosts = hostsArrayController();
    if (!hosts)
        return;
    observersHaveBeenAdded = true;

    if (!hostlist::hasColumns(hosts->contentModel()))
        hostlist::installColumns(hosts);
    if (m_tableView->model() != hosts) {
        m_tableView->setModel(hosts);
        const QList<hostlist::Column> &columns = hostlist::columns();
        // A date column opens wide enough for a long date in the user's format.
        const QDateTime longDate(QDate(2026, 12, 28), QTime(23, 58, 59));
        const int dateWidth
            = m_tableView->fontMetrics().horizontalAdvance(QLocale().toString(longDate, QLocale::ShortFormat)) + 24;
        for (int i = 0; i < columns.size(); ++i)
            m_tableView->setColumnWidth(i,
                columns.at(i).kind == hostlist::Column::Date ? qMax(columns.at(i).width, dateWidth)
                                                             : columns.at(i).width);
    }
    if (m_tableView->selectionModel() != hosts->selectionModel())
        m_tableView->setSelectionModel(hosts->selectionModel());

    for (const hostlist::Column &column : hostlist::columns())
        if (!column.hiddenKey.isEmpty())
            updateColumnVisibility(column.hiddenKey);
    updateRowHeightsForIconSize();
    showSortIndicator();

    m_bindings << connect(hosts->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &HXHostsListViewController::hostSelectionChanged);
    m_bindings << connect(
        hosts, &QAbstractItemModel::layoutChanged, this, &HXHostsListViewController::showSortIndicator);
    if (!m_isOservingScanSelection) {
        if (HXTreeController *tree = scansTreeController()) {
            m_scanSelectionObserver = connect(
                tree, &HXTreeController::selectionChanged, this, &HXHostsListViewController::scanSelectionChanged);
            m_isOservingScanSelection = true;
            scanSelectionChanged();
        }
    }
    if (UserDefaults *d = defaults())
        m_bindings << connect(d, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kLargeIconSize)
                updateRowHeightsForIconSize();
            else if (key.startsWith(QLatin1String("TableColumn")))
                updateColumnVisibility(key);
        });
}

void HXHostsListViewController::removeColumnBindings()
{
    if (!observersHaveBeenAdded)
        return;
    observersHaveBeenAdded = false;
    for (const QMetaObject::Connection &c : std::as_const(m_bindings))
        disconnect(c);
    m_bindings.clear();
    if (m_tableView->selectionModel())
        m_tableView->selectionModel()->clearSelection();
}

// ---- observations ----------------------------------------------------------------------

void HXHostsListViewController::scanSelectionChanged()
{
    HXTreeController *tree = scansTreeController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    if (!scan)
        return;
    QWidget *bar = filterBarContainerView();
    if (bar)
        bar->setVisible(!scan->canContainHosts());
    // The Scan column is back (as the user set it) when the list leaves a scan's own hosts.
    updateColumnVisibility(QStringLiteral("TableColumnScan"));
}

bool HXHostsListViewController::columnApplies(const QString &hiddenKey) const
{
    // A scan's own hosts all belong to it: no Scan column.
    if (hiddenKey != QLatin1String("TableColumnScan"))
        return true;
    HXTreeController *tree = scansTreeController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    return !scan || !scan->canContainHosts();
}

void HXHostsListViewController::updateColumnVisibility(const QString &key)
{
    const QList<hostlist::Column> &columns = hostlist::columns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).hiddenKey == key)
            m_tableView->setColumnHidden(i, defaults()->boolForKey(key) || !columnApplies(key));
}

int HXHostsListViewController::rowHeight() const
{
    const int wanted = defaults() && defaults()->boolForKey(kLargeIconSize) ? 36 : 18;
    // Never lower than the table's text needs.
    return qMax(wanted, m_tableView->fontMetrics().height() + 6);
}

void HXHostsListViewController::updateRowHeightsForIconSize()
{
    const bool large = defaults() && defaults()->boolForKey(kLargeIconSize);
    const int image = hostlist::columnIndex(QStringLiteral("Image"));
    const int iconSide = large ? 32 : 16;
    m_tableView->setIconSize(QSize(iconSide, iconSide));
    m_tableView->setColumnWidth(image, iconSide + 12);
    m_tableView->verticalHeader()->setDefaultSectionSize(rowHeight());
}

void HXHostsListViewController::showSortIndicator()
{
    HXArrayController *hosts = hostsArrayController();
    if (!hosts)
        return;
    const QList<SortDescriptor> descriptors = hosts->sortDescriptors();
    m_updatingSortIndicator = true;
    if (descriptors.isEmpty() || hostlist::columnForSortKey(descriptors.first().keyPath) < 0)
        m_tableView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    else
        m_tableView->horizontalHeader()->setSortIndicator(hostlist::columnForSortKey(descriptors.first().keyPath),
            descriptors.first().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_updatingSortIndicator = false;
}

void HXHostsListViewController::sortIndicatorChanged(int section, Qt::SortOrder order)
{
    if (m_updatingSortIndicator || section < 0 || section >= hostlist::columns().size())
        return;
    const SortDescriptor descriptor = hostlist::sortDescriptorForColumn(section, order == Qt::AscendingOrder);
    if (ApplicationServices *delegate = appDelegate(); delegate && delegate->hostsArrayController() == hostsArrayController())
        delegate->setHostListSortDescriptors({ descriptor });
    else if (HXArrayController *hosts = hostsArrayController())
        hosts->setSortDescriptors({ descriptor });
}

void HXHostsListViewController::buildHostListMenu()
{
    for (const hostlist::Column &column : hostlist::columns()) {
        if (column.hiddenKey.isEmpty())
            continue;
        QAction *item = m_hostListMenu->addAction(QApplication::translate("HostList", column.identifier.toUtf8()));
        item->setCheckable(true);
        item->setData(column.hiddenKey);
        const int index = hostlist::columnIndex(column.identifier);
        connect(item, &QAction::triggered, this, [this, key = column.hiddenKey, index](bool checked) {
            defaults()->setBool(!checked, key);
            // Once the table has laid out the new column.
            if (checked)
                QTimer::singleShot(0, this, [this, index] { scrollColumnIntoView(index); });
        });
    }
    connect(m_hostListMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *item : m_hostListMenu->actions()) {
            item->setChecked(!defaults()->boolForKey(item->data().toString()));
            item->setEnabled(columnApplies(item->data().toString()));
        }
    });
}

void HXHostsListViewController::scrollColumnIntoView(int column)
{
    QHeaderView *header = m_tableView->horizontalHeader();
    if (column < 0 || header->isSectionHidden(column))
        return;
    static_cast<HostTable *>(m_tableView)->updateScrollRange();
    // Its whole width when it fits, else its start.
    const int left = header->sectionPosition(column);
    const int right = left + header->sectionSize(column);
    const int width = m_tableView->viewport()->width();
    QScrollBar *bar = m_tableView->horizontalScrollBar();
    if (left < bar->value())
        bar->setValue(left);
    else if (right > bar->value() + width)
        bar->setValue(qMin(left, right - width));
}

void HXHostsListViewController::hostSelectionChanged()
{
    // A scan that a check of the gateway could bring online has it checked now, the gateway's
    // entry proven (one under way is shared).
    Scan *scan = scansTreeController() ? scansTreeController()->selectedScan() : nullptr;
    DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
    if (scan && info && scan->gatewayCheckMayMakeScannable())
        info->resolveActiveGateway({}, DDNetworkInterfaceInfo::GatewayCheck::Prove);
    if (defaults() && defaults()->boolForKey(QStringLiteral("AutoRefresh"))) {
        if (m_numberOfAutomatedRefreshes < 4)
            ++m_numberOfAutomatedRefreshes;
        else
            tryAutomaticRefresh();
    }
    if (auto *detail
        = Registry::sharedInstance()->slotAs<HXHostDetailViewController>(Registry::HostDetailViewController))
        if (HXArrayController *hosts = hostsArrayController())
            detail->setNumberOfSelectedObjects(int(hosts->selectedObjects().size()));
}

void HXHostsListViewController::tryAutomaticRefresh()
{
    HXTreeController *tree = scansTreeController();
    HXArrayController *hosts = hostsArrayController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    if (!scan || !hosts || scan->autoRefreshIsBeingPaused() || HXImportController::sharedInstance()->isDoingAnImport()
        || scan->isRefreshingOrWaiting())
        return;
    const QList<int> rows = hosts->selectionIndexes();
    if (!rows.isEmpty())
        m_tableView->scrollTo(hosts->index(rows.first(), 0));
    const QList<ManagedObject *> targets = hosts->clickedOrSelectedObjects();
    auto *host = targets.size() == 1 ? qobject_cast<Device *>(targets.first()) : nullptr;
    if (!host || !host->scan())
        return;
    const QDateTime now = Clock::now();
    if (m_lastSelectionChangeRefreshDate.msecsTo(now) <= 1000)
        return;
    if (!host->isScannable() || host->isDeleted() || host->scan()->isRefreshing())
        return;
    const PingTargetList list = host->pingDictionary();
    host->setDoQuickScan(true);
    ScanEngine *engine = ScanEngine::shared();
    if (DDSimpleMassivePing *sweep = engine->prepareMassivePing(host->scan()->objectID(), list)) {
        sweep->setShouldDoAQuickScan(true);
        engine->addMassivePingOperation(sweep, list);
    }
    m_lastSelectionChangeRefreshDate = now;
}

// ---- commands --------------------------------------------------------------------------

void HXHostsListViewController::deleteSelectedHostOrRemoveFromScan()
{
    HXTreeController *tree = scansTreeController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    if (!scan || !scan->type()) {
        AlertSound::beep();
        return;
    }
    const Commands &table = commands();
    HXArrayController *hosts = hostsArrayController();
    switch (*scan->type()) {
    case ScanType::Folder:
        if (table.removeFromFolder) {
            table.removeFromFolder();
        } else if (hosts) {
            // The hosts leave the selected folders.
            for (ManagedObject *object : hosts->clickedOrSelectedObjects())
                if (auto *host = qobject_cast<Device *>(object))
                    for (ManagedObject *selected : tree->selectedObjects())
                        if (auto *folder = qobject_cast<Scan *>(selected); folder && folder->isFolderScan())
                            folder->removeFolderHost(host);
        }
        break;
    case ScanType::Favorites:
        if (table.removeFromFavorites) {
            table.removeFromFavorites();
        } else if (hosts) {
            for (ManagedObject *object : hosts->clickedOrSelectedObjects())
                if (auto *host = qobject_cast<Device *>(object))
                    host->setIsFavorite(false);
            QPointer<Scan> favorites = scan;
            Clock::singleShot(10, this, [favorites] {
                if (favorites)
                    favorites->refetchDevices();
            });
        }
        break;
    default:
        if (table.deleteSelectedHost) {
            table.deleteSelectedHost();
            break;
        }
        if (!hosts)
            break;
        QList<Device *> doomed;
        for (ManagedObject *object : hosts->clickedOrSelectedObjects())
            if (auto *host = qobject_cast<Device *>(object); host && !host->isDeleted())
                doomed << host;
        if (doomed.isEmpty()) {
            AlertSound::beep();
            break;
        }
        AlertRequest request;
        request.style = AlertRequest::Warning;
        request.message = doomed.size() == 1
            ? QStringLiteral("Are you sure you want to delete “%1”?").arg(doomed.first()->name())
            : QStringLiteral("Are you sure you want to delete %1 Hosts?").arg(doomed.size());
        request.informativeText = QStringLiteral("A deleted Host cannot be restored.");
        request.buttons = { QStringLiteral("Delete Host"), QStringLiteral("Cancel") };
        request.defaultButton = 1; // Return keeps the data
        request.parent = window();
        if (Alert::run(request) != 0)
            break;
        for (Device *host : std::as_const(doomed))
            if (ManagedObjectContext *context = host->managedObjectContext(); context && !host->isDeleted())
                context->deleteObject(host);
        if (ApplicationServices *delegate = appDelegate())
            delegate->saveAction();
        break;
    }
}

void HXHostsListViewController::copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    HXArrayController *hosts = hostsArrayController();
    if (!hosts)
        return;
    QStringList lines;
    for (ManagedObject *object : hosts->clickedOrSelectedObjects())
        if (auto *host = qobject_cast<Device *>(object); host && !host->isDeleted())
            lines << hostlist::copyText(host);
    if (lines.isEmpty())
        return;
    clipboard->setText(lines.join(QLatin1Char('\n')));
}

void HXHostsListViewController::showConnectViaMenu()
{
    HXArrayController *hosts = hostsArrayController();
    QList<Device *> targets;
    if (hosts)
        for (ManagedObject *object : hosts->clickedOrSelectedObjects())
            if (auto *host = qobject_cast<Device *>(object))
                targets << host;
    if (targets.isEmpty() || !commands().makeConnectViaMenu) {
        AlertSound::beep();
        return;
    }
    if (QMenu *menu = commands().makeConnectViaMenu(targets)) {
        menu->exec(QCursor::pos());
        menu->deleteLater();
    }
}

void HXHostsListViewController::showRowMenu(const QPoint &pos)
{
    ApplicationServices *delegate = appDelegate();
    QMenu *menu = delegate ? delegate->hostMenu() : nullptr;
    HXArrayController *hosts = hostsArrayController();
    if (menu && !menu->isEmpty())
        menu->exec(m_tableView->viewport()->mapToGlobal(pos));
    // The clicked row counts until the menu closes.
    if (hosts)
        hosts->setClickedRow(-1);
}

// ---- dragging --------------------------------------------------------------------------

QMimeData *HXHostsListViewController::mimeDataForHosts(const QList<Device *> &hosts)
{
    auto *data = new QMimeData;
    QStringList ids, lines;
    for (Device *host : hosts) {
        if (!host || host->isDeleted())
            continue;
        ids << host->objectID().uriRepresentation();
        lines << hostlist::copyText(host);
    }
    data->setData(hostIdsMimeType(), ids.join(QLatin1Char('\n')).toUtf8());
    data->setText(lines.join(QLatin1Char('\n')));
    return data;
}

QList<Device *> HXHostsListViewController::hostsFromMimeData(const QMimeData *data, ManagedObjectContext *context)
{
    QList<Device *> out;
    if (!data || !context || !data->hasFormat(hostIdsMimeType()))
        return out;
    const QStringList uris = QString::fromUtf8(data->data(hostIdsMimeType())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &uri : uris) {
        const ObjectID id = ObjectID::fromUri(uri.trimmed());
        if (id.entity != Device::entityName())
            continue;
        if (auto *host = qobject_cast<Device *>(context->existingObject(id)); host && !host->isDeleted()
            && !out.contains(host))
            out << host;
    }
    return out;
}

QMimeData *HXHostsListViewController::pasteboardDataForRow(int row)
{
    HXArrayController *hosts = hostsArrayController();
    if (!hosts)
        return nullptr;
    QList<Device *> dragged;
    bool rowIsAmongThem = false;
    const QList<ManagedObject *> clickedOrSelected = hosts->clickedOrSelectedObjects();
    for (ManagedObject *object : clickedOrSelected)
        if (hosts->arrangedIndexOfObject(object) == row)
            rowIsAmongThem = true;
    if (rowIsAmongThem) {
        for (ManagedObject *object : clickedOrSelected)
            if (auto *host = qobject_cast<Device *>(object))
                dragged << host;
        hosts->setDragIndex(-1);
    } else {
        if (auto *host = qobject_cast<Device *>(hosts->arrangedObjectAt(row)))
            dragged << host;
        hosts->setDragIndex(row);
    }
    if (dragged.isEmpty())
        return nullptr;
    return mimeDataForHosts(dragged);
}

void HXHostsListViewController::startDrag()
{
    HXArrayController *hosts = hostsArrayController();
    if (!hosts)
        return;
    int row = hosts->clickedRow();
    if (row < 0)
        row = m_tableView->currentIndex().row();
    QMimeData *data = pasteboardDataForRow(row);
    if (!data)
        return;
    QList<Device *> dragged = hostsFromMimeData(data, managedObjectContext());
    if (dragged.isEmpty())
        if (auto *host = qobject_cast<Device *>(hosts->arrangedObjectAt(row)))
            dragged << host;
    auto *drag = new QDrag(m_tableView);
    drag->setMimeData(data);
    if (!dragged.isEmpty()) {
        drag->setPixmap(dragPixmap(dragged, m_tableView));
        drag->setHotSpot(QPoint(16, 16));
    }
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    hosts->setClickedRow(-1);
}
