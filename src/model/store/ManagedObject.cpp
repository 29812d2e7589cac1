#include "ManagedObject.h"

#include "ManagedObjectContextPrivate.h"

#include <QDebug>
#include <algorithm>
#include <atomic>

namespace {
std::atomic<quint64> g_nextToken { 1 };
} // namespace

ManagedObject::ManagedObject() = default;

ManagedObject::~ManagedObject()
{
    if (m_context)
        m_context->d->unregister(this);
}

bool ManagedObject::valuesDiffer() const
{
    for (int i = 0; i < m_values.size(); ++i)
        if (!ManagedObjectContextPrivate::sameValue(m_values.at(i), m_committed.at(i)))
            return true;
    return m_toOne != m_committedToOne;
}

bool ManagedObject::isUpdated() const
{
    return m_state == State::Saved && (!m_dirtyToMany.isEmpty() || valuesDiffer());
}

void ManagedObject::markDirty()
{
    if (m_context && (m_state == State::Saved || m_state == State::Inserted))
        m_context->d->markDirty(this);
}

QVariant ManagedObject::primitiveValue(const QString &key) const
{
    const int i = m_info ? m_info->attribute(key) : -1;
    return i < 0 ? QVariant() : m_values.at(i);
}

const QVariant &ManagedObject::primitiveValueRef(const QString &key) const
{
    static const QVariant none;
    const int i = m_info ? m_info->attribute(key) : -1;
    return i < 0 ? none : m_values.at(i);
}

const QVariant &ManagedObject::primitiveValueRef(const AttributeKey &key) const
{
    static const QVariant none;
    if (!m_info)
        return none;
    int i = key.m_index.load(std::memory_order_relaxed);
    if (i == -2) {
        i = m_info->attribute(key.m_key);
        key.m_index.store(i, std::memory_order_relaxed);
    }
    Q_ASSERT(i == m_info->attribute(key.m_key)); // one key serves one entity
    return i < 0 ? none : m_values.at(i);
}

void ManagedObject::setPrimitiveValue(const QString &key, const QVariant &value)
{
    const int i = m_info ? m_info->attribute(key) : -1;
    if (i < 0) {
        qWarning() << "ManagedObject: no stored attribute" << key << "on" << (m_entity ? m_entity->name : QString());
        return;
    }
    if (m_context)
        m_context->d->aboutToChange(this);
    m_values.set(i, StoreSchema::normalize(m_entity->attributes.at(i).type, value));
    markDirty();
}

QVariant ManagedObject::committedValue(const QString &key) const
{
    const int i = m_info ? m_info->attribute(key) : -1;
    if (i >= 0)
        return m_committed.at(i);
    if (const StoreRelationship *r = m_info ? m_info->relationship(key) : nullptr) {
        if (!r->toMany && m_context && m_committedToOne.at(r->index))
            return kvc::objectValue(m_context->d->objectFor(r->destination, m_committedToOne.at(r->index)));
    }
    return {};
}

QStringList ManagedObject::changedKeys() const
{
    QStringList out;
    for (int i = 0; i < m_values.size(); ++i)
        if (!ManagedObjectContextPrivate::sameValue(m_values.at(i), m_committed.at(i)))
            out << m_entity->attributes.at(i).name;
    return out;
}

QVariantMap ManagedObject::storedState() const
{
    QVariantMap state;
    for (int i = 0; i < m_values.size(); ++i)
        state.insert(m_entity->attributes.at(i).name, m_values.at(i));
    for (const RelationshipDescription &relationship : m_entity->relationships) {
        QList<ManagedObject *> objects
            = relationship.toMany ? toMany(relationship.name) : QList<ManagedObject *> { toOne(relationship.name) };
        std::sort(objects.begin(), objects.end());
        QVariantList identities;
        identities.reserve(objects.size());
        for (ManagedObject *object : std::as_const(objects))
            identities << quintptr(object);
        state.insert(relationship.name, identities);
    }
    return state;
}

bool ManagedObject::setStoredValue(const QString &key, const QVariant &value)
{
    const int i = m_info ? m_info->attribute(key) : -1;
    if (i < 0) {
        const StoreRelationship *r = m_info ? m_info->relationship(key) : nullptr;
        if (r && !r->toMany) {
            auto *dest = qobject_cast<ManagedObject *>(kvc::objectFrom(value));
            if (toOne(key) == dest)
                return false;
            setToOne(key, dest);
            return true;
        }
        qWarning() << "ManagedObject: no stored attribute" << key << "on" << (m_entity ? m_entity->name : QString());
        return false;
    }
    const QVariant v = StoreSchema::normalize(m_entity->attributes.at(i).type, value);
    if (ManagedObjectContextPrivate::sameValue(m_values.at(i), v))
        return false;
    willChangeValueForKey(key);
    if (m_context)
        m_context->d->aboutToChange(this);
    m_values.set(i, v);
    markDirty();
    didChangeValueForKey(key);
    return true;
}

// ---- relationships -----------------------------------------------------------------------

ManagedObject *ManagedObject::toOne(const QString &relationship) const
{
    const StoreRelationship *r = m_info ? m_info->relationship(relationship) : nullptr;
    if (!r || r->toMany || !m_context)
        return nullptr;
    const qint64 row = m_toOne.at(r->index);
    return row ? m_context->d->objectFor(r->destination, row) : nullptr;
}

void ManagedObject::setToOne(const QString &relationship, ManagedObject *destination)
{
    const StoreRelationship *r = m_info ? m_info->relationship(relationship) : nullptr;
    if (!r || r->toMany || !m_context || isDeleted()) {
        qWarning() << "ManagedObject::setToOne: not a to-one relationship of a live object:" << relationship;
        return;
    }
    if (destination
        && (destination->m_info != r->destination || destination->m_context != m_context || destination->isDeleted())) {
        qWarning() << "ManagedObject::setToOne: unsuitable destination for" << relationship;
        return;
    }
    ManagedObjectContextPrivate::Announcements a;
    m_context->d->setToOne(this, r, destination, a);
}

QList<ManagedObject *> ManagedObject::toMany(const QString &relationship) const
{
    const StoreRelationship *r = m_info ? m_info->relationship(relationship) : nullptr;
    if (!r || !r->toMany || !m_context)
        return {};
    return m_context->d->ensureLoaded(const_cast<ManagedObject *>(this), r).list;
}

std::optional<QList<ManagedObject *>> ManagedObject::readToMany(const QString &relationship) const
{
    const StoreRelationship *r = m_info ? m_info->relationship(relationship) : nullptr;
    if (!r || !r->toMany || !m_context)
        return QList<ManagedObject *>();
    bool unread = false;
    QList<ManagedObject *> list = m_context->d->ensureLoaded(const_cast<ManagedObject *>(this), r, &unread).list;
    if (unread)
        return std::nullopt;
    return list;
}

int ManagedObject::toManyCount(const QString &relationship) const
{
    const StoreRelationship *r = m_info ? m_info->relationship(relationship) : nullptr;
    if (!r || !r->toMany || !m_context)
        return 0;
    auto it = m_toMany.constFind(r->index);
    if (it != m_toMany.cend())
        return int(it->list.size());
    return m_context->d->countToMany(const_cast<ManagedObject *>(this), r);
}

bool ManagedObject::hasLoadedToMany(const QString &relationship) const
{
    const StoreRelationship *r = m_info ? m_info->relationship(relationship) : nullptr;
    return r && r->toMany && m_toMany.contains(r->index);
}

bool ManagedObject::toManyContains(const QString &relationship, ManagedObject *object) const
{
    const StoreRelationship *r = m_info ? m_info->relationship(relationship) : nullptr;
    if (!r || !r->toMany || !m_context || !object || object->m_info != r->destination || object->isDeleted())
        return false;
    if (!r->manyToMany && r->inverse)
        return object->m_toOne.at(r->inverse->index) == m_id.row;
    return m_context->d->ensureLoaded(const_cast<ManagedObject *>(this), r).set.contains(object);
}

void ManagedObject::addToMany(const QString &relationship, ManagedObject *object)
{
    const StoreRelationship *r = m_info ? m_info->relationship(relationship) : nullptr;
    if (!r || !r->toMany || !r->inverse || !m_context || isDeleted() || !object || object->m_info != r->destination
        || object->m_context != m_context || object->isDeleted()) {
        qWarning() << "ManagedObject::addToMany: unsuitable object or relationship" << relationship;
        return;
    }
    ManagedObjectContextPrivate::Announcements a;
    if (r->manyToMany)
        m_context->d->addManyToMany(this, r, object, a);
    else
        m_context->d->setToOne(object, r->inverse, this, a);
}

void ManagedObject::removeFromMany(const QString &relationship, ManagedObject *object)
{
    const StoreRelationship *r = m_info ? m_info->relationship(relationship) : nullptr;
    if (!r || !r->toMany || !r->inverse || !m_context || !object || object->m_info != r->destination
        || object->m_context != m_context)
        return;
    ManagedObjectContextPrivate::Announcements a;
    if (r->manyToMany)
        m_context->d->removeManyToMany(this, r, object, a);
    else if (object->m_toOne.at(r->inverse->index) == m_id.row && !object->isDeleted())
        m_context->d->setToOne(object, r->inverse, nullptr, a);
}

// ---- key-value coding --------------------------------------------------------------------

QVariant ManagedObject::valueForKey(const QString &key) const
{
    if (!m_info)
        return {};
    const int i = m_info->attribute(key);
    if (i >= 0)
        return m_values.at(i);
    if (const StoreRelationship *r = m_info->relationship(key)) {
        if (!r->toMany)
            return kvc::objectValue(toOne(key));
        QVariantList out;
        const QList<ManagedObject *> list = toMany(key);
        out.reserve(list.size());
        for (ManagedObject *o : list)
            out << kvc::objectValue(o);
        return out;
    }
    return {};
}

bool ManagedObject::hasKey(const QString &key) const
{
    return m_info && (m_info->attributeIndex.contains(key) || m_info->relationshipIndex.contains(key));
}

bool ManagedObject::setValueForKey(const QString &key, const QVariant &value)
{
    if (!m_info)
        return false;
    if (m_info->attribute(key) >= 0) {
        setStoredValue(key, value);
        return true;
    }
    const StoreRelationship *r = m_info->relationship(key);
    if (!r || r->toMany)
        return false;
    QObject *obj = kvc::objectFrom(value);
    auto *dest = qobject_cast<ManagedObject *>(obj);
    if (obj && !dest)
        return false;
    if (toOne(key) != dest)
        setToOne(key, dest);
    return true;
}

QVariant ManagedObject::value(const QString &keyPath) const
{
    return kvc::valueForKeyPath(kvc::objectValue(const_cast<ManagedObject *>(this)), keyPath);
}

// ---- announcements -----------------------------------------------------------------------

void ManagedObject::willChangeValueForKey(const QString &)
{
    ++m_changeDepth;
}

void ManagedObject::didChangeValueForKey(const QString &key)
{
    if (m_changeDepth > 0)
        --m_changeDepth;
    if (m_context)
        m_context->d->noteChanged(this);
    QPointer<ManagedObject> self(this);
    notify(key);
    if (!self || !m_info)
        return;
    auto it = m_info->affected.constFind(key);
    if (it == m_info->affected.cend())
        return;
    const QStringList dependents = *it;
    for (const QString &k : dependents) {
        notify(k);
        if (!self)
            return;
    }
}

void ManagedObject::notify(const QString &key)
{
    QPointer<ManagedObject> self(this);
    Q_EMIT valueChanged(key);
    if (self && m_context)
        Q_EMIT m_context->objectValueChanged(this, key);
    if (!self)
        return;
    keyDidChange(key);
    if (!self || m_observers.isEmpty())
        return;
    QList<quint64> tokens;
    for (const Observer &o : std::as_const(m_observers))
        if (o.key == key)
            tokens << o.token;
    for (quint64 token : tokens) {
        // Look the observer up again: an earlier one may have removed it.
        std::function<void()> fn;
        for (const Observer &o : std::as_const(m_observers)) {
            if (o.token == token) {
                if (!o.hasReceiver || o.receiver)
                    fn = o.fn;
                break;
            }
        }
        if (fn)
            fn();
        if (!self)
            return;
    }
}

quint64 ManagedObject::observe(const QString &key, QObject *receiver, std::function<void()> fn)
{
    const quint64 token = g_nextToken++;
    // Forget observers whose receiver is gone.
    m_observers.removeIf([](const Observer &o) { return o.hasReceiver && !o.receiver; });
    m_observers.append(Observer { token, key, receiver, receiver != nullptr, std::move(fn) });
    return token;
}

void ManagedObject::removeObserver(quint64 token)
{
    m_observers.removeIf([token](const Observer &o) { return o.token == token; });
}
