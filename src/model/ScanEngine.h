#pragma once

#include "model/MonitoringCycleEntry.h"
#include "model/entities/PingTarget.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/ObjectID.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class DDSimpleMassivePing;
class Device;
class Scan;

// What the model asks of the scan engine: the table of monitored scans with their one-shot
// ticks, and runs of a scan's sweep. The application installs the engine (HXScanController)
// at start-up; until then, and in the model's own tests, a base instance keeps the table and
// refuses every run.
class ScanEngine : public QObject
{
    Q_OBJECT

public:
    using MonitoringTable = QHash<QString, MonitoringCycleEntry>;

    ~ScanEngine() override;

    // The installed engine, or the base instance.
    static ScanEngine *shared();
    // Null puts the base instance back. The engine is not owned.
    static void install(ScanEngine *engine);

    // The main context, in which the engine looks up the objects it is given by identifier.
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    virtual void setManagedObjectContext(ManagedObjectContext *context);

    // Scan identifier -> its entry. Written back whole.
    const MonitoringTable &scansInMonitoringCycle() const { return m_scansInMonitoringCycle; }
    void setScansInMonitoringCycle(const MonitoringTable &table);

    // Replaces the scan's pending tick by one that runs its updateMonitoring() after
    // `interval` seconds, and stores the entry {"scan", "timer"}.
    void scheduleMonitoring(Scan *scan, double interval);

    // The MonitoringList scan of the main context, taken once.
    Scan *monitoringScan();

    // Prepares a run of the scan over `hosts` and returns its sweep; null when the run is
    // refused. The base instance refuses every run.
    virtual DDSimpleMassivePing *prepareMassivePing(const ObjectID &scanObjectId, const PingTargetList &hosts);
    // Queues a prepared sweep's run on the ping queue. The base instance does nothing.
    virtual void addMassivePingOperation(DDSimpleMassivePing *sweep, const PingTargetList &hosts);
    // Makes `write`, the engine's own change of `host` (a rule action a run's ping set off),
    // count as the run's rather than the user's: the engine hands the host out writable to it.
    // The base instance just writes.
    virtual void writeAsTheRun(const Device *host, const std::function<void(Device &)> &write);
    // A refresh of `scan` asked for while its network is not online: says why, as a refused
    // run does. The base instance only counts it.
    virtual void refuseRefresh(Scan *scan);

Q_SIGNALS:
    void monitoringTableChanged();

protected:
    explicit ScanEngine(QObject *parent = nullptr);

    // The scan's side of a prepared run over `addresses` entries: its counters (each address
    // worth itself and the "PortList" ports), the refresh flag and the run's sweep.
    static void beginRun(Scan *scan, DDSimpleMassivePing *sweep, int addresses);

private:
    friend struct ScanEngineTestAccess;
    QPointer<ManagedObjectContext> m_context;
    MonitoringTable m_scansInMonitoringCycle;
    QPointer<Scan> m_monitoringScan;
};
