#include "HXPaneFactory.h"
#include "ui/hostlist/HostListPanes.h"

// One line per pane: HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
void installMainWindowPanes()
{
    installHostListPanes();
}
