#pragma once

#include <QChartView>
#include <QImage>
#include <QList>
#include <QPointF>

class Ping;
class QAreaSeries;
class QCategoryAxis;
class QLineSeries;
class QValueAxis;

// The ping tool's chart: the response times of the selected pings over time as a filled line.
class HXPingChartView : public QChartView
{
    Q_OBJECT

public:
    explicit HXPingChartView(QWidget *parent = nullptr);

    // Draws the pings (in the table's order, newest first); fewer than two hide the chart.
    void setPings(const QList<Ping *> &pings);
    // Seconds since the oldest ping (the first at 0.001) and milliseconds (0 for no answer).
    QList<QPointF> points() const { return m_points; }
    // The distance between two labels of an axis that reaches `maximum` milliseconds.
    static double valueAxisStep(double maximum);
    // The chart framed by a 5-pixel grey border.
    QImage snapshotImage();

private:
    friend struct HXPingChartViewTestAccess;

    void applyColors();
    void rebuildValueLabels();

    QLineSeries *m_line = nullptr;
    QLineSeries *m_base = nullptr;
    QAreaSeries *m_area = nullptr;
    QValueAxis *m_timeAxis = nullptr;
    QCategoryAxis *m_valueAxis = nullptr;
    QList<QPointF> m_points;
    double m_valueMaximum = 4;
    double m_timeMaximum = 0;
};
