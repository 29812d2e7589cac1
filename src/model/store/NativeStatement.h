#pragma once

#include "EntityDescription.h"

#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// Internal to the object layer: a prepared statement on the SQLite handle underneath a
// QtSql connection, for the hot paths (loading rows, writing saves) where QtSql's
// per-value conversions dominate. Values are bound the way the store keeps them: dates as
// milliseconds since the epoch, Booleans as 0/1.
class NativeStatement
{
public:
    NativeStatement(sqlite3 *db, sqlite3_stmt *statement)
        : m_db(db)
        , m_statement(statement)
    {
    }
    ~NativeStatement();
    NativeStatement(const NativeStatement &) = delete;
    NativeStatement &operator=(const NativeStatement &) = delete;

    // Prepares `sql`; nullptr with the message on failure.
    static NativeStatement *prepare(sqlite3 *db, const QString &sql, QString *error, int *code);

    void reset();
    void bind(int index, const QVariant &value); // index from 0
    void bindInt64(int index, qint64 value);
    void bindNull(int index);
    // true: a row is ready; false: done or failed (see failed()).
    bool next();
    bool failed() const { return m_failed; }
    int errorCode() const { return m_code; }
    QString errorMessage() const;

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // UTF-8, NUL-terminated, valid until the next step; "" for null.
    const char *text(int column) const;
    // The column in the in-memory type of an attribute (null stays null).
    QVariant value(int column, AttributeType type) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement;
    bool m_failed = false;
    int m_code = 0;
};
