#pragma once

#include "HXPredicateEditorRowTemplate.h"

#include <memory>
#include <vector>

// The row templates of the host predicate editors (smart folders, rules): all / any / none
// groups, the host's texts, its status, and its yes-or-no properties, then a free predicate
// text for comparisons that none of them shows.
namespace HXHostPredicateTemplates {
std::vector<std::unique_ptr<HXPredicateEditorRowTemplate>> rowTemplates();
// The key paths the templates compare (every one a key of a host).
QStringList keyPaths();
} // namespace HXHostPredicateTemplates
