#pragma once

#include "PersistentStoreCoordinator.h"
#include "StoreSchema.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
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
        bool deleteTablesReady = false;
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
    // Runs a one-off statement on the calling thread's connection.
    bool exec(const QString &sql, StoreError *error, StoreError::Code code = StoreError::SaveFailed);

    bool begin(StoreError *error);
    bool commit(StoreError *error);
    void rollback();

    // Deletion with delete rules, inside an open transaction:
    // beginDelete(), then roots by id or by filter, then finishDelete().
    bool beginDelete(StoreError *error);
    bool addDeleteRoots(const StoreEntity *entity, const QList<qint64> &rows, StoreError *error);
    bool addDeleteRoots(const StoreEntity *entity, const SqlFilter &where, StoreError *error);
    bool finishDelete(QList<ObjectID> *deleted, StoreError *error);
    // Whether deleting rows of the entity needs more than removing them.
    static bool needsCleanup(const StoreEntity *entity);

    static StoreError errorFrom(const QSqlError &error, StoreError::Code fallback, const QString &what);

    QString path;
    std::unique_ptr<StoreSchema> schema;
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
    QMutex idMutex;
    QHash<QString, qint64> nextId;
    QMap<int, QPair<int, MigrationStep>> migrations;
    quint64 serial = 0;
    int busyTimeoutMs = 5000;
};
