#pragma once

#include "ui/networks/HXAssignScanToNetworkViewController.h"

// What tests read of HXAssignScanToNetworkViewController that the application does not.
struct HXAssignScanToNetworkViewControllerTestAccess
{
    static QPushButton *assignButton(const HXAssignScanToNetworkViewController *c) { return c->m_assignButton; }
};
