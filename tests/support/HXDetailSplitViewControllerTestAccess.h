#pragma once

#include "ui/mainwindow/HXDetailSplitViewController.h"

struct HXDetailSplitViewControllerTestAccess
{
    // Whether the split view is hidden behind the help text.
    static bool isSplitViewHidden(const HXDetailSplitViewController *c) { return c->m_splitViewHidden; }
};
