#pragma once

#include "model/entities/Scan.h"

struct ScanTestAccess
{
    static bool typeImageIsTemplate(const Scan *o) { return o->m_typeImageIsTemplate; }
};
