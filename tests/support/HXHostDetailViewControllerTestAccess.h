#pragma once

#include "ui/hostlist/HXHostDetailViewController.h"

#include <QFormLayout>
#include <QGraphicsOpacityEffect>

// What tests read of HXHostDetailViewController that the application does not.
struct HXHostDetailViewControllerTestAccess
{
    static HXHostButton *hostButton(const HXHostDetailViewController *c) { return c->m_hostButton; }
    static bool isRowVisible(const HXHostDetailViewController *c, HXHostDetailViewController::Row row)
    {
        return c->m_form->isRowVisible(c->m_fields[row]);
    }
    static qreal favoritesButtonOpacity(const HXHostDetailViewController *c)
    {
        return c->m_favoritesOpacity->opacity();
    }
};
