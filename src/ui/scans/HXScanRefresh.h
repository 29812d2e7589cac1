#pragma once

class Scan;

namespace HXScanRefresh {
// Prepares a sweep over the scan's address list and queues its run on the ping queue, at
// once or `delaySeconds` later (a full scan, not a quick one). False when the engine refuses
// (the scan is refreshing already, or gone).
bool refresh(Scan *scan, double delaySeconds = 0.0);
} // namespace HXScanRefresh
