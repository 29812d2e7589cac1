#pragma once

#include "app/AppDelegate.h"

// What tests read of AppDelegate that the application does not.
struct AppDelegateTestAccess
{
    static QString pendingOpenFile(const AppDelegate *c) { return c->m_pendingOpenFile; }
    // True while the application runs without a window of its own (the tray only).
    static bool isTrayOnly(const AppDelegate *c) { return c->m_trayOnly; }
    // The host list's sort order, adopted by its view.
    static QList<SortDescriptor> hostListSortDescriptors(const AppDelegate *c) { return c->m_hostListSortDescriptors; }
    static ScanCommands *scanCommands(const AppDelegate *c) { return c->m_scanCommands; }
    static QMenu *fileMenu(const AppDelegate *c) { return c->m_fileMenu; }
    static QMenu *scanMenu(const AppDelegate *c) { return c->m_scanMenu; }
    static QMenu *windowMenu(const AppDelegate *c) { return c->m_windowMenu; }
    static StatusMenuController *statusMenuController(const AppDelegate *c) { return c->m_statusMenuController; }
    static QAction *statusbarToggleItem(const AppDelegate *c) { return c->m_statusbarToggleItem; }
    static QList<QAction *> inspectorToggleItems(const AppDelegate *c) { return c->m_inspectorToggleItems; }
    static QAction *hostDetailsToggleItem(const AppDelegate *c) { return c->m_hostDetailsToggleItem; }
    static QAction *sidebarToggleItem(const AppDelegate *c) { return c->m_sidebarToggleItem; }
};
