#pragma once

#include "ui/models/HXArrayController.h"

#include <algorithm>

// What tests read of an array controller that the application does not.
struct HXArrayControllerTestAccess
{
    // A search text is still being matched: the rows shown answer an earlier one.
    static bool isSearchPending(const HXArrayController *controller) { return controller->m_searchPending; }
    // Rows that keep their place from the last sort of every row (compared by it, not by keys).
    static qsizetype placedRows(const HXArrayController *controller)
    {
        return std::count_if(
            controller->m_rowRanks.cbegin(), controller->m_rowRanks.cend(), [](int r) { return r >= 0; });
    }
    static std::optional<Predicate> filterPredicate(const HXArrayController *controller)
    {
        return controller->m_filter;
    }
    // Removes every arranged object from the content; objects filtered out stay.
    static void removeAllObjects(HXArrayController *c) { c->m_content->removeObjects(c->arrangedObjects()); }
};
