#pragma once

#include "ui/sidebar/HXScanTableCellView.h"

// What tests read of HXScanTableCellView that the application does not.
struct HXScanTableCellViewTestAccess
{
    static Scan *hoveredScan(const HXScanTableCellView *c) { return c->m_hovered; }
};
