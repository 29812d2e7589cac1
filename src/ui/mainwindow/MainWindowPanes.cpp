#include "HXPaneFactory.h"
#include "ui/sidebar/HXSidebarViewController.h"
#include "ui/networks/HXNetworksViewController.h"
#include "ui/hostlist/HostListPanes.h"
#include "ui/inspector/HXInspectorViewController.h"

// One line per pane: HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
void installMainWindowPanes()
{
    HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
    HXPaneFactory::setFactory(HXPane::NetworksOverview, [] { return new HXNetworksViewController; });
    installHostListPanes();
    installInspectorPanes();
}
