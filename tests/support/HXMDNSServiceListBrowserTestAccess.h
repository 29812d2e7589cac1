#pragma once

#include "net/dnssd/HXMDNSServiceListBrowser.h"

struct HXMDNSServiceListBrowserTestAccess
{
    static const auto &foundServices(const HXMDNSServiceListBrowser *o) { return o->m_foundServices; }
};
