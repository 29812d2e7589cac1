// The trace route tool of the network tools pane.

#include "HXTraceRouteToolController.h"

#include "HXNetworkToolsViewController.h"
#include "engine/HXScanController.h"
#include "model/Localization.h"
#include "model/entities/Device.h"
#include "model/entities/Hop.h"
#include "model/entities/Scan.h"
#include "model/predicate/Predicate.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "ui/models/HXArrayController.h"
#include "ui/widgets/ValueTransformers.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

const QString kSelectedTracerouteViewOption = QStringLiteral("SelectedTracerouteViewOption");
const QString kTraceToolMaxHops = QStringLiteral("traceToolMaxHops");
// Highest TTL of a trace for a host without its own setting.
constexpr int kDefaultMaxHops = 30;

// The first name of an address by the system's resolver (hosts file, DNS); null when none.
QString hostNameForAddress(const QString &address)
{
    sockaddr_in in {};
    in.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.toLatin1().constData(), &in.sin_addr) != 1)
        return QString();
    char name[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<sockaddr *>(&in), sizeof in, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
        return QString();
    return QString::fromUtf8(name);
}

} // namespace

void HXTraceRouteToolController::buildPage(QWidget *page)
{
    m_hops = new HXArrayController(this);
    m_hops->setObjectName(QStringLiteral("hopsArrayController"));

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *options = new QHBoxLayout;
    m_maxHopsField = new QSpinBox(page);
    m_maxHopsField->setObjectName(QStringLiteral("maxHopsField"));
    m_maxHopsField->setRange(1, 255);
    m_maxHopsField->setValue(kDefaultMaxHops);
    m_tracerouteDisplayControl = new QComboBox(page);
    m_tracerouteDisplayControl->setObjectName(QStringLiteral("tracerouteDisplayControl"));
    m_tracerouteDisplayControl->addItem(hxLocalized("Address"), 0);
    m_tracerouteDisplayControl->addItem(hxLocalized("Host Name"), 1);
    options->addWidget(new QLabel(hxLocalized("Max. hops"), page));
    options->addWidget(m_maxHopsField);
    options->addStretch(1);
    options->addWidget(m_tracerouteDisplayControl);
    layout->addLayout(options);

    m_hops->contentModel()->setColumns({ { QStringLiteral("sequenceNumber"), QStringLiteral("#") },
        { QStringLiteral("hostname"), hxLocalized("Address") },
        { QStringLiteral("responseTime"), hxLocalized("Time") } });
    m_hops->contentModel()->setDataFunction([this](ManagedObject *object, int column, int role) -> QVariant {
        auto *hop = static_cast<Hop *>(object);
        if (role == Qt::DisplayRole && column == 1) {
            const qint64 option
                = pane()->defaults() ? pane()->defaults()->integerForKey(kSelectedTracerouteViewOption) : 1;
            const QVariant value = option == 0 ? hop->ipAddress() : hop->hostname();
            return value.isNull() ? QVariant(QStringLiteral("*")) : value;
        }
        if (role == Qt::DisplayRole && column == 2)
            return HXHostResponseTimeTransformer().transformedValue(hop->responseTime());
        if (role == Qt::TextAlignmentRole && column != 1)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    });
    m_hops->setSortDescriptors({ { QStringLiteral("sequenceNumber"), false, SortDescriptor::Default } });
    m_hopsTableView = pane()->makeTable(m_hops, page, 1);
    m_hopsTableView->setObjectName(QStringLiteral("hopsTableView"));
    m_hopsMenu = new QMenu(m_hopsTableView);
    m_hopsMenu->setObjectName(QStringLiteral("hopsMenu"));
    QAction *createHost = m_hopsMenu->addAction(hxLocalized("Create Host from Hop"));
    createHost->setObjectName(QStringLiteral("createHostObjectFromSelectedHop"));
    connect(createHost, &QAction::triggered, this, &HXTraceRouteToolController::createHostFromSelectedHop);
    m_hopsMenu->addAction(pane()->modelLookupAction());
    m_hopsTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_hopsTableView, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { m_hopsMenu->popup(m_hopsTableView->viewport()->mapToGlobal(pos)); });
    layout->addWidget(m_hopsTableView, 1);
    auto *clear = new QPushButton(hxLocalized("Clear"), page);
    clear->setObjectName(QStringLiteral("hopsClearButton"));
    connect(clear, &QPushButton::clicked, this, &HXTraceRouteToolController::clearTrecerouteList);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear);
    layout->addLayout(buttons);

    m_maxHopsField->setKeyboardTracking(false);
    connect(m_maxHopsField, &QSpinBox::valueChanged, this, [this](int value) {
        if (Device *host = m_updatingControls ? nullptr : pane()->selectedDevice())
            host->setValueForKey(kTraceToolMaxHops, value);
    });
    // The chosen style is the user default the column reads.
    connect(m_tracerouteDisplayControl, &QComboBox::activated, this, [this](int index) {
        if (UserDefaults *d = pane()->defaults())
            d->setInteger(m_tracerouteDisplayControl->itemData(index).toInt(), kSelectedTracerouteViewOption);
    });
}

void HXTraceRouteToolController::paneDidLoad(ManagedObjectContext *context)
{
    m_hops->setContext(context);
    if (UserDefaults *d = pane()->defaults()) {
        connect(d, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kSelectedTracerouteViewOption) {
                m_tracerouteDisplayControl->setCurrentIndex(
                    pane()->defaults()->integerForKey(kSelectedTracerouteViewOption) == 0 ? 0 : 1);
                m_hops->contentModel()->processPendingChanges();
                Q_EMIT m_hops->dataChanged(m_hops->index(0, 1), m_hops->index(m_hops->rowCount() - 1, 1));
            }
        });
        m_tracerouteDisplayControl->setCurrentIndex(d->integerForKey(kSelectedTracerouteViewOption) == 0 ? 0 : 1);
    }
}

QStringList HXTraceRouteToolController::observedHostKeys() const
{
    return { kTraceToolMaxHops };
}

void HXTraceRouteToolController::showContent(const QList<Device *> &hosts)
{
    QList<ManagedObject *> hops;
    for (Device *host : hosts)
        for (Hop *hop : host->hops())
            hops << hop;
    m_hops->setContent(hops);
    m_hops->processPendingChanges();
}

void HXTraceRouteToolController::showHostOptions(Device *host)
{
    m_updatingControls = true;
    m_maxHopsField->setEnabled(host != nullptr);
    if (host) {
        const QVariant hops = host->value(kTraceToolMaxHops);
        m_maxHopsField->setValue(hops.isNull() ? kDefaultMaxHops : hops.toInt());
    }
    m_updatingControls = false;
}

void HXTraceRouteToolController::storeShownDefaults(Device *host)
{
    storeIfUnset(host, kTraceToolMaxHops, kDefaultMaxHops);
}

void HXTraceRouteToolController::start(Device *host)
{
    if (host->ip().isEmpty()) {
        host->setIsRunningANetworkTool(false);
        return;
    }
    auto *trace = new HXTraceRoute(host->ip(), this);
    host->setTraceRoute(trace);
    trace->setDelegate(this);
    trace->setHostObjectID(QVariant::fromValue(host->objectID()));
    const QVariant maxHops = host->value(kTraceToolMaxHops);
    trace->setMaxTTL(maxHops.isNull() ? kDefaultMaxHops : maxHops.toInt());
    if (ManagedObjectContext *context = pane()->managedObjectContext())
        for (Hop *hop : host->hops())
            context->deleteObject(hop);
    trace->start();
}

QList<Device *> HXTraceRouteToolController::fetchDevices(const QString &ip, const QString &scanIdentifier, int limit)
{
    ManagedObjectContext *context = pane()->managedObjectContext();
    if (!context)
        return {};
    // The address and identifier are bound as values, never pasted into the predicate.
    FetchRequest request(Device::entityName());
    request.filter = predicateFilter(
        Predicate::parse(QStringLiteral("(ip LIKE %@) AND (scan.identifier LIKE %@)"), { ip, scanIdentifier }));
    request.fetchLimit = limit;
    return context->fetch<Device>(request);
}

void HXTraceRouteToolController::addHop(HXTraceRoute *trace, int sequenceNumber, const QString &address, double ms)
{
    Device *host = deviceForObjectId(trace->hostObjectID());
    ManagedObjectContext *context = pane()->managedObjectContext();
    if (!host || host->isDeleted() || !context)
        return;
    auto *hop = context->insert<Hop>();
    // The engine counts probes from 0; a hop is numbered by its TTL.
    hop->setSequenceNumber(sequenceNumber + 1);
    hop->setResponseTime(ms);
    if (!address.isNull()) {
        hop->setIpAddress(address);
        QPointer<Hop> guarded(hop);
        QThreadPool::globalInstance()->start([guarded, address] {
            const QString name = hostNameForAddress(address);
            if (name.isEmpty())
                return;
            MainThread::post([guarded, name] {
                if (guarded && !guarded->isDeleted())
                    guarded->setHostname(name);
            });
        });
    }
    hop->setHost(host);
}

void HXTraceRouteToolController::traceRouteDidRespond(
    HXTraceRoute *trace, const QString &host, int sequenceNumber, double ms)
{
    addHop(trace, sequenceNumber, host, ms);
}

void HXTraceRouteToolController::traceRouteFaildToRespond(HXTraceRoute *trace, int sequenceNumber)
{
    addHop(trace, sequenceNumber, QString(), -1);
}

void HXTraceRouteToolController::didFinishScanForTraceRoute(HXTraceRoute *trace)
{
    if (Device *host = deviceForObjectId(trace->hostObjectID())) {
        if (host->traceRoute() == trace) {
            host->setTraceRoute(nullptr);
            if (host->isRunningANetworkTool())
                host->setIsRunningANetworkTool(false);
        }
    }
    trace->deleteLater();
}

void HXTraceRouteToolController::createHostFromSelectedHop()
{
    const auto &svc = HXNetworkToolsViewController::services();
    ManagedObjectContext *context = pane()->managedObjectContext();
    Scan *sandbox = svc.sandboxScan ? svc.sandboxScan()
                                    : (context ? uniqueGeneralScanWithType(ScanType::Sandbox, context) : nullptr);
    if (!sandbox || !context) {
        QApplication::beep();
        return;
    }
    Device *last = nullptr;
    for (ManagedObject *object : m_hops->clickedOrSelectedObjects()) {
        auto *hop = qobject_cast<Hop *>(object);
        const QString address = hop ? hop->ipAddress().toString() : QString();
        if (address.isEmpty())
            continue;
        const QList<Device *> found = fetchDevices(address, sandbox->identifier(), 1);
        Device *host = found.isEmpty() ? nullptr : found.first();
        if (!host) {
            host = context->insert<Device>();
            host->setIp(address);
            host->setScan(sandbox);
            host->addLogEntry(QStringLiteral("Host has been created from Traceroute Hop."));
        }
        if (!host->pingDictionary().isEmpty()) {
            if (svc.startScanAfterDelay)
                svc.startScanAfterDelay({ host }, sandbox, 0.6);
            else
                HXScanController::sharedInstance()->startScanAfterDelay(
                    host->pingDictionary(), sandbox->objectID(), 0.6);
        }
        last = host;
    }
    context->save();
    if (last) {
        pane()->selectScan(sandbox);
        if (HXArrayController *hosts = pane()->hostsArrayController()) {
            hosts->processPendingChanges();
            hosts->setSelectedObjects({ last });
        }
    }
}

// ---- copying, clearing -----------------------------------------------------------------------------

void HXTraceRouteToolController::copyResults(QClipboard *clipboard)
{
    QStringList lines;
    QList<Hop *> hops;
    for (ManagedObject *object : m_hops->clickedOrSelectedObjects())
        if (auto *hop = qobject_cast<Hop *>(object))
            hops << hop;
    if (hops.isEmpty())
        return;
    if (Device *host = hops.first()->host(); host && !host->name().isEmpty())
        lines << host->name() + QLatin1Char(':');
    const qint64 option = pane()->defaults() ? pane()->defaults()->integerForKey(kSelectedTracerouteViewOption) : 1;
    for (auto it = hops.crbegin(); it != hops.crend(); ++it) {
        Hop *hop = *it;
        QString address;
        if (option == 0)
            address = hop->ipAddress().toString();
        else if (option == 1)
            address = hop->hostname().toString();
        else
            hxLog(QStringLiteral("WARNING: 34G3zrukP"));
        QString line = QLatin1Char('#') + QString::number(hop->sequenceNumber().toLongLong()) + QLatin1Char(' ')
            + (address.isEmpty() ? QStringLiteral("*") : address) + QLatin1Char(':');
        if (!hop->responseTime().isNull())
            line += QLatin1Char(' ') + formattedTime(hop->responseTime());
        lines << line;
    }
    clipboard->setText(lines.join(QLatin1Char('\n')));
}

void HXTraceRouteToolController::selectAll()
{
    m_hopsTableView->selectAll();
}

void HXTraceRouteToolController::clearTrecerouteList()
{
    ManagedObjectContext *context = pane()->managedObjectContext();
    Device *host = pane()->selectedDevice();
    if (!context || !host)
        return;
    for (Hop *hop : host->hops())
        context->deleteObject(hop);
    pane()->refreshContent();
}
