#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

// Permanent identity of a stored object: entity name and row id. Assigned at insertion
// (before any save) and never changed; safe to hand to other threads and delayed work.
struct ObjectID
{
    QString entity;
    qint64 row = 0;

    bool isNull() const { return row == 0 || entity.isEmpty(); }
    // "halvexo://<Entity>/<row>"
    QString uriRepresentation() const;
    static ObjectID fromUri(const QString &uri);

    friend bool operator==(const ObjectID &a, const ObjectID &b) { return a.row == b.row && a.entity == b.entity; }
    friend bool operator!=(const ObjectID &a, const ObjectID &b) { return !(a == b); }
    friend bool operator<(const ObjectID &a, const ObjectID &b)
    {
        return a.entity != b.entity ? a.entity < b.entity : a.row < b.row;
    }
};

inline size_t qHash(const ObjectID &id, size_t seed = 0)
{
    return qHashMulti(seed, id.entity, id.row);
}

Q_DECLARE_METATYPE(ObjectID)
