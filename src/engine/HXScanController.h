#pragma once

#include "model/ScanEngine.h"
#include "model/entities/PingTarget.h"
#include "model/store/ObjectID.h"

#include <QList>
#include <functional>

class DDSimpleMassivePing;
class Scan;

// The shared scan engine: prepares and runs the refreshes of scans; the table of monitored
// scans with their one-shot ticks comes from ScanEngine, the interface the model sees.
//
// Stand-in: this version prepares runs the way scans rely on (refusals, the run's counters,
// the refresh flag, the sweep); running a sweep only hands the targets to the sweep object.
// The scan engine replaces it behind the same members.
class HXScanController : public ScanEngine
{
    Q_OBJECT

public:
    static HXScanController *sharedInstance();

    // Prepares a run of the scan over `hosts`: none when the scan is not in the main
    // context, deleted, not a scan or already refreshing; otherwise sets its counters and
    // refresh flag, gives it the new sweep and returns the sweep.
    DDSimpleMassivePing *prepareMassivePing(const ObjectID &scanObjectId, const PingTargetList &hosts) override;
    // Adds runMassivePing(sweep, hosts) to the ping queue.
    void addMassivePingOperation(DDSimpleMassivePing *sweep, const PingTargetList &hosts) override;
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

private:
    HXScanController() = default;

    OperationQueue m_pingOperationQueue;
    int m_numberOfScansBeingRefreshed = 0;
    QList<PreparedRun> m_preparedRuns;
};
