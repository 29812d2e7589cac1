#include "HXPaneFactory.h"

// One line per pane: HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
void installMainWindowPanes() { }
