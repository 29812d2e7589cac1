#pragma once

#include "ui/tools/HXNetworkToolsViewController.h"

// What tests read of HXNetworkToolsViewController that the application does not.
struct HXNetworkToolsViewControllerTestAccess
{
    static QComboBox *toolChooser(const HXNetworkToolsViewController *c) { return c->m_toolChooser; }
    static QStackedWidget *toolPages(const HXNetworkToolsViewController *c) { return c->m_toolPages; }
};
