#include "HXScanRefresh.h"

#include "model/ScanEngine.h"
#include "model/entities/Scan.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"

#include <QPointer>

bool HXScanRefresh::refresh(Scan *scan, double delaySeconds)
{
    if (!scan)
        return false;
    const PingTargetList hosts = scan->ipRange();
    ScanEngine *engine = ScanEngine::shared();
    DDSimpleMassivePing *sweep = engine->prepareMassivePing(scan->objectID(), hosts);
    if (!sweep)
        return false;
    sweep->setShouldDoAQuickScan(false);
    if (delaySeconds <= 0.0) {
        engine->addMassivePingOperation(sweep, hosts);
        return true;
    }
    QPointer<DDSimpleMassivePing> held(sweep);
    Clock::singleShot(int(delaySeconds * 1000), engine, [engine, held, hosts] {
        if (held)
            engine->addMassivePingOperation(held.data(), hosts);
    });
    return true;
}
