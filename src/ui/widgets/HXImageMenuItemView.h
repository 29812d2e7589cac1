#pragma once

#include <QWidget>

// A named view class for menu items that show an image of their own.
class HXImageMenuItemView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};
