#pragma once

#include <QObject>
#include <QPointer>

class AppDelegate;
class DDArrowView;
class Device;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The status item: a tray icon whose menu opens the main window, lists the favourite hosts
// with their state and quits. It exists while "EnableStatusMenu" is true and follows every
// change of that key at once. Also the tray-only command, which leaves the application in
// the tray and points at the item with an arrow the first four times. Main thread only.
class StatusMenuController : public QObject
{
    Q_OBJECT

public:
    explicit StatusMenuController(AppDelegate *delegate);
    ~StatusMenuController() override;

    QMenu *statusBarMenu() const { return m_statusBarMenu; }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    // The tray-only command; disabled, with a tip saying why, while the desktop shows no tray.
    QAction *showStatusMenuOnlyAction() const { return m_statusMenuOnlyAction; }
    // The arrow's window once it was shown.
    DDArrowView *arrowWindow() const;

    // Makes or removes the status item to match "EnableStatusMenu".
    void updateStatusItem();
    // From now on every change of "EnableStatusMenu" makes or removes the item.
    void observeDefaults();
    void stopObservingDefaults();
    // True while the item is shown in a system tray (it can bring the window back).
    bool hasVisibleStatusItem() const;

    // Fills the menu from the store; runs each time the menu opens.
    void rebuildStatusBarMenu();
    // Leaves the application in the tray: the item on, the main window closed.
    void showStatusMenuOnly();
    // Points the arrow at the item when the desktop tells where the item is.
    void startArrowAnimation();
    // Shows the main window with the favourites scan and that host selected.
    void revealHostInFavoritesList(Device *host);

    // Keeps the tray-only command's state in step with the desktop's tray.
    void updateStatusMenuOnlyAction();

private:
    AppDelegate *m_delegate;
    QMenu *m_statusBarMenu = nullptr;
    QSystemTrayIcon *m_statusItem = nullptr;
    QAction *m_statusMenuOnlyAction = nullptr;
    QPointer<DDArrowView> m_arrowWindow;
    QMetaObject::Connection m_defaultsObserver;
    bool m_noTrayLogged = false;
};
