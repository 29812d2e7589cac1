#include "HXWelcomeToolbarButton.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

HXWelcomeToolbarButton::HXWelcomeToolbarButton(const QString &title, QWidget *parent)
    : QPushButton(title, parent)
{
    setCursor(Qt::PointingHandCursor);
    setFont(QApplication::font());
}

void HXWelcomeToolbarButton::setOverrideColor(std::optional<QColor> color)
{
    m_overrideColor = color;
    update();
}

QColor HXWelcomeToolbarButton::fillColor() const
{
    return m_overrideColor ? *m_overrideColor : palette().color(QPalette::Active, QPalette::Highlight);
}

QRectF HXWelcomeToolbarButton::plateRect(const QRectF &bounds)
{
    return QRectF(bounds.x() + 2, bounds.y(), bounds.width() - 4, bounds.height() - 3);
}

QSize HXWelcomeToolbarButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(std::max(180, metrics.horizontalAdvance(text()) + 40), metrics.height() + 19);
}

void HXWelcomeToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = plateRect(QRectF(rect()));
    QPainterPath path;
    path.addRoundedRect(plate, 4, 4);

    // Shadow of the plate only: black at 0.25, 1.1 px below, blurred over about 2 px.
    painter.save();
    for (int i = 2; i >= 1; --i) {
        QPainterPath blur;
        blur.addRoundedRect(
            plate.translated(0.1, 1.1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), 4 + i * 0.5, 4 + i * 0.5);
        painter.fillPath(blur, QColor(0, 0, 0, int(255 * 0.25 / (i + 1))));
    }
    painter.fillPath(path.translated(0.1, 1.1), QColor(0, 0, 0, int(255 * 0.25)));
    painter.restore();

    QColor fill = fillColor();
    if (isDown())
        fill = fill.darker(115);
    painter.fillPath(path, fill);

    painter.save();
    painter.setClipRect(plate);
    painter.setPen(Qt::white);
    painter.setFont(QApplication::font());
    const QFontMetricsF metrics(painter.font());
    const QRectF bounding
        = metrics.boundingRect(QRectF(0, 0, plate.width(), 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text());
    const QRectF title(
        plate.x(), plate.y() + (plate.height() - bounding.height()) * 0.5, plate.width(), bounding.height());
    painter.drawText(title.translated(0, -1), Qt::AlignHCenter | Qt::TextWordWrap, text());
    painter.restore();

    if (hasFocus()) {
        QPen focus(palette().color(QPalette::Highlight).lighter(150));
        focus.setWidthF(1.5);
        painter.setPen(focus);
        painter.drawPath(path);
    }
}
