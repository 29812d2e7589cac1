#include "ScanEngine.h"

#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/UserDefaults.h"

namespace {
ScanEngine *&installedEngine()
{
    static ScanEngine *engine = nullptr;
    return engine;
}
} // namespace

ScanEngine::ScanEngine(QObject *parent)
    : QObject(parent)
{
}

ScanEngine::~ScanEngine()
{
    if (installedEngine() == this)
        installedEngine() = nullptr;
}

ScanEngine *ScanEngine::shared()
{
    if (ScanEngine *engine = installedEngine())
        return engine;
    static ScanEngine *base = new ScanEngine;
    return base;
}

void ScanEngine::install(ScanEngine *engine) { installedEngine() = engine; }

void ScanEngine::setManagedObjectContext(ManagedObjectContext *context)
{
    m_context = context;
    m_monitoringScan = nullptr;
}

void ScanEngine::setScansInMonitoringCycle(const MonitoringTable &table)
{
    m_scansInMonitoringCycle = table;
    Q_EMIT monitoringTableChanged();
}

void ScanEngine::scheduleMonitoring(Scan *scan, double interval)
{
    if (!scan)
        return;
    const QString identifier = scan->identifier();
    MonitoringTable table = m_scansInMonitoringCycle;
    MonitoringCycleEntry entry = table.value(identifier);
    if (entry.timer)
        entry.timer->stop();
    entry.scan = scan;
    entry.timer = std::make_shared<OneShotTimer>();
    QPointer<Scan> target(scan);
    entry.timer->start(qint64(interval * 1000.0), scan, [target] {
        if (target)
            target->updateMonitoring();
    });
    table.insert(identifier, entry);
    setScansInMonitoringCycle(table);
}

Scan *ScanEngine::monitoringScan()
{
    if (!m_monitoringScan && m_context)
        m_monitoringScan = uniqueGeneralScanWithType(ScanType::MonitoringList, m_context);
    return m_monitoringScan;
}

void ScanEngine::beginRun(Scan *scan, DDSimpleMassivePing *sweep, int addresses)
{
    const int ports = int(UserDefaults::standard()->dictionaryForKey(QStringLiteral("PortList")).size());
    scan->setNumberOfAddressesBeingScanned(addresses);
    scan->setNumberOfPortsBeingScanned(ports);
    scan->setNumberOfObjectsInScan(addresses + addresses * ports);
    scan->setIsRefreshing(true);
    scan->setCurrentSimpleMassivePing(sweep);
}

DDSimpleMassivePing *ScanEngine::prepareMassivePing(const ObjectID &, const PingTargetList &) { return nullptr; }

void ScanEngine::addMassivePingOperation(DDSimpleMassivePing *, const PingTargetList &) { }

void ScanEngine::refuseRefresh(Scan *scan)
{
    if (scan)
        scan->noteRefreshRefused();
}

void ScanEngine::writeAsTheRun(const Device *host, const std::function<void(Device &)> &write)
{
    write(const_cast<Device &>(*host));
}
