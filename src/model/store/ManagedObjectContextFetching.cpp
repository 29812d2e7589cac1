// Object context: fetching and counting, loading rows into objects, the objects of IDs and
// the reads run on threads of their own.

#include "ManagedObjectContext.h"
#include "ManagedObjectContextPrivate.h"
#include "PersistentStoreCoordinator.h"
#include "SqlSortOrder.h"

#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <sqlite3.h>

// ---- loading rows ------------------------------------------------------------------------

static void readColumns(const StoreEntity *e, const NativeStatement &st, StoredValues *values, QVector<qint64> *toOne)
{
    const auto &attributes = e->desc->attributes;
    const int n = int(attributes.size());
    QVarLengthArray<QVariant, 64> read(n);
    for (int i = 0; i < n; ++i)
        if (!st.isNull(1 + i))
            read[i] = st.value(1 + i, attributes.at(i).type);
    *values = StoredValues(n, read.data());
    for (int ri : e->toOneColumns) {
        const int column = e->relationships[size_t(ri)].rowColumn;
        (*toOne)[ri] = st.isNull(column) ? 0 : st.int64(column);
    }
}

static StoreError statementError(const NativeStatement &st)
{
    return PersistentStoreCoordinator::Private::errorFrom(
        st.errorCode(), st.errorMessage(), StoreError::FetchFailed, QString());
}

bool ManagedObjectContextPrivate::loadRows(const Entity *e, const QString &where, const QVariantList &bindings,
    QList<ManagedObject *> *out, StoreError *error, const QString &tail)
{
    if (!store || store->path.isEmpty()) {
        if (error)
            *error = StoreError(StoreError::NoStore, QStringLiteral("No store is open"));
        return false;
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(e->selectColumns, e->table);
    if (!where.isEmpty())
        sql += QLatin1String(" WHERE ") + where;
    sql += tail;
    StoreError err;
    NativeStatement *st = store->native(sql, &err);
    if (!st) {
        if (error)
            *error = err.asFetchFailure();
        return false;
    }
    for (int i = 0; i < bindings.size(); ++i)
        st->bind(i, bindings.at(i));
    QList<ManagedObject *> fresh;
    auto &map = m_registered[e];
    while (st->next()) {
        const qint64 row = st->int64(0);
        ManagedObject *o = map.value(row);
        if (!o) {
            o = create(e, row);
            readColumns(e, *st, &o->m_values, &o->m_toOne);
            o->m_committed = o->m_values;
            o->m_committedToOne = o->m_toOne;
            o->m_state = ManagedObject::State::Saved;
            map.insert(row, o);
            fresh << o;
        }
        out->append(o);
    }
    const bool failed = st->failed();
    if (failed && error)
        *error = statementError(*st);
    st->reset(); // ends the read
    for (ManagedObject *o : std::as_const(fresh))
        o->awakeFromFetch();
    return !failed;
}

bool ManagedObjectContextPrivate::wantsUnsavedDestinations(const Entity *e, const ObjectFilter &filter) const
{
    const std::optional<KeyCondition> condition = filter.keyCondition(*e->desc);
    const Relationship *r = condition && !condition->prefix ? e->relationship(condition->key) : nullptr;
    if (!r || r->toMany || condition->values.isEmpty())
        return false;
    for (const QVariant &v : condition->values) {
        const auto *object = qobject_cast<const ManagedObject *>(kvc::objectFrom(v));
        if (!object || object->m_context != q || object->m_state != ManagedObject::State::Inserted)
            return false;
    }
    return true;
}

void ManagedObjectContextPrivate::addPendingCandidates(
    const Entity *e, const ObjectFilter *filter, QList<ManagedObject *> *candidates)
{
    QList<ManagedObject *> pending;
    std::optional<KeyCondition> condition;
    if (filter)
        condition = filter->keyCondition(*e->desc);
    if (condition) {
        pending = pendingWith(e, *condition);
    } else {
        const QSet<ManagedObject *> &inserted = m_inserted[e], &dirty = m_dirty[e];
        pending.reserve(inserted.size() + dirty.size());
        pending += QList<ManagedObject *>(inserted.cbegin(), inserted.cend());
        pending += QList<ManagedObject *>(dirty.cbegin(), dirty.cend());
    }
    if (pending.isEmpty())
        return;
    QSet<ManagedObject *> seen(candidates->cbegin(), candidates->cend());
    for (ManagedObject *o : std::as_const(pending))
        if (!seen.contains(o))
            candidates->append(o);
}

qint64 ManagedObjectContextPrivate::dataVersion() const
{
    qint64 version = -1;
    if (QSqlQuery *st = store->statement(QStringLiteral("PRAGMA data_version"))) {
        if (st->exec() && st->next())
            version = st->value(0).toLongLong();
        st->finish();
    }
    return version;
}

ManagedObject *ManagedObjectContextPrivate::objectFor(const Entity *e, qint64 row, StoreError *error)
{
    if (!e || row <= 0)
        return nullptr;
    if (ManagedObject *o = registered(e, row))
        return o;
    QList<ManagedObject *> out;
    if (!loadRows(e, QStringLiteral("id=?"), { row }, &out, error))
        return nullptr;
    return out.value(0);
}

bool ManagedObjectContextPrivate::readRow(
    const Entity *e, qint64 row, StoredValues *values, QVector<qint64> *toOne, StoreError *error)
{
    StoreError err;
    NativeStatement *st = store
        ? store->native(QStringLiteral("SELECT %1 FROM %2 WHERE id=?").arg(e->selectColumns, e->table), &err)
        : nullptr;
    if (!st) {
        if (error)
            *error = err;
        return false;
    }
    st->bindInt64(0, row);
    const bool found = st->next();
    if (found) {
        toOne->fill(0, int(e->relationships.size()));
        readColumns(e, *st, values, toOne);
    } else if (st->failed() && error) {
        *error = statementError(*st);
    }
    st->reset();
    return found;
}

// ---- fetching ----------------------------------------------------------------------------

QList<ManagedObject *> ManagedObjectContext::executeFetch(const FetchRequest &request, StoreError *error)
{
    if (error)
        *error = StoreError();
    if (!m_coordinator || !m_coordinator->hasStore()) {
        if (error)
            *error = StoreError(StoreError::NoStore, QStringLiteral("No store is open"));
        return {};
    }
    const StoreEntity *e = d->schema->entity(request.entityName);
    if (!e) {
        if (error)
            *error = StoreError(StoreError::FetchFailed, QStringLiteral("Unknown entity %1").arg(request.entityName));
        return {};
    }
    std::optional<SqlFilter> sql;
    if (request.filter)
        sql = request.filter->toSqlForFetch(*e->desc, this);
    const bool all = !sql || sql->isEmpty();
    const QString where = all ? QString() : sql->where;
    const QVariantList bindings = all ? QVariantList() : sql->bindings;
    StoreError err;
    QList<ManagedObject *> candidates;
    const bool unsavedOnly = request.filter && d->wantsUnsavedDestinations(e, *request.filter);

    // A limited fetch with an exact filter (or none), sorted by stored attributes: the store
    // sorts and cuts, so only the best rows become objects. A row with pending changes may
    // take a place there it does not have in memory; a limit raised by their number keeps
    // every stored row the result can need. Pending objects are judged in memory below.
    std::optional<QString> order;
    if (request.fetchLimit > 0 && (!request.filter || (sql && sql->exact))) {
        const PersistentStoreCoordinator::Private::Connection *c = d->store->connection();
        if (c && c->sortCollations)
            order = SqlSortOrder::orderBy(*e, request.sortDescriptors, request.laterRowsFirst);
    }
    if (unsavedOnly) {
        d->addPendingCandidates(e, request.filter.get(), &candidates);
    } else if (order) {
        const qint64 pending = d->m_dirty.value(e).size() + d->m_deleted.value(e).size();
        QVariantList limited = bindings;
        limited << QVariant(qint64(request.fetchLimit) + pending);
        if (!d->loadRows(e, where, limited, &candidates, &err,
                QLatin1String(" ORDER BY ") + *order + QLatin1String(" LIMIT ?"))) {
            if (error)
                *error = err;
            return {};
        }
        d->addPendingCandidates(e, request.filter.get(), &candidates);
    } else {
        // Every row already registered (and nobody else wrote since): no need to ask the store,
        // unless the store can select the few rows a filter wants (matching every loaded
        // object in memory costs more than that look-up).
        bool full = all && d->m_fullyLoaded.value(e);
        if (full) {
            const qint64 version = d->dataVersion();
            if (version != d->m_dataVersion || version < 0 || d->store->commitSerial != d->m_commitSerial) {
                d->m_fullyLoaded.clear();
                d->m_dataVersion = version;
                full = false;
            }
        }
        if (full) {
            const auto &map = d->m_registered[e];
            candidates.reserve(map.size());
            for (ManagedObject *o : map)
                candidates << o;
        } else {
            if (!d->loadRows(e, where, bindings, &candidates, &err)) {
                if (error)
                    *error = err;
                return {};
            }
            if (all && !request.filter) {
                d->m_dataVersion = d->dataVersion();
                d->m_commitSerial = d->store->commitSerial;
                d->m_fullyLoaded.insert(e, true);
            }
            d->addPendingCandidates(e, request.filter.get(), &candidates);
        }
    }

    QList<ManagedObject *> out;
    out.reserve(candidates.size());
    for (ManagedObject *o : std::as_const(candidates))
        if (!o->isDeleted() && (!request.filter || request.filter->matches(o)))
            out << o;

    sortObjects(out, request.sortDescriptors, request.laterRowsFirst);
    if (request.fetchLimit > 0 && out.size() > request.fetchLimit)
        out.resize(request.fetchLimit);
    return out;
}

int ManagedObjectContext::countForFetch(const FetchRequest &request, StoreError *error)
{
    if (!m_coordinator || !m_coordinator->hasStore())
        return int(executeFetch(request, error).size());
    if (error)
        *error = StoreError();
    const StoreEntity *e = d->schema->entity(request.entityName);
    if (!e) {
        if (error)
            *error = StoreError(StoreError::FetchFailed, QStringLiteral("Unknown entity %1").arg(request.entityName));
        return 0;
    }
    std::optional<SqlFilter> sql;
    if (request.filter) {
        sql = request.filter->toSqlForFetch(*e->desc, this);
        if (!sql || !sql->exact)
            return int(executeFetch(request, error).size());
    }
    // Stored rows counted in SQL, except those with pending changes (as a filter sees them:
    // changed and deleted; without a filter: deleted), which count as they are in memory.
    QStringList clauses;
    QVariantList bindings;
    if (sql && !sql->isEmpty()) {
        clauses << QLatin1Char('(') + sql->where + QLatin1Char(')');
        bindings << sql->bindings;
    }
    QList<qint64> pendingRows;
    qint64 inMemory = 0;
    for (ManagedObject *o : d->m_deleted.value(e))
        pendingRows << o->m_id.row;
    if (const auto condition = request.filter ? request.filter->keyCondition(*e->desc) : std::nullopt) {
        const QSet<ManagedObject *> &inserted = d->m_inserted[e];
        for (ManagedObject *o : d->pendingWith(e, *condition))
            inMemory += inserted.contains(o) && request.filter->matches(o) ? 1 : 0;
    } else {
        for (ManagedObject *o : d->m_inserted.value(e))
            inMemory += !request.filter || request.filter->matches(o) ? 1 : 0;
    }
    if (request.filter) {
        for (ManagedObject *o : d->m_dirty.value(e)) {
            pendingRows << o->m_id.row;
            inMemory += request.filter->matches(o) ? 1 : 0;
        }
    }
    if (!pendingRows.isEmpty()) {
        const SqlFilter rows = SqlFilter::rowsIn(pendingRows);
        clauses << QLatin1String("NOT (") + rows.where + QLatin1Char(')');
        bindings << rows.bindings;
    }
    QString text = QStringLiteral("SELECT COUNT(*) FROM %1").arg(e->table);
    if (!clauses.isEmpty())
        text += QLatin1String(" WHERE ") + clauses.join(QLatin1String(" AND "));
    StoreError err;
    NativeStatement *st = d->store->native(text, &err);
    if (!st) {
        if (error)
            *error = err.asFetchFailure();
        return 0;
    }
    for (int i = 0; i < bindings.size(); ++i)
        st->bind(i, bindings.at(i));
    const bool found = st->next();
    qint64 count = found ? st->int64(0) : 0;
    if (!found && error)
        *error = st->failed() ? statementError(*st) : StoreError(StoreError::FetchFailed, QStringLiteral("No count"));
    st->reset();
    if (!found)
        return 0;
    count += inMemory;
    if (request.fetchLimit > 0)
        count = qMin<qint64>(count, request.fetchLimit);
    return int(qMax<qint64>(0, count));
}

// ---- reads on threads of their own ---------------------------------------------------------

struct ManagedObjectContextPrivate::BackgroundRead
{
    std::unique_ptr<QThread> thread;
    QMutex mutex;
    sqlite3 *running = nullptr; // the connection while the statement runs
    bool stopped = false; // the context ends
    bool cancelled = false; // its caller no longer wants it
    // Stopped or cancelled: every statement of the read is interrupted from then on.
    std::atomic<bool> halted { false };
    quint64 serial = 0;

    // SQLite's interrupt reaches only the statements running when it is called: a read
    // stopped between two of its statements would run the rest. The connection's progress
    // handler interrupts each statement that runs after the stop as well.
    static int progress(void *read)
    {
        return static_cast<BackgroundRead *>(read)->halted.load(std::memory_order_relaxed) ? 1 : 0;
    }
    void halt()
    {
        halted = true;
        if (running)
            sqlite3_interrupt(running);
    }
};

void ManagedObjectContextPrivate::stopBackgroundReads()
{
    for (const std::shared_ptr<BackgroundRead> &read : std::exchange(m_reads, {})) {
        {
            QMutexLocker lock(&read->mutex);
            read->stopped = true;
            read->halt();
        }
        read->thread->wait();
    }
}

bool ManagedObjectContextPrivate::waitForBackgroundReads(QDeadlineTimer deadline)
{
    for (const std::shared_ptr<BackgroundRead> &read : std::as_const(m_reads))
        if (!read->thread->wait(deadline))
            return false;
    return true;
}

void ManagedObjectContext::readIntegerRowsInBackground(const SqlFilter &select, int columns, QObject *receiver,
    std::function<void(const QList<qint64> &row)> eachRow, std::function<void(bool ok)> done)
{
    readInBackground(
        receiver,
        [select, columns, eachRow = std::move(eachRow)](PersistentStoreCoordinator &coordinator) {
            NativeStatement *st = coordinator.internals()->native(select.where);
            if (!st)
                return false;
            for (int i = 0; i < select.bindings.size(); ++i)
                st->bind(i, select.bindings.at(i));
            QList<qint64> row(columns);
            while (st->next()) {
                for (int c = 0; c < columns; ++c)
                    row[c] = st->int64(c);
                eachRow(row);
            }
            const bool ok = !st->failed();
            st->reset();
            return ok;
        },
        std::move(done));
}

void ManagedObjectContext::readInBackground(
    QObject *receiver, std::function<bool(PersistentStoreCoordinator &)> read, std::function<void(bool ok)> done)
{
    d->readInBackground(receiver, std::move(read), std::move(done));
}

quint64 ManagedObjectContextPrivate::readInBackground(
    QObject *receiver, std::function<bool(PersistentStoreCoordinator &)> read, std::function<void(bool ok)> done)
{
    QPointer<QObject> guard(receiver);
    PersistentStoreCoordinator *coordinator = q->m_coordinator;
    PersistentStoreCoordinator::Private *store = this->store;
    if (!store || !coordinator) {
        QTimer::singleShot(0, q, [guard, done] {
            if (guard)
                done(false);
        });
        return 0;
    }
    auto running = std::make_shared<BackgroundRead>();
    static std::atomic<quint64> serials { 0 };
    running->serial = ++serials;
    m_reads << running;
    // The thread holds the read weakly: the read owns the thread.
    running->thread.reset(QThread::create([this, coordinator, store, weak = std::weak_ptr(running), read, guard, done] {
        const std::shared_ptr<BackgroundRead> running = weak.lock(); // listed until taken
        if (!running)
            return;
        PersistentStoreCoordinator::Private::Connection *connection = store->connection();
        bool go = connection && connection->handle;
        if (go) {
            QMutexLocker lock(&running->mutex);
            go = !running->stopped && !running->cancelled;
            if (go)
                running->running = connection->handle;
        }
        // The handler is asked every few thousand steps of a statement.
        if (go) {
            sqlite3_progress_handler(connection->handle, 4096, &BackgroundRead::progress, running.get());
            connection->halt = &running->halted;
        }
        const bool ok = go && read(*coordinator);
        {
            QMutexLocker lock(&running->mutex);
            running->running = nullptr;
        }
        if (go) {
            sqlite3_progress_handler(connection->handle, 0, nullptr, nullptr);
            connection->halt = nullptr;
            // A write interrupted so may have left its transaction open: none outlives the read.
            if (!sqlite3_get_autocommit(connection->handle))
                sqlite3_exec(connection->handle, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        {
            QMutexLocker lock(&running->mutex);
            if (running->stopped)
                return;
        }
        // The context outlives this thread: its end joins it, and drops this call.
        QMetaObject::invokeMethod(
            q,
            [this, running, ok, guard, done] {
                if (!m_reads.removeOne(running))
                    return;
                running->thread->wait();
                if (guard && !running->cancelled)
                    done(ok);
            },
            Qt::QueuedConnection);
    }));
    // The thread's name, as tools and /proc show it.
    running->thread->setObjectName(QStringLiteral("Store read"));
    running->thread->start();
    return running->serial;
}

void ManagedObjectContextPrivate::stopBackgroundRead(quint64 serial)
{
    for (const std::shared_ptr<BackgroundRead> &read : std::as_const(m_reads))
        if (read->serial == serial) {
            QMutexLocker lock(&read->mutex);
            read->cancelled = true;
            read->halt();
        }
}

ManagedObject *ManagedObjectContext::existingObject(const ObjectID &id, StoreError *error)
{
    if (error)
        *error = StoreError();
    const StoreEntity *e = d->schema ? d->schema->entity(id.entity) : nullptr;
    if (!e || id.row <= 0)
        return nullptr;
    if (ManagedObject *o = d->registered(e, id.row))
        return o->isDeleted() ? nullptr : o;
    return d->objectFor(e, id.row, error);
}
