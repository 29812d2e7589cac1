#pragma once

#include "ui/tools/HXPingChartView.h"

// What tests read of HXPingChartView that the application does not.
struct HXPingChartViewTestAccess
{
    static double valueAxisMaximum(const HXPingChartView *c) { return c->m_valueMaximum; }
    static double timeAxisMaximum(const HXPingChartView *c) { return c->m_timeMaximum; }
};
