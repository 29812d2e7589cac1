#include "HXMainWindow.h"

#include "HXMainWindowController.h"
#include "HXViewControllerManager.h"

#include <QCloseEvent>

HXMainWindow::HXMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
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
