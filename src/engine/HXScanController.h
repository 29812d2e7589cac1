#pragma once

#include "MonitoringCycleEntry.h"
#include "model/entities/PingTarget.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/ObjectID.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class DDSimpleMassivePing;
class ManagedObjectContext;
class Scan;

// The shared scan engine: prepares and runs the refreshes of scans and keeps the table of
// monitored scans with their one-shot ticks.
//
// Stand-in: this version holds the monitoring table and the ticks, and prepares runs the
// way scans rely on (refusals, the run's counters, the refresh flag, the sweep); running a
// sweep only hands the targets to the sweep object. The scan engine replaces it behind the
// same members.
class HXScanController : public QObject
{
    Q_OBJECT

public:
    using MonitoringTable = QHash<QString, MonitoringCycleEntry>;

    static HXScanController *sharedInstance();

    // The main context, in which the engine looks up the objects it is given by identifier.
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext *context);

    // Scan identifier -> its entry. Written back whole.
    const MonitoringTable &scansInMonitoringCycle() const { return m_scansInMonitoringCycle; }
    void setScansInMonitoringCycle(const MonitoringTable &table);

    // Replaces the scan's pending tick by one that runs its updateMonitoring() after
    // `interval` seconds, and stores the entry {"scan", "timer"}.
    void scheduleMonitoring(Scan *scan, double interval);

    // Prepares a run of the scan over `hosts`: none when the scan is not in the main
    // context, deleted, not a scan or already refreshing; otherwise sets its counters and
    // refresh flag, gives it the new sweep and returns the sweep.
    DDSimpleMassivePing *prepareMassivePing(const ObjectID &scanObjectId, const PingTargetList &hosts);
    // The body of the queued operation: runs the sweep over the list; nothing without a sweep.
    void runMassivePing(DDSimpleMassivePing *sweep, const PingTargetList &hosts);

    // The queue of sweeps. Stand-in: runs each operation on the main thread's next pass.
    class OperationQueue
    {
    public:
        void addOperation(std::function<void()> operation);
        int operationCount() const { return m_pending; }

    private:
        int m_pending = 0;
    };
    OperationQueue *pingOperationQueue() { return &m_pingOperationQueue; }

    // The MonitoringList scan of the main context, taken once.
    Scan *monitoringScan();

    int numberOfScansBeingRefreshed() const { return m_numberOfScansBeingRefreshed; }

    // What prepareMassivePing was asked (for the stand-in's users and tests).
    struct PreparedRun
    {
        ObjectID scanObjectId;
        PingTargetList hosts;
        bool accepted = false;
    };
    QList<PreparedRun> preparedRuns() const { return m_preparedRuns; }
    void clearPreparedRuns() { m_preparedRuns.clear(); }

Q_SIGNALS:
    void monitoringTableChanged();

private:
    HXScanController() = default;

    QPointer<ManagedObjectContext> m_context;
    MonitoringTable m_scansInMonitoringCycle;
    OperationQueue m_pingOperationQueue;
    QPointer<Scan> m_monitoringScan;
    int m_numberOfScansBeingRefreshed = 0;
    QList<PreparedRun> m_preparedRuns;
};
