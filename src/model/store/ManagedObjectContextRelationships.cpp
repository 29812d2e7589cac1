// Object context: the relationship graph: loaded to-many lists, counts, prefetches, to-one
// and many-to-many changes with their inverses.

#include "ManagedObjectContext.h"
#include "ManagedObjectContextPrivate.h"

#include <algorithm>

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

ManagedObject::ToMany &ManagedObjectContextPrivate::ensureLoaded(
    ManagedObject *owner, const Relationship *r, bool *unread)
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
