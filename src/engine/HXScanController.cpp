#include "HXScanController.h"

#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

HXScanController *HXScanController::sharedInstance()
{
    static HXScanController *controller = new HXScanController;
    return controller;
}

void HXScanController::setManagedObjectContext(ManagedObjectContext *context)
{
    m_context = context;
    m_monitoringScan = nullptr;
}

void HXScanController::setScansInMonitoringCycle(const MonitoringTable &table)
{
    m_scansInMonitoringCycle = table;
    Q_EMIT monitoringTableChanged();
}

void HXScanController::scheduleMonitoring(Scan *scan, double interval)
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

DDSimpleMassivePing *HXScanController::prepareMassivePing(const ObjectID &scanObjectId, const PingTargetList &hosts)
{
    PreparedRun record { scanObjectId, hosts, false };
    ManagedObjectContext *context = m_context;
    Scan *scan = nullptr;
    if (context) {
        ManagedObject *object = context->registeredObject(scanObjectId);
        if (object && !object->isDeleted())
            scan = qobject_cast<Scan *>(object);
    }
    if (!scan || scan->isRefreshing()) {
        m_preparedRuns << record;
        return nullptr;
    }
    record.accepted = true;
    m_preparedRuns << record;

    auto *sweep = new DDSimpleMassivePing(
        QVariant::fromValue(scanObjectId), scan->timeout() / 1000.0, scan->includeCashedHosts(), nullptr, this);
    const int addresses = int(hosts.size());
    const int ports = int(UserDefaults::standard()->dictionaryForKey(QStringLiteral("PortList")).size());
    scan->setNumberOfAddressesBeingScanned(addresses);
    scan->setNumberOfPortsBeingScanned(ports);
    scan->setNumberOfObjectsInScan(addresses + addresses * ports);
    scan->setIsRefreshing(true);
    ++m_numberOfScansBeingRefreshed;
    scan->setCurrentSimpleMassivePing(sweep);
    return sweep;
}

void HXScanController::runMassivePing(DDSimpleMassivePing *sweep, const PingTargetList &hosts)
{
    if (!sweep)
        return;
    sweep->runWithHostNames(pingtarget::toVariantList(hosts));
}

void HXScanController::OperationQueue::addOperation(std::function<void()> operation)
{
    ++m_pending;
    Clock::singleShot(0, QCoreApplication::instance(), [this, operation = std::move(operation)] {
        --m_pending;
        operation();
    });
}

Scan *HXScanController::monitoringScan()
{
    if (!m_monitoringScan && m_context)
        m_monitoringScan = uniqueGeneralScanWithType(ScanType::MonitoringList, m_context);
    return m_monitoringScan;
}
