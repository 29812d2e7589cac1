#pragma once

#include <QPointer>
#include <QWidget>

class ApplicationServices;
class DDNetworkInterfaceInfo;
class HXArrayController;
class HXTreeController;
class ManagedObjectContext;
class Scan;
class UserDefaults;

// Base class of every pane of the application's windows and sheets.
//
// How a pane plugs into the main window:
//  - derive from HXViewController and build the widgets in the constructor;
//  - register in the pane's slot of HXViewControllerManager::sharedInstance() in
//    viewDidLoad() (or viewWillAppear()/viewDidAppear() for the panes whose slot follows
//    their visibility) and leave it in viewWillDisappear()/viewDidDisappear() where the slot
//    says so; the registry empties every slot when the window closes;
//  - install the pane's factory for its place in the window (HXPaneFactory, in
//    MainWindowPanes.cpp); the window creates the pane, calls loadViewIfNeeded() on it once
//    it sits in the window, and deletes it with the window.
// The life-cycle calls follow Qt's show and hide events of the widget: viewWillAppear and
// viewDidAppear on show, viewWillDisappear and viewDidDisappear on hide (a page switch of a
// tab view, the window closing). Overrides call the base first.
class HXViewController : public QWidget
{
    Q_OBJECT

public:
    explicit HXViewController(QWidget *parent = nullptr);
    ~HXViewController() override;

    // Lazily taken from the installed application; each can be replaced (tests).
    ApplicationServices *appDelegate() const;
    UserDefaults *defaults() const;
    HXTreeController *scansTreeController() const;
    void setScansTreeController(HXTreeController *controller);
    HXArrayController *hostsArrayController() const;
    void setHostsArrayController(HXArrayController *controller);
    DDNetworkInterfaceInfo *interfaceInfo() const;
    ManagedObjectContext *managedObjectContext() const;
    void setManagedObjectContext(ManagedObjectContext *context);

    // Set by a subclass once it registered its observers; cleared when it removes them.
    bool observersHaveBeenAdded = false;
    // True from viewDidAppear to viewDidDisappear.
    bool viewIsVisable() const { return m_viewIsVisable; }

    // Runs viewDidLoad() once.
    void loadViewIfNeeded();

    // Selects the scan in the scans tree; nothing for null or a scan the tree lacks.
    void selectScan(Scan *scan);

    // Called once on the loaded panes of a window built hidden ahead of its first showing:
    // a pane may do here what its first appearance would otherwise wait for.
    virtual void prepareToAppear() { }

protected:
    virtual void viewDidLoad() { }
    virtual void viewWillAppear() { }
    virtual void viewDidAppear();
    virtual void viewWillDisappear() { }
    virtual void viewDidDisappear();

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend struct HXViewControllerTestAccess;
    mutable QPointer<HXTreeController> m_scansTreeController;
    mutable QPointer<HXArrayController> m_hostsArrayController;
    mutable QPointer<DDNetworkInterfaceInfo> m_interfaceInfo;
    mutable QPointer<ManagedObjectContext> m_managedObjectContext;
    bool m_viewIsVisable = false;
    bool m_loaded = false;
    bool m_appeared = false;
};
