#pragma once

#include "model/store/StoreError.h"

#include <QString>

class ManagedObjectModel;

// Brings stores of earlier versions into the current form before the store is opened:
// the XML store of older versions ("Halvexo.storedata") and SQLite stores of the older
// entity layout. Objects of the older layout go through the entity migration policies.
// The new store is written to a temporary file next to the target and renamed into place
// only when complete, so a failed conversion leaves the old file as it was.
class LegacyStoreConverter
{
public:
    struct Result
    {
        StoreError error;
        bool readFailed = false; // the old store could not be read (as opposed to written)
    };

    // Converts the XML store at xmlPath into a new SQLite store at sqlitePath. The XML file
    // is left in place (the caller removes it).
    static Result convertXmlStore(const QString &xmlPath, const QString &sqlitePath, const ManagedObjectModel &model);

    // Whether the SQLite file at path holds the older entity layout.
    static bool isLegacySqliteStore(const QString &path);
    // Replaces the older-layout store at path by a store of the current model. The original
    // is only read; it is kept, unchanged, at keptOriginalPath(path).
    static StoreError migrateSqliteStore(const QString &path, const ManagedObjectModel &model);
    // "<path>.old-layout"
    static QString keptOriginalPath(const QString &path);
};
