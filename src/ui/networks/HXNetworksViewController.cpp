#include "HXNetworksViewController.h"

#include "HXAssignScanToNetworkViewController.h"
#include "model/Localization.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "ui/mainwindow/HXIcons.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/scans/HXScanRefresh.h"
#include "ui/widgets/HXHelpViewController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QTableView *table(HXArrayController *controller, const QString &name)
{
    auto *view = new QTableView;
    // Tab leaves the table (the arrow keys move in it).
    view->setTabKeyNavigation(false);
    view->setObjectName(name);
    view->setModel(controller);
    view->setSelectionModel(controller->selectionModel());
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setAlternatingRowColors(true);
    view->setShowGrid(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(24);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setHighlightSections(false);
    controller->setTableView(view);
    return view;
}

} // namespace

HXNetworksViewController::HXNetworksViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("NetworksOverview"));
    m_networks = new HXArrayController(this);
    m_networks->contentModel()->setColumns({ { QStringLiteral("isActive"), QString() },
        { QStringLiteral("name"), hxLocalized("Name") }, { QStringLiteral("macFormatted"), hxLocalized("Gateway MAC") },
        { QStringLiteral("ipAddress"), hxLocalized("Gateway") }, { QStringLiteral("networkIP"), hxLocalized("Network") },
        { QStringLiteral("subnetmask"), hxLocalized("Subnet Mask") },
        { QStringLiteral("publicAddress"), hxLocalized("Public Address") },
        { QStringLiteral("comment"), hxLocalized("Comment") } });
    m_networks->contentModel()->setDataFunction([](ManagedObject *object, int column, int role) -> QVariant {
        auto *network = qobject_cast<Network *>(object);
        if (!network || column != 0)
            return {};
        if (role == Qt::DecorationRole)
            return network->isActiveImage();
        if (role == Qt::DisplayRole)
            return QString();
        if (role == Qt::ToolTipRole)
            return network->isActive() ? hxLocalized("Connected") : hxLocalized("Not connected");
        return {};
    });
    m_scans = new HXArrayController(this);
    m_scans->contentModel()->setColumns({ { QStringLiteral("name"), hxLocalized("Scan") },
        { QStringLiteral("typeName"), hxLocalized("Kind") }, { QStringLiteral("IPFrom"), hxLocalized("First Address") },
        { QStringLiteral("IPTo"), hxLocalized("Last Address") } });
    // Every bound scan's kind name is "Scan": the column tells network and custom scans apart.
    m_scans->contentModel()->setDataFunction([](ManagedObject *object, int column, int role) -> QVariant {
        auto *scan = qobject_cast<Scan *>(object);
        if (!scan || column != 1 || role != Qt::DisplayRole)
            return {};
        switch (scan->type().value_or(ScanType::Custom)) {
        case ScanType::NetworkScan:
            return hxLocalized("Network Scan");
        case ScanType::Custom:
            return hxLocalized("Custom Scan");
        default:
            return scan->typeName();
        }
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(hxLocalized("Networks"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch(1);
    m_helpButton = new QToolButton;
    m_helpButton->setIcon(hxicons::themeIcon(QStringLiteral("help-contents")));
    m_helpButton->setIconSize(QSize(16, 16));
    m_helpButton->setToolTip(hxLocalized("About the Networks overview"));
    m_helpButton->setAutoRaise(true);
    connect(m_helpButton, &QToolButton::clicked, this, &HXNetworksViewController::showHelp);
    header->addWidget(m_helpButton);
    layout->addLayout(header);

    auto *split = new QSplitter(Qt::Vertical);
    m_networksTableView = table(m_networks, QStringLiteral("networksTableView"));
    split->addWidget(m_networksTableView);
    auto *lower = new QWidget;
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 6, 0, 0);
    auto *scansTitle = new QLabel(hxLocalized("Scans bound to the selected Network"));
    lowerLayout->addWidget(scansTitle);
    m_scansTableView = table(m_scans, QStringLiteral("scansTableView"));
    lowerLayout->addWidget(m_scansTableView);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(0);
    m_removeSegment = hxicons::iconButton(
        QStringLiteral("list-remove"), QStringLiteral("−"), hxLocalized("Remove the selected Scan from this Network"));
    m_removeSegment->setObjectName(QStringLiteral("removeSegment"));
    m_addSegment = hxicons::iconButton(
        QStringLiteral("list-add"), QStringLiteral("+"), hxLocalized("Assign Scans to this Network"));
    m_addSegment->setObjectName(QStringLiteral("addSegment"));
    connect(m_removeSegment, &QToolButton::clicked, this, [this] { addRemoveScan(0); });
    connect(m_addSegment, &QToolButton::clicked, this, [this] { addRemoveScan(1); });
    bar->addWidget(m_removeSegment);
    bar->addWidget(m_addSegment);
    bar->addStretch(1);
    m_revealButton = new QPushButton(hxLocalized("Show in Sidebar"));
    m_revealButton->setObjectName(QStringLiteral("revealButton"));
    m_scanButton = new QPushButton(QIcon::fromTheme(QStringLiteral("view-refresh")), hxLocalized("Refresh"));
    m_scanButton->setObjectName(QStringLiteral("scanButton"));
    connect(m_revealButton, &QPushButton::clicked, this, &HXNetworksViewController::revealScan);
    connect(m_scanButton, &QPushButton::clicked, this, &HXNetworksViewController::refreshScan);
    bar->addWidget(m_revealButton);
    bar->addSpacing(6);
    bar->addWidget(m_scanButton);
    lowerLayout->addLayout(bar);
    split->addWidget(lower);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    connect(m_networks, &HXArrayController::selectionChanged, this, [this] {
        auto *network = qobject_cast<Network *>(m_networks->selectedObject());
        if (network)
            m_scans->bindContent(network, QStringLiteral("scans"));
        else
            m_scans->setContent({});
        updateControls();
    });
    connect(m_scans, &HXArrayController::selectionChanged, this, &HXNetworksViewController::updateControls);
    connect(m_scans, &HXArrayController::arrangedObjectsChanged, this, &HXNetworksViewController::updateControls);
    updateControls();
}

HXNetworksViewController::~HXNetworksViewController()
{
    HXViewControllerManager::sharedInstance()->clearSlot(HXViewControllerManager::NetworksViewController, this);
    delete m_assign.data();
}

void HXNetworksViewController::viewDidLoad()
{
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::NetworksViewController, this);
    m_networks->setSortDescriptors({ { QStringLiteral("isActive"), false, SortDescriptor::Default },
        { QStringLiteral("name"), false, SortDescriptor::Default },
        { QStringLiteral("creationDate"), true, SortDescriptor::Default } });
    m_scans->setSortDescriptors({ { QStringLiteral("type"), true, SortDescriptor::Default },
        { QStringLiteral("name"), false, SortDescriptor::Default } });
    reloadNetworks();
}

void HXNetworksViewController::reloadNetworks()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    m_networks->setContext(context);
    m_scans->setContext(context);
    QList<ManagedObject *> objects;
    for (Network *network : context->fetch<Network>(FetchRequest(Network::entityName())))
        objects << network;
    m_networks->setContent(objects);
    if (!m_contextConnection) {
        // New networks join the list (deleted ones leave by themselves).
        m_contextConnection = connect(context, &ManagedObjectContext::objectsDidChange, this,
            [this](const QSet<ManagedObject *> &inserted) {
                for (ManagedObject *object : inserted) {
                    if (qobject_cast<Network *>(object)) {
                        reloadNetworks();
                        return;
                    }
                }
            });
    }
    m_networksTableView->resizeColumnsToContents();
    m_networksTableView->setColumnWidth(0, 28);
}

void HXNetworksViewController::viewWillAppear()
{
    HXViewController::viewWillAppear();
    updateControls();
}

void HXNetworksViewController::viewDidDisappear()
{
    HXViewController::viewDidDisappear();
}

void HXNetworksViewController::updateControls()
{
    auto *scan = qobject_cast<Scan *>(m_scans->selectedObject());
    m_revealButton->setEnabled(scan);
    m_scanButton->setEnabled(scan);
    m_removeSegment->setEnabled(scan && scan->type() != ScanType::NetworkScan);
    m_addSegment->setEnabled(true);
}

HXAssignScanToNetworkViewController *HXNetworksViewController::assignScanToNetworkViewController()
{
    if (!m_assign) {
        m_assign = new HXAssignScanToNetworkViewController;
        m_assign->setManagedObjectContext(managedObjectContext());
    }
    return m_assign.data();
}

void HXNetworksViewController::addRemoveScan(int segment)
{
    auto *network = qobject_cast<Network *>(m_networks->selectedObject());
    if (!network)
        return;
    if (segment == 0) {
        auto *scan = qobject_cast<Scan *>(m_scans->selectedObject());
        if (!scan) {
            QApplication::beep();
            return;
        }
        scan->removeNetwork(network);
    } else if (segment == 1) {
        HXAssignScanToNetworkViewController *sheet = assignScanToNetworkViewController();
        sheet->setNetwork(network);
        sheet->presentAsSheet(this);
    }
}

void HXNetworksViewController::revealScan()
{
    auto *scan = qobject_cast<Scan *>(m_scans->selectedObject());
    HXTreeController *tree = scansTreeController();
    if (!scan || !tree)
        return;
    tree->model()->refresh();
    tree->selectScan(scan);
}

void HXNetworksViewController::refreshScan()
{
    if (auto *scan = qobject_cast<Scan *>(m_scans->selectedObject()))
        HXScanRefresh::refresh(scan);
}

void HXNetworksViewController::showHelp()
{
    auto *help = new HXHelpViewController(this);
    help->setAttribute(Qt::WA_DeleteOnClose);
    QList<HelpTextEntry> entries;
    if (Scan *selected = scansTreeController() ? scansTreeController()->selectedScan() : nullptr) {
        // The overview's kind name is the generic "Scan": its own name says what it is.
        const QString header = selected->type() == ScanType::NetworksOverview
            ? selected->name().value_or(selected->typeName())
            : selected->typeName();
        entries << HelpTextEntry { { QStringLiteral("header"), header },
            { QStringLiteral("paragraph"), selected->helpText().value_or(QString()) } };
    }
    help->setTextArray(entries);
    help->popup(m_helpButton);
}
