#pragma once

#include "ui/networks/HXNetworksEditViewController.h"

// What tests read of HXNetworksEditViewController that the application does not.
struct HXNetworksEditViewControllerTestAccess
{
    static bool columnBindingsEstablished(const HXNetworksEditViewController *c) { return c->m_bindingsEstablished; }
};
