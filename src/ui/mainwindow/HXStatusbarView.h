#pragma once

#include <QPoint>
#include <QWidget>

// The status bar strip: a drag on it moves the window, a click passes through.
class HXStatusbarView : public QWidget
{
    Q_OBJECT

public:
    explicit HXStatusbarView(QWidget *parent = nullptr);

Q_SIGNALS:
    // A press and release without a drag, at a point of the strip.
    void clicked(const QPoint &position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressPosition;
    QPoint m_windowOrigin;
};
