#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <utility>

class ManagedObject;

// Storage type of an attribute. Integer covers the 16/32/64-bit number types; Boolean is
// stored as 0/1; Date as milliseconds since the epoch (UTC); Binary as a blob.
enum class AttributeType { Integer, Double, Boolean, String, Date, Binary };

struct AttributeDescription
{
    QString name;
    AttributeType type = AttributeType::String;
    QVariant defaultValue; // null: no value (optional attribute)
    bool indexed = false;
};

enum class DeleteRule {
    Nullify, // clear the inverse side
    Cascade, // delete the destination objects too
    Deny, // refuse to delete while destinations exist (save fails)
    NoAction // leave the inverse alone
};

struct RelationshipDescription
{
    QString name;
    QString destination; // entity name
    QString inverse; // relationship name on the destination (required)
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    // Large to-many relationships (pings, logs, ...) load on first access instead of at fetch.
    bool loadLazily = false;
};

// An index over several keys (stored attributes or to-one relationships), in order; entries
// of equal keys are in row order.
struct CompoundIndex
{
    CompoundIndex(QStringList keys, QStringList descending = {}, QStringList replaces = {})
        : keys(std::move(keys))
        , descending(std::move(descending))
        , replaces(std::move(replaces))
    {
    }
    QStringList keys;
    // Keys kept largest first (a read of the largest then starts where the index does).
    QStringList descending;
    // Names of indexes this one replaces, dropped from existing files at open.
    QStringList replaces;
};

// One entity of the store model: its stored attributes and relationships, the class
// that represents it, and which derived keys depend on which inputs.
class EntityDescription
{
public:
    QString name;
    std::function<ManagedObject *()> factory;
    QList<AttributeDescription> attributes;
    QList<RelationshipDescription> relationships;
    // Indexes over several keys.
    QList<CompoundIndex> compoundIndexes;
    // derived key -> the keys whose change also announces it (transitively).
    QHash<QString, QStringList> affectingKeys;

    int attributeIndex(const QString &key) const;
    const AttributeDescription *attribute(const QString &key) const;
    const RelationshipDescription *relationship(const QString &key) const;
    // Keys announced along with `key` (its dependents, transitively; not `key` itself).
    QStringList keysAffectedBy(const QString &key) const;
};

// The set of entities making up one store schema, with its version (PRAGMA user_version).
class ManagedObjectModel
{
public:
    explicit ManagedObjectModel(int version = 1)
        : m_version(version)
    {
    }
    void addEntity(const EntityDescription &entity);
    const EntityDescription *entity(const QString &name) const;
    QStringList entityNames() const { return m_order; }
    int version() const { return m_version; }
    // Checks that every relationship has a matching inverse; returns a message or "".
    QString validate() const;

private:
    int m_version;
    QStringList m_order;
    QHash<QString, EntityDescription> m_entities;
};
