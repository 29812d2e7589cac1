#include "HXFittingScrollArea.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

HXFittingScrollArea::HXFittingScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // No Tab stop of its own, which would show nothing: Tab goes to the controls inside, and
    // the area scrolls to each.
    setFocusPolicy(Qt::NoFocus);
}

QSize HXFittingScrollArea::sizeHint() const
{
    const QWidget *content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    const QSize hint = content->sizeHint();
    // The content's height at the width it gets (wrapped labels grow taller when narrow).
    const int width = viewport()->width() > 0 ? viewport()->width() : hint.width();
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : hint.height();
    return QSize(hint.width() + frame + verticalScrollBar()->sizeHint().width(), height + frame);
}

QSize HXFittingScrollArea::minimumSizeHint() const
{
    const int line = fontMetrics().height();
    return QSize(QScrollArea::minimumSizeHint().width(), 4 * line);
}

bool HXFittingScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // A content that grows or shrinks asks the layout for a new share.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void HXFittingScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Wrapped lines make the content's height depend on the width it gets.
    if (event->oldSize().width() != event->size().width() && widget() && widget()->hasHeightForWidth())
        updateGeometry();
}
