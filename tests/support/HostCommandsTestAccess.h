#pragma once

#include "app/commands/HostCommands.h"

// What tests read of HostCommands that the application does not.
struct HostCommandsTestAccess
{
    static QMenu *copyMenu(const HostCommands *c) { return c->m_copyMenu; }
    static QMenu *connectViaMenu(const HostCommands *c) { return c->m_connectViaMenu; }
    static ModelLookupCommands *modelLookup(const HostCommands *c) { return c->m_modelLookup; }
};
