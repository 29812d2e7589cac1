#include "HXPaneFactory.h"
#include "ui/hostlist/HostListPanes.h"
#include "ui/inspector/HXInspectorViewController.h"

// One line per pane: HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
void installMainWindowPanes()
{
    installHostListPanes();
    installInspectorPanes();
}
