#pragma once

#include "ui/widgets/HXSegmentedControl.h"

// What tests read of HXSegmentedControl that the application does not.
struct HXSegmentedControlTestAccess
{
    static HXSegmentedControl::TrackingMode trackingMode(const HXSegmentedControl *c) { return c->m_trackingMode; }
    static int segmentCount(const HXSegmentedControl *c) { return int(c->m_segments.size()); }
};
