#pragma once

#include "app/StoreOpener.h"

// What tests read of StoreOpener that the application does not.
struct StoreOpenerTestAccess
{
    static QString failureReason(const StoreOpener *c) { return c->m_failureReason; }
    // The store could not be opened because the disk that holds it has no room left (the
    // store itself may be sound: it must not be offered for reset).
    static bool diskFull(const StoreOpener *c) { return c->m_diskFull; }
};
