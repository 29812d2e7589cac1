#pragma once

#include "ui/hostlist/HXHostDetailViewController.h"

// What tests read of HXHostDetailViewController that the application does not.
struct HXHostDetailViewControllerTestAccess
{
    static HXHostButton *hostButton(const HXHostDetailViewController *c) { return c->m_hostButton; }
};
