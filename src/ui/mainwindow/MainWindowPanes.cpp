#include "HXPaneFactory.h"
#include "ui/sidebar/HXSidebarViewController.h"
#include "ui/networks/HXNetworksViewController.h"

// One line per pane: HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
void installMainWindowPanes()
{
    HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
    HXPaneFactory::setFactory(HXPane::NetworksOverview, [] { return new HXNetworksViewController; });
}
