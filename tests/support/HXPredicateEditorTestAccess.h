#pragma once

#include "ui/widgets/predicateeditor/HXPredicateEditor.h"

struct HXPredicateEditorTestAccess
{
    // One line per row, indented by depth: the texts of the row's controls.
    static QString rowsDescription(const HXPredicateEditor *c) { return c->rowsDescription(); }
};
