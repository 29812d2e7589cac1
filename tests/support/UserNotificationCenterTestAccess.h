#pragma once

#include "platform/UserNotificationCenter.h"

// What tests read of UserNotificationCenter that the application does not.
struct UserNotificationCenterTestAccess
{
    // Server ids of the delivered notifications that are still shown or kept by the server.
    static QList<uint> deliveredNotificationIds(const UserNotificationCenter *c) { return c->m_payloads.keys(); }
    // Notifications handed to deliver() whose Notify call has not been answered yet.
    static int pendingCount(const UserNotificationCenter *o) { return o->m_pending.size() + o->m_inFlight; }
};
