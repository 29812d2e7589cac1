#include "PersistentStoreCoordinator.h"

#include "PersistentStoreCoordinatorPrivate.h"
#include "StoreReads.h"
#include "SqlSortOrder.h"
#include "StoredRow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDriver>
#include <QSqlRecord>
#include <algorithm>
#include <atomic>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

std::atomic<quint64> g_serial { 0 };

QString delTable(const StoreEntity *e)
{
    return QStringLiteral("temp.") + StoreSchema::quote(QLatin1String("hx_del_") + e->name);
}
QString pendTable(const StoreEntity *e)
{
    return QStringLiteral("temp.") + StoreSchema::quote(QLatin1String("hx_pend_") + e->name);
}

// The file's identity and last change as the file system records them. The change time
// moves with every write and cannot be set back, so an equal stamp means an unchanged file.
QByteArray fileStamp(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' '
        + QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' ' + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_ctim.tv_nsec));
}

QString cleanMarkerPath(const QString &path)
{
    return path + QLatin1String("-clean");
}

// True when the file is byte for byte as it was when its last connection closed cleanly:
// it was checked when opened then, and SQLite's writes since kept it whole.
bool unchangedSinceCleanClose(const QString &path)
{
    if (QFileInfo(path + QLatin1String("-wal")).size() > 0)
        return false; // a log to replay into the file
    QFile marker(cleanMarkerPath(path));
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stamp = fileStamp(path);
    return !stamp.isEmpty() && marker.read(stamp.size() + 1) == stamp;
}

// True when the disk returns an I/O error for a part of the database file or its log. SQLite
// reports such a read as damage (an I/O error reading a file is "corrupt" to it); the bytes
// are read here through the connection's own files, past SQLite's judgement of them.
bool diskFailsToRead(sqlite3 *db)
{
    for (const int op : { SQLITE_FCNTL_FILE_POINTER, SQLITE_FCNTL_JOURNAL_POINTER }) {
        sqlite3_file *file = nullptr;
        if (sqlite3_file_control(db, "main", op, &file) != SQLITE_OK || !file || !file->pMethods)
            continue;
        sqlite3_int64 size = 0;
        if (file->pMethods->xFileSize(file, &size) != SQLITE_OK)
            continue;
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        for (sqlite3_int64 at = 0; at < size; at += chunk.size()) {
            const int amount = int(std::min<sqlite3_int64>(chunk.size(), size - at));
            const int rc = file->pMethods->xRead(file, chunk.data(), amount, at);
            if ((rc & 0xff) == SQLITE_IOERR && rc != SQLITE_IOERR_SHORT_READ)
                return true;
        }
    }
    return false;
}

// True when an integrity check's finding is a page the disk failed to give, not a damaged
// one: SQLite names the I/O error's code ("... unable to get the page. error code=8458").
bool checkFoundAReadError(const QString &finding)
{
    static const QRegularExpression code(QStringLiteral("error code=(\\d+)"));
    for (auto it = code.globalMatch(finding); it.hasNext();)
        if ((it.next().captured(1).toInt() & 0xff) == SQLITE_IOERR)
            return true;
    return false;
}

// Refusals that a read the disk failed may explain: SQLite reports such a read as damage.
bool mayBeAFailedRead(StoreError::Code code)
{
    return code == StoreError::Damaged || code == StoreError::NotADatabase || code == StoreError::CannotOpen
        || code == StoreError::ReadFailed;
}

bool hasCascade(const StoreEntity *e)
{
    for (const auto &r : e->relationships)
        if (r.desc->deleteRule == DeleteRule::Cascade)
            return true;
    return false;
}

} // namespace

// ---- Private ---------------------------------------------------------------------------

PersistentStoreCoordinator::Private::Connection::~Connection()
{
    qDeleteAll(native);
    native.clear();
    qDeleteAll(statements);
    statements.clear();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void PersistentStoreCoordinator::Private::Registry::closeAll()
{
    QMutexLocker lock(&mutex);
    qDeleteAll(connections);
    connections.clear();
}

void PersistentStoreCoordinator::Private::Registry::close(QThread *thread)
{
    // Closing frees the connection's memory, which may take a while: it is deleted once the
    // lock is let go, so that other threads reach their own connections meanwhile.
    std::unique_ptr<Connection> closed;
    {
        QMutexLocker lock(&mutex);
        closed.reset(connections.take(thread));
    }
}

PersistentStoreCoordinator::Private::Private(const ManagedObjectModel &model)
    : schema(std::make_unique<StoreSchema>(model))
    , serial(++g_serial)
{
}

StoreError PersistentStoreCoordinator::Private::errorFrom(
    const QSqlError &error, StoreError::Code fallback, const QString &what)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    const int code = error.nativeErrorCode().toInt();
    // A read through QtSql that the disk failed counts in the spell as one of the store's own.
    if (fallback == StoreError::FetchFailed && StoreReads::isReadFailure(code))
        StoreReads::noteFailed(code);
    return errorFrom(code, text, fallback, what);
}

StoreError PersistentStoreCoordinator::Private::errorFrom(
    int sqliteCode, const QString &message, StoreError::Code fallback, const QString &what)
{
    StoreError::Code c = fallback;
    // At open the cause decides the code; later failures keep their operation's code.
    if (fallback == StoreError::CannotOpen) {
        switch (sqliteCode & 0xff) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            c = StoreError::Locked;
            break;
        case 11: // SQLITE_CORRUPT
            c = StoreError::Damaged;
            break;
        case 26: // SQLITE_NOTADB
            c = StoreError::NotADatabase;
            break;
        case SQLITE_IOERR:
            // Opening reads the file's header: a disk that fails it fails the open.
            if (StoreReads::isReadIoError(sqliteCode))
                c = StoreError::ReadFailed;
            break;
        default:
            break;
        }
    } else if (StoreReads::isReadFailure(sqliteCode)) {
        // A read the disk failed (of a save too) is told in the application's words, not as the
        // damaged file SQLite takes it for; of a fetch, it is no answer.
        if (fallback == StoreError::FetchFailed)
            c = StoreError::ReadFailed;
        const QString text
            = QStringLiteral("The disk could not read the store (%1)").arg(StoreReads::describe(sqliteCode));
        return StoreError(c, what.isEmpty() ? text : what + QLatin1String(": ") + text);
    }
    return StoreError(c, what.isEmpty() ? message : what + QLatin1String(": ") + message);
}

PersistentStoreCoordinator::Private::Connection *PersistentStoreCoordinator::Private::connection(StoreError *error)
{
    QThread *thread = QThread::currentThread();
    {
        QMutexLocker lock(&registry->mutex);
        if (Connection *c = registry->connections.value(thread))
            return c;
    }
    if (path.isEmpty()) {
        if (error)
            *error = StoreError(StoreError::NoStore, QStringLiteral("No store is open"));
        return nullptr;
    }
    auto c = std::make_unique<Connection>();
    c->name = QStringLiteral("halvexo-store-%1-%2").arg(serial).arg(quintptr(thread), 0, 16);
    c->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c->name);
    c->db.setDatabaseName(path);
    c->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!c->db.open()) {
        if (error)
            *error = errorFrom(c->db.lastError(), StoreError::CannotOpen, QStringLiteral("Cannot open the store"));
        return nullptr;
    }
    const QVariant handle = c->db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        c->handle = *static_cast<sqlite3 *const *>(handle.constData());
    c->sortCollations = c->handle && SqlSortOrder::registerCollations(c->handle);
    QSqlQuery q(c->db);
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    q.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    Connection *raw = c.release();
    {
        QMutexLocker lock(&registry->mutex);
        registry->connections.insert(thread, raw);
    }
    if (QCoreApplication::instance() && thread != QCoreApplication::instance()->thread()) {
        std::weak_ptr<Registry> weak = registry;
        QObject::connect(thread, &QThread::finished, [weak, thread] {
            if (auto r = weak.lock())
                r->close(thread);
        });
    }
    return raw;
}

QSqlQuery *PersistentStoreCoordinator::Private::statement(const QString &sql, StoreError *error)
{
    Connection *c = connection(error);
    if (!c)
        return nullptr;
    auto it = c->statements.constFind(sql);
    if (it != c->statements.cend())
        return *it;
    auto q = std::make_unique<QSqlQuery>(c->db);
    q->setForwardOnly(true);
    if (!q->prepare(sql)) {
        if (error)
            *error = errorFrom(q->lastError(), StoreError::FetchFailed, QString());
        return nullptr;
    }
    return *c->statements.insert(sql, q.release());
}

NativeStatement *PersistentStoreCoordinator::Private::native(const QString &sql, StoreError *error)
{
    Connection *c = connection(error);
    if (!c)
        return nullptr;
    auto it = c->native.constFind(sql);
    if (it != c->native.cend()) {
        (*it)->reset();
        return *it;
    }
    if (!c->handle) {
        if (error)
            *error = StoreError(StoreError::FetchFailed, QStringLiteral("The SQLite driver gives no handle"));
        return nullptr;
    }
    QString message;
    int code = 0;
    NativeStatement *st = NativeStatement::prepare(c->handle, sql, &message, &code);
    if (!st) {
        if (StoreReads::isReadFailure(code)) // the schema's pages
            StoreReads::noteFailed(code, c->handle);
        if (error)
            *error = errorFrom(code, message, StoreError::FetchFailed, QString());
        return nullptr;
    }
    return *c->native.insert(sql, st);
}

bool PersistentStoreCoordinator::Private::exec(const QString &sql, StoreError *error, StoreError::Code code)
{
    Connection *c = connection(error);
    if (!c)
        return false;
    QSqlQuery q(c->db);
    if (!q.exec(sql)) {
        if (error)
            *error = errorFrom(q.lastError(), code, QString());
        return false;
    }
    return true;
}

bool PersistentStoreCoordinator::Private::begin(StoreError *error)
{
    Connection *c = connection(error);
    if (!c)
        return false;
    if (c->endHeldRead)
        std::exchange(c->endHeldRead, {})();
    return exec(QStringLiteral("BEGIN IMMEDIATE"), error);
}

bool PersistentStoreCoordinator::Private::halted()
{
    const Connection *c = connection();
    return c && c->halted();
}

bool PersistentStoreCoordinator::Private::commit(StoreError *error)
{
    if (halted()) {
        if (error)
            *error = StoreError(StoreError::SaveFailed, QStringLiteral("Stopped before its commit"));
        return false;
    }
    if (!exec(QStringLiteral("COMMIT"), error))
        return false;
    ++commitSerial;
    return true;
}

void PersistentStoreCoordinator::Private::rollback()
{
    exec(QStringLiteral("ROLLBACK"), nullptr);
    // Temporary tables made inside the transaction are gone with it.
    QMutexLocker lock(&registry->mutex);
    if (Connection *c = registry->connections.value(QThread::currentThread()))
        c->deleteTablesReady = false;
}

bool PersistentStoreCoordinator::Private::needsCleanup(const StoreEntity *entity)
{
    for (const auto &r : entity->relationships) {
        if (r.desc->deleteRule == DeleteRule::Cascade || r.desc->deleteRule == DeleteRule::Deny || r.manyToMany)
            return true;
        // The inverse keeps a column pointing at the deleted rows.
        if (r.desc->deleteRule == DeleteRule::Nullify && r.inverse && !r.inverse->toMany)
            return true;
    }
    return false;
}

bool PersistentStoreCoordinator::Private::beginDelete(StoreError *error)
{
    Connection *c = connection(error);
    if (!c)
        return false;
    if (!c->deleteTablesReady) {
        for (const auto &e : schema->entities()) {
            if (!exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY)")
                          .arg(delTable(e.get())),
                    error)
                || !exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY)")
                             .arg(pendTable(e.get())),
                    error))
                return false;
        }
        if (!exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS temp.hx_work (id INTEGER PRIMARY KEY)"), error))
            return false;
        c->deleteTablesReady = true;
    }
    for (const auto &e : schema->entities())
        if (!exec(QStringLiteral("DELETE FROM %1").arg(delTable(e.get())), error)
            || !exec(QStringLiteral("DELETE FROM %1").arg(pendTable(e.get())), error))
            return false;
    return true;
}

bool PersistentStoreCoordinator::Private::addDeleteRoots(
    const StoreEntity *entity, const QList<qint64> &rows, StoreError *error)
{
    return addDeleteRoots(entity, SqlFilter::rowsIn(rows), error);
}

bool PersistentStoreCoordinator::Private::addDeleteRoots(
    const StoreEntity *entity, const SqlFilter &where, StoreError *error)
{
    const QString target = hasCascade(entity) ? pendTable(entity) : delTable(entity);
    Connection *c = connection(error);
    if (!c)
        return false;
    QSqlQuery q(c->db);
    QString sql = QStringLiteral("INSERT OR IGNORE INTO %1 SELECT id FROM %2").arg(target, entity->table);
    if (!where.isEmpty())
        sql += QLatin1String(" WHERE ") + where.where;
    if (!q.prepare(sql)) {
        if (error)
            *error = errorFrom(q.lastError(), StoreError::SaveFailed, QStringLiteral("Batch delete filter"));
        return false;
    }
    for (int i = 0; i < where.bindings.size(); ++i)
        q.bindValue(i, StoreSchema::bindable(where.bindings.at(i)));
    if (!q.exec()) {
        if (error)
            *error = errorFrom(q.lastError(), StoreError::SaveFailed, QStringLiteral("Batch delete filter"));
        return false;
    }
    return true;
}

bool PersistentStoreCoordinator::Private::collectDeleted(
    const StoreEntity *e, const QString &table, DeletedRows *deleted, StoreError *error)
{
    Connection *c = connection(error);
    if (!c)
        return false;
    QSqlQuery q(c->db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)) || !q.next()) {
        if (error)
            *error = errorFrom(q.lastError(), StoreError::SaveFailed, QStringLiteral("Batch delete"));
        return false;
    }
    return collectDeleted(e, table, QString(), q.value(0).toLongLong(), deleted, error);
}

bool PersistentStoreCoordinator::Private::collectDeleted(const StoreEntity *e, const QString &table,
    const QString &where, qint64 count, DeletedRows *deleted, StoreError *error)
{
    deleted->count += count;
    if (count == 0)
        return true;
    Connection *c = connection(error);
    if (!c)
        return false;
    QSqlQuery q(c->db);
    q.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT id FROM %1").arg(table);
    if (!where.isEmpty())
        sql += QLatin1String(" WHERE ") + where;
    QVariantList bindings;
    if (deleted->watched) {
        const QList<qint64> watched = deleted->watched(e);
        if (watched.isEmpty())
            return true;
        const SqlFilter rows = SqlFilter::rowsIn(watched);
        sql += (where.isEmpty() ? QLatin1String(" WHERE ") : QLatin1String(" AND ")) + rows.where;
        bindings = rows.bindings;
    } else {
        deleted->ids.reserve(deleted->ids.size() + int(count));
    }
    // In row order: the caller need not sort millions of them.
    sql += QLatin1String(" ORDER BY id");
    bool ok = q.prepare(sql);
    for (int i = 0; ok && i < bindings.size(); ++i)
        q.bindValue(i, bindings.at(i));
    if (!ok || !q.exec()) {
        if (error)
            *error = errorFrom(q.lastError(), StoreError::SaveFailed, QStringLiteral("Batch delete"));
        return false;
    }
    while (q.next())
        deleted->ids.append(ObjectID { e->name, q.value(0).toLongLong() });
    // An interrupted or failed step ends the loop as the last row does.
    if (q.lastError().isValid()) {
        if (error)
            *error = errorFrom(q.lastError(), StoreError::SaveFailed, QStringLiteral("Batch delete"));
        return false;
    }
    return true;
}

bool PersistentStoreCoordinator::Private::finishDelete(DeletedRows *deleted, StoreError *error)
{
    Connection *c = connection(error);
    if (!c)
        return false;
    auto fail = [&](const QSqlQuery &q, StoreError::Code code = StoreError::SaveFailed) {
        if (error)
            *error = errorFrom(q.lastError(), code, QString());
        return false;
    };
    auto nonEmpty = [&](const QString &table, bool *ok) {
        QSqlQuery q(c->db);
        *ok = q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(table)) && q.next();
        if (!*ok)
            fail(q);
        return *ok && q.value(0).toBool();
    };
    // 1. Close the set under the cascade rules.
    for (bool again = true; again;) {
        again = false;
        for (const auto &ep : schema->entities()) {
            const StoreEntity *e = ep.get();
            bool ok = true;
            if (!nonEmpty(pendTable(e), &ok)) {
                if (!ok)
                    return false;
                continue;
            }
            again = true;
            const QString del = delTable(e), pend = pendTable(e);
            if (!exec(QStringLiteral("DELETE FROM temp.hx_work"), error)
                || !exec(
                    QStringLiteral("INSERT INTO temp.hx_work SELECT id FROM %1 WHERE id NOT IN (SELECT id FROM %2)")
                        .arg(pend, del),
                    error)
                || !exec(QStringLiteral("DELETE FROM %1").arg(pend), error)
                || !exec(QStringLiteral("INSERT OR IGNORE INTO %1 SELECT id FROM temp.hx_work").arg(del), error))
                return false;
            for (const auto &r : e->relationships) {
                if (r.desc->deleteRule != DeleteRule::Cascade || !r.destination || !r.inverse)
                    continue;
                const QString target = pendTable(r.destination);
                QString sql;
                if (!r.toMany)
                    sql = QStringLiteral("INSERT OR IGNORE INTO %1 SELECT %2 FROM %3 WHERE id IN (SELECT id FROM "
                                         "temp.hx_work) AND %2 IS NOT NULL")
                              .arg(target, r.column, e->table);
                else if (!r.manyToMany)
                    sql = QStringLiteral(
                        "INSERT OR IGNORE INTO %1 SELECT id FROM %2 WHERE %3 IN (SELECT id FROM temp.hx_work)")
                              .arg(target, r.destination->table, r.inverse->column);
                else
                    sql = QStringLiteral(
                        "INSERT OR IGNORE INTO %1 SELECT %2 FROM %3 WHERE %4 IN (SELECT id FROM temp.hx_work)")
                              .arg(target, r.joinOther, r.joinTable, r.joinSelf);
                if (!exec(sql, error))
                    return false;
            }
        }
    }
    // 2. Deny rules: no destination may outlive the deletion.
    QList<const StoreEntity *> touched;
    for (const auto &ep : schema->entities()) {
        bool ok = true;
        if (nonEmpty(delTable(ep.get()), &ok))
            touched << ep.get();
        else if (!ok)
            return false;
    }
    for (const StoreEntity *e : touched) {
        for (const auto &r : e->relationships) {
            if (r.desc->deleteRule != DeleteRule::Deny || !r.destination || !r.inverse)
                continue;
            QString sql;
            const QString del = delTable(e), destDel = delTable(r.destination);
            if (!r.toMany)
                sql = QStringLiteral(
                    "SELECT EXISTS (SELECT 1 FROM %1 WHERE id IN (SELECT id FROM %2) AND %3 IS NOT NULL "
                    "AND %3 NOT IN (SELECT id FROM %4))")
                          .arg(e->table, del, r.column, destDel);
            else if (!r.manyToMany)
                sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 IN (SELECT id FROM %3) AND id NOT IN "
                                     "(SELECT id FROM %4))")
                          .arg(r.destination->table, r.inverse->column, del, destDel);
            else
                sql = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE %2 IN (SELECT id FROM %3) AND %4 NOT IN "
                                     "(SELECT id FROM %5))")
                          .arg(r.joinTable, r.joinSelf, del, r.joinOther, destDel);
            QSqlQuery q(c->db);
            if (!q.exec(sql) || !q.next())
                return fail(q);
            if (q.value(0).toBool()) {
                if (error)
                    *error = StoreError(StoreError::ValidationFailed,
                        QStringLiteral("%1.%2 denies the deletion").arg(e->name, r.desc->name));
                return false;
            }
        }
    }
    // 3. Clean up the other ends, collect the IDs, delete the rows.
    for (const StoreEntity *e : touched) {
        const QString del = delTable(e);
        for (const auto &r : e->relationships) {
            if (!r.destination || !r.inverse)
                continue;
            QString sql;
            if (r.manyToMany)
                sql = QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT id FROM %3)")
                          .arg(r.joinTable, r.joinSelf, del);
            else if (!r.inverse->toMany && r.desc->deleteRule == DeleteRule::Nullify)
                sql = QStringLiteral("UPDATE %1 SET %2=NULL WHERE %2 IN (SELECT id FROM %3)")
                          .arg(r.destination->table, r.inverse->column, del);
            if (!sql.isEmpty() && !exec(sql, error))
                return false;
        }
        if (!collectDeleted(e, del, deleted, error))
            return false;
        if (!exec(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %2)").arg(e->table, del), error))
            return false;
        if (!exec(QStringLiteral("DELETE FROM %1").arg(del), error))
            return false;
    }
    return true;
}

// ---- PersistentStoreCoordinator --------------------------------------------------------------

PersistentStoreCoordinator::PersistentStoreCoordinator(const ManagedObjectModel &model)
    : m_model(model)
    , d(std::make_unique<Private>(m_model))
{
    qRegisterMetaType<ObjectID>();
    // SQLite counts every allocation under a process-wide mutex unless told not to; nothing
    // reads the counts. It takes effect only before SQLite's first use in the process.
    static const bool noMemoryStatistics = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
    Q_UNUSED(noMemoryStatistics);
}

PersistentStoreCoordinator::~PersistentStoreCoordinator()
{
    d->registry->closeAll();
    // The last connection to the file has checkpointed and removed its log: note the file
    // as closed cleanly. With another connection still open the log stays and nothing is noted.
    if (m_path.isEmpty() || QFileInfo::exists(m_path + QLatin1String("-wal")))
        return;
    const QByteArray stamp = fileStamp(m_path);
    QSaveFile marker(cleanMarkerPath(m_path));
    if (!stamp.isEmpty() && marker.open(QIODevice::WriteOnly)) {
        marker.write(stamp);
        marker.commit();
    }
}

void PersistentStoreCoordinator::addMigration(int from, int to, MigrationStep step)
{
    d->migrations.insert(from, qMakePair(to, std::move(step)));
}

QSqlDatabase PersistentStoreCoordinator::connection() const
{
    Private::Connection *c = d->connection();
    return c ? c->db : QSqlDatabase();
}

void PersistentStoreCoordinator::closeConnection()
{
    d->registry->close(QThread::currentThread());
}

qint64 PersistentStoreCoordinator::allocateRowId(const QString &entity, qint64 count)
{
    std::shared_ptr<Private::RowCounters> counters = d->counters;
    QMutexLocker lock(&counters->mutex);
    qint64 &next = counters->next[entity];
    if (next <= 0)
        next = 1;
    const qint64 first = next;
    next += std::max<qint64>(count, 1);
    return first;
}

std::shared_ptr<PersistentStoreCoordinator::Private::RowCounters> PersistentStoreCoordinator::Private::countersForFile(
    const QString &path)
{
    static QMutex mutex;
    static QHash<QString, std::weak_ptr<RowCounters>> files;
    QMutexLocker lock(&mutex);
    std::shared_ptr<RowCounters> counters = files.value(path).lock();
    if (!counters) {
        counters = std::make_shared<RowCounters>();
        files.insert(path, counters);
    }
    return counters;
}

StoreError PersistentStoreCoordinator::addSqliteStore(const QString &path)
{
    if (hasStore())
        return StoreError(StoreError::CannotOpen, QStringLiteral("A store is already open"));
    const QFileInfo info(path);
    if (!info.dir().exists())
        return StoreError(
            StoreError::CannotOpen, QStringLiteral("The folder %1 does not exist").arg(info.absolutePath()));
    if (info.exists() && !info.isFile())
        return StoreError(StoreError::CannotOpen, QStringLiteral("%1 is not a file").arg(path));

    // Checks run with a short busy time-out so that a store held by another process is
    // reported at once instead of hanging the start.
    d->path = path;
    d->busyTimeoutMs = 250;
    // A disk that fails a read once (a USB or network disk that recovers) gets a second try.
    StoreError error;
    bool readFailed = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        error = openStore();
        if (!error)
            break;
        Private::Connection *c = nullptr;
        {
            QMutexLocker lock(&d->registry->mutex);
            c = d->registry->connections.value(QThread::currentThread());
        }
        if (c && c->handle) {
            // A refused file is left as found: the last connection's close would otherwise copy
            // the log into the file and remove the log.
            sqlite3_db_config(c->handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            if (error.code == StoreError::ReadFailed || (mayBeAFailedRead(error.code) && diskFailsToRead(c->handle)))
                readFailed = true;
        }
        d->registry->closeAll();
        if (!mayBeAFailedRead(error.code))
            break;
    }
    d->busyTimeoutMs = 5000;
    if (error) {
        // What looked like damage where the disk failed a read is told as the read error.
        if (readFailed && mayBeAFailedRead(error.code))
            error = StoreError(StoreError::ReadFailed,
                QStringLiteral("The disk returned an input/output error while reading %1").arg(path));
        d->path.clear();
        return error;
    }
    m_path = path;
    return {};
}

StoreError PersistentStoreCoordinator::openStore()
{
    StoreError error;
    Private::Connection *c = d->connection(&error);
    if (!c)
        return error;
    QSqlQuery q(c->db);
    auto openError
        = [&](const QString &what) { return Private::errorFrom(q.lastError(), StoreError::CannotOpen, what); };
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return (openError(QStringLiteral("Cannot read the store")));
    const int fileVersion = q.value(0).toInt();
    q.finish();
    if (fileVersion > m_model.version())
        return (StoreError(StoreError::NewerSchema,
            QStringLiteral("The store was written by a newer version (schema %1, this version reads up to %2)")
                .arg(fileVersion)
                .arg(m_model.version())));
    // The check reads the whole file; a file untouched since a clean close was checked then.
    if (!unchangedSinceCleanClose(d->path)) {
        if (!q.exec(QStringLiteral("PRAGMA quick_check(1)")) || !q.next()) {
            StoreError e = openError(QStringLiteral("Cannot check the store"));
            if (e.code == StoreError::CannotOpen)
                e.code = StoreError::Damaged;
            return (e);
        }
        const QString finding = q.value(0).toString();
        if (finding != QLatin1String("ok"))
            return checkFoundAReadError(finding)
                ? StoreError(StoreError::ReadFailed, QStringLiteral("The disk failed to read the store: %1").arg(finding))
                : StoreError(StoreError::Damaged, QStringLiteral("The store is damaged: %1").arg(finding));
        q.finish();
    }
    // Only now that the file is accepted: its journal mode, and writes only where the file
    // lacks something (a current file is opened without writing, on a full disk too).
    if (!q.exec(QStringLiteral("PRAGMA journal_mode")) || !q.next())
        return (openError(QStringLiteral("Cannot read the journal mode")));
    const bool wal = q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    q.finish();
    if (!wal) {
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
            return (openError(QStringLiteral("Cannot set the journal mode")));
        q.finish();
    }

    // A file of this version normally needs nothing: a deferred transaction takes the write
    // lock only if a table, column or index turns out to be missing.
    const bool upgrade = fileVersion != m_model.version();
    if (!q.exec(upgrade ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")))
        return (openError(QStringLiteral("Cannot write the store")));
    auto abort = [&](const StoreError &e) {
        q.finish();
        QSqlQuery(c->db).exec(QStringLiteral("ROLLBACK"));
        return e;
    };
    auto additive = [&]() -> StoreError {
        for (const QString &sql : d->schema->tableStatements())
            if (!q.exec(sql))
                return openError(QStringLiteral("Cannot create the tables"));
        for (const auto &table : d->schema->expectedColumns()) {
            QSet<QString> present;
            if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(StoreSchema::quote(table.first))))
                return openError(QStringLiteral("Cannot read the tables"));
            while (q.next())
                present.insert(q.value(1).toString());
            q.finish();
            for (const auto &col : table.second) {
                if (present.contains(col.first))
                    continue;
                if (!q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                .arg(StoreSchema::quote(table.first), StoreSchema::quote(col.first), col.second)))
                    return openError(QStringLiteral("Cannot add a column"));
                // Existing rows take the attribute's default value.
                const EntityDescription *e = m_model.entity(table.first);
                const AttributeDescription *a = e ? e->attribute(col.first) : nullptr;
                if (a && !a->defaultValue.isNull()) {
                    q.prepare(QStringLiteral("UPDATE %1 SET %2=?")
                                  .arg(StoreSchema::quote(table.first), StoreSchema::quote(col.first)));
                    q.bindValue(0, StoreSchema::toSql(a->type, StoreSchema::normalize(a->type, a->defaultValue)));
                    if (!q.exec())
                        return openError(QStringLiteral("Cannot fill a new column"));
                }
            }
        }
        for (const QString &sql : d->schema->indexStatements())
            if (!q.exec(sql))
                return openError(QStringLiteral("Cannot create the indexes"));
        // Indexes the model replaced go; a file without them is not written.
        const QStringList replaced = d->schema->replacedIndexes();
        if (!replaced.isEmpty()) {
            QStringList present;
            if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'")))
                return openError(QStringLiteral("Cannot read the indexes"));
            while (q.next())
                if (replaced.contains(q.value(0).toString()))
                    present << q.value(0).toString();
            q.finish();
            for (const QString &name : std::as_const(present))
                if (!q.exec(QStringLiteral("DROP INDEX %1").arg(StoreSchema::quote(name))))
                    return openError(QStringLiteral("Cannot drop a replaced index"));
        }
        return {};
    };
    if (StoreError e = additive())
        return abort(e);
    if (fileVersion > 0 && fileVersion < m_model.version()) {
        bool migrated = false;
        for (int v = fileVersion; v < m_model.version();) {
            auto it = d->migrations.constFind(v);
            if (it == d->migrations.cend())
                break; // the rest is additive
            if (it->first <= v)
                return abort(
                    StoreError(StoreError::MigrationFailed, QStringLiteral("Migration step %1 goes nowhere").arg(v)));
            StoreError e;
            {
                QSqlDatabase db = c->db;
                e = it->second(db);
            }
            if (e) {
                e.code = StoreError::MigrationFailed;
                return abort(e);
            }
            migrated = true;
            v = it->first;
        }
        if (migrated) {
            if (StoreError e = additive())
                return abort(e);
        }
    }
    if (upgrade && !q.exec(QStringLiteral("PRAGMA user_version=%1").arg(m_model.version())))
        return abort(openError(QStringLiteral("Cannot set the schema version")));
    QHash<QString, qint64> next;
    for (const auto &e : d->schema->entities()) {
        if (!q.exec(QStringLiteral("SELECT max(id) FROM %1").arg(e->table)) || !q.next())
            return abort(openError(QStringLiteral("Cannot read the row ids")));
        next.insert(e->name, q.value(0).toLongLong() + 1);
        q.finish();
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        return abort(openError(QStringLiteral("Cannot write the store")));
    q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    {
        std::shared_ptr<Private::RowCounters> shared = Private::countersForFile(QFileInfo(d->path).canonicalFilePath());
        QMutexLocker lockShared(&shared->mutex);
        if (shared != d->counters) {
            QMutexLocker lockOwn(&d->counters->mutex);
            for (auto it = d->counters->next.cbegin(); it != d->counters->next.cend(); ++it)
                shared->next[it.key()] = qMax(shared->next.value(it.key()), it.value());
        }
        for (auto it = next.cbegin(); it != next.cend(); ++it)
            shared->next[it.key()] = qMax(shared->next.value(it.key()), it.value());
        d->counters = shared;
    }
    return {};
}

bool PersistentStoreCoordinator::Private::deleteRows(
    const StoreEntity *e, const SqlFilter &where, DeletedRows *deleted, StoreError *error)
{
    Connection *c = connection(error);
    if (!c)
        return false;
    QSqlQuery q(c->db);
    auto failed = [&] {
        if (error)
            *error = errorFrom(q.lastError(), StoreError::SaveFailed, QStringLiteral("Batch delete"));
        return false;
    };
    // Runs `sql` with the filter's bindings.
    auto filtered = [&](const QString &sql) {
        if (!q.prepare(sql))
            return false;
        for (int i = 0; i < where.bindings.size(); ++i)
            q.bindValue(i, StoreSchema::bindable(where.bindings.at(i)));
        return q.exec();
    };
    if (!q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(e->table)) || !q.next())
        return failed();
    const qint64 total = q.value(0).toLongLong();
    q.finish();
    constexpr qint64 fewRows = 10000;
    if (total > fewRows) {
        // When most of a big table goes, the rows that stay are listed instead of those that
        // go (no more than half the table is ever listed), set aside, and the table is
        // emptied and refilled with them: far cheaper in time and memory than listing
        // millions of rows and taking each out of the table and its indexes.
        const QString stays
            = where.isEmpty() ? QStringLiteral("0") : QStringLiteral("(%1) IS NOT TRUE").arg(where.where);
        if (!q.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS temp.hx_keep (id INTEGER PRIMARY KEY)"))
            || !q.exec(QStringLiteral("DELETE FROM temp.hx_keep"))
            || !filtered(QStringLiteral("INSERT INTO temp.hx_keep SELECT id FROM %1 WHERE %2 LIMIT %3")
                             .arg(e->table, stays)
                             .arg(total / 2 + 1)))
            return failed();
        const qint64 doomed = total - q.numRowsAffected();
        if (doomed > fewRows && doomed * 2 > total) {
            if (!collectDeleted(
                    e, e->table, QStringLiteral("id NOT IN (SELECT id FROM temp.hx_keep)"), doomed, deleted, error))
                return false;
            if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS temp.hx_rows"))
                || !q.exec(QStringLiteral("CREATE TEMP TABLE hx_rows AS SELECT * FROM %1 WHERE id IN "
                                          "(SELECT id FROM temp.hx_keep)")
                               .arg(e->table))
                || !q.exec(QStringLiteral("DELETE FROM %1").arg(e->table))
                || !q.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM temp.hx_rows").arg(e->table))
                || !q.exec(QStringLiteral("DROP TABLE temp.hx_rows"))
                || !q.exec(QStringLiteral("DELETE FROM temp.hx_keep")))
                return failed();
            return true;
        }
        if (!q.exec(QStringLiteral("DELETE FROM temp.hx_keep")))
            return failed();
    }
    QString select = QStringLiteral("INSERT INTO temp.hx_batch SELECT id FROM %1").arg(e->table);
    if (!where.isEmpty())
        select += QLatin1String(" WHERE ") + where.where;
    if (!q.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS temp.hx_batch (id INTEGER PRIMARY KEY)"))
        || !q.exec(QStringLiteral("DELETE FROM temp.hx_batch")) || !filtered(select)
        || !q.exec(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM temp.hx_batch)").arg(e->table)))
        return failed();
    if (!collectDeleted(e, QStringLiteral("temp.hx_batch"), deleted, error))
        return false;
    if (!q.exec(QStringLiteral("DELETE FROM temp.hx_batch")))
        return failed();
    return true;
}

bool PersistentStoreCoordinator::Private::batchDelete(
    const StoreEntity *e, const SqlFilter &where, DeletedRows *deleted, StoreError *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = StoreError(StoreError::NoStore, QStringLiteral("No store is open"));
        return false;
    }
    if (!begin(error))
        return false;
    bool ok;
    if (!needsCleanup(e)) {
        // Nothing points at these rows from a column of another table.
        ok = deleteRows(e, where, deleted, error);
    } else {
        ok = beginDelete(error) && addDeleteRoots(e, where, error) && finishDelete(deleted, error);
    }
    if (!ok || !commit(error)) {
        rollback();
        deleted->ids.clear();
        deleted->count = 0;
        return false;
    }
    return true;
}

bool PersistentStoreCoordinator::Private::batchDelete(
    const QList<ObjectID> &objects, DeletedRows *deleted, StoreError *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = StoreError(StoreError::NoStore, QStringLiteral("No store is open"));
        return false;
    }
    QHash<const StoreEntity *, QList<qint64>> rows;
    for (const ObjectID &id : objects) {
        const StoreEntity *e = schema->entity(id.entity);
        if (e && id.row > 0)
            rows[e] << id.row;
    }
    if (rows.size() == 1 && !needsCleanup(rows.cbegin().key()))
        return batchDelete(rows.cbegin().key(), SqlFilter::rowsIn(rows.cbegin().value()), deleted, error);
    bool ok = begin(error) && beginDelete(error);
    for (auto it = rows.cbegin(); ok && it != rows.cend(); ++it)
        ok = addDeleteRoots(it.key(), it.value(), error);
    if (!ok || !finishDelete(deleted, error) || !commit(error)) {
        rollback();
        deleted->ids.clear();
        deleted->count = 0;
        return false;
    }
    return true;
}

QList<ObjectID> PersistentStoreCoordinator::batchDelete(
    const QString &entity, const SqlFilter &where, StoreError *error)
{
    Private::DeletedRows deleted;
    const StoreEntity *e = d->schema->entity(entity);
    if (!e && hasStore()) {
        if (error)
            *error = StoreError(StoreError::SaveFailed, QStringLiteral("Unknown entity %1").arg(entity));
        return {};
    }
    StoreError err;
    d->batchDelete(e, where, &deleted, &err);
    if (error)
        *error = err;
    return deleted.ids;
}

QList<ObjectID> PersistentStoreCoordinator::batchDelete(const QList<ObjectID> &objects, StoreError *error)
{
    Private::DeletedRows deleted;
    StoreError err;
    d->batchDelete(objects, &deleted, &err);
    if (error)
        *error = err;
    return deleted.ids;
}

bool PersistentStoreCoordinator::readToManyRows(const QString &entity, const QString &relationship,
    const QList<qint64> &owners, const QStringList &keys, const std::function<void(const StoredRow &)> &row,
    StoreError *error)
{
    if (!hasStore())
        return d->readFailed(error, QStringLiteral("No store is open"));
    const StoreEntity *e = d->schema->entity(entity);
    const StoreRelationship *r = e ? e->relationship(relationship) : nullptr;
    if (!r || !r->toMany || !r->inverse)
        return d->readFailed(error, QStringLiteral("Unknown to-many relationship %1.%2").arg(entity, relationship));
    const QString inOwners = QStringLiteral("IN (SELECT value FROM json_each(?))");
    const QString sql = r->manyToMany
        ? QStringLiteral("SELECT j.%1,d.id%2 FROM %3 j JOIN %4 d ON d.id=j.%5 WHERE j.%1 %6 ORDER BY j.%1,d.id")
              .arg(r->joinSelf, QStringLiteral("%1"), r->joinTable, r->destination->table, r->joinOther, inOwners)
        : QStringLiteral("SELECT d.%1,d.id%2 FROM %3 d WHERE d.%1 %4 ORDER BY d.%1,d.id")
              .arg(r->inverse->column, QStringLiteral("%1"), r->destination->table, inOwners);
    return d->readRows(*r->destination, sql, owners, keys, row, error);
}

bool PersistentStoreCoordinator::readNewestToManyRows(const QString &entity, const QString &relationship,
    const QList<qint64> &owners, const QString &dateKey, int limit, const QStringList &keys,
    const std::function<void(const StoredRow &)> &row, QSet<qint64> *complete, StoreError *error)
{
    if (!hasStore())
        return d->readFailed(error, QStringLiteral("No store is open"));
    const StoreEntity *e = d->schema->entity(entity);
    const StoreRelationship *r = e ? e->relationship(relationship) : nullptr;
    if (!r || !r->toMany || !r->inverse || r->manyToMany)
        return d->readFailed(error, QStringLiteral("Unknown to-many relationship %1.%2").arg(entity, relationship));
    if (r->destination->attribute(dateKey) < 0)
        return d->readFailed(error, QStringLiteral("Unknown attribute %1.%2").arg(r->destination->name, dateKey));
    struct Member
    {
        qint64 owner;
        qint64 id;
        qint64 date; // undated: the lowest
    };
    const auto newer
        = [](const Member &a, const Member &b) { return a.date != b.date ? a.date > b.date : a.id > b.id; };
    const QString date = StoreSchema::quote(dateKey);
    StoreError err;
    NativeStatement *st = d->native(QStringLiteral("SELECT d.id,d.%1 FROM %2 d WHERE d.%3=? ORDER BY d.%1 DESC,d.id "
                                                   "DESC LIMIT ?")
                                        .arg(date, r->destination->table, r->inverse->column),
        &err);
    if (!st)
        return d->readFailed(error, err);
    QList<Member> members;
    QHash<qint64, qsizetype> counts; // per owner, at most limit + 1
    for (qint64 owner : owners) {
        st->bindInt64(0, owner);
        st->bindInt64(1, qint64(limit) + 1);
        qsizetype count = 0;
        while (st->next()) {
            members.append({ owner, st->int64(0), st->isNull(1) ? std::numeric_limits<qint64>::min() : st->int64(1) });
            ++count;
        }
        const bool failed = st->failed();
        if (failed && error)
            *error = Private::errorFrom(st->errorCode(), st->errorMessage(), StoreError::FetchFailed, QString());
        st->reset();
        if (failed)
            return false;
        counts.insert(owner, count);
    }
    if (members.size() > limit) {
        std::nth_element(members.begin(), members.begin() + limit, members.end(), newer);
        for (qsizetype i = limit; i < members.size(); ++i)
            counts[members.at(i).owner] = std::numeric_limits<qsizetype>::max(); // some left out
        members.resize(limit);
    }
    if (complete)
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() <= limit)
                complete->insert(it.key());
    QList<qint64> ids;
    ids.reserve(members.size());
    for (const Member &member : std::as_const(members))
        ids << member.id;
    return d->readRows(*r->destination,
        QStringLiteral("SELECT d.%1,d.id%2 FROM %3 d WHERE d.id IN (SELECT value FROM json_each(?))")
            .arg(r->inverse->column, QStringLiteral("%1"), r->destination->table),
        ids, keys, row, error);
}

bool PersistentStoreCoordinator::readRows(const QString &entity, const QList<qint64> &rows, const QStringList &keys,
    const std::function<void(const StoredRow &)> &row, StoreError *error)
{
    if (!hasStore())
        return d->readFailed(error, QStringLiteral("No store is open"));
    const StoreEntity *e = d->schema->entity(entity);
    if (!e)
        return d->readFailed(error, QStringLiteral("Unknown entity %1").arg(entity));
    const QString sql
        = QStringLiteral("SELECT d.id,d.id%1 FROM %2 d WHERE d.id IN (SELECT value FROM json_each(?)) ORDER BY d.id")
              .arg(QStringLiteral("%1"), e->table);
    return d->readRows(*e, sql, rows, keys, row, error);
}

bool PersistentStoreCoordinator::readSelect(
    const SqlFilter &select, const std::function<void(const StoredRow &)> &row, StoreError *error)
{
    if (!hasStore())
        return d->readFailed(error, QStringLiteral("No store is open"));
    StoreError err;
    NativeStatement *st = d->native(select.where, &err);
    if (!st)
        return d->readFailed(error, err);
    for (int i = 0; i < select.bindings.size(); ++i)
        st->bind(i, select.bindings.at(i));
    return d->readAll(st, row, error);
}

bool PersistentStoreCoordinator::Private::readFailed(StoreError *error, const QString &message)
{
    if (error)
        *error = StoreError(StoreError::FetchFailed, message);
    return false;
}

bool PersistentStoreCoordinator::Private::readFailed(StoreError *error, const StoreError &failure)
{
    if (error)
        *error = failure.asFetchFailure();
    return false;
}

bool PersistentStoreCoordinator::Private::readRows(const StoreEntity &entity, const QString &sql,
    const QList<qint64> &ids, const QStringList &keys, const std::function<void(const StoredRow &)> &row,
    StoreError *error)
{
    if (ids.isEmpty())
        return true;
    QStringList columns;
    for (const QString &key : keys) {
        if (entity.attribute(key) < 0)
            return readFailed(error, QStringLiteral("Unknown attribute %1.%2").arg(entity.name, key));
        columns << QLatin1String("d.") + StoreSchema::quote(key);
    }
    StoreError err;
    NativeStatement *st
        = native(sql.arg(columns.isEmpty() ? QString() : QLatin1Char(',') + columns.join(QLatin1Char(','))), &err);
    if (!st)
        return readFailed(error, err);
    st->bind(0, SqlFilter::rowsIn(ids).bindings.first());
    return readAll(st, row, error);
}

bool PersistentStoreCoordinator::Private::readAll(
    NativeStatement *st, const std::function<void(const StoredRow &)> &row, StoreError *error)
{
    const StoredRow stored(*st);
    while (st->next())
        row(stored);
    const bool failed = st->failed();
    if (failed && error)
        *error = errorFrom(st->errorCode(), st->errorMessage(), StoreError::FetchFailed, QString());
    st->reset(); // ends the read
    return !failed;
}
