#pragma once

#include "ui/preferences/OSBGeneralPreferencesViewController.h"

// What tests read of OSBGeneralPreferencesViewController that the application does not.
struct OSBGeneralPreferencesViewControllerTestAccess
{
    static QCheckBox *loginCheckBox(const OSBGeneralPreferencesViewController *c) { return c->m_loginCheckBox; }
};
