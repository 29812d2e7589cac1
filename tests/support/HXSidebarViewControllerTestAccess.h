#pragma once

#include "ui/sidebar/HXSidebarViewController.h"

// What tests read of HXSidebarViewController that the application does not.
struct HXSidebarViewControllerTestAccess
{
    static QMenu *contextMenu(const HXSidebarViewController *c) { return c->m_menu; }
};
