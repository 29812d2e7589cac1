#pragma once

#include "EntityDescription.h"
#include "ObjectID.h"
#include "StoredValues.h"
#include "platform/kvc/KeyValueCoding.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <functional>
#include <optional>

class ManagedObjectContext;
struct StoreEntity;

// Base class of every stored entity (Scan, Device, Ping, ...). One C++ object per row and
// context (identity map). Lives on its context's thread.
//
// Entity classes:
//  - declare `static EntityDescription entityDescription();` and `static QString entityName()`
//    and are registered in the application's ManagedObjectModel;
//  - read stored attributes with primitiveValue()/storedValue() and write them with
//    setStoredValue(), which compares before it writes and announces the key and every key
//    the entity description says depends on it;
//  - override valueForKey()/setValueForKey() for their derived and side-effecting keys,
//    calling the base for anything else;
//  - keep derived values in C++ members and drop them between willChangeValueForKey()
//    and didChangeValueForKey() of the derived key.
// A deleted object is a state (isDeleted()), not a C++ delete: the context frees it later.
// Delayed work should hold an ObjectID or a QPointer.
class ManagedObject : public QObject, public KeyValueCoding
{
    Q_OBJECT

public:
    ManagedObject();
    ~ManagedObject() override;

    const EntityDescription &entity() const { return *m_entity; }
    ObjectID objectID() const { return m_id; }
    ManagedObjectContext *managedObjectContext() const { return m_context; }

    bool isInserted() const { return m_state == State::Inserted; } // inserted, not yet saved
    bool isUpdated() const; // saved object with unsaved changes
    bool isDeleted() const { return m_state == State::Deleted || m_state == State::Gone; }
    bool hasChanges() const { return isInserted() || isUpdated() || m_state == State::Deleted; }

    // Stored attributes, without announcements.
    QVariant primitiveValue(const QString &key) const;
    QVariant storedValue(const QString &key) const { return primitiveValue(key); }
    // The stored value itself, no copy: valid until an attribute is written.
    const QVariant &primitiveValueRef(const QString &key) const;
    // A stored attribute's key that remembers its index on first use, for reads of many
    // objects of one entity without hashing the key each time.
    class AttributeKey
    {
    public:
        explicit AttributeKey(QString key)
            : m_key(std::move(key))
        {
        }
        const QString &key() const { return m_key; }

    private:
        friend class ManagedObject;
        QString m_key;
        mutable std::atomic<int> m_index { -2 }; // -2: not yet resolved
    };
    const QVariant &primitiveValueRef(const AttributeKey &key) const;
    void setPrimitiveValue(const QString &key, const QVariant &value);
    // The value as last saved or fetched (for Cancel buttons and change logs).
    QVariant committedValue(const QString &key) const;
    // Stored attribute keys whose value differs from the committed one.
    QStringList changedKeys() const;
    // Everything the object stores, by key: each attribute's value, each relationship's
    // objects (by identity, in no particular order). Two states compare equal when nothing
    // stored changed between them.
    QVariantMap storedState() const;

    // Compares with the current value; when different, writes it inside will/did-change
    // announcements of the key. Returns whether it changed.
    bool setStoredValue(const QString &key, const QVariant &value);

    // Relationships. Inverses are kept in step; each side announces its key.
    ManagedObject *toOne(const QString &relationship) const;
    void setToOne(const QString &relationship, ManagedObject *destination);
    QList<ManagedObject *> toMany(const QString &relationship) const; // loads on first access
    // As toMany(), nothing when the store failed to read it (the next access reads again).
    std::optional<QList<ManagedObject *>> readToMany(const QString &relationship) const;
    template <class T> QList<T *> toManyAs(const QString &relationship) const
    {
        QList<T *> out;
        for (ManagedObject *o : toMany(relationship))
            if (T *t = qobject_cast<T *>(o))
                out << t;
        return out;
    }
    int toManyCount(const QString &relationship) const; // without loading a lazy relationship
    bool hasLoadedToMany(const QString &relationship) const; // toMany() reads no row
    bool toManyContains(const QString &relationship, ManagedObject *object) const;
    void addToMany(const QString &relationship, ManagedObject *object);
    void removeFromMany(const QString &relationship, ManagedObject *object);

    // Key-value coding. The base knows stored attributes and relationships (to-one as an
    // object value, to-many as a list of object values).
    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;
    virtual bool setValueForKey(const QString &key, const QVariant &value);
    QVariant value(const QString &keyPath) const;

    // Change announcements. didChangeValueForKey() emits valueChanged(key) and then
    // valueChanged(k) for every key depending on it, and calls the key's observers.
    // Observers may be removed (or the object deleted) during delivery.
    void willChangeValueForKey(const QString &key);
    void didChangeValueForKey(const QString &key);
    // Calls fn after each change of `key` while `receiver` lives. Returns a token.
    quint64 observe(const QString &key, QObject *receiver, std::function<void()> fn);
    void removeObserver(quint64 token);

Q_SIGNALS:
    void valueChanged(const QString &key);

protected:
    // Life-cycle hooks.
    virtual void awakeFromInsert() { }
    virtual void awakeFromFetch() { }
    virtual void prepareForDeletion() { }
    virtual void willTurnIntoFault() { }
    virtual void didSave() { }
    // Called for each announcement of a key (and of each key depending on it) after
    // valueChanged and before the key's observers: an entity reacts to changes of its own
    // keys here instead of registering observers on itself.
    virtual void keyDidChange(const QString &key) { Q_UNUSED(key) }

private:
    friend class ManagedObjectContext;
    friend class ManagedObjectContextPrivate;
    enum class State { New, Inserted, Saved, Deleted, Gone };
    struct ToMany
    {
        QList<ManagedObject *> list;
        QSet<ManagedObject *> set;
    };
    struct Observer
    {
        quint64 token;
        QString key;
        QPointer<QObject> receiver;
        bool hasReceiver;
        std::function<void()> fn;
    };

    void notify(const QString &key);
    void markDirty();
    bool valuesDiffer() const;

    const EntityDescription *m_entity = nullptr;
    const StoreEntity *m_info = nullptr;
    ManagedObjectContext *m_context = nullptr;
    ObjectID m_id;
    State m_state = State::New;
    bool m_wasInserted = false; // deleted before its first save
    StoredValues m_values; // by attribute index
    StoredValues m_committed; // as last saved or fetched
    QVector<qint64> m_toOne; // destination row by relationship index (0: none)
    QVector<qint64> m_committedToOne;
    mutable QHash<int, ToMany> m_toMany; // loaded to-many by relationship index
    QSet<int> m_dirtyToMany;
    quint64 m_takenBySave = 0; // the context's background save that took its values
    QList<Observer> m_observers;
    int m_changeDepth = 0;
};

Q_DECLARE_METATYPE(ManagedObject *)
