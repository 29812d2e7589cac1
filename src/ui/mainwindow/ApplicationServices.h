#pragma once

#include "model/store/FetchRequest.h"

#include <QList>

class HXArrayController;
class HXTreeController;
class ManagedObjectContext;
class QAction;
class QMenu;
class Scan;

// The commands that panes place in their own controls (toolbar buttons, add menus). Each is
// the one action of the application's menus, so a pane's button and the menu item share text,
// shortcut, enabling and receiver.
struct HXCommandActions
{
    QAction *startStopRefreshSelectedScan = nullptr;
    QAction *createNewCustomScan = nullptr;
    QAction *createNewFolder = nullptr;
    QAction *newSmartFolder = nullptr;
    QAction *editSmartFolder = nullptr;
    QAction *newHost = nullptr;
};

// What the window's panes need of the application: its context, the shared controllers, the
// menus and the commands. The application implements it and installs it at start-up, as the
// model reaches the engines through ScanEngine; nothing under src/ui knows the application.
class ApplicationServices
{
public:
    virtual ~ApplicationServices() = default;

    // The installed application, or null (pane tests that run without one).
    static ApplicationServices *shared();
    static void install(ApplicationServices *services);

    virtual ManagedObjectContext *managedObjectContext() = 0;
    virtual HXTreeController *scansTreeController() = 0;
    virtual HXArrayController *hostsArrayController() = 0;
    virtual Scan *allHostsScan() = 0;
    virtual Scan *sandboxScan() = 0;

    // Whether the sidebar restores the last selected scan when it loads (a command that
    // selects a scan itself turns it off once).
    virtual bool automaticallySelectLastScan() const = 0;
    virtual void setAutomaticallySelectLastScan(bool value) = 0;
    // True while the main window is meant to be on screen; the registry makes the window only then.
    virtual bool mainWindowIsVisible() const = 0;
    // The main window went away (closed by the user).
    virtual void mainWindowDidClose() = 0;
    // The host list's sort order, kept by the application and written at quit.
    virtual void setHostListSortDescriptors(const QList<SortDescriptor> &descriptors) = 0;
    // The scans tree's sort order (the filter bar lists scans in it).
    virtual QList<SortDescriptor> scansTreeSortDescriptors() const = 0;
    // Commits and saves the context when it has changes.
    virtual void saveAction() = 0;

    // The menu bar's menus, in order, and the host menu shared by the host rows, the detail
    // strip and the menu bar.
    virtual QList<QMenu *> mainMenus() = 0;
    virtual QMenu *hostMenu() = 0;
    virtual const HXCommandActions &commandActions() = 0;
    // Enables the commands for the current selections (run before a menu opens).
    virtual void updateMainMenuState() = 0;

    // Titles of the window menu's toggles, told by the panes that own the state.
    virtual void updateInspectorToggleTitles(int selectedTab) = 0;
    virtual void updateHostDetailsToggleTitle(bool isCollapsed) = 0;
    virtual void updateSidebarToggleTitle(bool isCollapsed) = 0;
    virtual void updateStatusbarToggleTitle(bool isCollapsed) = 0;
};
