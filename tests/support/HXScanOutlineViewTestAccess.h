#pragma once

#include "ui/sidebar/HXScanOutlineView.h"

// What tests read of HXScanOutlineView that the application does not.
struct HXScanOutlineViewTestAccess
{
    static QModelIndex dropTargetIndex(const HXScanOutlineView *c) { return c->m_dropTarget; }
    static QLineEdit *renameEditor(const HXScanOutlineView *c) { return c->m_renameEditor; }
    static void setClickedIndex(HXScanOutlineView *o, const QModelIndex &v) { o->m_clicked = v; }
};
