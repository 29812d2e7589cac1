#include "HostListPanes.h"

#include "FilterBarViewController.h"
#include "HXHostDetailViewController.h"
#include "HXHostsListViewController.h"
#include "HXServicesViewController.h"
#include "ui/mainwindow/HXPaneFactory.h"

void installHostListPanes()
{
    HXPaneFactory::setFactory(HXPane::HostsList, [] { return new HXHostsListViewController; });
    HXPaneFactory::setFactory(HXPane::ServicesHostsList, [] { return new HXHostsListViewController; });
    HXPaneFactory::setFactory(HXPane::FilterBar, [] { return new FilterBarViewController; });
    HXPaneFactory::setFactory(HXPane::HostDetail, [] { return new HXHostDetailViewController; });
    HXPaneFactory::setFactory(HXPane::Services, [] { return new HXServicesViewController; });
}
