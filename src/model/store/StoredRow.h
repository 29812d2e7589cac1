#pragma once

#include <QtGlobal>

class NativeStatement;

// One row of a plain store read (PersistentStoreCoordinator::readToManyRows): the owner's
// and the member's row ids and the stored columns asked for, read without making objects
// or Qt values. Column indexes follow the list of keys; values are valid until the next row.
class StoredRow
{
public:
    explicit StoredRow(const NativeStatement &statement)
        : m_statement(statement)
    {
    }

    qint64 owner() const;
    qint64 row() const;

    bool isNull(int column) const;
    // Integer and Boolean columns (Booleans are 0/1), dates as milliseconds since the epoch.
    qint64 integer(int column) const;
    double real(int column) const;
    // A String column as NUL-terminated UTF-8; empty for null.
    const char *text(int column) const;

private:
    const NativeStatement &m_statement;
};
