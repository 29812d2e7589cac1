#pragma once

#include "FetchRequest.h"

#include <QCollator>
#include <QString>
#include <optional>

struct sqlite3;
struct StoreEntity;

// Internal to the object layer: sort descriptors as SQL ORDER BY clauses that give the
// order sortObjects() gives in memory, so a limited fetch can let the store sort.
namespace SqlSortOrder {

// The collator of SortDescriptor::LocalizedStandard on the calling thread, made anew when
// the default locale changed since the last call.
const QCollator &localizedCollator();

// Registers the collations the clauses use (string orders of the in-memory sort) on a
// connection; false when SQLite refused.
bool registerCollations(sqlite3 *db);

// The terms of an ORDER BY (without the keywords) sorting an entity's rows by the
// descriptors, ties by id (the later first with `laterRowsFirst`), exactly as sortObjects()
// sorts objects holding the same stored values; nullopt when a descriptor is not on a stored
// attribute that SQL can order the same way (key paths, relationships, derived keys, binary
// data).
std::optional<QString> orderBy(
    const StoreEntity &entity, const QList<SortDescriptor> &descriptors, bool laterRowsFirst = false);

} // namespace SqlSortOrder
