#include "HXStatusbarView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

HXStatusbarView::HXStatusbarView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HXStatusbarView"));
}

void HXStatusbarView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !window()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressPosition = event->globalPosition().toPoint();
    m_windowOrigin = window()->pos();
    event->accept();
}

void HXStatusbarView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint delta = event->globalPosition().toPoint() - m_pressPosition;
    if (!m_dragging && delta.manhattanLength() < QApplication::startDragDistance())
        return;
    if (!m_dragging) {
        m_dragging = true;
        // The window manager moves the window when it can; otherwise we follow the mouse.
        if (QWindow *handle = window()->windowHandle(); handle && handle->startSystemMove()) {
            m_pressed = false;
            return;
        }
    }
    window()->move(m_windowOrigin + delta);
}

void HXStatusbarView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && !m_dragging;
    m_pressed = false;
    m_dragging = false;
    if (click)
        Q_EMIT clicked(event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}

void HXStatusbarView::paintEvent(QPaintEvent *)
{
    // A hairline above the strip separates it from the panes.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15);
    p.fillRect(QRect(0, 0, width(), 1), line);
}
