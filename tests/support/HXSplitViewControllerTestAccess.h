#pragma once

#include "ui/mainwindow/HXSplitViewController.h"

struct HXSplitViewControllerTestAccess
{
    static void setThicknessOfItem(HXSplitViewController *c, HXSplitViewItem *item, int thickness)
    {
        const int i = int(c->m_items.indexOf(item));
        if (i < 0)
            return;
        item->setPreferredThickness(thickness);
        c->m_expandedSizes[i] = thickness;
        if (c->m_laidOut && !item->isCollapsed())
            c->layOutItems();
    }
};
