// Object context: the identity map, change tracking and announcements, deletion with the
// delete rules and the eviction of rows that are gone. Fetching, saving and merging, the
// relationship graph and the unsaved-object index have files of their own.

#include "ManagedObjectContext.h"

#include "ManagedObjectContextPrivate.h"
#include "PersistentStoreCoordinator.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>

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

// ---- identity map --------------------------------------------------------------------------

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

void ManagedObjectContext::processPendingChanges()
{
    d->flush();
}

std::unique_ptr<ManagedObjectContext> ManagedObjectContext::newWorkerContext(bool mergeIntoThis)
{
    auto worker = std::make_unique<ManagedObjectContext>(m_coordinator);
    if (mergeIntoThis)
        connect(worker.get(), &ManagedObjectContext::didSaveChanges, this, &ManagedObjectContext::mergeChanges,
            Qt::QueuedConnection);
    return worker;
}
