#pragma once

#include "ui/mainwindow/HXStatusbarViewController.h"

// What tests read of HXStatusbarViewController that the application does not.
struct HXStatusbarViewControllerTestAccess
{
    // Shown while no interface is active; a click explains the state (showOfflineAlert).
    static QToolButton *offlineButton(const HXStatusbarViewController *c) { return c->m_offlineButton; }
    // Shown while the store's reads fail; a click tells what that means (showReadErrorAlert).
    static QToolButton *readErrorButton(const HXStatusbarViewController *c) { return c->m_readErrorButton; }
    static HXElidedLabel *progressTextField(const HXStatusbarViewController *c) { return c->m_progressTextField; }
    static QProgressBar *progressBar(const HXStatusbarViewController *c) { return c->m_progressBar; }
    static QToolButton *dismissButton(const HXStatusbarViewController *c) { return c->m_dismissButton; }
    // The message field's opacity: 0 while no message shows.
    static qreal toolCommandStatusAlpha(const HXStatusbarViewController *c) { return c->m_messageAlpha; }
    // True while a message takes a second line below the status line.
    static bool isMessageOnItsOwnLine(const HXStatusbarViewController *o) { return o->m_messageOnItsOwnLine; }
};
