#pragma once

#include "net/HXPortScanner.h"
#include "net/HXTraceRoute.h"
#include "net/ping/DDSimpleMassivePing.h"

// What tests set and read of the network parts that the application does not.
struct HXTraceRouteTestAccess
{
    // How long a probe waits for answers, 3 s by default.
    static void setProbeTimeout(HXTraceRoute *o, double v) { o->m_probeTimeout = v; }
};

struct HXPortScannerTestAccess
{
    static bool isFinished(const HXPortScanner *o) { return o->m_finished; }
};

struct DDSimpleMassivePingTestAccess
{
    static bool stopIsPending(const DDSimpleMassivePing *o) { return o->stopIsPending(); }
};
