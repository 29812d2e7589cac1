#pragma once

#include <QWidget>

// A named view class for the section headers of the host image chooser.
class HXHeaderView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
};
