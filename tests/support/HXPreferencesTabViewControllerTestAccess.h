#pragma once

#include "ui/preferences/HXPreferencesTabViewController.h"

#include <QStackedWidget>

// What tests read of HXPreferencesTabViewController that the application does not.
struct HXPreferencesTabViewControllerTestAccess
{
    static QAction *tabAction(const HXPreferencesTabViewController *c, int index) { return c->m_tabs.value(index); }
    static int selectedPane(const HXPreferencesTabViewController *c) { return c->m_stack->currentIndex(); }
};
