#pragma once

#include "engine/HXScanController.h"

// What tests read of HXScanController that the application does not.
struct HXScanControllerTestAccess
{
    static bool holdsMonitoringActivity(const HXScanController *c) { return c->m_monitoringActivity != nullptr; }
};
