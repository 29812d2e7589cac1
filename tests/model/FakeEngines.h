#pragma once

// Engines for the model's tests: the scan engine's side of a run (refusals, counters, the
// refresh flag, the sweep) with a record of what it was asked, and a rules engine that
// reports its checks after their delay on the Clock.

#include "ScanEngineTestAccess.h"
#include "model/RulesEngine.h"
#include "model/ScanEngine.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <cmath>
#include <functional>

class FakeScanEngine : public ScanEngine
{
public:
    struct PreparedRun
    {
        ObjectID scanObjectId;
        PingTargetList hosts;
        bool accepted = false;
    };

    static FakeScanEngine *instance()
    {
        static FakeScanEngine *engine = new FakeScanEngine;
        return engine;
    }

    DDSimpleMassivePing *prepareMassivePing(const ObjectID &scanObjectId, const PingTargetList &hosts) override
    {
        PreparedRun record { scanObjectId, hosts, false };
        Scan *scan = ScanEngineTestAccess::registeredScan(this, scanObjectId);
        if (!scan || scan->isRefreshing()) {
            m_preparedRuns << record;
            return nullptr;
        }
        record.accepted = true;
        m_preparedRuns << record;
        auto *sweep = new DDSimpleMassivePing(
            QVariant::fromValue(scanObjectId), scan->timeout() / 1000.0, scan->includeCashedHosts(), nullptr, this);
        beginRun(scan, sweep, int(hosts.size()));
        return sweep;
    }

    void addMassivePingOperation(DDSimpleMassivePing *sweep, const PingTargetList &hosts) override
    {
        ++m_pendingOperations;
        QPointer<DDSimpleMassivePing> guarded(sweep);
        Clock::singleShot(0, QCoreApplication::instance(), [this, guarded, hosts] {
            --m_pendingOperations;
            if (guarded)
                guarded->runWithHostNames(pingtarget::toVariantList(hosts));
        });
    }

    int pendingOperations() const { return m_pendingOperations; }
    QList<PreparedRun> preparedRuns() const { return m_preparedRuns; }
    void clearPreparedRuns() { m_preparedRuns.clear(); }

private:
    QList<PreparedRun> m_preparedRuns;
    int m_pendingOperations = 0;
};

class FakeRulesEngine : public QObject, public RulesEngine
{
public:
    static FakeRulesEngine *instance()
    {
        static FakeRulesEngine *engine = new FakeRulesEngine;
        return engine;
    }

    // Called for every check when it runs: the trigger and the host (null: every host).
    std::function<void(int, Device *)> onCheck;

    void checkRulesForEventTrigger(int trigger, Device *device, double afterDelay) override
    {
        const bool forHost = device != nullptr;
        QPointer<Device> guarded(device);
        const auto check = [this, trigger, forHost, guarded] {
            if (forHost && (!guarded || guarded->isDeleted()))
                return; // the host went away meanwhile
            if (onCheck)
                onCheck(trigger, guarded.data());
        };
        if (afterDelay <= 0)
            check();
        else
            Clock::singleShot(qint64(std::llround(afterDelay * 1000.0)), this, check);
    }
};
