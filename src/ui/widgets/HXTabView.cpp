#include "HXTabView.h"

#include <QPaintEvent>
#include <QPainter>

HXTabView::HXTabView(QWidget *parent)
    : QTabWidget(parent)
{
}

QColor HXTabView::backgroundColor() const
{
    return m_backgroundColor.isValid() ? m_backgroundColor : palette().color(QPalette::Base);
}

void HXTabView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void HXTabView::paintEvent(QPaintEvent *event)
{
    QTabWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(event->rect(), backgroundColor());
}
