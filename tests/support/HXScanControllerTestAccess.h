#pragma once

#include "engine/HXScanController.h"

// What tests read of HXScanController that the application does not.
struct HXScanControllerTestAccess
{
    static bool holdsMonitoringActivity(const HXScanController *c) { return c->m_monitoringActivity != nullptr; }
    // Waits until the activity's requests to logind have been made (tests).
    static void waitForActivityRequests(HXScanController *c)
    {
        c->m_activityQueue.waitUntilAllOperationsAreFinished(5000);
    }
};
