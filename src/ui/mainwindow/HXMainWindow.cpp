#include "HXMainWindow.h"

#include "HXMainWindowController.h"
#include "HXViewControllerManager.h"
#include "ui/hostlist/HXHostsListViewController.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QShortcut>

namespace {

bool takesFocus(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && widget->width() > 0
        && widget->height() > 0;
}

// Where the focus goes in a pane: its list when it shows one, else its first control.
QWidget *focusTargetOf(QWidget *pane)
{
    for (QAbstractItemView *view : pane->findChildren<QAbstractItemView *>())
        if (takesFocus(view) && !qobject_cast<QAbstractItemView *>(view->parentWidget()))
            return view;
    for (QWidget *w = pane->nextInFocusChain(); w && w != pane; w = w->nextInFocusChain())
        if (pane->isAncestorOf(w) && takesFocus(w))
            return w;
    return nullptr;
}

} // namespace

HXMainWindow::HXMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *next = new QShortcut(QKeySequence(Qt::Key_F6), this);
    next->setObjectName(QStringLiteral("nextPaneShortcut"));
    connect(next, &QShortcut::activated, this, [this] { focusNextPane(true); });
    auto *previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    previous->setObjectName(QStringLiteral("previousPaneShortcut"));
    connect(previous, &QShortcut::activated, this, [this] { focusNextPane(false); });
}

QList<QWidget *> HXMainWindow::focusPanes() const
{
    using M = HXViewControllerManager;
    M *registry = M::sharedInstance();
    QList<QWidget *> candidates { registry->slot(M::SidebarViewController), registry->slot(M::ServicesViewController) };
    // Every host list on screen (the scans' and the services' one), whichever holds the slot.
    for (HXHostsListViewController *list : findChildren<HXHostsListViewController *>())
        candidates << list;
    candidates << registry->slot(M::NetworksViewController) << registry->slot(M::BonjourBrowserViewController)
               << registry->slot(M::HostDetailViewController) << registry->slot(M::InspectorViewController);
    QList<QWidget *> panes;
    for (QWidget *pane : std::as_const(candidates))
        if (pane && pane->window() == this && pane->isVisible() && pane->width() > 0 && pane->height() > 0
            && !panes.contains(pane) && focusTargetOf(pane))
            panes << pane;
    return panes;
}

void HXMainWindow::focusNextPane(bool forward)
{
    const QList<QWidget *> panes = focusPanes();
    if (panes.isEmpty())
        return;
    int current = -1;
    if (QWidget *focus = focusWidget())
        for (int i = 0; i < panes.size(); ++i)
            if (panes.at(i) == focus || panes.at(i)->isAncestorOf(focus))
                current = i;
    const int count = int(panes.size());
    const int next = current < 0 ? (forward ? 0 : count - 1) : (current + (forward ? 1 : count - 1)) % count;
    if (QWidget *target = focusTargetOf(panes.at(next)))
        target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

HXMainWindowController *HXMainWindow::windowController() const
{
    return m_controller;
}

void HXMainWindow::setWindowController(HXMainWindowController *controller)
{
    m_controller = controller;
}

HXMainWindowController *HXMainWindow::controllerOf(const QWidget *widget)
{
    const auto *window = widget ? qobject_cast<const HXMainWindow *>(widget->window()) : nullptr;
    return window ? window->windowController() : nullptr;
}

void HXMainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        HXViewControllerManager::sharedInstance()->windowWillClose(this);
}

void HXMainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const bool wasFull = static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowFullScreen;
    if (isFullScreen() && !wasFull)
        HXViewControllerManager::sharedInstance()->windowDidEnterFullScreen();
    else if (!isFullScreen() && wasFull)
        HXViewControllerManager::sharedInstance()->windowDidExitFullScreen();
}
