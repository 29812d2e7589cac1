#include "HXBonjourBrowserViewController.h"

#include "model/DurationFormatter.h"
#include "model/ImageResources.h"
#include "model/Localization.h"
#include "net/dnssd/AvahiConnection.h"
#include "model/entities/Scan.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"
#include "refdata/HXExternalDataResourceController.h"
#include "ui/mainwindow/HXViewControllerManager.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kLocalDomain = QStringLiteral("local.");
const char *const kAddedRow = "removeMeBeforeUpdating";

// Writes the engine's counts into the Bonjour scan for the sidebar. A child of the scan, so
// it lives as long as the scan does and the engine's weak reference drops with it.
class BonjourScanCounters : public QObject, public HXMDNSServiceCounters
{
public:
    explicit BonjourScanCounters(Scan *scan)
        : QObject(scan)
        , m_scan(scan)
    {
    }
    void setNumberOfServices(int count) override { m_scan->setNumberOfServices(count); }
    void setNumberOfServiceInstances(int count) override { m_scan->setNumberOfServiceInstances(count); }
    void setLastBonjourActivity(const QDateTime &date) override { m_scan->setLastBonjourActivity(date); }

private:
    Scan *m_scan;
};

BonjourScanCounters *countersOf(Scan *scan)
{
    if (!scan)
        return nullptr;
    for (QObject *child : scan->children())
        if (auto *counters = dynamic_cast<BonjourScanCounters *>(child))
            return counters;
    return new BonjourScanCounters(scan);
}

// "_device-info" -> "Device-Info": each blank-separated word with an upper-case first letter.
QString capitalized(const QString &text)
{
    QString result = text.toLower();
    bool start = true;
    for (QChar &c : result) {
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return result;
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names and TXT values come from the network: never rich text, never a link.
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QTableView *makeTable(QWidget *parent)
{
    auto *view = new QTableView(parent);
    // Tab leaves the table (the arrow keys move in it).
    view->setTabKeyNavigation(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setHighlightSections(false);
    view->setShowGrid(false);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    return view;
}

} // namespace

// ---- models -------------------------------------------------------------------------------------

// The service types: readable name, DNS-SD type, number of instances.
class HXBonjourBrowserViewController::TypesModel : public QAbstractTableModel
{
public:
    explicit TypesModel(HXBonjourBrowserViewController *pane)
        : QAbstractTableModel(pane)
        , m_pane(pane)
    {
    }
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_pane->m_services.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        const auto &[key, service] = m_pane->m_services.at(index.row());
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            switch (index.column()) {
            case 0:
                return readableName(key);
            case 1:
                return key;
            case 2:
                return QString::number(service.serviceInstances.size());
            }
        }
        if (role == Qt::TextAlignmentRole && index.column() == 2)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QStringList titles
            = { QStringLiteral("Service"), QStringLiteral("Type"), QStringLiteral("Instances") };
        return titles.value(section);
    }

private:
    HXBonjourBrowserViewController *m_pane;
};

// The instances of the selected type: name with its state, host name.
class HXBonjourBrowserViewController::InstancesModel : public QAbstractTableModel
{
public:
    explicit InstancesModel(HXBonjourBrowserViewController *pane)
        : QAbstractTableModel(pane)
        , m_pane(pane)
    {
    }
    void reload()
    {
        beginResetModel();
        m_instances = m_pane->selectedTypeInstances();
        endResetModel();
    }
    const QList<ServiceInstance> &instances() const { return m_instances; }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_instances.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        const ServiceInstance &instance = m_instances.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return index.column() == 0 ? instance.name : instance.device.hostname;
        case Qt::DecorationRole:
            if (index.column() != 0)
                return {};
            if (m_pane->defaults() && m_pane->defaults()->boolForKey(QStringLiteral("UseShapesToIndicateStatus")))
                return hxImageNamed(instance.isOnline ? QStringLiteral("NSStatusAvailableFlat")
                                                      : QStringLiteral("NSStatusUnavailableFlat"));
            return hxImageNamed(
                instance.isOnline ? QStringLiteral("NSStatusAvailable") : QStringLiteral("NSStatusUnavailable"));
        case Qt::ForegroundRole:
            // An offline instance stays listed and selectable, dimmed.
            if (!instance.isOnline)
                return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            return {};
        case Qt::UserRole:
            return instance.isOnline;
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("Name") : QStringLiteral("Host");
    }

private:
    HXBonjourBrowserViewController *m_pane;
    QList<ServiceInstance> m_instances;
};

// ---- pane ---------------------------------------------------------------------------------------

HXBonjourBrowserViewController::HXBonjourBrowserViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("BonjourBrowser"));
    m_typesModel = new TypesModel(this);
    m_instancesModel = new InstancesModel(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without the avahi daemon nothing can be browsed: the pane says so instead of staying empty.
    m_noDaemonLabel = new QLabel(hxLocalized("Bonjour services cannot be browsed: the avahi daemon is not running on "
                                             "this computer. Start it (Debian package avahi-daemon) and the services "
                                             "appear here."),
        this);
    m_noDaemonLabel->setObjectName(QStringLiteral("noDaemonLabel"));
    m_noDaemonLabel->setWordWrap(true);
    m_noDaemonLabel->setContentsMargins(12, 8, 12, 8);
    m_noDaemonLabel->setAutoFillBackground(true);
    m_noDaemonLabel->setBackgroundRole(QPalette::ToolTipBase);
    m_noDaemonLabel->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(m_noDaemonLabel);
    AvahiConnection *avahi = AvahiConnection::instance();
    m_noDaemonLabel->setVisible(avahi->isAbsent());
    connect(avahi, &AvahiConnection::absenceChanged, m_noDaemonLabel, &QLabel::setVisible);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);

    m_serviceAndHostTableView = makeTable(splitter);
    m_serviceAndHostTableView->setObjectName(QStringLiteral("serviceAndHostTableView"));
    m_serviceAndHostTableView->setModel(m_typesModel);
    m_serviceAndHostTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_serviceAndHostTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_serviceAndHostTableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    m_serviceInstancesTableView = makeTable(splitter);
    m_serviceInstancesTableView->setObjectName(QStringLiteral("serviceInstancesTableView"));
    m_serviceInstancesTableView->setModel(m_instancesModel);
    m_serviceInstancesTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_serviceInstancesTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    m_serviceInstancesTableView->setColumnWidth(1, 160);

    for (QTableView *view : { m_serviceAndHostTableView, m_serviceInstancesTableView }) {
        auto *copy = new QAction(QStringLiteral("Copy"), view);
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutContext(Qt::WidgetShortcut);
        connect(copy, &QAction::triggered, this, [this, view] { copySelectedName(view); });
        view->addAction(copy);
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    connect(m_serviceAndHostTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &HXBonjourBrowserViewController::typeSelectionDidChange);
    connect(m_serviceInstancesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &HXBonjourBrowserViewController::updateDetailsPanel);

    // Details: five fixed rows, the address rows, the line, the TXT rows.
    auto *details = new QWidget(splitter);
    auto *detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(12, 10, 12, 10);
    m_noInstanceSelectedLabel = new QLabel(QStringLiteral("No Instance Selected"), details);
    m_noInstanceSelectedLabel->setAlignment(Qt::AlignCenter);
    m_noInstanceSelectedLabel->setForegroundRole(QPalette::PlaceholderText);
    detailsLayout->addWidget(m_noInstanceSelectedLabel);
    m_detailsScroll = new QScrollArea(details);
    m_detailsScroll->setWidgetResizable(true);
    m_detailsScroll->setFrameShape(QFrame::NoFrame);
    m_propertiesStackView = new QWidget;
    m_propertiesStackView->setObjectName(QStringLiteral("propertiesStackView"));
    m_propertiesLayout = new QVBoxLayout(m_propertiesStackView);
    m_propertiesLayout->setContentsMargins(0, 0, 0, 0);
    m_propertiesLayout->setSpacing(6);
    auto fixedRow = [this](const QString &label) {
        QWidget *row = makeRow(label, QString(), false);
        m_propertiesLayout->addWidget(row);
        return static_cast<QLabel *>(row->layout()->itemAt(row->layout()->count() - 1)->widget());
    };
    m_serviceInstanceNameTextField = fixedRow(QStringLiteral("Name"));
    m_serviceTypeTextField = fixedRow(QStringLiteral("Type"));
    m_hostnameTextField = fixedRow(QStringLiteral("Host Name"));
    m_portTextField = fixedRow(QStringLiteral("Port"));
    m_lastActivityTextField = fixedRow(QStringLiteral("Last Activity"));
    m_fixedRows = m_propertiesLayout->count();
    m_txtRecordsLine = new QFrame(m_propertiesStackView);
    m_txtRecordsLine->setObjectName(QStringLiteral("txtRecordsLine"));
    m_txtRecordsLine->setFrameShape(QFrame::HLine);
    m_txtRecordsLine->setFrameShadow(QFrame::Sunken);
    m_propertiesLayout->addWidget(m_txtRecordsLine);
    m_propertiesLayout->addStretch(1);
    m_detailsScroll->setWidget(m_propertiesStackView);
    detailsLayout->addWidget(m_detailsScroll);
    m_propertiesStackView->hide();
    m_detailsScroll->hide();

    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 3);
    splitter->setStretchFactor(2, 4);
    splitter->setHandleWidth(1);
    splitter->setSizes({ 420, 280, 320 });
}

HXBonjourBrowserViewController::~HXBonjourBrowserViewController()
{
    // The application's browser outlives the pane: it must not call back into it.
    if (m_browser)
        m_browser->setDelegate(nullptr);
}

QWidget *HXBonjourBrowserViewController::makeRow(const QString &label, const QString &value, bool added)
{
    auto *row = new QWidget(m_propertiesStackView);
    if (added)
        row->setProperty(kAddedRow, true);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *name = plainLabel(label, row);
    name->setMinimumWidth(110);
    name->setAlignment(Qt::AlignRight | Qt::AlignTop);
    name->setForegroundRole(QPalette::PlaceholderText);
    QLabel *text = plainLabel(value, row);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(name);
    layout->addWidget(text, 1);
    return row;
}

HXMDNSServiceListBrowser *HXBonjourBrowserViewController::mdnsServiceListBrowser()
{
    if (!m_browser) {
        // A custom domain is stored as typed; "example.org" browses "example.org.".
        QString domain = HXMDNSServiceListBrowser::normalizedDomain(
            defaults() ? defaults()->stringForKey(QStringLiteral("SelectedBonjourDomain")) : QString());
        if (domain.isEmpty())
            domain = kLocalDomain;
        HXMDNSServiceListBrowser *local
            = domain == kLocalDomain && m_localBrowserSource ? m_localBrowserSource() : nullptr;
        if (local) {
            m_ownBrowser.reset();
            m_browser = local;
        } else {
            m_ownBrowser = std::make_unique<HXMDNSServiceListBrowser>(domain);
            m_browser = m_ownBrowser.get();
        }
        ManagedObjectContext *context = managedObjectContext();
        if (Scan *scan = context ? uniqueGeneralScanWithType(ScanType::BonjourBrowser, context) : nullptr)
            m_browser->setFakeScan(countersOf(scan));
    }
    return m_browser;
}

void HXBonjourBrowserViewController::clearHeldBrowser()
{
    if (m_browser)
        m_browser->setDelegate(nullptr);
    m_browser = nullptr;
    // A browser of a custom domain goes with the hold (its searches end with it).
    m_ownBrowser.reset();
}

void HXBonjourBrowserViewController::changeBrowsedDomain()
{
    HXMDNSServiceListBrowser *browser = mdnsServiceListBrowser();
    if (browser->domain() == kLocalDomain)
        browser->stopBrowsing();
    clearHeldBrowser();
    startBrowsingAndReload();
}

void HXBonjourBrowserViewController::startBrowsingAndReload()
{
    HXMDNSServiceListBrowser *browser = mdnsServiceListBrowser();
    browser->setDelegate(this);
    if (!browser->isBrowsing())
        browser->startBrowsing();
    m_services = filteredServices();
    m_typesModel->reload();
    m_instancesModel->reload();
    updateDetailsPanel();
}

void HXBonjourBrowserViewController::reloadServiceTables()
{
    auto selectedRows = [](QTableView *view) {
        QList<int> rows;
        for (const QModelIndex &index : view->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    };
    auto reselect = [](QTableView *view, const QList<int> &rows) {
        QItemSelection selection;
        for (int row : rows)
            if (row < view->model()->rowCount())
                selection.select(
                    view->model()->index(row, 0), view->model()->index(row, view->model()->columnCount() - 1));
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    };
    const QList<int> types = selectedRows(m_serviceAndHostTableView);
    QList<int> instances = selectedRows(m_serviceInstancesTableView);
    const bool hadInstances = m_instancesModel->rowCount() > 0;
    {
        const QSignalBlocker blockTypes(m_serviceAndHostTableView->selectionModel());
        const QSignalBlocker blockInstances(m_serviceInstancesTableView->selectionModel());
        m_services = filteredServices();
        m_typesModel->reload();
        reselect(m_serviceAndHostTableView, types);
        m_instancesModel->reload();
        // A selected type whose first instances arrive now shows the first, as if just clicked.
        if (!types.isEmpty() && !hadInstances && m_instancesModel->rowCount() > 0)
            instances = { 0 };
        reselect(m_serviceInstancesTableView, instances);
    }
    // The views repaint what the blocked signals did not tell them.
    m_serviceAndHostTableView->viewport()->update();
    m_serviceInstancesTableView->viewport()->update();
    updateDetailsPanel();
}

QList<QPair<QString, Service>> HXBonjourBrowserViewController::filteredServices() const
{
    const QList<QPair<QString, Service>> all
        = m_browser ? m_browser->sortedServices() : QList<QPair<QString, Service>>();
    const QString query = m_searchString ? m_searchString->toLower() : QString();
    if (query.isEmpty())
        return all;
    auto has = [&query](const QString &text) { return text.toLower().contains(query); };
    QList<QPair<QString, Service>> kept;
    for (const auto &pair : all) {
        const Service &service = pair.second;
        bool hit = has(service.domain) || has(service.type);
        for (const ServiceInstance &instance : service.serviceInstances) {
            if (hit)
                break;
            hit = has(instance.name) || has(instance.device.hostname)
                || std::any_of(instance.device.ipAddresses.cbegin(), instance.device.ipAddresses.cend(), has);
        }
        if (hit)
            kept << pair;
    }
    return kept;
}

QString HXBonjourBrowserViewController::readableName(const QString &key)
{
    // The table is keyed by the first label without its underscore ("http" for "_http._tcp.").
    const QString name = HXExternalDataResourceController::sharedInstance()->mdnsServiceName(key);
    return name.isEmpty() ? key : name;
}

QString HXBonjourBrowserViewController::selectedTypeKey() const
{
    const QModelIndexList rows = m_serviceAndHostTableView->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_services.size())
        return {};
    return m_services.at(rows.first().row()).first;
}

QList<ServiceInstance> HXBonjourBrowserViewController::selectedTypeInstances() const
{
    const QModelIndexList rows = m_serviceAndHostTableView->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_services.size())
        return {};
    return m_services.at(rows.first().row()).second.serviceInstances;
}

std::optional<ServiceInstance> HXBonjourBrowserViewController::selectedServiceInstance() const
{
    const QModelIndexList rows = m_serviceInstancesTableView->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_instancesModel->instances().size())
        return std::nullopt;
    return m_instancesModel->instances().at(rows.first().row());
}

void HXBonjourBrowserViewController::typeSelectionDidChange()
{
    QItemSelectionModel *selection = m_serviceInstancesTableView->selectionModel();
    QList<int> rows;
    for (const QModelIndex &index : selection->selectedRows())
        rows << index.row();
    {
        const QSignalBlocker block(selection);
        m_instancesModel->reload();
        QItemSelection kept;
        for (int row : std::as_const(rows))
            if (row < m_instancesModel->rowCount())
                kept.select(m_instancesModel->index(row, 0), m_instancesModel->index(row, 1));
        if (kept.isEmpty() && m_instancesModel->rowCount() > 0)
            kept.select(m_instancesModel->index(0, 0), m_instancesModel->index(0, 1));
        selection->select(kept, QItemSelectionModel::ClearAndSelect);
    }
    m_serviceInstancesTableView->viewport()->update();
    updateDetailsPanel();
}

void HXBonjourBrowserViewController::updateDetailsPanel()
{
    const std::optional<ServiceInstance> instance = selectedServiceInstance();
    if (!instance) {
        m_propertiesStackView->hide();
        m_detailsScroll->hide();
        m_noInstanceSelectedLabel->show();
        return;
    }
    m_noInstanceSelectedLabel->hide();
    m_serviceInstanceNameTextField->setText(instance->name);
    m_serviceTypeTextField->setText(selectedTypeKey());
    m_hostnameTextField->setText(instance->device.hostname);
    m_portTextField->setText(instance->port ? QString::number(instance->port) : QString());

    for (int i = m_propertiesLayout->count() - 1; i >= 0; --i) {
        QWidget *row = m_propertiesLayout->itemAt(i)->widget();
        if (row && row->property(kAddedRow).toBool()) {
            m_propertiesLayout->removeWidget(row);
            delete row;
        }
    }
    m_lastActivityTextField->setText(DurationFormatter::mediumDateMediumTime(instance->lastActivity));
    // Each address goes in front of the one before it.
    for (const QString &address : instance->device.ipAddresses)
        m_propertiesLayout->insertWidget(m_fixedRows, makeRow(QStringLiteral("IP Address"), address, true));
    if (instance->txtRecordtxtDirectory) {
        m_txtRecordsLine->show();
        // After the line, before the closing stretch.
        for (auto it = instance->txtRecordtxtDirectory->cbegin(); it != instance->txtRecordtxtDirectory->cend(); ++it)
            m_propertiesLayout->insertWidget(
                m_propertiesLayout->count() - 1, makeRow(capitalized(it.key()), it.value(), true));
    } else {
        m_txtRecordsLine->hide();
    }
    m_propertiesStackView->show();
    m_detailsScroll->show();
}

void HXBonjourBrowserViewController::copySelectedName(QTableView *view)
{
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The name column: the readable name of a type or the instance's name, never the count.
    QGuiApplication::clipboard()->setText(view->model()->index(rows.first().row(), 0).data().toString());
}

void HXBonjourBrowserViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::BonjourBrowserViewController, this);
    startBrowsingAndReload();
}

void HXBonjourBrowserViewController::viewDidDisappear()
{
    HXMDNSServiceListBrowser *browser = mdnsServiceListBrowser();
    if (browser->domain() != kLocalDomain)
        browser->stopBrowsing();
    HXViewControllerManager::sharedInstance()->clearSlot(HXViewControllerManager::BonjourBrowserViewController);
    HXViewController::viewDidDisappear();
}
