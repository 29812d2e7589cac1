#pragma once

#include <functional>

class Scan;

namespace HXScanRefresh {
// Prepares a sweep over the scan's address list and queues its run on the ping queue, at
// once or `delaySeconds` later (a full scan, not a quick one). False when the engine refuses
// (the scan is refreshing already, or gone).
bool refresh(Scan *scan, double delaySeconds = 0.0);

// Calls `then` with the scan once the gateway its networks are known by can be relied on: at
// once when the scan is bound to no network or the neighbour table holds the active gateway,
// else after the gateway was resolved, and after a run of the scan that started meanwhile (a
// host's refresh) has ended. The scan waits meanwhile (Scan::isWaitingToRefresh): nothing is
// called when the wait is stopped or the scan goes away, nor for a scan that waits already.
// Main thread.
void afterGatewayCheck(Scan *scan, std::function<void(Scan *)> then);

// The refresh command's path (`refresh` defaults to refresh() above): a network scan first
// has its gateway checked and, when its network is online, takes the active interface's
// range; a refresh the engine then refuses has written nothing. Other scans go at once.
void refreshAfterGatewayCheck(Scan *scan, std::function<void(Scan *)> refresh = {});
} // namespace HXScanRefresh
