#pragma once

#include <QScrollArea>

// A vertical scroll area that asks for the whole height of its content, so that a layout
// gives the content its natural height when there is room and scrolls only what does not
// fit. Its content always takes the area's width (no horizontal scrolling).
class HXFittingScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit HXFittingScrollArea(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
