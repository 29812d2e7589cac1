#pragma once

#include "HXViewController.h"

class QStackedWidget;

// A tab view controller without a tab bar: one page shown at a time.
class HXTabViewController : public HXViewController
{
    Q_OBJECT

public:
    explicit HXTabViewController(QWidget *parent = nullptr);

    void addTabViewItem(HXViewController *viewController);
    int selectedTabViewItemIndex() const;
    void setSelectedTabViewItemIndex(int index);

Q_SIGNALS:
    void selectedTabViewItemIndexChanged(int index);

private:
    QStackedWidget *m_stack = nullptr;
};
