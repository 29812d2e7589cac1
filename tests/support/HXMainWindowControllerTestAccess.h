#pragma once

#include "ui/mainwindow/HXMainWindowController.h"

struct HXMainWindowControllerTestAccess
{
    static HXCustomMDNSDomainManagerViewController *customDomainManager(const HXMainWindowController *c)
    {
        return c->m_customDomainManager;
    }
};
