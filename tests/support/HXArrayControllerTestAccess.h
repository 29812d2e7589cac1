#pragma once

#include "ui/models/HXArrayController.h"

// What tests read of an array controller that the application does not.
struct HXArrayControllerTestAccess
{
    // A search text is still being matched: the rows shown answer an earlier one.
    static bool isSearchPending(const HXArrayController *controller) { return controller->m_searchPending; }
    static std::optional<Predicate> filterPredicate(const HXArrayController *controller)
    {
        return controller->m_filter;
    }
};
