#include "HXPaneFactory.h"
#include "engine/HXScanController.h"
#include "ui/bonjour/HXBonjourBrowserViewController.h"
#include "ui/sidebar/HXSidebarViewController.h"
#include "ui/networks/HXNetworksViewController.h"
#include "ui/hostlist/HostListPanes.h"
#include "ui/inspector/HXInspectorViewController.h"

// One line per pane: HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
void installMainWindowPanes()
{
    HXPaneFactory::setFactory(HXPane::Sidebar, [] { return new HXSidebarViewController; });
    HXPaneFactory::setFactory(HXPane::NetworksOverview, [] { return new HXNetworksViewController; });
    HXPaneFactory::setFactory(HXPane::BonjourBrowser, [] {
        auto *pane = new HXBonjourBrowserViewController;
        pane->setLocalBrowserSource([] { return HXScanController::sharedInstance()->mdnsLocalServiceListBrowser(); });
        return pane;
    });
    installHostListPanes();
    installInspectorPanes();
}
