#include "HXServicesViewController.h"

#include "model/entities/Port.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace {

enum Column { PortNumber, AppIcon, Name, NumberOfHosts, Comment };

QVariant portCell(ManagedObject *object, int column, int role)
{
    auto *port = qobject_cast<Port *>(object);
    if (!port)
        return {};
    if (column == AppIcon) {
        if (role == Qt::DecorationRole)
            return port->defaultApplicationIcon();
        if (role == Qt::DisplayRole)
            return QString();
        if (role == Qt::ToolTipRole)
            return port->defaultApplicationName();
    }
    if ((column == PortNumber || column == NumberOfHosts) && role == Qt::TextAlignmentRole)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

} // namespace

HXServicesViewController::HXServicesViewController(QWidget *parent)
    : HXViewController(parent)
{
    setObjectName(QStringLiteral("HXServicesViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_servicesTableView = new QTableView(this);
    // Tab leaves the table (the arrow keys move in it).
    m_servicesTableView->setTabKeyNavigation(false);
    m_servicesTableView->setObjectName(QStringLiteral("servicesTableView"));
    m_servicesTableView->setFrameShape(QFrame::NoFrame);
    m_servicesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_servicesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_servicesTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_servicesTableView->setShowGrid(false);
    m_servicesTableView->setAlternatingRowColors(true);
    m_servicesTableView->setWordWrap(false);
    m_servicesTableView->setIconSize(QSize(Port::defaultApplicationIconSize, Port::defaultApplicationIconSize));
    m_servicesTableView->verticalHeader()->hide();
    m_servicesTableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_servicesTableView->verticalHeader()->setDefaultSectionSize(
        qMax(22, m_servicesTableView->fontMetrics().height() + 6));
    m_servicesTableView->horizontalHeader()->setStretchLastSection(true);
    m_servicesTableView->horizontalHeader()->setHighlightSections(false);
    m_servicesTableView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(m_servicesTableView);

    m_servicesArrayController = new HXArrayController(this);
    m_servicesArrayController->setObjectName(QStringLiteral("servicesArrayController"));
    m_servicesArrayController->contentModel()->setColumns({
        { QStringLiteral("number"), QApplication::translate("Services", "Port") },
        { QStringLiteral("defaultApplicationIcon"), QString() },
        { QStringLiteral("serviceName"), QApplication::translate("Services", "Service") },
        { QStringLiteral("devices.@count"), QApplication::translate("Services", "Hosts") },
        { QStringLiteral("comment"), QApplication::translate("Services", "Description") },
    });
    m_servicesArrayController->contentModel()->setDataFunction(&portCell);
}

HXServicesViewController::~HXServicesViewController()
{
    disconnect(m_servicesSelectionObserver);
    disconnect(m_contextObserver);
    disconnect(m_scanSelectionObserver);
}

Port *HXServicesViewController::selectedPort() const
{
    return qobject_cast<Port *>(m_servicesArrayController->selectedObject());
}

void HXServicesViewController::viewDidLoad()
{
    HXViewController::viewDidLoad();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::ServicesViewController, this);
    m_servicesArrayController->setSortDescriptors({ { QStringLiteral("number"), true, SortDescriptor::Default } });
    if (ManagedObjectContext *context = managedObjectContext()) {
        m_servicesArrayController->setContext(context);
        m_contextObserver = connect(context, &ManagedObjectContext::objectsDidChange, this,
            [this](const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &, const QSet<ManagedObject *> &) {
                for (ManagedObject *object : inserted)
                    if (qobject_cast<Port *>(object)) {
                        reloadPorts();
                        return;
                    }
            });
    }
    reloadPorts();
    // The hosts of the selected port come back whenever the Services scan is selected.
    if (HXTreeController *tree = scansTreeController())
        m_scanSelectionObserver = connect(tree, &HXTreeController::selectionChanged, this, [this] {
            Scan *scan = scansTreeController()->selectedScan();
            if (scan && scan->type() == ScanType::Services)
                bindHostsContent();
        });
}

void HXServicesViewController::reloadPorts()
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    QList<ManagedObject *> ports;
    for (Port *port : context->fetch<Port>(FetchRequest(Port::entityName())))
        if (!port->isDeleted())
            ports << port;
    if (m_servicesArrayController->contentModel()->rowCount() == 0)
        m_servicesArrayController->setContent(ports);
    else
        m_servicesArrayController->contentModel()->setObjects(ports);
}

void HXServicesViewController::viewWillAppear()
{
    HXViewController::viewWillAppear();
    if (m_servicesTableView->model() != m_servicesArrayController) {
        m_servicesTableView->setModel(m_servicesArrayController);
        m_servicesTableView->setSelectionModel(m_servicesArrayController->selectionModel());
        m_servicesTableView->setColumnWidth(PortNumber, 70);
        m_servicesTableView->setColumnWidth(AppIcon, Port::defaultApplicationIconSize + 14);
        m_servicesTableView->setColumnWidth(Name, 160);
        m_servicesTableView->setColumnWidth(NumberOfHosts, 70);
    }
}

void HXServicesViewController::viewDidAppear()
{
    HXViewController::viewDidAppear();
    disconnect(m_servicesSelectionObserver);
    m_servicesSelectionObserver = connect(m_servicesArrayController, &HXArrayController::selectionChanged, this,
        &HXServicesViewController::servicesSelectionDidChange);
}

void HXServicesViewController::viewDidDisappear()
{
    disconnect(m_servicesSelectionObserver);
    HXViewController::viewDidDisappear();
}

void HXServicesViewController::servicesSelectionDidChange()
{
    bindHostsContent();
    Port *port = selectedPort();
    if (!port)
        return;
    HXTreeController *tree = scansTreeController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    if (!scan)
        return;
    scan->setTotalDevices(int(port->devices().size()));
}

void HXServicesViewController::bindHostsContent()
{
    HXTreeController *tree = scansTreeController();
    HXArrayController *hosts = hostsArrayController();
    Scan *scan = tree ? tree->selectedScan() : nullptr;
    if (!hosts || !scan || scan->type() != ScanType::Services)
        return;
    Port *port = selectedPort();
    if (!port) {
        if (hosts->contentOwner() || !hosts->content().isEmpty())
            hosts->setContent({});
        return;
    }
    if (hosts->contentOwner() != port || hosts->contentKey() != QLatin1String("devices"))
        hosts->bindContent(port, QStringLiteral("devices"));
}
