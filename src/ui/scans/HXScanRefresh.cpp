#include "HXScanRefresh.h"

#include "model/InterfaceInfoProvider.h"
#include "model/ScanEngine.h"
#include "model/entities/Scan.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"

#include <QPointer>

#include <memory>
#include <utility>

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

namespace {

// The wait goes on while another run of the scan (a host's refresh) is under way, and ends
// with it; stopped meanwhile, nothing follows.
void goOnAfterRunsOf(Scan *scan, quint64 wait, const std::function<void(Scan *)> &then)
{
    if (!scan->isWaitingToRefresh() || !scan->isRefreshing()) {
        if (scan->endRefreshWait(wait))
            then(scan);
        return;
    }
    auto token = std::make_shared<quint64>(0);
    QPointer<Scan> guarded(scan);
    *token = scan->observe(QStringLiteral("isRefreshing"), scan, [guarded, wait, then, token] {
        if (!guarded || guarded->isRefreshing())
            return;
        guarded->removeObserver(std::exchange(*token, 0));
        if (!guarded->isDeleted() && guarded->endRefreshWait(wait))
            then(guarded);
    });
}

} // namespace

void HXScanRefresh::afterGatewayCheck(Scan *scan, std::function<void(Scan *)> then)
{
    if (!scan || !then || scan->isWaitingToRefresh())
        return;
    DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
    // A scan whose network another gateway keeps offline has the gateway proven: the verdict
    // may come from an entry that outlived its LAN.
    const bool offline = scan->gatewayCheckMayMakeScannable();
    if (scan->networks().isEmpty() || !info || (!offline && !info->activeGatewayNeedsCheckBeforeRun())) {
        then(scan);
        return;
    }
    // The wait shows as a run and stops as one; a second refresh meanwhile starts nothing.
    const quint64 wait = scan->beginRefreshWait();
    if (wait == 0)
        return;
    QPointer<Scan> guarded(scan);
    const quint64 refusals = scan->refreshRefusals();
    info->resolveActiveGateway(
        [guarded, wait, refusals, then = std::move(then)] {
            if (!guarded || guarded->isDeleted())
                return;
            goOnAfterRunsOf(guarded, wait, [refusals, then](Scan *scan) {
                // A run of the scan refused meanwhile (a host's refresh) has said why: nothing
                // sweeps after that alert.
                if (scan->refreshRefusals() == refusals)
                    then(scan);
            });
        },
        offline ? DDNetworkInterfaceInfo::GatewayCheck::Prove : DDNetworkInterfaceInfo::GatewayCheck::BeforeRun);
}

void HXScanRefresh::refreshAfterGatewayCheck(Scan *scan, std::function<void(Scan *)> refresh)
{
    if (!scan)
        return;
    auto run = [refresh = std::move(refresh)](Scan *scan) {
        if (refresh)
            refresh(scan);
        else
            HXScanRefresh::refresh(scan);
    };
    // Other scans online keep their range: the engine checks the gateway while the run is
    // under way (and can be stopped), then runs it or says why not.
    if (scan->type() != ScanType::NetworkScan && !scan->gatewayCheckMayMakeScannable()) {
        run(scan);
        return;
    }
    afterGatewayCheck(scan, [run = std::move(run)](Scan *scan) {
        // Only the confirmed gateway's network names the range; a scan whose network is not
        // online keeps its own, and is refused here on what the check found (the engine would
        // check again, and run behind the alert if the gateway came back meanwhile).
        scan->reevaluateScannability();
        if (!scan->networks().isEmpty() && !scan->isScannable()) {
            ScanEngine::shared()->refuseRefresh(scan);
            return;
        }
        if (scan->type() == ScanType::NetworkScan && scan->isScannable())
            updateNetworkScanForActiveInterface(scan->managedObjectContext());
        run(scan);
    });
}
