#pragma once

#include "HXSplitViewController.h"

// The sidebar (item 0, collapsible, "sidebarCollapsed", width "SidebarWidth") beside the
// scan/networks switcher.
class HXContentSplitViewController : public HXSplitViewController
{
    Q_OBJECT

public:
    explicit HXContentSplitViewController(QWidget *parent = nullptr);

    HXSplitViewItem *sidebarSplitViewItem() const { return m_sidebarSplitViewItem; }
    void toggleSidebar();

protected:
    void insertSplitViewItem(HXSplitViewItem *item, int index) override;
    void viewDidLoad() override;
    void splitViewDidResizeSubviews() override;

private:
    void sidebarCollapsedChanged(bool collapsed);

    QPointer<HXSplitViewItem> m_sidebarSplitViewItem;
};
