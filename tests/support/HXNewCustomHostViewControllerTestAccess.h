#pragma once

#include "ui/inspector/HXNewCustomHostViewController.h"

// What tests read of HXNewCustomHostViewController that the application does not.
struct HXNewCustomHostViewControllerTestAccess
{
    static bool isResolving(const HXNewCustomHostViewController *c) { return c->m_resolving; }
};
