#pragma once

#include <functional>

class HXViewController;

// The panes of the main window by place. A pane's area installs its factory once, in
// installMainWindowPanes() (MainWindowPanes.cpp); a place without a factory gets a stand-in
// (a plain view of the shared models, or an empty pane).
enum class HXPane {
    Sidebar,
    HostsList, // the host list of the scans area
    FilterBar, // above that host list
    HostDetail, // below that host list
    Inspector,
    Services, // top of the services overview
    ServicesHostsList, // the hosts of the selected port, below it
    NetworksOverview,
    BonjourBrowser,
    Count
};

namespace HXPaneFactory {
using Factory = std::function<HXViewController *()>;
void setFactory(HXPane pane, Factory factory);
// A new pane for the place (the stand-in without a factory).
HXViewController *create(HXPane pane);
} // namespace HXPaneFactory

// Installs the factories of every pane that exists; called before the first window is built.
void installMainWindowPanes();
