#pragma once

#include "EntityDescription.h"
#include "FetchRequest.h"
#include "ObjectID.h"
#include "StoreError.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

struct StoreEntity;
class StoredRow;

// One SQLite store file (WAL mode) and its schema, shared by the main context, worker
// contexts and batch operations. Thread-safe: each thread gets its own connection.
class PersistentStoreCoordinator
{
public:
    explicit PersistentStoreCoordinator(const ManagedObjectModel &model);
    ~PersistentStoreCoordinator();

    const ManagedObjectModel &model() const { return m_model; }

    // Schema step run inside the open transaction when the file's user_version is `from`
    // (older than the model's version); it must leave the file at version `to`.
    using MigrationStep = std::function<StoreError(QSqlDatabase &db)>;
    void addMigration(int from, int to, MigrationStep step);

    // Opens or creates the store. Creates missing tables, indexes and columns of the model
    // (additive changes need no migration step), runs migration steps for older versions,
    // and refuses files that are not databases, are damaged, locked, or from a newer
    // version. Never overwrites or deletes an existing file on failure.
    StoreError addSqliteStore(const QString &path);
    bool hasStore() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // A connection for the calling thread (opened on first use, closed with the coordinator
    // or when a worker thread ends).
    QSqlDatabase connection() const;
    // Closes the calling worker thread's connection now: a worker done with the store pays
    // for the close (freeing its cache and what it read) before it reports, not while the
    // thread that waits for its end is held.
    void closeConnection();

    // Row id for a new object of the entity, the first of `count` consecutive ones; unique
    // across all threads of this process.
    qint64 allocateRowId(const QString &entity, qint64 count = 1);

    // Deletes rows of an entity directly in the store, in one transaction, with the
    // relationship clean-up its delete rules need (cascade into destinations, nullify
    // inverse columns, join-table rows). Returns every deleted object's ID (cascaded
    // ones included). Contexts are not touched: use ManagedObjectContext::executeBatchDelete.
    QList<ObjectID> batchDelete(const QString &entity, const SqlFilter &where, StoreError *error = nullptr);
    // The same for a list of objects (of any entities); unknown rows are ignored.
    QList<ObjectID> batchDelete(const QList<ObjectID> &objects, StoreError *error = nullptr);

    // Reads stored attributes of the members of a to-many relationship of many owners (rows
    // of `entity`) straight from the file with one statement, without making objects: `row`
    // gets each member with its owner's id, its own id and the values of `keys` in that
    // order, owners ascending and each owner's members by id. Changes a context has not
    // saved are not seen; `row` must not read the store itself. False with `error` for an
    // unknown entity, relationship or key, or a failed read.
    bool readToManyRows(const QString &entity, const QString &relationship, const QList<qint64> &owners,
        const QStringList &keys, const std::function<void(const StoredRow &)> &row, StoreError *error = nullptr);
    // The newest `limit` members over all owners by the Date attribute `dateKey` (undated ones
    // last, then the higher row id first), read as readToManyRows reads them, in no order: one
    // short index walk per owner (a compound index led by the relationship and the date keeps
    // it short), the values of the chosen ones in one statement. `complete` gets the owners
    // all of whose members were given.
    bool readNewestToManyRows(const QString &entity, const QString &relationship, const QList<qint64> &owners,
        const QString &dateKey, int limit, const QStringList &keys, const std::function<void(const StoredRow &)> &row,
        QSet<qint64> *complete, StoreError *error = nullptr);
    // The same for rows of `entity` by id: `row` gets each that exists, by id, with the id as
    // its owner.
    bool readRows(const QString &entity, const QList<qint64> &rows, const QStringList &keys,
        const std::function<void(const StoredRow &)> &row, StoreError *error = nullptr);

    // Runs `select`, a statement whose first two columns are an owner's and a member's row ids
    // (as StoredRow reads them, a null id as 0) and whose other columns are the values, with
    // its bindings, and hands `row` each row. Reads the file as saved; `row` must not read the
    // store itself. False with `error` for a failed statement.
    bool readSelect(const SqlFilter &select, const std::function<void(const StoredRow &)> &row,
        StoreError *error = nullptr);

    class Private; // internal to the object layer (PersistentStoreCoordinatorPrivate.h)
    Private *internals() const { return d.get(); }

private:
    StoreError openStore();

    const ManagedObjectModel m_model;
    QString m_path;
    std::unique_ptr<Private> d;
};
