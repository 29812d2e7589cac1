// Object context: the index of unsaved objects by the value of one key, which lets fetches
// judge only the pending objects that can match, and its freeing in slices.

#include "ManagedObjectContextPrivate.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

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
    QTimer::singleShot(0, context,
        [context, freeSome = std::move(freeSome)]() mutable { freeInSlices(context, std::move(freeSome)); });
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
