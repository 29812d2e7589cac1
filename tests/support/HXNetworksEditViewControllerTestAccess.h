#pragma once

#include "ui/networks/HXNetworksEditViewController.h"

// What tests read of HXNetworksEditViewController that the application does not.
struct HXNetworksEditViewControllerTestAccess
{
    static bool columnBindingsEstablished(const HXNetworksEditViewController *c) { return c->m_bindingsEstablished; }
    // The key path the column is bound to through "value"; null while unbound.
    static QString boundKeyPath(const HXNetworksEditViewController *c, const QString &identifier)
    {
        const int column = c->columnOfIdentifier(identifier);
        return column < 0 ? QString() : c->m_bindings.value(column);
    }
};
