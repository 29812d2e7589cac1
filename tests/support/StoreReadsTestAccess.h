#pragma once

#include "model/store/StoreReads.h"

struct StoreReadsTestAccess
{
    // The reads failed in the current spell so far (in the last one, once it ended).
    static int failedReads(const StoreReads *o) { return o->m_failedReads; }
};
