#pragma once

#include "ui/bonjour/HXCustomMDNSDomainManagerViewController.h"

struct HXCustomMDNSDomainManagerViewControllerTestAccess
{
    static QToolButton *addSegment(const HXCustomMDNSDomainManagerViewController *o) { return o->m_addSegment; }
    static QToolButton *removeSegment(const HXCustomMDNSDomainManagerViewController *o) { return o->m_removeSegment; }
};
