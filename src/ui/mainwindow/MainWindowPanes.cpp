#include "HXPaneFactory.h"
#include "ui/sidebar/HXSidebarViewController.h"

// One line per pane: HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
void installMainWindowPanes()
{
    HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
}
