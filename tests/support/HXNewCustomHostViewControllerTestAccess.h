#pragma once

#include "ui/inspector/HXNewCustomHostViewController.h"

// What tests read of HXNewCustomHostViewController that the application does not.
struct HXNewCustomHostViewControllerTestAccess
{
    static bool isResolving(const HXNewCustomHostViewController *c) { return c->m_resolving; }
    // The name look-up; by default the system resolver (/etc/hosts, DNS).
    static void setResolver(HXNewCustomHostViewController *c, HXNewCustomHostViewController::Resolver resolver)
    {
        c->m_resolver = std::move(resolver);
    }
    // Where custom hosts go; by default the application's sandbox scan.
    static void setSandboxScan(HXNewCustomHostViewController *c, Scan *scan) { c->m_sandboxScan = scan; }
};
