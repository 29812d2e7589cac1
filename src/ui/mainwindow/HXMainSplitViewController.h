#pragma once

#include "HXSplitViewController.h"

// The window's content: the content split above, the status bar strip below (item 1,
// collapsible, "statusbarCollapsed").
class HXMainSplitViewController : public HXSplitViewController
{
    Q_OBJECT

public:
    explicit HXMainSplitViewController(QWidget *parent = nullptr);

    HXSplitViewItem *statusbarSplitViewItem() const { return m_statusbarSplitViewItem; }
    void toggleStatusbar();

protected:
    void insertSplitViewItem(HXSplitViewItem *item, int index) override;
    void viewDidLoad() override;

private:
    void statusbarCollapsedChanged(bool collapsed);

    QPointer<HXSplitViewItem> m_statusbarSplitViewItem;
};
