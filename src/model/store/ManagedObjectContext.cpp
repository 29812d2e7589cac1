#include "ManagedObjectContext.h"

#include "ManagedObjectContextPrivate.h"
#include "PersistentStoreCoordinator.h"
#include "SqlSortOrder.h"
#include "platform/kvc/KeyValueCoding.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>
#include <QVarLengthArray>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>
#include <vector>

namespace {

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool an = a.isNull(), bn = b.isNull();
    if (an || bn)
        return an == bn;
    return a == b;
}

bool byRow(const ManagedObject *a, const ManagedObject *b)
{
    return a->objectID().row < b->objectID().row;
}

} // namespace

// ---- Announcements -------------------------------------------------------------------------

void ManagedObjectContextPrivate::Announcements::add(ManagedObject *object, const QString &key)
{
    if (!object)
        return;
    // Most changes announce a few keys: scanning them costs less than keeping a set.
    constexpr qsizetype kScanLimit = 8;
    if (m_items.size() < kScanLimit) {
        for (const Item &item : std::as_const(m_items))
            if (item.object == object && item.key == key)
                return;
    } else {
        if (m_seen.isEmpty())
            for (const Item &item : std::as_const(m_items))
                m_seen.insert({ item.object, item.key });
        if (m_seen.contains({ object, key }))
            return;
        m_seen.insert({ object, key });
    }
    m_items.append({ object, QPointer<ManagedObject>(object), key });
}

void ManagedObjectContextPrivate::Announcements::deliver()
{
    while (!m_items.isEmpty()) {
        const auto items = std::exchange(m_items, {});
        m_seen.clear();
        for (const auto &item : items) {
            if (ManagedObject *o = item.live.data()) {
                o->willChangeValueForKey(item.key);
                o->didChangeValueForKey(item.key);
            }
        }
    }
}

// ---- identity map and loading ---------------------------------------------------------------


ManagedObject *ManagedObjectContextPrivate::create(const Entity *e, qint64 row)
{
    ManagedObject *o = e->desc->factory ? e->desc->factory() : new ManagedObject;
    o->m_entity = e->desc;
    o->m_info = e;
    o->m_context = q;
    o->m_id = ObjectID { e->name, row };
    // The values are set by the caller: a fetched row's committed ones share them.
    o->m_toOne.fill(0, qsizetype(e->relationships.size()));
    return o;
}

StoredValues ManagedObjectContextPrivate::defaultValues(const Entity *e)
{
    auto it = m_defaultValues.find(e);
    if (it == m_defaultValues.end()) {
        const auto &attributes = e->desc->attributes;
        const int n = int(attributes.size());
        QVarLengthArray<QVariant, 64> values(n);
        for (int i = 0; i < n; ++i)
            values[i] = StoreSchema::normalize(attributes.at(i).type, attributes.at(i).defaultValue);
        it = m_defaultValues.insert(e, StoredValues(n, values.data()));
    }
    return *it;
}

void ManagedObjectContextPrivate::registerObject(ManagedObject *o)
{
    m_registered[o->m_info].insert(o->m_id.row, o);
}

void ManagedObjectContextPrivate::unregister(ManagedObject *o)
{
    ++m_unregistered;
    const Entity *e = o->m_info;
    auto it = m_registered.find(e);
    if (it != m_registered.end() && it->value(o->m_id.row) == o)
        it->remove(o->m_id.row);
    m_inserted[e].remove(o);
    m_dirty[e].remove(o);
    m_deleted[e].remove(o);
    m_droppedInserts.remove(o);
    m_pendingInserted.remove(o);
    m_pendingUpdated.remove(o);
    m_pendingDeleted.remove(o);
    m_graveyard.removeAll(o);
}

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

// ---- pending index -------------------------------------------------------------------------

void ManagedObjectContextPrivate::PendingIndex::add(ManagedObject *o)
{
    if (attribute >= 0) {
        const QVariant &v = o->m_values.at(attribute);
        if (!v.isNull())
            byText[v.toString()].insert(o);
    } else if (const qint64 row = o->m_toOne.at(relationship)) {
        byRow[row].insert(o);
    }
}

ManagedObjectContextPrivate::PendingIndex *ManagedObjectContextPrivate::pendingIndex(
    const Entity *e, const QString &key)
{
    QHash<QString, PendingIndex> &indexes = m_pendingIndexes[e];
    auto it = indexes.find(key);
    if (it != indexes.end())
        return &*it;
    PendingIndex index;
    index.attribute = e->attribute(key);
    if (index.attribute >= 0) {
        if (e->desc->attributes.at(index.attribute).type != AttributeType::String)
            return nullptr;
    } else {
        const Relationship *r = e->relationship(key);
        if (!r || r->toMany)
            return nullptr;
        index.relationship = r->index;
    }
    for (const auto *sets : { &m_inserted, &m_dirty })
        for (ManagedObject *o : sets->value(e))
            index.add(o);
    return &*indexes.insert(key, std::move(index));
}

void ManagedObjectContextPrivate::indexPending(ManagedObject *o)
{
    if (m_pendingIndexes.isEmpty())
        return;
    auto it = m_pendingIndexes.find(o->m_info);
    if (it == m_pendingIndexes.end())
        return;
    for (PendingIndex &index : *it)
        index.add(o);
}

void ManagedObjectContextPrivate::freeInSlices(QObject *context, std::function<bool()> freeSome)
{
    if (freeSome() || !QCoreApplication::instance())
        return;
    QTimer::singleShot(0, context, [context, freeSome = std::move(freeSome)]() mutable {
        freeInSlices(context, std::move(freeSome));
    });
}

namespace {

// Frees up to `count` elements from the back of a list of containers.
template <class Container> void freeFrom(QList<Container> &list, qsizetype &count)
{
    while (count > 0 && !list.isEmpty()) {
        Container &c = list.last();
        for (auto it = c.begin(); count > 0 && it != c.end(); --count)
            it = c.erase(it);
        if (c.isEmpty())
            list.removeLast();
    }
}

} // namespace

void ManagedObjectContextPrivate::clearPendingIndexes()
{
    // Freeing the buckets of many objects at once would hold up the event loop.
    struct Emptied
    {
        QList<QMap<QString, QSet<ManagedObject *>>> byText;
        QList<QHash<qint64, QSet<ManagedObject *>>> byRow;
    };
    auto emptied = std::make_shared<Emptied>();
    for (auto &indexes : m_pendingIndexes)
        for (PendingIndex &index : indexes) {
            if (!index.byText.isEmpty())
                emptied->byText.append(std::exchange(index.byText, {}));
            if (!index.byRow.isEmpty())
                emptied->byRow.append(std::exchange(index.byRow, {}));
        }
    if (emptied->byText.isEmpty() && emptied->byRow.isEmpty())
        return;
    freeInSlices(q, [emptied] {
        qsizetype count = kFreedPerSlice;
        freeFrom(emptied->byText, count);
        freeFrom(emptied->byRow, count);
        return emptied->byText.isEmpty() && emptied->byRow.isEmpty();
    });
}

QList<ManagedObject *> ManagedObjectContextPrivate::pendingWith(const Entity *e, const KeyCondition &condition)
{
    const QSet<ManagedObject *> &inserted = m_inserted[e], &dirty = m_dirty[e];
    if (inserted.isEmpty() && dirty.isEmpty())
        return {};
    PendingIndex *index = pendingIndex(e, condition.key);
    QList<ManagedObject *> out;
    if (!index) {
        out += QList<ManagedObject *>(inserted.cbegin(), inserted.cend());
        out += QList<ManagedObject *>(dirty.cbegin(), dirty.cend());
        return out;
    }
    QSet<ManagedObject *> seen;
    auto take = [&](const QSet<ManagedObject *> &bucket) {
        for (ManagedObject *o : bucket)
            if ((inserted.contains(o) || dirty.contains(o)) && !seen.contains(o)) {
                seen.insert(o);
                out << o;
            }
    };
    if (index->attribute >= 0) {
        if (condition.prefix) {
            const QString prefix = condition.values.value(0).toString();
            for (auto it = index->byText.lowerBound(prefix); it != index->byText.cend() && it.key().startsWith(prefix);
                 ++it)
                take(*it);
        } else {
            for (const QVariant &v : condition.values)
                if (auto it = index->byText.constFind(v.toString()); it != index->byText.cend())
                    take(*it);
        }
    } else {
        for (const QVariant &v : condition.values) {
            const auto *object = qobject_cast<const ManagedObject *>(kvc::objectFrom(v));
            if (!object)
                continue;
            if (auto it = index->byRow.constFind(object->objectID().row); it != index->byRow.cend())
                take(*it);
        }
    }
    // The order of the pending sets, as without the index.
    std::sort(out.begin(), out.end(), byRow);
    return out;
}

QList<ManagedObject *> ManagedObjectContextPrivate::insertedPointingTo(const Relationship *r, qint64 row)
{
    const Entity *e = r->owner;
    const QSet<ManagedObject *> &inserted = m_inserted[e];
    QList<ManagedObject *> out;
    if (inserted.isEmpty())
        return out;
    PendingIndex *index = pendingIndex(e, r->desc->name);
    if (!index) {
        for (ManagedObject *o : inserted)
            if (o->m_toOne.at(r->index) == row)
                out << o;
        return out;
    }
    for (ManagedObject *o : index->byRow.value(row))
        if (inserted.contains(o) && o->m_toOne.at(r->index) == row)
            out << o;
    std::sort(out.begin(), out.end(), byRow);
    return out;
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

// ---- change tracking -----------------------------------------------------------------------

void ManagedObjectContextPrivate::markDirty(ManagedObject *o)
{
    if (o->m_state == ManagedObject::State::Saved)
        m_dirty[o->m_info].insert(o);
    indexPending(o);
}

void ManagedObjectContextPrivate::noteChanged(ManagedObject *o)
{
    if (o->m_state != ManagedObject::State::Saved)
        return;
    m_pendingUpdated.insert(o);
    scheduleFlush();
}

void ManagedObjectContextPrivate::scheduleFlush()
{
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(
        q,
        [this] {
            if (m_flushScheduled)
                flush();
        },
        Qt::QueuedConnection);
}

void ManagedObjectContextPrivate::flush()
{
    m_flushScheduled = false;
    if (!m_pendingInserted.isEmpty() || !m_pendingUpdated.isEmpty() || !m_pendingDeleted.isEmpty()) {
        const QSet<ManagedObject *> inserted = std::exchange(m_pendingInserted, {});
        QSet<ManagedObject *> updated = std::exchange(m_pendingUpdated, {});
        const QSet<ManagedObject *> deleted = std::exchange(m_pendingDeleted, {});
        updated -= inserted;
        updated -= deleted;
        Q_EMIT q->objectsDidChange(inserted, updated, deleted);
    }
    // Evicted objects are freed only after they were announced, and never synchronously.
    const QList<ManagedObject *> dead = std::exchange(m_graveyard, {});
    for (ManagedObject *o : dead)
        o->deleteLater();
}

// ---- relationships -------------------------------------------------------------------------

void ManagedObjectContextPrivate::listAdd(ManagedObject::ToMany &m, ManagedObject *o)
{
    if (m.set.contains(o))
        return;
    m.set.insert(o);
    m.list.append(o);
}

void ManagedObjectContextPrivate::listRemove(ManagedObject::ToMany &m, ManagedObject *o)
{
    if (m.set.remove(o))
        m.list.removeOne(o);
}

ManagedObjectContextPrivate::JoinKey ManagedObjectContextPrivate::joinKey(
    const Relationship *r, qint64 self, qint64 other)
{
    if (r->joinSelf == QLatin1String("src"))
        return JoinKey { r->joinTable, self, other };
    return JoinKey { r->joinTable, other, self };
}

QList<ManagedObject *> ManagedObjectContextPrivate::loadToMany(
    ManagedObject *owner, const Relationship *r, StoreError *error, const QList<ManagedObject *> *stored)
{
    const Entity *dest = r->destination;
    const qint64 row = owner->m_id.row;
    QList<ManagedObject *> rows;
    if (stored) {
        rows = *stored;
    } else if (owner->m_state != ManagedObject::State::Inserted && !owner->m_wasInserted && store
        && !store->path.isEmpty()) {
        const QString where = r->manyToMany
            ? QStringLiteral("id IN (SELECT %1 FROM %2 WHERE %3=?)").arg(r->joinOther, r->joinTable, r->joinSelf)
            : QStringLiteral("%1=?").arg(r->inverse->column);
        loadRows(dest, where, { row }, &rows, error);
    }
    QList<ManagedObject *> out;
    QSet<ManagedObject *> seen;
    auto add = [&](ManagedObject *o) {
        if (o && !o->isDeleted() && !seen.contains(o)) {
            seen.insert(o);
            out << o;
        }
    };
    if (!r->manyToMany) {
        const int inv = r->inverse->index;
        for (ManagedObject *o : std::as_const(rows))
            if (o->m_toOne.at(inv) == row)
                add(o);
        for (ManagedObject *o : insertedPointingTo(r->inverse, row))
            add(o);
        for (ManagedObject *o : m_dirty.value(dest))
            if (o->m_toOne.at(inv) == row)
                add(o);
    } else {
        const bool selfIsSrc = r->joinSelf == QLatin1String("src");
        QSet<qint64> removed;
        QList<qint64> added;
        for (auto it = m_joinOps.cbegin(); it != m_joinOps.cend(); ++it) {
            if (it.key().table != r->joinTable || (selfIsSrc ? it.key().src : it.key().dst) != row)
                continue;
            const qint64 other = selfIsSrc ? it.key().dst : it.key().src;
            if (it.value())
                added << other;
            else
                removed.insert(other);
        }
        for (ManagedObject *o : std::as_const(rows))
            if (!removed.contains(o->m_id.row))
                add(o);
        for (qint64 other : std::as_const(added))
            add(objectFor(dest, other));
    }
    std::sort(out.begin(), out.end(), byRow);
    return out;
}

ManagedObject::ToMany &ManagedObjectContextPrivate::ensureLoaded(ManagedObject *owner, const Relationship *r, bool *unread)
{
    auto it = owner->m_toMany.find(r->index);
    if (it != owner->m_toMany.end())
        return *it;
    StoreError error;
    const QList<ManagedObject *> list = loadToMany(owner, r, &error);
    // A failed read is no empty list: the next access reads again.
    ManagedObject::ToMany &m = error ? m_unreadToMany : owner->m_toMany[r->index];
    m = ManagedObject::ToMany();
    for (ManagedObject *o : list)
        listAdd(m, o);
    if (unread)
        *unread = error.isError();
    return m;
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

void ManagedObjectContext::prefetchToOne(const QList<ManagedObject *> &objects, const QString &relationship)
{
    const StoreRelationship *r = nullptr;
    QSet<qint64> missing;
    for (ManagedObject *o : objects) {
        if (!o || o->m_context != this)
            continue;
        if (!r) {
            r = o->m_info->relationship(relationship);
            if (!r || r->toMany)
                return;
        }
        if (o->m_info != r->owner)
            continue;
        const qint64 row = o->m_toOne.at(r->index);
        if (row > 0 && !d->registered(r->destination, row))
            missing.insert(row);
    }
    if (missing.size() < 2 || !d->store || d->store->path.isEmpty())
        return;
    const SqlFilter rows = SqlFilter::rowsIn(missing.values());
    QList<ManagedObject *> loaded;
    d->loadRows(r->destination, rows.where, rows.bindings, &loaded, nullptr);
}

void ManagedObjectContext::prefetchToMany(const QList<ManagedObject *> &objects, const QString &relationship)
{
    const StoreRelationship *r = nullptr;
    QHash<qint64, ManagedObject *> owners;
    for (ManagedObject *o : objects) {
        if (!o || o->m_context != this || o->m_state != ManagedObject::State::Saved || o->m_wasInserted)
            continue;
        if (!r) {
            r = o->m_info->relationship(relationship);
            if (!r || !r->toMany || !r->inverse)
                return;
        }
        if (o->m_info == r->owner && !o->m_toMany.contains(r->index))
            owners.insert(o->m_id.row, o);
    }
    if (owners.size() < 2 || !d->store || d->store->path.isEmpty())
        return;
    QList<qint64> rows = owners.keys();
    std::sort(rows.begin(), rows.end());
    const SqlFilter ownerRows = SqlFilter::rowsIn(rows);
    const QString inOwners = QStringLiteral("IN (SELECT value FROM json_each(?))");
    // The stored members of each owner.
    QHash<qint64, QList<ManagedObject *>> stored;
    QList<ManagedObject *> loaded;
    if (!r->manyToMany) {
        if (!d->loadRows(
                r->destination, r->inverse->column + QLatin1Char(' ') + inOwners, ownerRows.bindings, &loaded, nullptr))
            return;
        for (ManagedObject *o : std::as_const(loaded))
            stored[o->m_toOne.at(r->inverse->index)] << o;
    } else {
        if (!d->loadRows(r->destination,
                QStringLiteral("id IN (SELECT %1 FROM %2 WHERE %3 %4)")
                    .arg(r->joinOther, r->joinTable, r->joinSelf, inOwners),
                ownerRows.bindings, &loaded, nullptr))
            return;
        NativeStatement *st = d->store->native(
            QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 %4").arg(r->joinSelf, r->joinOther, r->joinTable, inOwners));
        if (!st)
            return;
        st->bind(0, ownerRows.bindings.first());
        while (st->next())
            if (ManagedObject *member = d->registered(r->destination, st->int64(1)))
                stored[st->int64(0)] << member;
        const bool failed = st->failed();
        st->reset();
        if (failed)
            return;
    }
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        const QList<ManagedObject *> members = stored.value(it.key());
        ManagedObject::ToMany m;
        for (ManagedObject *o : d->loadToMany(it.value(), r, nullptr, &members))
            ManagedObjectContextPrivate::listAdd(m, o);
        it.value()->m_toMany.insert(r->index, m);
    }
}

std::vector<std::optional<QVariantList>> ManagedObjectContext::readToManyValues(
    const QList<ManagedObject *> &objects, const QString &relationship, const QString &attribute)
{
    std::vector<std::optional<QVariantList>> out(size_t(objects.size()));
    const StoreRelationship *r = nullptr;
    int a = -1;
    struct Owner
    {
        qint64 row;
        qsizetype index; // in `objects`
        bool operator<(const Owner &other) const { return row < other.row; }
    };
    std::vector<Owner> owners;
    owners.reserve(size_t(objects.size()));
    for (qsizetype i = 0; i < objects.size(); ++i) {
        ManagedObject *o = objects.at(i);
        if (!o || o->m_context != this || o->m_state != ManagedObject::State::Saved || o->m_wasInserted)
            continue;
        if (!r) {
            r = o->m_info->relationship(relationship);
            if (!r || !r->toMany || !r->inverse || (a = r->destination->attribute(attribute)) < 0)
                return out;
        }
        if (o->m_info == r->owner && !o->m_toMany.contains(r->index))
            owners.push_back({ o->m_id.row, i });
    }
    if (owners.empty() || !d->store || d->store->path.isEmpty())
        return out;
    const StoreEntity *dest = r->destination;
    // Owners whose list unsaved changes make differ from the store's.
    QSet<qint64> touched;
    if (r->manyToMany) {
        const bool selfIsSrc = r->joinSelf == QLatin1String("src");
        for (auto it = d->m_joinOps.cbegin(); it != d->m_joinOps.cend(); ++it)
            if (it.key().table == r->joinTable)
                touched.insert(selfIsSrc ? it.key().src : it.key().dst);
    } else {
        const int inv = r->inverse->index;
        for (const auto *sets : { &d->m_inserted, &d->m_dirty, &d->m_deleted })
            if (const auto it = sets->constFind(dest); it != sets->cend())
                for (const ManagedObject *m : *it) {
                    touched.insert(m->m_toOne.value(inv));
                    touched.insert(m->m_committedToOne.value(inv));
                }
    }
    std::sort(owners.begin(), owners.end());
    // A range of rows the owners mostly fill is read whole, the others dropped below: cheaper
    // than a list of the owners' rows.
    const bool range = owners.back().row - owners.front().row < qint64(2 * owners.size());
    if (!touched.isEmpty())
        std::erase_if(owners, [&](const Owner &o) { return touched.contains(o.row); });
    if (owners.empty())
        return out;
    const QString inOwners
        = range ? QStringLiteral("BETWEEN ? AND ?") : QStringLiteral("IN (SELECT value FROM json_each(?))");
    const QString column = StoreSchema::quote(dest->desc->attributes.at(a).name);
    const QString sql = r->manyToMany
        ? QStringLiteral("SELECT j.%1, j.%2, d.%3 FROM %4 j JOIN %5 d ON d.id = j.%2 WHERE j.%1 %6 ORDER BY j.%1, j.%2")
              .arg(r->joinSelf, r->joinOther, column, r->joinTable, dest->table, inOwners)
        : QStringLiteral("SELECT %1, id, %2 FROM %3 WHERE %1 %4 ORDER BY %1, id")
              .arg(r->inverse->column, column, dest->table, inOwners);
    NativeStatement *st = d->store->native(sql);
    if (!st)
        return out;
    if (range) {
        st->bindInt64(0, owners.front().row);
        st->bindInt64(1, owners.back().row);
    } else {
        QList<qint64> rows;
        rows.reserve(qsizetype(owners.size()));
        for (const Owner &o : owners)
            rows << o.row;
        st->bind(0, SqlFilter::rowsIn(rows).bindings.first());
    }
    const AttributeType type = dest->desc->attributes.at(a).type;
    const auto registered = d->m_registered.constFind(dest);
    const bool anyRegistered = registered != d->m_registered.cend() && !registered->isEmpty();
    const int inv = r->inverse->index;
    for (const Owner &o : owners)
        out[size_t(o.index)].emplace();
    size_t k = 0;
    while (st->next()) {
        const qint64 owner = st->int64(0);
        while (k < owners.size() && owners[k].row < owner)
            ++k;
        if (k == owners.size())
            break;
        if (owners[k].row != owner)
            continue;
        QVariant value;
        // A member made here reads as its object does, and belongs where its object says.
        ManagedObject *member = anyRegistered ? registered->value(st->int64(1)) : nullptr;
        if (member) {
            if (member->isDeleted() || (!r->manyToMany && member->m_toOne.at(inv) != owner))
                continue;
            value = member->m_values.at(a);
        } else {
            value = st->value(2, type);
        }
        out[size_t(owners[k].index)]->append(std::move(value));
    }
    const bool failed = st->failed();
    st->reset();
    if (failed)
        return std::vector<std::optional<QVariantList>>(size_t(objects.size()));
    return out;
}

int ManagedObjectContextPrivate::countToMany(ManagedObject *owner, const Relationship *r)
{
    const Entity *dest = r->destination;
    const qint64 row = owner->m_id.row;
    if (owner->m_state != ManagedObject::State::Saved || !store || store->path.isEmpty())
        return int(ensureLoaded(owner, r).list.size());
    if (r->manyToMany) {
        bool pending = !m_deleted.value(dest).isEmpty();
        for (auto it = m_joinOps.cbegin(); !pending && it != m_joinOps.cend(); ++it)
            pending = it.key().table == r->joinTable;
        if (pending)
            return int(ensureLoaded(owner, r).list.size());
    }
    const QString sql = r->manyToMany
        ? QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2=?").arg(r->joinTable, r->joinSelf)
        : QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2=?").arg(dest->table, r->inverse->column);
    QSqlQuery *st = store->statement(sql);
    if (!st)
        return 0;
    st->bindValue(0, row);
    int count = 0;
    if (st->exec() && st->next())
        count = st->value(0).toInt();
    st->finish();
    if (r->manyToMany)
        return count;
    const int inv = r->inverse->index;
    for (ManagedObject *o : m_dirty.value(dest)) {
        const bool was = o->m_committedToOne.at(inv) == row, is = o->m_toOne.at(inv) == row;
        count += int(is) - int(was);
    }
    for (ManagedObject *o : m_deleted.value(dest))
        if (o->m_committedToOne.at(inv) == row)
            --count;
    count += int(insertedPointingTo(r->inverse, row).size());
    return qMax(0, count);
}

void ManagedObjectContextPrivate::setToOne(
    ManagedObject *o, const Relationship *r, ManagedObject *dest, Announcements &a)
{
    const qint64 newRow = dest ? dest->m_id.row : 0;
    const qint64 oldRow = o->m_toOne.at(r->index);
    if (oldRow == newRow)
        return;
    const Relationship *inv = r->inverse;
    const Entity *target = r->destination;
    ManagedObject *oldDest = nullptr;
    if (oldRow)
        oldDest = (inv && !inv->toMany) ? objectFor(target, oldRow) : registered(target, oldRow);
    aboutToChange(o);
    o->m_toOne[r->index] = newRow;
    o->markDirty();
    a.add(o, r->desc->name);
    if (!inv)
        return;
    const QString &invName = inv->desc->name;
    if (inv->toMany) {
        if (oldDest) {
            auto it = oldDest->m_toMany.find(inv->index);
            if (it != oldDest->m_toMany.end())
                listRemove(*it, o);
            aboutToChange(oldDest);
            oldDest->m_dirtyToMany.insert(inv->index);
            oldDest->markDirty();
            a.add(oldDest, invName);
        }
        if (dest) {
            auto it = dest->m_toMany.find(inv->index);
            if (it != dest->m_toMany.end())
                listAdd(*it, o);
            aboutToChange(dest);
            dest->m_dirtyToMany.insert(inv->index);
            dest->markDirty();
            a.add(dest, invName);
        }
        return;
    }
    // One-to-one: both sides hold a column.
    if (oldDest && oldDest->m_toOne.at(inv->index) == o->m_id.row) {
        aboutToChange(oldDest);
        oldDest->m_toOne[inv->index] = 0;
        oldDest->markDirty();
        a.add(oldDest, invName);
    }
    if (dest) {
        const qint64 previous = dest->m_toOne.at(inv->index);
        if (previous && previous != o->m_id.row) {
            ManagedObject *p = objectFor(o->m_info, previous);
            if (p && p->m_toOne.at(r->index) == dest->m_id.row) {
                aboutToChange(p);
                p->m_toOne[r->index] = 0;
                p->markDirty();
                a.add(p, r->desc->name);
            }
        }
        aboutToChange(dest);
        dest->m_toOne[inv->index] = o->m_id.row;
        dest->markDirty();
        a.add(dest, invName);
    }
}

void ManagedObjectContextPrivate::addManyToMany(
    ManagedObject *o, const Relationship *r, ManagedObject *other, Announcements &a)
{
    changeManyToMany(o, r, other, true, a);
}

void ManagedObjectContextPrivate::removeManyToMany(
    ManagedObject *o, const Relationship *r, ManagedObject *other, Announcements &a)
{
    changeManyToMany(o, r, other, false, a);
}

void ManagedObjectContextPrivate::changeManyToMany(
    ManagedObject *o, const Relationship *r, ManagedObject *other, bool add, Announcements &a)
{
    ManagedObject::ToMany &mine = ensureLoaded(o, r);
    if (mine.set.contains(other) == add)
        return;
    const JoinKey k = joinKey(r, o->m_id.row, other->m_id.row);
    auto it = m_joinOps.find(k);
    if (it != m_joinOps.end() && it.value() != add)
        m_joinOps.erase(it); // undoes the opposite pending change
    else
        m_joinOps.insert(k, add);
    auto theirs = other->m_toMany.find(r->inverse->index);
    if (add) {
        listAdd(mine, other);
        if (theirs != other->m_toMany.end())
            listAdd(*theirs, o);
    } else {
        listRemove(mine, other);
        if (theirs != other->m_toMany.end())
            listRemove(*theirs, o);
    }
    aboutToChange(o);
    aboutToChange(other);
    o->m_dirtyToMany.insert(r->index);
    other->m_dirtyToMany.insert(r->inverse->index);
    o->markDirty();
    other->markDirty();
    a.add(o, r->desc->name);
    a.add(other, r->inverse->desc->name);
}

// ---- deletion and eviction -----------------------------------------------------------------

void ManagedObjectContextPrivate::deleteObject(ManagedObject *o, Announcements &a)
{
    if (!o || o->m_context != q || o->isDeleted())
        return;
    const Entity *e = o->m_info;
    if (o->m_state == ManagedObject::State::Inserted) {
        m_inserted[e].remove(o);
        o->m_wasInserted = true;
        m_droppedInserts.insert(o);
        if (!m_pendingInserted.remove(o))
            m_pendingDeleted.insert(o);
    } else {
        m_dirty[e].remove(o);
        m_deleted[e].insert(o);
        m_pendingDeleted.insert(o);
    }
    m_pendingUpdated.remove(o);
    o->m_state = ManagedObject::State::Deleted;
    scheduleFlush();
    QPointer<ManagedObject> guard(o);
    o->prepareForDeletion();
    if (!guard)
        return;

    for (const Relationship &r : e->relationships) {
        const Relationship *inv = r.inverse;
        const DeleteRule rule = r.desc->deleteRule;
        if (!inv || rule == DeleteRule::Deny || rule == DeleteRule::NoAction)
            continue;
        const QString &invName = inv->desc->name;
        if (!r.toMany) {
            const qint64 row = o->m_toOne.at(r.index);
            if (!row)
                continue;
            if (rule == DeleteRule::Cascade) {
                if (ManagedObject *dest = objectFor(r.destination, row))
                    deleteObject(dest, a);
                continue;
            }
            ManagedObject *dest = inv->toMany ? registered(r.destination, row) : objectFor(r.destination, row);
            if (!dest)
                continue;
            if (inv->toMany) {
                auto it = dest->m_toMany.find(inv->index);
                if (it != dest->m_toMany.end())
                    listRemove(*it, o);
                dest->m_dirtyToMany.insert(inv->index);
                dest->markDirty();
                a.add(dest, invName);
            } else if (dest->m_toOne.at(inv->index) == o->m_id.row) {
                dest->m_toOne[inv->index] = 0;
                dest->markDirty();
                a.add(dest, invName);
            }
            continue;
        }
        // To-many: the members known to this context. A large relationship that is not
        // loaded is not loaded for this: its registered members are found, the rest are
        // handled by the store at save.
        QList<ManagedObject *> members;
        auto loaded = o->m_toMany.constFind(r.index);
        if (loaded != o->m_toMany.cend()) {
            members = loaded->list;
        } else if (!r.desc->loadLazily || r.manyToMany) {
            members = ensureLoaded(o, &r).list;
        } else {
            for (ManagedObject *m : m_registered.value(r.destination))
                if (m->m_toOne.at(inv->index) == o->m_id.row)
                    members << m;
        }
        QList<QPointer<ManagedObject>> guarded;
        for (ManagedObject *m : std::as_const(members))
            guarded << m;
        for (const QPointer<ManagedObject> &m : std::as_const(guarded)) {
            if (!m || m->isDeleted())
                continue;
            if (rule == DeleteRule::Cascade) {
                deleteObject(m, a);
            } else if (r.manyToMany) {
                auto it = m->m_toMany.find(inv->index);
                if (it != m->m_toMany.end())
                    listRemove(*it, o);
                m->m_dirtyToMany.insert(inv->index);
                m->markDirty();
                a.add(m, invName);
            } else if (m->m_toOne.at(inv->index) == o->m_id.row) {
                m->m_toOne[inv->index] = 0;
                m->markDirty();
                a.add(m, invName);
            }
        }
        if (r.manyToMany) {
            // Pending additions of this object are void; its join rows go at save.
            for (auto it = m_joinOps.begin(); it != m_joinOps.end();) {
                const bool selfIsSrc = r.joinSelf == QLatin1String("src");
                if (it.key().table == r.joinTable && (selfIsSrc ? it.key().src : it.key().dst) == o->m_id.row
                    && it.value())
                    it = m_joinOps.erase(it);
                else
                    ++it;
            }
        }
    }
}

void ManagedObjectContextPrivate::evict(ManagedObject *o, bool loud)
{
    if (loud) {
        if (!m_pendingInserted.remove(o))
            m_pendingDeleted.insert(o);
        m_pendingUpdated.remove(o);
    }
    const Entity *e = o->m_info;
    m_registered[e].remove(o->m_id.row);
    m_inserted[e].remove(o);
    m_dirty[e].remove(o);
    m_deleted[e].remove(o);
    m_droppedInserts.remove(o);
    o->m_state = ManagedObject::State::Gone;
    o->m_toMany.clear();
    o->m_dirtyToMany.clear();
    QPointer<ManagedObject> guard(o);
    o->willTurnIntoFault();
    if (!guard)
        return;
    o->m_context = nullptr;
    m_graveyard << o;
    scheduleFlush();
}

void ManagedObjectContextPrivate::evictRows(const QList<ObjectID> &ids, Announcements &a)
{
    if (ids.isEmpty() || !schema)
        return;
    QHash<const Entity *, QList<qint64>> byEntity;
    QSet<ManagedObject *> dead;
    QList<ManagedObject *> deadList;
    const Entity *e = nullptr;
    QString entityName;
    for (const ObjectID &id : ids) {
        if (!e || id.entity != entityName) { // IDs come grouped by entity
            e = schema->entity(id.entity);
            entityName = id.entity;
        }
        if (!e)
            continue;
        byEntity[e] << id.row;
        if (ManagedObject *o = registered(e, id.row)) {
            if (!dead.contains(o)) {
                dead.insert(o);
                deadList << o;
            }
        }
    }
    // Row sets only for entities that registered objects point at through a to-one.
    QHash<const Entity *, QSet<qint64>> deadRows;
    for (const auto &f : schema->entities()) {
        if (m_registered.value(f.get()).isEmpty())
            continue;
        for (int ri : f->toOneColumns) {
            const Entity *target = f->relationships[size_t(ri)].destination;
            if (byEntity.contains(target) && !deadRows.contains(target)) {
                const QList<qint64> &rows = byEntity[target];
                deadRows.insert(target, QSet<qint64>(rows.cbegin(), rows.cend()));
            }
        }
    }
    // The destinations of the dead objects lose a member.
    for (ManagedObject *o : std::as_const(deadList)) {
        for (const Relationship &r : o->m_info->relationships) {
            if (r.toMany || !r.inverse || !r.inverse->toMany)
                continue;
            for (qint64 row : { o->m_toOne.at(r.index), o->m_committedToOne.at(r.index) }) {
                ManagedObject *dest = row ? registered(r.destination, row) : nullptr;
                if (!dest || dead.contains(dest))
                    continue;
                auto it = dest->m_toMany.find(r.inverse->index);
                if (it != dest->m_toMany.end())
                    listRemove(*it, o);
                a.add(dest, r.inverse->desc->name);
            }
        }
    }
    // Every registered reference to a dead row.
    for (const auto &f : schema->entities()) {
        const auto objects = m_registered.value(f.get());
        if (objects.isEmpty())
            continue;
        for (const Relationship &s : f->relationships) {
            if (!byEntity.contains(s.destination))
                continue;
            if (!s.toMany) {
                const QSet<qint64> rows = deadRows.value(s.destination);
                for (ManagedObject *x : objects) {
                    if (dead.contains(x))
                        continue;
                    if (rows.contains(x->m_committedToOne.at(s.index)))
                        x->m_committedToOne[s.index] = 0;
                    if (rows.contains(x->m_toOne.at(s.index))) {
                        x->m_toOne[s.index] = 0;
                        a.add(x, s.desc->name);
                    }
                }
            } else if (!dead.isEmpty()) {
                for (ManagedObject *x : objects) {
                    auto it = x->m_toMany.find(s.index);
                    if (it == x->m_toMany.end() || dead.contains(x))
                        continue;
                    bool changed = false;
                    for (ManagedObject *m : std::as_const(deadList)) {
                        if (it->set.contains(m)) {
                            listRemove(*it, m);
                            changed = true;
                        }
                    }
                    if (changed)
                        a.add(x, s.desc->name);
                }
            }
        }
    }
    if (!m_joinOps.isEmpty()) {
        QHash<QString, QPair<const Entity *, const Entity *>> joinEnds; // table -> (src entity, dst entity)
        for (const auto &f : schema->entities())
            for (const Relationship &r : f->relationships)
                if (r.manyToMany && r.joinSelf == QLatin1String("src"))
                    joinEnds.insert(r.joinTable, { f.get(), r.destination });
        QHash<const Entity *, QSet<qint64>> all;
        for (auto it = byEntity.cbegin(); it != byEntity.cend(); ++it)
            all.insert(it.key(), QSet<qint64>(it.value().cbegin(), it.value().cend()));
        for (auto it = m_joinOps.begin(); it != m_joinOps.end();) {
            const auto ends = joinEnds.value(it.key().table);
            if (all.value(ends.first).contains(it.key().src) || all.value(ends.second).contains(it.key().dst))
                it = m_joinOps.erase(it);
            else
                ++it;
        }
    }
    for (ManagedObject *o : std::as_const(deadList))
        evict(o, o->m_state != ManagedObject::State::Deleted);
}

void ManagedObjectContextPrivate::applyRow(
    ManagedObject *o, const StoredValues &values, const QVector<qint64> &toOne, Merge merge, Announcements &a)
{
    const Entity *e = o->m_info;
    // Whether the stored value replaces the one in memory.
    auto takeStore = [merge](bool localChange, bool storeChange) {
        return !localChange || merge == Merge::Discard || (merge == Merge::StoreTrumps && storeChange);
    };
    for (int i = 0; i < values.size(); ++i) {
        const bool localChange = !sameValue(o->m_values.at(i), o->m_committed.at(i));
        const bool storeChange = !sameValue(values.at(i), o->m_committed.at(i));
        o->m_committed.set(i, values.at(i));
        if (takeStore(localChange, storeChange) && !sameValue(o->m_values.at(i), values.at(i))) {
            o->m_values.set(i, values.at(i));
            a.add(o, e->desc->attributes.at(i).name);
        }
    }
    for (int ri : e->toOneColumns) {
        const Relationship &r = e->relationships[size_t(ri)];
        const bool localChange = o->m_toOne.at(ri) != o->m_committedToOne.at(ri);
        const bool storeChange = toOne.at(ri) != o->m_committedToOne.at(ri);
        o->m_committedToOne[ri] = toOne.at(ri);
        const qint64 oldRow = o->m_toOne.at(ri), newRow = toOne.at(ri);
        if (!takeStore(localChange, storeChange) || oldRow == newRow)
            continue;
        o->m_toOne[ri] = newRow;
        a.add(o, r.desc->name);
        if (!r.inverse || !r.inverse->toMany)
            continue;
        if (ManagedObject *old = oldRow ? registered(r.destination, oldRow) : nullptr) {
            auto it = old->m_toMany.find(r.inverse->index);
            if (it != old->m_toMany.end())
                listRemove(*it, o);
            a.add(old, r.inverse->desc->name);
        }
        if (ManagedObject *now = newRow ? registered(r.destination, newRow) : nullptr) {
            auto it = now->m_toMany.find(r.inverse->index);
            if (it != now->m_toMany.end())
                listAdd(*it, o);
            a.add(now, r.inverse->desc->name);
        }
    }
    if (merge == Merge::Discard)
        o->m_dirtyToMany.clear();
    if (o->m_state == ManagedObject::State::Saved && !o->isUpdated())
        m_dirty[e].remove(o);
    else
        indexPending(o);
}

void ManagedObjectContextPrivate::reloadList(ManagedObject *o, int relIndex, Announcements &a)
{
    auto it = o->m_toMany.find(relIndex);
    if (it == o->m_toMany.end())
        return;
    const QSet<ManagedObject *> before = it->set;
    o->m_toMany.erase(it);
    const Relationship &r = o->m_info->relationships[size_t(relIndex)];
    const ManagedObject::ToMany &m = ensureLoaded(o, &r);
    if (m.set != before)
        a.add(o, r.desc->name);
}

// ---- save ----------------------------------------------------------------------------------

ManagedObjectContextPrivate::ChangedColumns ManagedObjectContextPrivate::changedColumns(const ManagedObject *o)
{
    // Only the changed columns: fewer values to bind and no work on untouched indexes.
    ChangedColumns out;
    const Entity *e = o->m_info;
    const auto &attributes = e->desc->attributes;
    for (int i = 0; i < attributes.size(); ++i) {
        if (!sameValue(o->m_values.at(i), o->m_committed.at(i))) {
            out.sets += (out.sets.isEmpty() ? QString() : QStringLiteral(",")) + StoreSchema::quote(attributes.at(i).name)
                + QLatin1String("=?");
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

// ---- ManagedObjectContext ------------------------------------------------------------------

ManagedObjectContext::ManagedObjectContext(PersistentStoreCoordinator *coordinator, QObject *parent)
    : QObject(parent)
    , m_coordinator(coordinator)
    , d(std::make_unique<ManagedObjectContextPrivate>(this))
{
    qRegisterMetaType<ChangeSet>();
    qRegisterMetaType<ObjectID>();
}

ManagedObjectContext::~ManagedObjectContext()
{
    d->stopBackgroundReads();
    d->finishBackgroundSave();
    QList<ManagedObject *> all;
    for (const auto &map : std::as_const(d->m_registered))
        for (ManagedObject *o : map)
            all << o;
    QList<QPointer<ManagedObject>> guarded;
    for (ManagedObject *o : std::as_const(all))
        guarded << o;
    for (const QPointer<ManagedObject> &o : std::as_const(guarded))
        if (o)
            o->willTurnIntoFault();
    for (const QPointer<ManagedObject> &o : std::as_const(guarded)) {
        if (o) {
            o->m_context = nullptr;
            o->m_state = ManagedObject::State::Gone;
            delete o.data();
        }
    }
    const QList<ManagedObject *> dead = std::exchange(d->m_graveyard, {});
    qDeleteAll(dead);
}

ManagedObject *ManagedObjectContext::insertNewObject(const QString &entityName)
{
    const StoreEntity *e = d->schema ? d->schema->entity(entityName) : nullptr;
    if (!e) {
        qWarning() << "ManagedObjectContext: cannot insert" << entityName
                   << (d->schema ? "(unknown entity)" : "(no store)");
        return nullptr;
    }
    qint64 row = m_coordinator->allocateRowId(entityName);
    while (d->registered(e, row)) // never replace a registered object
        row = m_coordinator->allocateRowId(entityName);
    ManagedObject *o = d->create(e, row);
    o->m_values = d->defaultValues(e);
    o->m_committed = StoredValues(o->m_values.size());
    o->m_committedToOne = o->m_toOne;
    o->m_state = ManagedObject::State::Inserted;
    d->registerObject(o);
    d->m_inserted[e].insert(o);
    d->indexPending(o);
    d->m_pendingInserted.insert(o);
    d->scheduleFlush();
    o->awakeFromInsert();
    return o;
}

void ManagedObjectContext::deleteObject(ManagedObject *object)
{
    d->finishBackgroundSave();
    ManagedObjectContextPrivate::Announcements a;
    d->deleteObject(object, a);
}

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

struct ManagedObjectContextPrivate::BackgroundRead
{
    std::unique_ptr<QThread> thread;
    QMutex mutex;
    sqlite3 *running = nullptr; // the connection while the statement runs
    bool stopped = false; // the context ends
    bool cancelled = false; // its caller no longer wants it
    quint64 serial = 0;
};

void ManagedObjectContextPrivate::stopBackgroundReads()
{
    for (const std::shared_ptr<BackgroundRead> &read : std::exchange(m_reads, {})) {
        {
            QMutexLocker lock(&read->mutex);
            read->stopped = true;
            if (read->running)
                sqlite3_interrupt(read->running);
        }
        read->thread->wait();
    }
}

void ManagedObjectContext::readIntegersInBackground(const SqlFilter &select, int columns, QObject *receiver,
    std::function<void(const std::optional<QList<qint64>> &)> done)
{
    auto row = std::make_shared<std::optional<QList<qint64>>>();
    readInBackground(
        receiver,
        [select, columns, row](PersistentStoreCoordinator &coordinator) {
            NativeStatement *st = coordinator.internals()->native(select.where);
            if (!st)
                return false;
            for (int i = 0; i < select.bindings.size(); ++i)
                st->bind(i, select.bindings.at(i));
            if (st->next()) {
                row->emplace();
                for (int c = 0; c < columns; ++c)
                    (*row)->append(st->int64(c));
            }
            st->reset();
            return row->has_value();
        },
        [row, done](bool) { done(*row); });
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
        const bool ok = go && read(*coordinator);
        {
            QMutexLocker lock(&running->mutex);
            running->running = nullptr;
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
    running->thread->start();
    return running->serial;
}

void ManagedObjectContextPrivate::stopBackgroundRead(quint64 serial)
{
    for (const std::shared_ptr<BackgroundRead> &read : std::as_const(m_reads))
        if (read->serial == serial) {
            QMutexLocker lock(&read->mutex);
            read->cancelled = true;
            if (read->running)
                sqlite3_interrupt(read->running);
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

ManagedObject *ManagedObjectContext::registeredObject(const ObjectID &id) const
{
    const StoreEntity *e = d->schema ? d->schema->entity(id.entity) : nullptr;
    return e ? d->registered(e, id.row) : nullptr;
}

QHash<qint64, ManagedObject *> ManagedObjectContext::registeredObjects(const QString &entity) const
{
    const StoreEntity *e = d->schema ? d->schema->entity(entity) : nullptr;
    return e ? d->m_registered.value(e) : QHash<qint64, ManagedObject *>();
}

bool ManagedObjectContext::hasChanges() const
{
    if (!d->m_joinOps.isEmpty() || !d->m_pendingRows.isEmpty())
        return true;
    for (const auto &s : std::as_const(d->m_inserted))
        if (!s.isEmpty())
            return true;
    for (const auto &s : std::as_const(d->m_deleted))
        if (!s.isEmpty())
            return true;
    for (const auto &s : std::as_const(d->m_dirty))
        for (ManagedObject *o : s)
            if (o->isUpdated())
                return true;
    return false;
}

QSet<ManagedObject *> ManagedObjectContext::insertedObjects() const
{
    QSet<ManagedObject *> out;
    for (const auto &s : std::as_const(d->m_inserted))
        out += s;
    return out;
}

QSet<ManagedObject *> ManagedObjectContext::updatedObjects() const
{
    QSet<ManagedObject *> out;
    for (const auto &s : std::as_const(d->m_dirty))
        for (ManagedObject *o : s)
            if (o->isUpdated())
                out.insert(o);
    return out;
}

QSet<ManagedObject *> ManagedObjectContext::deletedObjects() const
{
    QSet<ManagedObject *> out;
    for (const auto &s : std::as_const(d->m_deleted))
        out += s;
    return out;
}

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
            if (!sameValue(y->m_values.at(i), y->m_committed.at(i))) {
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

void ManagedObjectContext::processPendingChanges()
{
    d->flush();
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
            PersistentStoreCoordinator::Private::DeletedRows deleted;
            if (!coordinator.internals()->batchDelete(e, where, &deleted, &outcome->error))
                return false;
            outcome->error = StoreError();
            outcome->count = deleted.count;
            for (const ObjectID &id : std::as_const(deleted.ids))
                outcome->rows[id.entity].push_back(id.row);
            for (std::vector<qint64> &rows : outcome->rows)
                std::sort(rows.begin(), rows.end());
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

std::unique_ptr<ManagedObjectContext> ManagedObjectContext::newWorkerContext(bool mergeIntoThis)
{
    auto worker = std::make_unique<ManagedObjectContext>(m_coordinator);
    if (mergeIntoThis)
        connect(worker.get(), &ManagedObjectContext::didSaveChanges, this, &ManagedObjectContext::mergeChanges,
            Qt::QueuedConnection);
    return worker;
}
