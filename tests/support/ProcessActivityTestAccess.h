#pragma once

#include "platform/ProcessActivity.h"

struct ProcessActivityTestAccess
{
    static bool isHeld(const ProcessActivity *c)
    {
        QMutexLocker locker(&c->m_mutex);
        return c->m_fd >= 0;
    }
};
