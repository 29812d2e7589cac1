#pragma once

#include "net/dnssd/HXMDNSServiceListBrowser.h"

struct HXMDNSServiceListBrowserTestAccess
{
    static const QMap<QString, HXMDNSServiceListBrowser::Service> &foundServices(const HXMDNSServiceListBrowser *o)
    {
        return o->m_foundServices;
    }
};
