#include "HXMainSplitViewController.h"

#include "HXViewControllerManager.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "platform/UserDefaults.h"

#include <QAction>

HXMainSplitViewController::HXMainSplitViewController(QWidget *parent)
    : HXSplitViewController(Qt::Vertical, parent)
{
    setObjectName(QStringLiteral("HXMainSplitViewController"));
}

void HXMainSplitViewController::insertSplitViewItem(HXSplitViewItem *item, int index)
{
    HXSplitViewController::insertSplitViewItem(item, index);
    if (index != 1)
        return;
    m_statusbarSplitViewItem = item;
    item->setCollapsed(defaults()->boolForKey(QStringLiteral("statusbarCollapsed")));
    connect(item, &HXSplitViewItem::collapsedChanged, this, &HXMainSplitViewController::statusbarCollapsedChanged);
}

void HXMainSplitViewController::viewDidLoad()
{
    HXSplitViewController::viewDidLoad();
    HXViewControllerManager::sharedInstance()->setSlot(HXViewControllerManager::MainSplitViewController, this);
}

void HXMainSplitViewController::toggleStatusbar()
{
    if (m_statusbarSplitViewItem)
        m_statusbarSplitViewItem->setCollapsedAnimated(!m_statusbarSplitViewItem->isCollapsed());
}

void HXMainSplitViewController::statusbarCollapsedChanged(bool collapsed)
{
    defaults()->setBool(collapsed, QStringLiteral("statusbarCollapsed"));
    if (ApplicationServices *delegate = appDelegate())
        delegate->updateStatusbarToggleTitle(collapsed);
}
