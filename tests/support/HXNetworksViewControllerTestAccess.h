#pragma once

#include "ui/networks/HXNetworksViewController.h"

struct HXNetworksViewControllerTestAccess
{
    static QToolButton *removeSegment(const HXNetworksViewController *o) { return o->m_removeSegment; }
    static QToolButton *addSegment(const HXNetworksViewController *o) { return o->m_addSegment; }
};
