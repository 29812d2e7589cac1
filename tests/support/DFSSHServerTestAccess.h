#pragma once

#include "platform/ssh/DFSSHServer.h"

struct DFSSHServerTestAccess
{
    static void setKey(DFSSHServer *o, const QString &v) { o->m_key = v; }
    static void setKeypub(DFSSHServer *o, const QString &v) { o->m_keypub = v; }
};
