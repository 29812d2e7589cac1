// Scan: monitoring countdown, networks and the reactions to the interface list.

#include "Device.h"
#include "Network.h"
#include "Scan.h"
#include "model/ScanEngine.h"
#include "model/DurationFormatter.h"
#include "model/Localization.h"
#include "model/MainWindowVisibility.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>

namespace {
const QString kMonitoringIntervall = QStringLiteral("monitoringIntervall");
constexpr double kRegisteredMonitoringInterval = 120;
const QString kIsMonitoring = QStringLiteral("isMonitoring");
} // namespace

// ---- interval ---------------------------------------------------------------------------------------

const QList<int> &Scan::monitoringIntervalTable()
{
    static const QList<int> table { 10, 30, 60, 120, 300, 600, 900, 1200, 1800, 2700, 3600, 5400, 7200, 10800, 14400,
        18000, 21600, 25200, 28800, 32400, 36000, 39600, 43200 };
    return table;
}

double Scan::monitoringIntervall() const
{
    // Only a value that cannot be an interval (zero, negative, not a number) falls back: a
    // stored value to the default, the default to its registered value.
    const auto usable = [](const QVariant &value, double *seconds) {
        if (!value.isValid() || value.isNull())
            return false;
        bool ok = false;
        const double s = value.toDouble(&ok);
        if (!ok || !std::isfinite(s) || s <= 0)
            return false;
        *seconds = s;
        return true;
    };
    double seconds = 0;
    if (usable(primitiveValue(kMonitoringIntervall), &seconds))
        return seconds;
    if (usable(UserDefaults::standard()->objectForKey(QStringLiteral("MonitorIntervalKey")), &seconds))
        return seconds;
    return kRegisteredMonitoringInterval;
}

void Scan::setMonitoringIntervall(const QVariant &seconds)
{
    announce({ kMonitoringIntervall, QStringLiteral("monitoringIntervallString") },
        [&] { setPrimitiveValue(kMonitoringIntervall, seconds.isNull() ? QVariant() : QVariant(seconds.toDouble())); });
}

int Scan::monitoringIntervallIndex() const
{
    const int index = int(monitoringIntervalTable().indexOf(int(std::trunc(monitoringIntervall()))));
    return index < 0 ? 1 : index;
}

bool Scan::setMonitoringIntervallIndex(int index)
{
    if (index < 0 || index >= monitoringIntervalTable().size())
        return false;
    setMonitoringIntervall(double(monitoringIntervalTable().at(index)));
    return true;
}

QString Scan::monitoringIntervallString() const
{
    return DurationFormatter::abbreviated(monitoringIntervall());
}

// ---- monitoring switch --------------------------------------------------------------------------

bool Scan::isMonitoring() const
{
    return isMonitoringSwitchedOn() && isScannable();
}

bool Scan::isMonitoringSwitchedOn() const
{
    const QVariant stored = primitiveValue(kIsMonitoring);
    return stored.isValid() && !stored.isNull() && stored.toBool();
}

void Scan::putIntoMonitoringCycle()
{
    ScanEngine *controller = ScanEngine::shared();
    ScanEngine::MonitoringTable table = controller->scansInMonitoringCycle();
    MonitoringCycleEntry entry;
    entry.scan = this;
    table.insert(identifier(), entry);
    controller->setScansInMonitoringCycle(table);
}

void Scan::setIsMonitoring(bool monitoring)
{
    announce({ kIsMonitoring, QStringLiteral("isRefreshable"), QStringLiteral("typeImage"),
                 QStringLiteral("monitoringStartStopText") },
        [&] {
            setPrimitiveValue(kIsMonitoring, monitoring);
            dropTypeImage();
            m_isRefreshable.reset();
        });
    ScanEngine *controller = ScanEngine::shared();
    if (monitoring) {
        putIntoMonitoringCycle();
        startMonitoringCountownIfNeeded();
    } else {
        ScanEngine::MonitoringTable table = controller->scansInMonitoringCycle();
        table.remove(identifier());
        controller->setScansInMonitoringCycle(table);
        observeMainWindow(false);
        m_monitoringStartDate = QDateTime();
        setIsRefreshing(false);
        dropStatusText();
    }
    if (Scan *list = controller->monitoringScan())
        list->recountStatus();
}

OneShotTimer *Scan::monitoringTimer() const
{
    const ScanEngine::MonitoringTable &table = ScanEngine::shared()->scansInMonitoringCycle();
    const auto it = table.constFind(identifier());
    if (it == table.constEnd() || it->scan != this)
        return nullptr;
    return it->timer.get();
}

void Scan::invalidateMonitoringTimer()
{
    if (OneShotTimer *timer = monitoringTimer())
        timer->stop();
}

// ---- countdown -----------------------------------------------------------------------------------

void Scan::startMonitoringCountownIfNeeded()
{
    if (OneShotTimer *timer = monitoringTimer(); timer && timer->isActive())
        return;
    if (MainWindowVisibility::instance()->hasWindow())
        observeMainWindow(true);
    m_monitoringStartDate = Clock::now();
    // A network that only waits for its gateway to answer is checked now, so the countdown
    // shows whether the run will come.
    if (!isScannable() && checkGatewayForMonitoring(DDNetworkInterfaceInfo::GatewayCheck::IfUnconfirmed))
        return;
    updateMonitoring();
}

double Scan::monitoringRemaining() const
{
    return monitoringIntervall() + Clock::now().msecsTo(m_monitoringStartDate) / 1000.0;
}

void Scan::updateMonitoring()
{
    if (!m_monitoringStartDate.isValid())
        return;
    if (monitoringRemaining() > 0) {
        scheduleMonitoringTick();
        return;
    }
    // Due. A scan that cannot be scanned now has the gateway checked first, whatever the table
    // held (its gateway may be back with its own MAC on a link that never dropped); without
    // its network the countdown starts again and tries once more at the next interval.
    if (!isScannable() && checkGatewayForMonitoring(DDNetworkInterfaceInfo::GatewayCheck::Prove))
        return;
    monitoringTick(isScannable());
}

bool Scan::checkGatewayForMonitoring(DDNetworkInterfaceInfo::GatewayCheck when)
{
    DDNetworkInterfaceInfo *info = interfaceInfo();
    DDNetworkInterface *active = info ? info->activeInterface() : nullptr;
    if (!active || active->gatewayIPv4Address().isNull() || networks().isEmpty())
        return false;
    if (when == DDNetworkInterfaceInfo::GatewayCheck::IfUnconfirmed && !info->activeGatewayMayHaveChanged())
        return false;
    if (m_gatewayCheckPending)
        return true;
    m_gatewayCheckPending = true;
    QPointer<Scan> self(this);
    info->resolveActiveGateway(
        [self] {
            if (self && !self->isDeleted())
                self->monitoringGatewayChecked();
        },
        when);
    return true;
}

void Scan::monitoringGatewayChecked()
{
    m_gatewayCheckPending = false;
    reevaluateScannability();
    // Switched off, or a run started, meanwhile.
    if (!isMonitoringSwitchedOn() || isRefreshing() || !m_monitoringStartDate.isValid())
        return;
    if (monitoringRemaining() > 0)
        scheduleMonitoringTick();
    else
        monitoringTick(isScannable());
}

void Scan::monitoringTick(bool scannable)
{
    m_monitoringWaitsForNetwork = !scannable;
    if (!scannable) {
        m_monitoringStartDate = Clock::now();
        scheduleMonitoringTick();
        return;
    }
    // The countdown's pending tick goes with it (a run resumed off the tick leaves one), so the
    // countdown starts afresh when the run ends.
    invalidateMonitoringTimer();
    m_monitoringStartDate = QDateTime();
    ScanEngine *controller = ScanEngine::shared();
    const PingTargetList targets = ipRange();
    if (DDSimpleMassivePing *sweep = controller->prepareMassivePing(objectID(), targets)) {
        sweep->setShouldDoAQuickScan(false);
        controller->addMassivePingOperation(sweep, targets);
    }
}

void Scan::scheduleMonitoringTick()
{
    // Each second while the window shows the countdown, else once when it is due.
    dropStatusText();
    if (MainWindowVisibility::instance()->isVisible())
        ScanEngine::shared()->scheduleMonitoring(this, 1.0);
    else
        setupTimerForRefresh();
}

void Scan::setupTimerForRefresh()
{
    if (!m_monitoringStartDate.isValid())
        return;
    const double wait = monitoringRemaining() + 1.0;
    ScanEngine::shared()->scheduleMonitoring(this, wait);
}

void Scan::windowDidChangeOcclusionState()
{
    if (isMonitoringSwitchedOn() && MainWindowVisibility::instance()->isVisible()) {
        invalidateMonitoringTimer();
        updateMonitoring();
        return;
    }
    setupTimerForRefresh();
}

void Scan::anyNetworkIsAvailableDidChange()
{
    resetScannability();
    followNetworkSoon();
    DDNetworkInterfaceInfo *info = interfaceInfo();
    // The list announces every interface event; monitoring goes on only when the network
    // really comes back, or when the network a due run waited for is online again (its
    // gateway confirmed by whatever made it answer).
    const bool available = info && info->anyNetworkIsAvailable();
    const bool cameBack = available && !m_networkWasAvailable;
    m_networkWasAvailable = available;
    if (!isMonitoringSwitchedOn() || !(cameBack || (m_monitoringWaitsForNetwork && isScannable())))
        return;
    Clock::cancel(m_resumeShot);
    QPointer<Scan> self(this);
    m_resumeShot = Clock::singleShot(1000, this, [self] {
        if (self)
            self->resumeMonitoring();
    });
}

void Scan::followNetworkSoon()
{
    // A network scan's range follows its network when this computer's address or prefix moves
    // behind the same gateway, both ways, without waiting for a run: once the interface has
    // taken all of its new addresses, after this pass of the event loop. Only the main thread's
    // objects: a worker's copy only reads.
    const QCoreApplication *app = QCoreApplication::instance();
    if (type() != ScanType::NetworkScan || !app || QThread::currentThread() != app->thread()
        || std::exchange(m_networkFollowQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_networkFollowQueued = false;
            if (isDeleted())
                return;
            if (Network *network = activeNetwork())
                network->followActiveInterface();
        },
        Qt::QueuedConnection);
}

void Scan::observeInterfaces()
{
    for (const QMetaObject::Connection &c : std::as_const(m_interfaceConnections))
        QObject::disconnect(c);
    m_interfaceConnections.clear();
    DDNetworkInterfaceInfo *info = interfaceInfo();
    if (!info)
        return;
    // An address or prefix that changes with the gateway staying confirmed is told only by the
    // interface.
    for (DDNetworkInterface *each : info->interfaceList())
        m_interfaceConnections << connect(each, &DDNetworkInterface::valueChanged, this, [this](const QString &key) {
            if (key == QLatin1String("ipv4Range"))
                followNetworkSoon();
        });
}

void Scan::resumeMonitoring()
{
    m_resumeShot = 0;
    // Monitoring switched off since the report: stay out.
    if (isDeleted() || !isMonitoringSwitchedOn())
        return;
    // A run under way restarts the countdown when it ends.
    if (isRefreshing())
        return;
    if (m_monitoringWaitsForNetwork) {
        // The run it waited for is due now.
        m_monitoringStartDate = Clock::now().addMSecs(-qint64(std::ceil(monitoringIntervall() + 1.0) * 1000.0));
        m_monitoringWaitsForNetwork = false;
    }
    if (!m_monitoringStartDate.isValid()) {
        putIntoMonitoringCycle();
        startMonitoringCountownIfNeeded();
    } else {
        updateMonitoring();
    }
}

std::optional<QString> Scan::monitoringScansList() const
{
    if (type() != ScanType::MonitoringList)
        return std::nullopt;
    const std::optional<QList<Device *>> members = hosts();
    if (!members || members->isEmpty())
        return std::nullopt;
    QStringList names;
    for (Device *device : *members) {
        Scan *owner = device ? device->scan() : nullptr;
        if (!owner)
            continue;
        const QString scanName = owner->name().value_or(QString());
        if (!names.contains(scanName))
            names << scanName;
    }
    return names.join(QStringLiteral(", "));
}

// ---- networks -------------------------------------------------------------------------------------

std::optional<QString> Scan::networkDescriptionText() const
{
    if (type() != ScanType::NetworkScan)
        return std::nullopt;
    const QList<Network *> nets = networks();
    if (nets.isEmpty())
        return std::nullopt;
    return hxFormat(hxLocalized("You cannot change the Network, because this Scan is intended to scan the Network "
                                "\"%@\" only. You have to create a Custom Scan."),
        { nets.first()->name() });
}

std::optional<QString> Scan::networksList() const
{
    const std::optional<ScanType> kind = type();
    if (kind != ScanType::NetworkScan && kind != ScanType::Custom)
        return std::nullopt;
    const QList<Network *> nets = networks();
    if (nets.isEmpty())
        return std::nullopt;
    QStringList names;
    for (Network *network : nets)
        names << network->name();
    return names.join(QStringLiteral(", "));
}
