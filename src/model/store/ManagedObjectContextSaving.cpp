// Object context: saving (the transaction, rows queued without objects), rollback, refresh,
// batch deletes and merging the saves of other contexts.

#include "ManagedObjectContext.h"
#include "ManagedObjectContextPrivate.h"
#include "PersistentStoreCoordinator.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

// ---- save ----------------------------------------------------------------------------------

ManagedObjectContextPrivate::ChangedColumns ManagedObjectContextPrivate::changedColumns(const ManagedObject *o)
{
    // Only the changed columns: fewer values to bind and no work on untouched indexes.
    ChangedColumns out;
    const Entity *e = o->m_info;
    const auto &attributes = e->desc->attributes;
    for (int i = 0; i < attributes.size(); ++i) {
        if (!sameValue(o->m_values.at(i), o->m_committed.at(i))) {
            out.sets += (out.sets.isEmpty() ? QString() : QStringLiteral(","))
                + StoreSchema::quote(attributes.at(i).name) + QLatin1String("=?");
            out.attributes.append(i);
        }
    }
    for (int ri : e->toOneColumns) {
        if (o->m_toOne.at(ri) != o->m_committedToOne.at(ri)) {
            out.sets += (out.sets.isEmpty() ? QString() : QStringLiteral(",")) + e->relationships[size_t(ri)].column
                + QLatin1String("=?");
            out.toOnes.append(ri);
        }
    }
    return out;
}

QString ManagedObjectContextPrivate::ChangedColumns::sql(const Entity *e) const
{
    return QStringLiteral("UPDATE %1 SET %2 WHERE id=?").arg(e->table, sets);
}

void ManagedObjectContextPrivate::bindInsert(
    NativeStatement *st, const Entity *e, qint64 row, const StoredValues &values, const QVector<qint64> &toOne)
{
    int pos = 0;
    st->bindInt64(pos++, row);
    for (int i = 0; i < values.size(); ++i)
        st->bind(pos++, values.at(i)); // canonical types bind as stored (dates in ms, Booleans 0/1)
    for (int ri : e->toOneColumns) {
        if (const qint64 destination = toOne.at(ri))
            st->bindInt64(pos++, destination);
        else
            st->bindNull(pos++);
    }
}

void ManagedObjectContextPrivate::bindUpdate(NativeStatement *st, const ChangedColumns &changed, qint64 row,
    const StoredValues &values, const QVector<qint64> &toOne)
{
    int pos = 0;
    for (int i : changed.attributes)
        st->bind(pos++, values.at(i));
    for (int ri : changed.toOnes) {
        if (const qint64 destination = toOne.at(ri))
            st->bindInt64(pos++, destination);
        else
            st->bindNull(pos++);
    }
    st->bindInt64(pos, row);
}

bool ManagedObjectContextPrivate::step(NativeStatement *st, StoreError *error)
{
    st->next();
    const bool ok = !st->failed();
    if (!ok && error)
        *error = PersistentStoreCoordinator::Private::errorFrom(
            st->errorCode(), st->errorMessage(), StoreError::SaveFailed, QString());
    st->reset();
    return ok;
}

bool ManagedObjectContextPrivate::writeJoin(const JoinKey &key, bool add, StoreError *error) const
{
    const QString sql = add ? QStringLiteral("INSERT OR IGNORE INTO %1 (src, dst) VALUES (?, ?)").arg(key.table)
                            : QStringLiteral("DELETE FROM %1 WHERE src=? AND dst=?").arg(key.table);
    NativeStatement *st = store->native(sql, error);
    if (!st)
        return false;
    st->bindInt64(0, key.src);
    st->bindInt64(1, key.dst);
    return step(st, error);
}

bool ManagedObjectContextPrivate::saveInternal(StoreError *error)
{
    auto fail = [&](const StoreError &e) {
        if (error)
            *error = e;
        return false;
    };
    // Deny rules, checked against the objects as they are now.
    for (auto it = m_deleted.cbegin(); it != m_deleted.cend(); ++it) {
        for (ManagedObject *o : it.value()) {
            for (const Relationship &r : o->m_info->relationships) {
                if (r.desc->deleteRule != DeleteRule::Deny)
                    continue;
                bool live = false;
                if (!r.toMany) {
                    ManagedObject *dest = objectFor(r.destination, o->m_toOne.at(r.index));
                    live = dest && !dest->isDeleted();
                } else {
                    for (ManagedObject *m : ensureLoaded(o, &r).list)
                        live = live || !m->isDeleted();
                }
                if (live)
                    return fail(StoreError(StoreError::ValidationFailed,
                        QStringLiteral("%1.%2 denies deleting %3")
                            .arg(o->m_info->name, r.desc->name, o->m_id.uriRepresentation())));
            }
        }
    }

    StoreError err;
    // Own commits keep what this context knows; anyone else's makes it ask the store again.
    const bool caughtUp = store->commitSerial == m_commitSerial;
    if (!store->begin(&err))
        return fail(StoreError(StoreError::SaveFailed, err.message));
    auto abort = [&](const StoreError &e) {
        store->rollback();
        return fail(StoreError(e.code == StoreError::ValidationFailed ? e.code : StoreError::SaveFailed, e.message));
    };
    const auto interrupted = [&] {
        if (!m_interrupted.load(std::memory_order_relaxed))
            return false;
        err = StoreError(StoreError::SaveFailed, QStringLiteral("The save was interrupted"));
        return true;
    };
    auto run = [&](NativeStatement *st) { return !interrupted() && step(st, &err); };

    ChangeSet changes;
    QList<ManagedObject *> written;
    for (const auto &ep : schema->entities()) {
        const Entity *e = ep.get();
        const auto inserted = m_inserted.value(e);
        if (!inserted.isEmpty()) {
            QList<ManagedObject *> ordered(inserted.cbegin(), inserted.cend());
            std::sort(ordered.begin(), ordered.end(), byRow);
            // One prepared statement for every row of the entity.
            NativeStatement *st = store->native(e->insertSql, &err);
            if (!st)
                return abort(err);
            for (ManagedObject *o : std::as_const(ordered)) {
                bindInsert(st, o->m_info, o->m_id.row, o->m_values, o->m_toOne);
                if (!run(st))
                    return abort(err);
                changes.inserted.insert(o->m_id);
                written << o;
            }
        }
        const auto dirty = m_dirty.value(e);
        for (ManagedObject *o : dirty) {
            const ChangedColumns changed = changedColumns(o);
            if (changed.sets.isEmpty() && o->m_dirtyToMany.isEmpty())
                continue;
            if (!changed.sets.isEmpty()) {
                NativeStatement *st = store->native(changed.sql(e), &err);
                if (!st)
                    return abort(err);
                bindUpdate(st, changed, o->m_id.row, o->m_values, o->m_toOne);
                if (!run(st))
                    return abort(err);
            }
            changes.updated.insert(o->m_id);
            written << o;
        }
    }
    // Many-to-many changes, unless an end is being deleted.
    QHash<QString, QPair<const Entity *, const Entity *>> joinEnds;
    for (const auto &f : schema->entities())
        for (const Relationship &r : f->relationships)
            if (r.manyToMany && r.joinSelf == QLatin1String("src"))
                joinEnds.insert(r.joinTable, { f.get(), r.destination });
    for (auto it = m_joinOps.cbegin(); it != m_joinOps.cend(); ++it) {
        const auto ends = joinEnds.value(it.key().table);
        ManagedObject *src = registered(ends.first, it.key().src);
        ManagedObject *dst = registered(ends.second, it.key().dst);
        if ((src && src->isDeleted()) || (dst && dst->isDeleted()))
            continue;
        if (!writeJoin(it.key(), it.value(), &err))
            return abort(err);
    }
    // Rows queued without objects, after their destinations' rows. Many rows go into
    // indexes at scattered places: a page cache of a few megabytes would write and read
    // back index pages for most of them, so the cache is widened until the save ends.
    qsizetype queuedRows = 0;
    for (const PendingRows &p : std::as_const(m_pendingRows))
        queuedRows += p.values.size() / p.columns.size();
    struct WideCache
    {
        PersistentStoreCoordinator::Private *store = nullptr;
        qint64 before = 0;
        ~WideCache()
        {
            if (store)
                store->exec(QStringLiteral("PRAGMA cache_size=%1").arg(before), nullptr);
        }
    } wideCache;
    if (queuedRows >= 10000) {
        QSqlQuery size(store->connection()->db);
        if (size.exec(QStringLiteral("PRAGMA cache_size")) && size.next()) {
            wideCache.before = size.value(0).toLongLong();
            if (store->exec(QStringLiteral("PRAGMA cache_size=-65536"), nullptr)) // 64 MiB
                wideCache.store = store;
        }
    }
    QSet<ManagedObject *> rowDestinations;
    if (!m_pendingRows.isEmpty() && !writePendingRows(&err, &rowDestinations))
        return abort(err);
    if (interrupted())
        return abort(err);
    // Deletes, with the delete rules applied in the store to rows not loaded here.
    PersistentStoreCoordinator::Private::DeletedRows deleted;
    bool anyDeleted = false;
    for (auto it = m_deleted.cbegin(); it != m_deleted.cend(); ++it)
        anyDeleted = anyDeleted || !it.value().isEmpty();
    if (anyDeleted) {
        if (!store->beginDelete(&err))
            return abort(err);
        for (auto it = m_deleted.cbegin(); it != m_deleted.cend(); ++it) {
            QList<qint64> rows;
            for (ManagedObject *o : it.value())
                rows << o->m_id.row;
            std::sort(rows.begin(), rows.end());
            if (!rows.isEmpty() && !store->addDeleteRoots(it.key(), rows, &err))
                return abort(err);
        }
        if (!store->finishDelete(&deleted, &err))
            return abort(err);
    }
    if (interrupted() || !store->commit(&err))
        return abort(err);
    if (caughtUp)
        m_commitSerial = store->commitSerial;

    // Committed: the context follows.
    for (ManagedObject *o : std::as_const(written)) {
        o->m_state = ManagedObject::State::Saved;
        o->m_committed = o->m_values;
        o->m_committedToOne = o->m_toOne;
        o->m_dirtyToMany.clear();
    }
    for (auto &set : m_dirty)
        for (ManagedObject *o : std::as_const(set))
            o->m_dirtyToMany.clear();
    m_inserted.clear();
    m_dirty.clear();
    clearPendingIndexes();
    m_joinOps.clear();
    // Lists the queued rows belong to are read again on next use.
    for (const PendingRows &p : std::as_const(m_pendingRows)) {
        for (const int column : p.columns) {
            if (column >= 0)
                continue;
            const Relationship &r = p.entity->relationships[size_t(-1 - column)];
            if (!r.inverse)
                continue;
            for (ManagedObject *o : std::as_const(rowDestinations))
                if (o->m_info == r.destination)
                    o->m_toMany.remove(r.inverse->index);
        }
    }
    m_pendingRows.clear();
    Announcements a;
    const QList<ObjectID> &deletedIds = deleted.ids;
    for (const ObjectID &id : std::as_const(deletedIds))
        changes.deleted.insert(id);
    evictRows(deletedIds, a);
    const QList<ManagedObject *> dropped(m_droppedInserts.cbegin(), m_droppedInserts.cend());
    for (ManagedObject *o : dropped)
        evict(o, false);
    m_deleted.clear();
    a.deliver();
    QList<QPointer<ManagedObject>> saved;
    for (ManagedObject *o : std::as_const(written))
        saved << o;
    for (const QPointer<ManagedObject> &o : std::as_const(saved))
        if (o)
            o->didSave();
    if (!changes.isEmpty())
        Q_EMIT q->didSaveChanges(changes);
    return true;
}

bool ManagedObjectContext::insertRowsOnSave(const QString &entity, const QStringList &columns, QVariantList values)
{
    d->finishBackgroundSave();
    const StoreEntity *e = d->schema ? d->schema->entity(entity) : nullptr;
    if (!e || columns.isEmpty() || values.size() % columns.size() != 0)
        return false;
    ManagedObjectContextPrivate::PendingRows rows;
    rows.entity = e;
    QList<int> relationshipColumns;
    for (const QString &column : columns) {
        if (const int a = e->attribute(column); a >= 0) {
            rows.columns << a;
            continue;
        }
        const StoreRelationship *r = e->relationship(column);
        if (!r || r->toMany || r->column.isEmpty())
            return false;
        relationshipColumns << int(rows.columns.size());
        rows.columns << -1 - r->index;
    }
    const qsizetype width = columns.size();
    for (const int c : std::as_const(relationshipColumns)) {
        const StoreEntity *destination = e->relationships[size_t(-1 - rows.columns.at(c))].destination;
        for (qsizetype i = c; i < values.size(); i += width) {
            const ManagedObject *o = qvariant_cast<ManagedObject *>(values.at(i));
            if (!o || o->m_context != this || o->m_info != destination)
                return false;
        }
    }
    rows.values = std::move(values);
    if (!rows.values.isEmpty())
        d->m_pendingRows << std::move(rows);
    return true;
}

bool ManagedObjectContextPrivate::writePendingRows(StoreError *error, QSet<ManagedObject *> *destinations)
{
    for (const PendingRows &p : std::as_const(m_pendingRows)) {
        const Entity *e = p.entity;
        NativeStatement *st = store->native(e->insertSql, error);
        if (!st)
            return false;
        const auto &attributes = e->desc->attributes;
        StoredValues values = defaultValues(e);
        QVector<qint64> toOne(qsizetype(e->relationships.size()), 0);
        const qsizetype width = p.columns.size();
        const qsizetype count = p.values.size() / width;
        qint64 id = q->coordinator()->allocateRowId(e->name, count);
        ManagedObject *lastDestination = nullptr;
        for (qsizetype row = 0; row < count; ++row) {
            if (m_interrupted.load(std::memory_order_relaxed)) {
                if (error)
                    *error = StoreError(StoreError::SaveFailed, QStringLiteral("The save was interrupted"));
                return false;
            }
            bool dropped = false;
            for (qsizetype c = 0; c < width; ++c) {
                const int column = p.columns.at(c);
                const QVariant &value = p.values.at(row * width + c);
                if (column >= 0) {
                    values.set(column, StoreSchema::normalize(attributes.at(column).type, value));
                    continue;
                }
                ManagedObject *destination = qvariant_cast<ManagedObject *>(value);
                if (!destination || destination->m_context != q || destination->isDeleted()) {
                    dropped = true;
                    break;
                }
                toOne[-1 - column] = destination->m_id.row;
                if (destination != lastDestination)
                    destinations->insert(lastDestination = destination);
            }
            if (dropped)
                continue;
            st->bindInt64(0, id++);
            int pos = 1;
            for (int i = 0; i < values.size(); ++i)
                st->bind(pos++, values.at(i));
            for (int ri : e->toOneColumns) {
                if (const qint64 r = toOne.at(ri))
                    st->bindInt64(pos++, r);
                else
                    st->bindNull(pos++);
            }
            st->next();
            const bool ok = !st->failed();
            if (!ok && error)
                *error = PersistentStoreCoordinator::Private::errorFrom(
                    st->errorCode(), st->errorMessage(), StoreError::SaveFailed, QString());
            st->reset();
            if (!ok)
                return false;
        }
    }
    return true;
}

// ---- ManagedObjectContext: saving and merging ---------------------------------------------

bool ManagedObjectContext::save(StoreError *error)
{
    d->finishBackgroundSave();
    if (error)
        *error = StoreError();
    const bool changes = hasChanges() || !d->m_droppedInserts.isEmpty();
    if (!changes)
        return true;
    if (!m_coordinator || !m_coordinator->hasStore()) {
        if (!hasChanges())
            return true;
        if (error)
            *error = StoreError(StoreError::NoStore, QStringLiteral("No store is open"));
        return false;
    }
    if (d->m_saving) {
        if (error)
            *error = StoreError(StoreError::SaveFailed, QStringLiteral("A save is already running"));
        return false;
    }
    d->m_saving = true;
    const bool ok = d->saveInternal(error);
    d->m_saving = false;
    return ok;
}

void ManagedObjectContext::interruptSave()
{
    d->m_interrupted.store(true);
}

void ManagedObjectContext::rollback()
{
    d->finishBackgroundSave();
    ManagedObjectContextPrivate::Announcements a;
    QSet<QPair<ManagedObject *, int>> reload;
    auto dropFromInverse = [&](ManagedObject *x, const StoreRelationship &r, qint64 row) {
        ManagedObject *dest = row ? d->registered(r.destination, row) : nullptr;
        if (!dest)
            return;
        auto it = dest->m_toMany.find(r.inverse->index);
        if (it != dest->m_toMany.end())
            ManagedObjectContextPrivate::listRemove(*it, x);
        reload.insert({ dest, r.inverse->index });
        a.add(dest, r.inverse->desc->name);
    };
    // Inserted objects go away.
    QList<ManagedObject *> inserted;
    for (const auto &s : std::as_const(d->m_inserted))
        inserted += QList<ManagedObject *>(s.cbegin(), s.cend());
    inserted += QList<ManagedObject *>(d->m_droppedInserts.cbegin(), d->m_droppedInserts.cend());
    for (ManagedObject *x : std::as_const(inserted))
        for (const StoreRelationship &r : x->m_info->relationships)
            if (!r.toMany && r.inverse && r.inverse->toMany)
                dropFromInverse(x, r, x->m_toOne.at(r.index));
    // Changed and deleted objects return to their committed state.
    QList<ManagedObject *> restored;
    for (const auto &s : std::as_const(d->m_dirty))
        restored += QList<ManagedObject *>(s.cbegin(), s.cend());
    QList<ManagedObject *> undeleted;
    for (const auto &s : std::as_const(d->m_deleted))
        undeleted += QList<ManagedObject *>(s.cbegin(), s.cend());
    restored += undeleted;
    for (ManagedObject *y : std::as_const(restored)) {
        const auto &attributes = y->m_entity->attributes;
        for (int i = 0; i < attributes.size(); ++i) {
            if (!ManagedObjectContextPrivate::sameValue(y->m_values.at(i), y->m_committed.at(i))) {
                y->m_values.set(i, y->m_committed.at(i));
                a.add(y, attributes.at(i).name);
            }
        }
        for (const StoreRelationship &r : y->m_info->relationships) {
            if (r.toMany) {
                if (y->m_dirtyToMany.contains(r.index) || y->m_state == ManagedObject::State::Deleted)
                    reload.insert({ y, r.index });
                continue;
            }
            const qint64 now = y->m_toOne.at(r.index), was = y->m_committedToOne.at(r.index);
            if (r.inverse && r.inverse->toMany && (now != was || y->m_state == ManagedObject::State::Deleted)) {
                dropFromInverse(y, r, now);
                dropFromInverse(y, r, was);
            }
            if (now != was) {
                y->m_toOne[r.index] = was;
                a.add(y, r.desc->name);
            }
        }
        y->m_dirtyToMany.clear();
    }
    for (ManagedObject *y : std::as_const(undeleted)) {
        y->m_state = ManagedObject::State::Saved;
        if (!d->m_pendingDeleted.remove(y))
            d->m_pendingInserted.insert(y);
    }
    // Many-to-many lists touched by pending join changes.
    if (!d->m_joinOps.isEmpty()) {
        for (const auto &ep : d->schema->entities()) {
            for (const StoreRelationship &r : ep->relationships) {
                if (!r.manyToMany)
                    continue;
                for (auto it = d->m_joinOps.cbegin(); it != d->m_joinOps.cend(); ++it) {
                    if (it.key().table != r.joinTable)
                        continue;
                    const qint64 self = r.joinSelf == QLatin1String("src") ? it.key().src : it.key().dst;
                    if (ManagedObject *o = d->registered(ep.get(), self)) {
                        reload.insert({ o, r.index });
                        a.add(o, r.desc->name);
                    }
                }
            }
        }
        d->m_joinOps.clear();
    }
    d->m_dirty.clear();
    d->m_deleted.clear();
    d->m_inserted.clear();
    d->clearPendingIndexes();
    for (ManagedObject *x : std::as_const(inserted))
        d->evict(x, true);
    d->m_droppedInserts.clear();
    d->m_pendingRows.clear();
    for (const auto &item : std::as_const(reload))
        if (item.first->m_context == this && item.first->m_state == ManagedObject::State::Saved)
            d->reloadList(item.first, item.second, a);
    d->scheduleFlush();
}

void ManagedObjectContext::refreshObject(ManagedObject *object, bool mergeChanges)
{
    d->finishBackgroundSave();
    if (!object || object->m_context != this || object->m_state != ManagedObject::State::Saved)
        return;
    ManagedObjectContextPrivate::Announcements a;
    StoredValues values;
    QVector<qint64> toOne;
    StoreError err;
    if (!d->readRow(object->m_info, object->m_id.row, &values, &toOne, &err)) {
        if (!err)
            d->evictRows({ object->m_id }, a);
        return;
    }
    d->applyRow(object, values, toOne,
        mergeChanges ? ManagedObjectContextPrivate::Merge::KeepLocal : ManagedObjectContextPrivate::Merge::Discard, a);
    const QList<int> loaded = object->m_toMany.keys();
    for (int ri : loaded)
        d->reloadList(object, ri, a);
}

qint64 ManagedObjectContext::executeBatchDelete(const QString &entity, const SqlFilter &where, StoreError *error)
{
    d->finishBackgroundSave();
    const StoreEntity *e = d->schema ? d->schema->entity(entity) : nullptr;
    if (!e && m_coordinator && m_coordinator->hasStore()) {
        if (error)
            *error = StoreError(StoreError::SaveFailed, QStringLiteral("Unknown entity %1").arg(entity));
        return 0;
    }
    return d->batchDelete(
        [&](PersistentStoreCoordinator::Private::DeletedRows *out) {
            StoreError err;
            const bool ok = d->store->batchDelete(e, where, out, &err);
            if (error)
                *error = err;
            return ok;
        },
        error);
}

qint64 ManagedObjectContext::executeBatchDelete(const QList<ObjectID> &objects, StoreError *error)
{
    d->finishBackgroundSave();
    return d->batchDelete(
        [&](PersistentStoreCoordinator::Private::DeletedRows *out) {
            StoreError err;
            const bool ok = d->store->batchDelete(objects, out, &err);
            if (error)
                *error = err;
            return ok;
        },
        error);
}

void ManagedObjectContextPrivate::batchDeleteInBackground(const QString &entity, const SqlFilter &where,
    QObject *receiver, std::function<void(qint64, const StoreError &)> done)
{
    const StoreEntity *e = schema ? schema->entity(entity) : nullptr;
    QPointer<QObject> guard(receiver);
    if (!e) {
        QTimer::singleShot(0, q, [guard, done, entity] {
            if (guard)
                done(-1, StoreError(StoreError::SaveFailed, QStringLiteral("Unknown entity %1").arg(entity)));
        });
        return;
    }
    // Every deleted row, by entity and sorted: which of them this context has is only known
    // here, once the statement is done.
    struct Outcome
    {
        QHash<QString, std::vector<qint64>> rows;
        qint64 count = 0;
        StoreError error = StoreError(StoreError::SaveFailed, QStringLiteral("Batch delete not run"));
    };
    auto outcome = std::make_shared<Outcome>();
    readInBackground(
        q,
        [e, where, outcome](PersistentStoreCoordinator &coordinator) {
            PersistentStoreCoordinator::Private *store = coordinator.internals();
            PersistentStoreCoordinator::Private::DeletedRows deleted;
            if (!store->batchDelete(e, where, &deleted, &outcome->error))
                return false;
            outcome->error = StoreError();
            outcome->count = deleted.count;
            // The rows come in runs of one entity, each in order. A stop leaves them: nobody
            // takes the outcome.
            std::vector<qint64> *rows = nullptr;
            const QString *entity = nullptr;
            for (qsizetype i = 0; i < deleted.ids.size(); ++i) {
                const ObjectID &id = deleted.ids.at(i);
                if (!entity || id.entity != *entity) {
                    rows = &outcome->rows[id.entity];
                    entity = &id.entity;
                }
                rows->push_back(id.row);
                if (i % 65536 == 0 && store->halted())
                    return false;
            }
            for (std::vector<qint64> &list : outcome->rows)
                if (!std::is_sorted(list.begin(), list.end()))
                    std::sort(list.begin(), list.end());
            return true;
        },
        [this, outcome, guard, done](bool ok) {
            if (ok) {
                QList<ObjectID> known;
                for (auto it = outcome->rows.cbegin(); it != outcome->rows.cend(); ++it) {
                    const StoreEntity *deleted = schema->entity(it.key());
                    if (!deleted)
                        continue;
                    for (qint64 row : watchedRows(deleted))
                        if (std::binary_search(it->cbegin(), it->cend(), row))
                            known << ObjectID { it.key(), row };
                }
                Announcements a;
                evictRows(known, a);
            }
            if (guard)
                done(ok ? outcome->count : -1, outcome->error);
        });
}

QList<qint64> ManagedObjectContextPrivate::watchedRows(const Entity *entity) const
{
    QList<qint64> rows = m_registered.value(entity).keys();
    for (auto it = m_registered.cbegin(); it != m_registered.cend(); ++it) {
        for (int ri : it.key()->toOneColumns) {
            if (it.key()->relationships[size_t(ri)].destination != entity)
                continue;
            for (auto o = it.value().cbegin(); o != it.value().cend(); ++o)
                for (qint64 row : { o.value()->m_toOne.at(ri), o.value()->m_committedToOne.at(ri) })
                    if (row)
                        rows << row;
        }
    }
    if (!m_joinOps.isEmpty()) {
        for (const auto &f : schema->entities())
            for (const Relationship &r : f->relationships)
                if (r.manyToMany && r.joinSelf == QLatin1String("src")
                    && (f.get() == entity || r.destination == entity))
                    for (auto it = m_joinOps.cbegin(); it != m_joinOps.cend(); ++it)
                        if (it.key().table == r.joinTable) {
                            if (f.get() == entity)
                                rows << it.key().src;
                            if (r.destination == entity)
                                rows << it.key().dst;
                        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

qint64 ManagedObjectContextPrivate::batchDelete(
    const std::function<bool(PersistentStoreCoordinator::Private::DeletedRows *)> &run, StoreError *error)
{
    if (!store) {
        if (error)
            *error = StoreError(StoreError::NoStore, QStringLiteral("No store is open"));
        return 0;
    }
    // Only the deleted rows this context knows come back; the rest is counted.
    PersistentStoreCoordinator::Private::DeletedRows deleted;
    deleted.watched = [this](const Entity *e) { return watchedRows(e); };
    const bool caughtUp = store->commitSerial == m_commitSerial;
    const bool ok = run(&deleted);
    if (caughtUp)
        m_commitSerial = store->commitSerial;
    if (!ok)
        return 0;
    Announcements a;
    evictRows(deleted.ids, a);
    return deleted.count;
}

void ManagedObjectContext::mergeChanges(const ChangeSet &changes)
{
    d->finishBackgroundSave();
    if (!d->schema || !m_coordinator->hasStore())
        return;
    ManagedObjectContextPrivate::Announcements a;
    QSet<ObjectID> known;
    for (const ObjectID &id : changes.inserted)
        if (registeredObject(id))
            known.insert(id);
    d->evictRows(QList<ObjectID>(changes.deleted.cbegin(), changes.deleted.cend()), a);
    QList<ObjectID> gone;
    for (const ObjectID &id : changes.updated) {
        const StoreEntity *e = d->schema->entity(id.entity);
        ManagedObject *o = e ? d->registered(e, id.row) : nullptr;
        if (!o || o->m_state != ManagedObject::State::Saved)
            continue;
        StoredValues values;
        QVector<qint64> toOne;
        StoreError err;
        if (!d->readRow(e, id.row, &values, &toOne, &err)) {
            if (!err)
                gone << id;
            continue;
        }
        d->applyRow(o, values, toOne, ManagedObjectContextPrivate::Merge::StoreTrumps, a);
        const QList<int> loaded = o->m_toMany.keys();
        for (int ri : loaded)
            d->reloadList(o, ri, a);
    }
    d->evictRows(gone, a);
    QList<ObjectID> inserted(changes.inserted.cbegin(), changes.inserted.cend());
    std::sort(inserted.begin(), inserted.end());
    // One save inserts runs of consecutive rows: each run is read with one query, not a
    // query per object.
    for (qsizetype i = 0; i < inserted.size();) {
        qsizetype end = i + 1;
        while (end < inserted.size() && inserted.at(end).entity == inserted.at(i).entity
            && inserted.at(end).row == inserted.at(end - 1).row + 1)
            ++end;
        if (const StoreEntity *e = end - i > 1 ? d->schema->entity(inserted.at(i).entity) : nullptr) {
            QList<ManagedObject *> loaded;
            d->loadRows(e, QStringLiteral("id BETWEEN ? AND ?"), { inserted.at(i).row, inserted.at(end - 1).row },
                &loaded, nullptr);
        }
        i = end;
    }
    for (const ObjectID &id : std::as_const(inserted)) {
        const StoreEntity *e = d->schema->entity(id.entity);
        if (!e)
            continue;
        d->m_fullyLoaded.remove(e);
        ManagedObject *o = d->objectFor(e, id.row);
        if (!o || known.contains(id))
            continue;
        d->m_pendingInserted.insert(o);
        for (int ri : e->toOneColumns) {
            const StoreRelationship &r = e->relationships[size_t(ri)];
            ManagedObject *dest = o->m_toOne.at(ri) ? d->registered(r.destination, o->m_toOne.at(ri)) : nullptr;
            if (!dest || !r.inverse || !r.inverse->toMany)
                continue;
            auto it = dest->m_toMany.find(r.inverse->index);
            if (it != dest->m_toMany.end())
                ManagedObjectContextPrivate::listAdd(*it, o);
            a.add(dest, r.inverse->desc->name);
        }
    }
    d->scheduleFlush();
    Q_EMIT changesMerged(changes);
}
