#include "HXProgressIndicatorView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

HXProgressIndicatorView::HXProgressIndicatorView(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HXProgressIndicatorView::setPercentValue(double value)
{
    if (value == m_percentValue)
        return;
    m_percentValue = value;
    update();
    Q_EMIT percentValueChanged(value);
}

QColor HXProgressIndicatorView::colorForPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(Qt::white) : palette.color(QPalette::WindowText);
}

QColor HXProgressIndicatorView::color() const
{
    if (!m_color)
        m_color = colorForPalette(palette());
    return *m_color;
}

void HXProgressIndicatorView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        m_color.reset();
        update();
    }
    QWidget::changeEvent(event);
}

void HXProgressIndicatorView::paint(QPainter *painter, const QRectF &bounds, double fraction, const QColor &color)
{
    const QRectF r = bounds.adjusted(1, 1, -1, -1);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre = r.center();
    const double radius = r.width() * 0.5;
    // Qt's angles run counter-clockwise: a negative sweep goes clockwise from twelve o'clock.
    QPainterPath pie;
    pie.moveTo(centre);
    pie.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90.0,
        -percentToAngle * fraction);
    pie.closeSubpath();
    painter->fillPath(pie, color);
    painter->setPen(QPen(color, 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

void HXProgressIndicatorView::paintEvent(QPaintEvent *)
{
    if (!findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty())
        return;
    QPainter painter(this);
    paint(&painter, QRectF(rect()), m_percentValue, color());
}
