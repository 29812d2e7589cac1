#pragma once

#include "NativeStatement.h"
#include "PersistentStoreCoordinator.h"
#include "StoreSchema.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

// Internal to the object layer: connections per thread, cached statements, row id
// counters and the delete machinery shared by batch deletes and context saves.
class PersistentStoreCoordinator::Private
{
public:
    struct Connection
    {
        QString name;
        QSqlDatabase db;
        QHash<QString, QSqlQuery *> statements;
        sqlite3 *handle = nullptr; // the SQLite connection under the QtSql one
        QHash<QString, NativeStatement *> native;
        bool sortCollations = false; // SqlSortOrder's collations are registered (else fetches sort in memory)
        bool deleteTablesReady = false;
        // Set while a context holds a read transaction open here; ends it before a write
        // transaction begins on this connection.
        std::function<void()> endHeldRead;
        // The stop flag of the background read running here, if one is.
        const std::atomic<bool> *halt = nullptr;
        bool halted() const { return halt && halt->load(std::memory_order_relaxed); }
        ~Connection();
    };
    // Outlives the coordinator while threads that used it still run.
    struct Registry
    {
        QMutex mutex;
        QHash<QThread *, Connection *> connections;
        void closeAll();
        void close(QThread *thread);
    };

    explicit Private(const ManagedObjectModel &model);

    Connection *connection(StoreError *error = nullptr);
    // A prepared statement cached on the calling thread's connection; nullptr on failure.
    QSqlQuery *statement(const QString &sql, StoreError *error = nullptr);
    // The same on the native handle, reset and ready for binding; nullptr on failure.
    NativeStatement *native(const QString &sql, StoreError *error = nullptr);
    // Runs a plain read whose SQL has %1 where the columns of `keys` of `entity` go and one
    // parameter for the ids; `row` gets each row.
    bool readRows(const StoreEntity &entity, const QString &sql, const QList<qint64> &ids, const QStringList &keys,
        const std::function<void(const StoredRow &)> &row, StoreError *error);
    // Hands `row` each row of a bound statement, then resets it.
    static bool readAll(NativeStatement *st, const std::function<void(const StoredRow &)> &row, StoreError *error);
    static bool readFailed(StoreError *error, const QString &message);
    static bool readFailed(StoreError *error, const StoreError &failure);
    // Runs a one-off statement on the calling thread's connection.
    bool exec(const QString &sql, StoreError *error, StoreError::Code code = StoreError::SaveFailed);

    // Whether the background read on the calling thread's connection was stopped.
    bool halted();

    bool begin(StoreError *error);
    // Fails, committing nothing, in a background read that was stopped.
    bool commit(StoreError *error);
    void rollback();

    // Deletion with delete rules, inside an open transaction:
    // beginDelete(), then roots by id or by filter, then finishDelete().
    bool beginDelete(StoreError *error);
    bool addDeleteRoots(const StoreEntity *entity, const QList<qint64> &rows, StoreError *error);
    bool addDeleteRoots(const StoreEntity *entity, const SqlFilter &where, StoreError *error);
    // What a deletion took out: every ID, or with `watched` only the deleted rows among those
    // (a context's objects), so that a deletion of millions of rows lists a few. `count`
    // counts every deleted row.
    struct DeletedRows
    {
        std::function<QList<qint64>(const StoreEntity *)> watched;
        QList<ObjectID> ids;
        qint64 count = 0;
    };
    bool finishDelete(DeletedRows *deleted, StoreError *error);
    // Batch deletes in one transaction (PersistentStoreCoordinator::batchDelete).
    bool batchDelete(const StoreEntity *entity, const SqlFilter &where, DeletedRows *deleted, StoreError *error);
    bool batchDelete(const QList<ObjectID> &objects, DeletedRows *deleted, StoreError *error);
    // Deletes the rows of e that `where` selects (inside the caller's transaction); for
    // entities whose rows nothing else points at.
    bool deleteRows(const StoreEntity *e, const SqlFilter &where, DeletedRows *deleted, StoreError *error);
    // Adds the rows of e listed in the temporary `table` to `deleted`.
    bool collectDeleted(const StoreEntity *e, const QString &table, DeletedRows *deleted, StoreError *error);
    // Adds the rows of `table` that `where` selects (all without one), `count` of them, to
    // `deleted` as rows of e.
    bool collectDeleted(const StoreEntity *e, const QString &table, const QString &where, qint64 count,
        DeletedRows *deleted, StoreError *error);
    // Whether deleting rows of the entity needs more than removing them.
    static bool needsCleanup(const StoreEntity *entity);

    static StoreError errorFrom(const QSqlError &error, StoreError::Code fallback, const QString &what);
    static StoreError errorFrom(int sqliteCode, const QString &message, StoreError::Code fallback, const QString &what);

    QString path;
    std::unique_ptr<StoreSchema> schema;
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
    // Next row id per entity. Coordinators of the same file in one process share them.
    struct RowCounters
    {
        QMutex mutex;
        QHash<QString, qint64> next;
    };
    static std::shared_ptr<RowCounters> countersForFile(const QString &path);
    std::shared_ptr<RowCounters> counters = std::make_shared<RowCounters>();
    QMap<int, QPair<int, MigrationStep>> migrations;
    quint64 serial = 0;
    int busyTimeoutMs = 5000;
    // Raised by every commit through this coordinator (any thread, any context).
    std::atomic<quint64> commitSerial { 0 };
};
