#pragma once

#include "ui/tools/HXPingChartView.h"

#include <QCategoryAxis>

// What tests read of HXPingChartView that the application does not.
struct HXPingChartViewTestAccess
{
    static double valueAxisMaximum(const HXPingChartView *c) { return c->m_valueMaximum; }
    static double timeAxisMaximum(const HXPingChartView *c) { return c->m_timeMaximum; }
    // The response-time axis: its labels, bottom up, and the values they stand at.
    static QStringList valueAxisLabels(const HXPingChartView *c) { return c->m_valueAxis->categoriesLabels(); }
    static QList<double> valueAxisTicks(const HXPingChartView *c)
    {
        QList<double> ticks;
        for (const QString &label : c->m_valueAxis->categoriesLabels())
            ticks << c->m_valueAxis->endValue(label);
        return ticks;
    }
};
