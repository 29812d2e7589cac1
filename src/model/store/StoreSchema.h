#pragma once

#include "EntityDescription.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

struct StoreEntity;

struct StoreRelationship
{
    const RelationshipDescription *desc = nullptr;
    int index = -1;
    const StoreEntity *owner = nullptr;
    const StoreEntity *destination = nullptr;
    const StoreRelationship *inverse = nullptr;
    bool toMany = false;
    bool manyToMany = false;
    // To-one side: the column on the owner's table ("<name>_id", quoted) and its position
    // in a selected row.
    QString column;
    int rowColumn = -1;
    // Many-to-many: join table (quoted) and the columns holding this side's and the
    // other side's row ids.
    QString joinTable;
    QString joinSelf;
    QString joinOther;
};

struct StoreEntity
{
    const EntityDescription *desc = nullptr;
    QString name;
    QString table; // quoted
    QHash<QString, int> attributeIndex;
    QHash<QString, int> relationshipIndex;
    std::vector<StoreRelationship> relationships;
    QList<int> toOneColumns; // relationship indexes with a column, in row order
    QHash<QString, QStringList> affected; // key -> dependent keys (transitive)
    int columnCount = 0; // selected row: id, attributes, to-one columns
    QString selectColumns; // "id","a",..,"r_id"
    QString insertSql;
    QString updateSql;

    const StoreRelationship *relationship(const QString &key) const
    {
        auto it = relationshipIndex.constFind(key);
        return it == relationshipIndex.cend() ? nullptr : &relationships[size_t(*it)];
    }
    int attribute(const QString &key) const { return attributeIndex.value(key, -1); }
};

// Internal to the object layer: the SQL shape of a ManagedObjectModel (tables, columns,
// join tables, statement texts) and quick look-ups by key, built once per coordinator.
class StoreSchema
{
public:
    explicit StoreSchema(const ManagedObjectModel &model);

    const StoreEntity *entity(const QString &name) const { return m_byName.value(name); }
    const std::vector<std::unique_ptr<StoreEntity>> &entities() const { return m_entities; }
    // DDL for a fresh or older file (IF NOT EXISTS): tables and join tables, then indexes
    // (run after missing columns were added).
    QStringList tableStatements() const;
    QStringList indexStatements() const;
    // Names of indexes the model's indexes replace: dropped where a file still has them.
    QStringList replacedIndexes() const;
    // Columns each table must have, for adding missing ones: table -> (column, SQL type).
    QList<QPair<QString, QList<QPair<QString, QString>>>> expectedColumns() const;

    static QString quote(const QString &identifier);
    static QString sqlType(AttributeType type);
    // In-memory value of an attribute in its canonical type (null stays null).
    static QVariant normalize(AttributeType type, const QVariant &value);
    // Value to bind for a stored attribute, and back from a column.
    static QVariant toSql(AttributeType type, const QVariant &value);
    // A bound filter value as the store compares it: dates in ms, Booleans 0/1.
    static QVariant bindable(const QVariant &value);

private:
    std::vector<std::unique_ptr<StoreEntity>> m_entities;
    QHash<QString, StoreEntity *> m_byName;
};
