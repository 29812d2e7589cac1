#include "WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

QMargins frameMarginsOf(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

// The frame of a window not framed yet: that of another framed top-level window.
QMargins estimatedFrameMargins(const QWidget *window)
{
    if (const QMargins own = frameMarginsOf(window); !own.isNull())
        return own;
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other == window || other->windowType() == Qt::Popup || other->windowType() == Qt::ToolTip)
            continue;
        if (const QMargins margins = frameMarginsOf(other); !margins.isNull())
            return margins;
    }
    return {};
}

// Fits the window again once the window manager has put its frame around it. The frame is
// known some time after the window is shown, not always with an event of the widget's: looked
// at with each move and resize, and a few times a second for a while after the showing.
class RefitWhenFramed : public QObject
{
public:
    explicit RefitWhenFramed(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
        m_poll.setInterval(50);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (++m_polls > 60)
                m_poll.stop();
            refitOnceFramed();
        });
        if (window->isVisible())
            m_poll.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::Show) {
                // Framed already (a window manager that frames before mapping), else soon.
                m_polls = 0;
                m_poll.start();
                refitOnceFramed();
            } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
                refitOnceFramed();
            }
        }
        return false;
    }

private:
    void refitOnceFramed()
    {
        if (!m_window || !m_window->isVisible())
            return;
        const QMargins margins = frameMarginsOf(m_window);
        if (margins.isNull())
            return;
        m_poll.stop();
        m_window->removeEventFilter(this);
        setParent(nullptr);
        deleteLater();
        const QRect geometry = m_window->geometry();
        if (QScreen *screen = WindowPlacement::screenFor(m_window->frameGeometry())) {
            const QRect fitted
                = WindowPlacement::fitted(geometry, margins, screen->availableGeometry(), m_window->minimumSize());
            if (fitted != geometry)
                m_window->setGeometry(fitted);
        }
    }

    QPointer<QWidget> m_window;
    QTimer m_poll;
    int m_polls = 0;
};

} // namespace

QRect WindowPlacement::fitted(QRect geometry, const QMargins &margins, const QRect &available, const QSize &minimum)
{
    if (!available.isValid() || !geometry.isValid())
        return geometry;
    const QRect room = available.marginsRemoved(margins);
    // Moved first: into the area from the right and bottom, then from the left and top.
    if (geometry.right() > room.right())
        geometry.moveRight(room.right());
    if (geometry.bottom() > room.bottom())
        geometry.moveBottom(room.bottom());
    if (geometry.left() < room.left())
        geometry.moveLeft(room.left());
    if (geometry.top() < room.top())
        geometry.moveTop(room.top());
    // Then shrunk to what is left.
    geometry.setWidth(std::max(std::min(geometry.width(), room.right() - geometry.left() + 1), minimum.width()));
    geometry.setHeight(std::max(std::min(geometry.height(), room.bottom() - geometry.top() + 1), minimum.height()));
    return geometry;
}

QScreen *WindowPlacement::screenFor(const QRect &geometry)
{
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(geometry);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best ? best : QGuiApplication::primaryScreen();
}

void WindowPlacement::setGeometryOnScreen(QWidget *window, const QRect &geometry)
{
    QRect placed = geometry;
    if (QScreen *screen = screenFor(geometry)) {
        QSize minimum = window->minimumSize();
        placed = fitted(geometry, estimatedFrameMargins(window), screen->availableGeometry(), minimum);
    }
    window->setGeometry(placed);
    if (!window->isVisible() || frameMarginsOf(window).isNull()) {
        // One follow-up at a time.
        for (QObject *child : window->children())
            if (dynamic_cast<RefitWhenFramed *>(child))
                return;
        new RefitWhenFramed(window);
    }
}
