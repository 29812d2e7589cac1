#include "HXPingChartView.h"

#include "PingValueFormatter.h"
#include "model/entities/Ping.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QEvent>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {
// About this many steps up the response-time axis.
constexpr int kValueAxisSteps = 4;
}

HXPingChartView::HXPingChartView(QWidget *parent)
    : QChartView(new QChart, parent) // a chart of our own: setChart() would orphan the default one
{
    setObjectName(QStringLiteral("pingChartView"));
    setRenderHint(QPainter::Antialiasing);
    QChart *chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(0, 8, 0, 8));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    // The area does not own its boundary lines.
    m_line = new QLineSeries(this);
    m_base = new QLineSeries(this);
    m_area = new QAreaSeries(m_line, m_base);
    chart->addSeries(m_area);
    m_timeAxis = new QValueAxis;
    m_timeAxis->setMin(0);
    m_timeAxis->setLabelsVisible(false);
    m_timeAxis->setGridLineVisible(false);
    m_timeAxis->setLineVisible(true);
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_valueAxis = new QCategoryAxis;
    m_valueAxis->setMin(0);
    m_valueAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_valueAxis->setGridLineVisible(false);
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
    m_valueAxis->setLabelsFont(small);
    chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_area->attachAxis(m_timeAxis);
    m_area->attachAxis(m_valueAxis);
    applyColors();
    rebuildValueLabels();
    setVisible(false);
}

void HXPingChartView::applyColors()
{
    const QPalette p = palette();
    chart()->setBackgroundBrush(p.base());
    QColor accent = p.color(QPalette::Highlight);
    QPen pen(accent);
    pen.setWidthF(1.5);
    m_area->setPen(pen);
    QColor fill = accent;
    fill.setAlphaF(0.45);
    m_area->setBrush(fill);
    m_valueAxis->setLabelsColor(p.color(QPalette::Text));
    m_timeAxis->setLinePenColor(p.color(QPalette::Mid));
    m_valueAxis->setLinePenColor(p.color(QPalette::Mid));
}

void HXPingChartView::setPings(const QList<Ping *> &pings)
{
    m_points.clear();
    if (pings.size() < 2) {
        setVisible(false);
        return;
    }
    double x = 0.001;
    double maxY = 0;
    QDateTime previous;
    for (auto it = pings.crbegin(); it != pings.crend(); ++it) {
        Ping *ping = *it;
        if (previous.isValid())
            x += previous.msecsTo(ping->date()) / 1000.0;
        previous = ping->date();
        // No answer (negative) and a time that is no number of milliseconds draw at 0.
        const double time = ping->time().toDouble();
        const double y = std::isfinite(time) ? std::max(0.0, time) : 0.0;
        maxY = std::max(maxY, y);
        m_points << QPointF(x, y);
    }
    m_valueMaximum = std::max(maxY, 4.0);
    m_timeMaximum = x;
    m_line->replace(m_points);
    QList<QPointF> base;
    for (const QPointF &point : std::as_const(m_points))
        base << QPointF(point.x(), 0);
    m_base->replace(base);
    m_timeAxis->setMax(m_timeMaximum);
    m_valueAxis->setMax(m_valueMaximum);
    rebuildValueLabels();
    applyColors();
    setVisible(true);
}

double HXPingChartView::valueAxisStep(double maximum)
{
    // Whole milliseconds (the labels show whole numbers) of 1, 2 or 5 times a power of ten: the
    // smallest that takes at most kValueAxisSteps steps up to the maximum. A maximum that is no
    // finite number has no such step: one step, the whole axis.
    if (!std::isfinite(maximum) || maximum <= 0)
        return 1;
    for (double magnitude = 1; std::isfinite(magnitude); magnitude *= 10) {
        for (const double factor : { 1.0, 2.0, 5.0 }) {
            const double step = factor * magnitude;
            if (std::floor(maximum / step) <= kValueAxisSteps)
                return step;
        }
    }
    return maximum;
}

void HXPingChartView::rebuildValueLabels()
{
    for (const QString &label : m_valueAxis->categoriesLabels())
        m_valueAxis->remove(label);
    // Each label sits on the value it names.
    const double step = valueAxisStep(m_valueMaximum);
    for (int i = 0; i <= kValueAxisSteps && i * step <= m_valueMaximum; ++i)
        m_valueAxis->append(PingValueFormatter::stringForValue(i * step), i * step);
}

QImage HXPingChartView::snapshotImage()
{
    const QPixmap chartImage = grab();
    QImage framed(chartImage.width() + 10, chartImage.height() + 10, QImage::Format_RGB32);
    framed.fill(Qt::gray);
    QPainter painter(&framed);
    painter.drawPixmap(5, 5, chartImage);
    return framed;
}
