// The port scan tool of the network tools pane.

#include "HXPortScanToolController.h"

#include "HXNetworkToolsViewController.h"
#include "model/Localization.h"
#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/PortResponse.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"
#include "platform/MainThread.h"
#include "ui/models/HXArrayController.h"
#include "ui/widgets/ValueTransformers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The range of a limited port scan for a host without its own.
constexpr int kDefaultFirstPort = 1;
constexpr int kDefaultLastPort = 1024;

} // namespace

void HXPortScanToolController::buildPage(QWidget *page)
{
    m_ports = new HXArrayController(this);
    m_ports->setObjectName(QStringLiteral("portsArrayController"));

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *options = new QHBoxLayout;
    m_portsLimitedCheckBox = new QCheckBox(hxLocalized("Ports"), page);
    m_portsLimitedCheckBox->setObjectName(QStringLiteral("portsLimitedCheckBox"));
    m_firstPortField = new QSpinBox(page);
    m_firstPortField->setObjectName(QStringLiteral("firstPortField"));
    m_lastPortField = new QSpinBox(page);
    m_lastPortField->setObjectName(QStringLiteral("lastPortField"));
    for (QSpinBox *field : { m_firstPortField, m_lastPortField })
        field->setRange(1, 65535);
    m_firstPortField->setValue(kDefaultFirstPort);
    m_lastPortField->setValue(kDefaultLastPort);
    options->addWidget(m_portsLimitedCheckBox);
    options->addWidget(m_firstPortField);
    options->addWidget(new QLabel(QStringLiteral("–"), page));
    options->addWidget(m_lastPortField);
    options->addStretch(1);
    layout->addLayout(options);

    m_ports->contentModel()->setColumns({ { QStringLiteral("port.number"), hxLocalized("Port") },
        { QStringLiteral("port.serviceName"), hxLocalized("Name") }, { QStringLiteral("time"), hxLocalized("Time") } });
    m_ports->contentModel()->setDataFunction([](ManagedObject *object, int column, int role) -> QVariant {
        auto *response = static_cast<PortResponse *>(object);
        Port *port = response->port();
        if (role == Qt::DecorationRole && column == 1 && port)
            return port->defaultApplicationIcon();
        if (role == Qt::DisplayRole && column == 2)
            return HXHostResponseTimeTransformer().transformedValue(response->time());
        if (role == Qt::TextAlignmentRole && column != 1)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    });
    m_ports->setSortDescriptors({ { QStringLiteral("port.number"), true, SortDescriptor::Default } });
    m_portsTableView = pane()->makeTable(m_ports, page, 1);
    m_portsTableView->setObjectName(QStringLiteral("portsTableView"));
    m_ports->setTableView(m_portsTableView);
    QFont digits = m_portsTableView->font();
    digits.setStyleHint(QFont::Monospace);
    m_portsMenu = new QMenu(m_portsTableView);
    m_portsMenu->setObjectName(QStringLiteral("portsMenu"));
    m_openInDefaultApplicationMenuItem = m_portsMenu->addAction(hxLocalized("Open in default application"));
    m_openInDefaultApplicationMenuItem->setObjectName(QStringLiteral("openInDefaultApplicationMenuItem"));
    connect(m_openInDefaultApplicationMenuItem, &QAction::triggered, this,
        &HXPortScanToolController::openServiceInDefaultApplication);
    QAction *copy = m_portsMenu->addAction(hxLocalized("Copy"));
    connect(copy, &QAction::triggered, pane(), &HXNetworkToolsViewController::copyToolResultsToPasteboard);
    m_portsMenu->addAction(pane()->modelLookupAction());
    connect(m_portsMenu, &QMenu::aboutToShow, this, &HXPortScanToolController::preparePortsMenu);
    m_portsTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_portsTableView, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { m_portsMenu->popup(m_portsTableView->viewport()->mapToGlobal(pos)); });
    layout->addWidget(m_portsTableView, 1);
    m_portDescriptionLabel = new QLabel(page);
    m_portDescriptionLabel->setObjectName(QStringLiteral("portDescriptionLabel"));
    m_portDescriptionLabel->setWordWrap(true);
    m_portDescriptionLabel->hide();
    layout->addWidget(m_portDescriptionLabel);
    auto *clear = new QPushButton(hxLocalized("Clear"), page);
    clear->setObjectName(QStringLiteral("portsClearButton"));
    connect(clear, &QPushButton::clicked, this, &HXPortScanToolController::cleatPortList);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear);
    layout->addLayout(buttons);
    connect(m_ports, &HXArrayController::selectionChanged, this, &HXPortScanToolController::updatePortDescription);

    connect(m_portsLimitedCheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (Device *host = m_updatingControls ? nullptr : pane()->selectedDevice())
            host->setPortScanToolIsLimited(on);
        m_firstPortField->setEnabled(on);
        m_lastPortField->setEnabled(on);
    });
    m_firstPortField->setKeyboardTracking(false);
    m_lastPortField->setKeyboardTracking(false);
    connect(m_firstPortField, &QSpinBox::valueChanged, this, [this](int value) {
        if (Device *host = m_updatingControls ? nullptr : pane()->selectedDevice())
            host->setPortScanToolFirstPort(value);
    });
    connect(m_lastPortField, &QSpinBox::valueChanged, this, [this](int value) {
        if (Device *host = m_updatingControls ? nullptr : pane()->selectedDevice())
            host->setPortScanToolLastPort(value);
    });
}

void HXPortScanToolController::paneDidLoad(ManagedObjectContext *context)
{
    m_ports->setContext(context);
}

QStringList HXPortScanToolController::observedHostKeys() const
{
    return { QStringLiteral("portScanToolIsLimited"), QStringLiteral("portScanToolFirstPort"),
        QStringLiteral("portScanToolLastPort"), QStringLiteral("portScanToolCurrentPortBeingScanned") };
}

void HXPortScanToolController::showContent(const QList<Device *> &hosts)
{
    QList<ManagedObject *> ports;
    for (Device *host : hosts)
        for (PortResponse *response : host->portResponses())
            ports << response;
    m_ports->setContent(ports);
    m_ports->processPendingChanges();
}

void HXPortScanToolController::showHostOptions(Device *host)
{
    m_updatingControls = true;
    m_portsLimitedCheckBox->setEnabled(host != nullptr);
    if (host) {
        const bool limited = host->value(QStringLiteral("portScanToolIsLimited")).toBool();
        m_portsLimitedCheckBox->setChecked(limited);
        const QVariant first = host->value(QStringLiteral("portScanToolFirstPort"));
        const QVariant last = host->value(QStringLiteral("portScanToolLastPort"));
        m_firstPortField->setValue(first.isNull() ? kDefaultFirstPort : first.toInt());
        m_lastPortField->setValue(last.isNull() ? kDefaultLastPort : last.toInt());
    }
    m_firstPortField->setEnabled(host && m_portsLimitedCheckBox->isChecked());
    m_lastPortField->setEnabled(host && m_portsLimitedCheckBox->isChecked());
    m_updatingControls = false;
}

QString HXPortScanToolController::status(Device *host, bool running) const
{
    if (running) {
        const QVariant port = host->portScanToolCurrentPortBeingScanned();
        return port.isNull() ? hxLocalized("Scanning…")
                             : hxLocalized("Scanning port %1…").replace(QLatin1String("%1"), port.toString());
    }
    if (m_portScanRun.host == host && m_portScanRun.ended && !m_portScanRun.foundOpen)
        return hxLocalized("No open ports found between %1 and %2.")
            .replace(QLatin1String("%1"), QString::number(m_portScanRun.first))
            .replace(QLatin1String("%2"), QString::number(m_portScanRun.last));
    return QString();
}

void HXPortScanToolController::storeShownDefaults(Device *host)
{
    if (host->value(QStringLiteral("portScanToolIsLimited")).toBool()) {
        storeIfUnset(host, QStringLiteral("portScanToolFirstPort"), kDefaultFirstPort);
        storeIfUnset(host, QStringLiteral("portScanToolLastPort"), kDefaultLastPort);
    }
}

void HXPortScanToolController::start(Device *host)
{
    const QVariant firstValue = host->portScanToolFirstPort();
    const QVariant lastValue = host->portScanToolLastPort();
    if (firstValue.isNull() || lastValue.isNull() || host->ip().isEmpty()) {
        host->setIsRunningANetworkTool(false);
        return;
    }
    const qint32 first = firstValue.toInt();
    const qint32 last = lastValue.toInt();
    if (last < first) {
        host->setIsRunningANetworkTool(false);
        auto *alert = new QMessageBox(QMessageBox::Warning, hxLocalized("Unable to perform Port Scan."),
            hxLocalized("Unable to perform Port Scan."), QMessageBox::Ok, pane()->window());
        alert->setObjectName(QStringLiteral("portRangeAlert"));
        alert->setInformativeText(hxLocalized("The first port has to be be smaller than the last port."));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
        return;
    }
    // The basis of the connect time-out: the last answer time; 1 s when it is unknown or
    // there was no answer, so the time-out is never negative.
    double milliseconds = 1000;
    if (Ping *ping = host->lastPing(); ping && !ping->time().isNull() && ping->time().toDouble() >= 0)
        milliseconds = ping->time().toDouble();
    const qint64 timeout = qint64(std::trunc(milliseconds)) * 1000;
    // The count ends the scan; open ports found by a refresh of the scan raise it too.
    host->setPortScanToolCompletedNumberOfScans(0);
    m_portScanRun = { host, first, last };
    auto *scanner
        = new HXPortScanner(host->ip(), timeout, first, last, QVariant::fromValue(host->objectID()), QVariant());
    scanner->setDelegate(this);
    host->setNetworkToolsPortScanner(scanner);
    scanner->scanNextPort();
}

void HXPortScanToolController::portScannerFoundOpenPort(
    HXPortScanner *, qint32 port, const QString &, const QVariant &hostObjectId, const QVariant &, double responseTime)
{
    Device *host = deviceForObjectId(hostObjectId);
    if (!host)
        return;
    if (host->isDeleted()) {
        hxLog(QStringLiteral("WARNING: #fwfueui427h"));
        return;
    }
    const bool wasRunning = host->isRunningANetworkTool();
    host->addOpenPort(port, responseTime);
    notePortScanResult(host, true, wasRunning);
}

void HXPortScanToolController::notePortScanResult(Device *host, bool open, bool wasRunning)
{
    if (m_portScanRun.host != host)
        return;
    m_portScanRun.foundOpen = m_portScanRun.foundOpen || open;
    // The count that ends the scan clears the flag.
    if (wasRunning && !host->isRunningANetworkTool()) {
        m_portScanRun.ended = true;
        pane()->updateControls();
    }
}

void HXPortScanToolController::portScannerFoundClosedPort(
    HXPortScanner *scanner, qint32 port, const QString &, const QVariant &hostObjectId, const QVariant &)
{
    if (!MainThread::isCurrent()) {
        hxLog(QStringLiteral("ERROR: #34XJ(§38F"));
        return;
    }
    Device *host = deviceForObjectId(hostObjectId);
    if (!host)
        return;
    if (host->isDeleted()) {
        hxLog(QStringLiteral("WARNING: #dfs74zh3"));
        return;
    }
    const bool timedOut = scanner && scanner->lastProbeTimedOut();
    const bool wasRunning = host->isRunningANetworkTool();
    host->setPortScanToolCompletedNumberOfScans(host->portScanToolCompletedNumberOfScans() + 1);
    host->setPortScanToolCurrentPortBeingScanned(port);
    notePortScanResult(host, false, wasRunning);
    // A probe that got no answer in time says nothing about a port that answered before.
    if (port < 0 || timedOut)
        return;
    for (Port *known : host->ports()) {
        const QVariant number = known->number();
        if (!number.isNull() && number.toLongLong() == port) {
            host->removeFromMany(QStringLiteral("ports"), known);
            host->addLogEntry(QStringLiteral("Removed Port:"), QString::number(port));
        }
    }
}

void HXPortScanToolController::updatePortDescription()
{
    auto *response = qobject_cast<PortResponse *>(m_ports->selectedObject());
    const QVariant comment = response && response->port() ? response->port()->comment() : QVariant();
    m_portDescriptionLabel->setText(comment.toString());
    m_portDescriptionLabel->setVisible(!comment.isNull() && !comment.toString().isEmpty());
}

// ---- copying, clearing, opening ---------------------------------------------------------------------

void HXPortScanToolController::copyResults(QClipboard *clipboard)
{
    const QList<ManagedObject *> objects = m_ports->clickedOrSelectedObjects();
    auto *response = objects.isEmpty() ? nullptr : qobject_cast<PortResponse *>(objects.first());
    Device *host = pane()->selectedDevice();
    if (!response || !response->port() || !host)
        return;
    const QUrl url(response->port()->serviceName() + QStringLiteral("://") + host->ip(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setUrls({ url });
    mime->setText(url.toString());
    clipboard->setMimeData(mime);
}

void HXPortScanToolController::selectAll()
{
    m_portsTableView->selectAll();
}

void HXPortScanToolController::cleatPortList()
{
    ManagedObjectContext *context = pane()->managedObjectContext();
    if (!context)
        return;
    for (Device *host : pane()->selectedDevices()) {
        const bool logging = host->isLogging();
        host->setIsLogging(false);
        for (Port *port : host->ports())
            host->removeFromMany(QStringLiteral("ports"), port);
        host->setIsLogging(logging);
    }
    for (ManagedObject *response : m_ports->arrangedObjects())
        context->deleteObject(response);
    pane()->refreshContent();
}

void HXPortScanToolController::preparePortsMenu()
{
    auto *response = qobject_cast<PortResponse *>(m_ports->clickedObject());
    if (!response)
        response = qobject_cast<PortResponse *>(m_ports->selectedObject());
    Port *port = response ? response->port() : nullptr;
    const QVariant name = port ? port->defaultApplicationName() : QVariant();
    const QIcon icon = port ? port->defaultApplicationIcon() : QIcon();
    if (!name.isNull() && !name.toString().isEmpty() && !icon.isNull()) {
        m_openInDefaultApplicationMenuItem->setEnabled(true);
        m_openInDefaultApplicationMenuItem->setIcon(icon);
        m_openInDefaultApplicationMenuItem->setText(
            hxLocalized("Open in %@").replace(QLatin1String("%@"), name.toString()));
    } else {
        m_openInDefaultApplicationMenuItem->setIcon(QIcon());
        m_openInDefaultApplicationMenuItem->setText(hxLocalized("Open in default application"));
    }
}

void HXPortScanToolController::openServiceInDefaultApplication()
{
    const QList<ManagedObject *> objects = m_ports->clickedOrSelectedObjects();
    auto *response = objects.isEmpty() ? nullptr : qobject_cast<PortResponse *>(objects.first());
    Port *port = response ? response->port() : nullptr;
    if (!port)
        return;
    QList<Device *> hosts;
    for (Device *host : pane()->selectedDevices())
        if (host->ports().contains(port))
            hosts << host;
    if (HXNetworkToolsViewController::services().connectVia)
        HXNetworkToolsViewController::services().connectVia(hosts, port->serviceName());
}
