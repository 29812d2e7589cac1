#pragma once

#include "ui/preferences/HXAdvancedPreferencesViewController.h"

// What tests read of HXAdvancedPreferencesViewController that the application does not.
struct HXAdvancedPreferencesViewControllerTestAccess
{
    // The open add-service sheet, if any.
    static HXAddServiceViewController *addServiceSheet(const HXAdvancedPreferencesViewController *c)
    {
        return c->m_addServiceSheet.data();
    }
    static QPushButton *revertButton(const HXAdvancedPreferencesViewController *c) { return c->m_revertButton; }
};
