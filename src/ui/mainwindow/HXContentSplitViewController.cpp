#include "HXContentSplitViewController.h"

#include "HXMainWindow.h"
#include "HXMainWindowController.h"
#include "HXViewControllerManager.h"
#include "app/AppDelegate.h"
#include "platform/UserDefaults.h"

HXContentSplitViewController::HXContentSplitViewController(QWidget *parent)
    : HXSplitViewController(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("HXContentSplitViewController"));
}

void HXContentSplitViewController::insertSplitViewItem(HXSplitViewItem *item, int index)
{
    if (index == 0) {
        const double width = defaults()->doubleForKey(QStringLiteral("SidebarWidth"));
        item->setPreferredThickness(width > 0 ? int(width) : 240);
    }
    HXSplitViewController::insertSplitViewItem(item, index);
    if (index != 0)
        return;
    m_sidebarSplitViewItem = item;
    item->setCollapsed(defaults()->boolForKey(QStringLiteral("sidebarCollapsed")));
    connect(item, &HXSplitViewItem::collapsedChanged, this, &HXContentSplitViewController::sidebarCollapsedChanged);
    observersHaveBeenAdded = true;
}

void HXContentSplitViewController::viewDidLoad()
{
    HXSplitViewController::viewDidLoad();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::ContentSplitViewController, this);
}

void HXContentSplitViewController::toggleSidebar()
{
    if (m_sidebarSplitViewItem)
        m_sidebarSplitViewItem->setCollapsedAnimated(!m_sidebarSplitViewItem->isCollapsed());
}

void HXContentSplitViewController::sidebarCollapsedChanged(bool collapsed)
{
    defaults()->setBool(collapsed, QStringLiteral("sidebarCollapsed"));
    if (AppDelegate *delegate = appDelegate())
        delegate->updateSidebarToggleTitle(collapsed);
}

void HXContentSplitViewController::splitViewDidResizeSubviews()
{
    // The sidebar's width survives as "SidebarWidth" while it is open.
    if (m_sidebarSplitViewItem && !m_sidebarSplitViewItem->isCollapsed() && isVisible()) {
        const int width = thicknessOfItem(m_sidebarSplitViewItem);
        if (width > 0 && width != int(defaults()->doubleForKey(QStringLiteral("SidebarWidth"))))
            defaults()->setDouble(width, QStringLiteral("SidebarWidth"));
    }
    if (HXMainWindowController *controller = HXMainWindow::controllerOf(this))
        controller->updateToolbarSidebarWidth();
}
