#pragma once

#include <QString>

// A failure of the store layer, as a value (failures are reported, never thrown).
struct StoreError
{
    enum Code {
        None,
        CannotOpen, // the file or its folder cannot be opened or created
        NotADatabase, // the file is not an SQLite database
        Damaged, // an SQLite database that fails its integrity check
        ReadFailed, // the disk returns an I/O error for the file: it cannot be read here
        Locked, // another process holds the database
        NewerSchema, // written by a newer version of the application
        MigrationFailed,
        SaveFailed, // a statement failed during save (the transaction was rolled back)
        ValidationFailed, // e.g. a Deny delete rule
        NoStore, // the context has no store (opening failed)
        FetchFailed,
    };
    Code code = None;
    QString message;

    StoreError() = default;
    StoreError(Code c, QString m)
        : code(c)
        , message(std::move(m))
    {
    }
    bool isError() const { return code != None; }
    // As the failure of a fetch: a read the disk failed stays one.
    StoreError asFetchFailure() const { return code == ReadFailed ? *this : StoreError(FetchFailed, message); }
    explicit operator bool() const { return isError(); }
};
