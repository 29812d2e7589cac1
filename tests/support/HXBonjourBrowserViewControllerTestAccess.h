#pragma once

#include "ui/bonjour/HXBonjourBrowserViewController.h"

// What tests read of HXBonjourBrowserViewController that the application does not.
struct HXBonjourBrowserViewControllerTestAccess
{
    // Shown while no avahi daemon answers.
    static QLabel *noDaemonLabel(const HXBonjourBrowserViewController *c) { return c->m_noDaemonLabel; }
};
