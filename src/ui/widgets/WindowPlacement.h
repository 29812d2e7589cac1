#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// Keeps a window whose position and size come from an earlier run (or from the window it is
// shown over) within the available area of a screen: a window saved on a larger screen would
// otherwise open partly out of reach.
namespace WindowPlacement {

// `geometry` (a window's contents, as QWidget::geometry) moved, and then shrunk where moving is
// not enough, so that with its frame `margins` it lies within `available`; never below
// `minimum`.
QRect fitted(QRect geometry, const QMargins &margins, const QRect &available, const QSize &minimum = QSize());

// The screen that holds the largest part of `geometry`; the primary screen when none does.
QScreen *screenFor(const QRect &geometry);

// Gives the window `geometry` fitted to its screen's available area. Until the window
// manager has framed the window its frame is estimated from another framed window; once
// the window is shown framed it is fitted again with its own frame.
void setGeometryOnScreen(QWidget *window, const QRect &geometry);

} // namespace WindowPlacement
