#pragma once

#include "HXMDNSServiceListBrowserTestAccess.h"
#include "net/dnssd/HXMDNSServiceListBrowser.h"

#include <QObject>

// A Bonjour pane stand-in that counts the engine's announcements.
struct CountingPane : QObject, HXMDNSServiceListBrowserDelegate
{
    int types = 0;
    int instances = 0;
    void serviceTypesDidChange() override { ++types; }
    void serviceInstancesDidChange() override { ++instances; }
};

// The instance of that name in the found type, or nullptr.
inline const ServiceInstance *instanceNamed(
    const HXMDNSServiceListBrowser &list, const QString &type, const QString &name)
{
    const auto it = HXMDNSServiceListBrowserTestAccess::foundServices(&list).constFind(type);
    if (it == HXMDNSServiceListBrowserTestAccess::foundServices(&list).cend())
        return nullptr;
    for (const ServiceInstance &i : it->serviceInstances)
        if (i.name == name)
            return &i;
    return nullptr;
}
