#pragma once

#include "net/ping/HXPing.h"

// What tests read of HXPing that the application does not.
struct HXPingTestAccess
{
    static icmp::SocketKind socketKind(const HXPing *c) { return c->m_kind; }
    static bool isStarted(const HXPing *c) { return c->m_fd >= 0; }
};
