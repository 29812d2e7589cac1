#include "HXViewControllerManager.h"

#include "HXMainWindow.h"
#include "HXMainWindowController.h"
#include "HXPaneFactory.h"
#include "HXStatusbarViewController.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

HXViewControllerManager *HXViewControllerManager::sharedInstance()
{
    static HXViewControllerManager *instance = new HXViewControllerManager;
    return instance;
}

HXViewController *HXViewControllerManager::slot(Slot slot) const
{
    return slot >= 0 && slot < SlotCount ? m_slots[size_t(slot)].data() : nullptr;
}

void HXViewControllerManager::setSlot(Slot slot, HXViewController *controller)
{
    if (slot < 0 || slot >= SlotCount || slot == PropertiesViewController)
        return;
    if (m_slots[size_t(slot)] == controller)
        return;
    m_slots[size_t(slot)] = controller;
    Q_EMIT slotChanged(slot);
}

void HXViewControllerManager::clearSlot(Slot slot, HXViewController *controller)
{
    if (slot < 0 || slot >= SlotCount || !m_slots[size_t(slot)])
        return;
    if (controller && m_slots[size_t(slot)] != controller)
        return;
    m_slots[size_t(slot)] = nullptr;
    Q_EMIT slotChanged(slot);
}

HXStatusbarViewController *HXViewControllerManager::statusbarViewController() const
{
    return slotAs<HXStatusbarViewController>(StatusbarViewController);
}

HXMainWindowController *HXViewControllerManager::mainWindowController()
{
    if (m_mainWindowController)
        return m_mainWindowController;
    ApplicationServices *delegate = ApplicationServices::shared();
    if (!delegate || !delegate->mainWindowIsVisible())
        return nullptr;
    m_mainWindowController = m_preparedMainWindowController ? m_preparedMainWindowController.data()
                                                            : makeMainWindowController();
    m_preparedMainWindowController = nullptr;
    Q_EMIT mainWindowControllerChanged();
    return m_mainWindowController;
}

HXMainWindowController *HXViewControllerManager::makeMainWindowController()
{
    static bool panesInstalled = false;
    if (!panesInstalled) {
        panesInstalled = true;
        installMainWindowPanes();
    }
    return new HXMainWindowController;
}

HXMainWindowController *HXViewControllerManager::prepareMainWindowController()
{
    if (m_mainWindowController)
        return nullptr;
    if (!m_preparedMainWindowController)
        m_preparedMainWindowController = makeMainWindowController();
    return m_preparedMainWindowController;
}

void HXViewControllerManager::discardPreparedMainWindowController()
{
    if (m_preparedMainWindowController)
        delete m_preparedMainWindowController->window(); // the controller goes with it
}

HXMainWindowController *HXViewControllerManager::existingMainWindowController() const
{
    return m_mainWindowController;
}

QMainWindow *HXViewControllerManager::mainWindow() const
{
    return m_mainWindowController ? m_mainWindowController->window() : nullptr;
}

void HXViewControllerManager::windowDidEnterFullScreen()
{
    Clock::singleShot(100, this, [this] {
        if (m_mainWindowController)
            m_mainWindowController->updateToolbarSidebarWidth();
    });
}

void HXViewControllerManager::windowDidExitFullScreen()
{
    if (m_mainWindowController)
        m_mainWindowController->updateToolbarSidebarWidth();
}

void HXViewControllerManager::windowWillClose(QWidget *window)
{
    if (!window || !m_mainWindowController || window != m_mainWindowController->window())
        return;
    for (Slot slot : { ContentSplitViewController, MainSplitViewController, SidebarViewController,
             InspectorViewController, DetailSplitViewController, HostsListForScansViewController,
             HostDetailViewController, StatusbarViewController, PropertiesViewController, NetworkToolsViewController,
             BonjourBrowserViewController, ServicesViewController, NetworksViewController })
        clearSlot(slot);
    // The window and its panes go once the close has been handled.
    window->deleteLater();
    m_mainWindowController = nullptr;
    clearSlot(FilterBarViewController);
    Q_EMIT mainWindowControllerChanged();
    if (ApplicationServices *delegate = ApplicationServices::shared())
        delegate->mainWindowDidClose();
}
