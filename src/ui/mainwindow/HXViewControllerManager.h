#pragma once

#include "HXViewController.h"

#include <QObject>
#include <QPointer>
#include <array>

class HXMainWindowController;
class HXStatusbarViewController;
class QMainWindow;

// The registry of the main window's panes by role, and the one creator of the main window.
//
// A pane puts itself into its slot (setSlot(Slot, this)) when its view loads or appears,
// and takes itself out (clearSlot(Slot, this)) where its role says so; closing the window
// empties every slot. Everybody else reaches a pane only through its slot:
//     if (auto *sidebar = HXViewControllerManager::sharedInstance()->slotAs<HXSidebarViewController>(
//             HXViewControllerManager::SidebarViewController))
//         ...
// and skips the work when the slot is empty (the pane is not on screen).
class HXViewControllerManager : public QObject
{
    Q_OBJECT

public:
    enum Slot {
        MainSplitViewController,
        ContentSplitViewController,
        SidebarViewController,
        InspectorViewController,
        DetailSplitViewController,
        HostsListForScansViewController,
        HostDetailViewController,
        StatusbarViewController,
        PropertiesViewController, // stays empty
        NetworkToolsViewController,
        ServicesViewController,
        NetworksViewController,
        BonjourBrowserViewController,
        FilterBarViewController,
        SlotCount
    };
    Q_ENUM(Slot)

    static HXViewControllerManager *sharedInstance();

    HXViewController *slot(Slot slot) const;
    template <class T> T *slotAs(Slot s) const { return qobject_cast<T *>(slot(s)); }
    // Stores the controller, replacing what the slot held.
    void setSlot(Slot slot, HXViewController *controller);
    // Empties the slot; with a controller, only while the slot holds that controller.
    void clearSlot(Slot slot, HXViewController *controller = nullptr);

    HXStatusbarViewController *statusbarViewController() const;

    // The main window's controller: made on the first request after the application
    // delegate has set mainWindowIsVisible; null while the window is not wanted.
    HXMainWindowController *mainWindowController();
    // The main window's controller if one exists; never makes one.
    HXMainWindowController *existingMainWindowController() const;
    // Builds the main window hidden ahead of its first request, which then hands this one
    // out; until then it counts as no window. Null when a window exists already.
    HXMainWindowController *prepareMainWindowController();
    // Deletes a prepared window that was never requested.
    void discardPreparedMainWindowController();
    QMainWindow *mainWindow() const;

    // Window events of the main window.
    void windowDidEnterFullScreen();
    void windowDidExitFullScreen();
    void windowWillClose(QWidget *window);

Q_SIGNALS:
    void slotChanged(HXViewControllerManager::Slot slot);
    void mainWindowControllerChanged();

private:
    HXViewControllerManager() = default;

    std::array<QPointer<HXViewController>, SlotCount> m_slots;
    HXMainWindowController *makeMainWindowController();

    QPointer<HXMainWindowController> m_mainWindowController;
    QPointer<HXMainWindowController> m_preparedMainWindowController;
};
