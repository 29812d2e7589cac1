#pragma once

#include "ui/exchange/HXCSVColumnChooser.h"

// What tests read of HXCSVColumnChooser that the application does not.
struct HXCSVColumnChooserTestAccess
{
    static QListWidget *listWidget(const HXCSVColumnChooser *c) { return c->m_list; }
};
