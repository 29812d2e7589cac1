#include "StoreSchema.h"

#include <QDateTime>
#include <algorithm>

StoreSchema::StoreSchema(const ManagedObjectModel &model)
{
    for (const QString &name : model.entityNames()) {
        auto e = std::make_unique<StoreEntity>();
        e->desc = model.entity(name);
        e->name = name;
        e->table = quote(name);
        m_byName.insert(name, e.get());
        m_entities.push_back(std::move(e));
    }
    for (auto &e : m_entities) {
        const EntityDescription &d = *e->desc;
        QStringList columns { QStringLiteral("id") };
        for (int i = 0; i < d.attributes.size(); ++i) {
            e->attributeIndex.insert(d.attributes.at(i).name, i);
            columns << quote(d.attributes.at(i).name);
        }
        e->relationships.resize(size_t(d.relationships.size()));
        for (int i = 0; i < d.relationships.size(); ++i) {
            const RelationshipDescription &rd = d.relationships.at(i);
            StoreRelationship &r = e->relationships[size_t(i)];
            r.desc = &rd;
            r.index = i;
            r.owner = e.get();
            r.destination = m_byName.value(rd.destination);
            r.toMany = rd.toMany;
            e->relationshipIndex.insert(rd.name, i);
            if (!rd.toMany) {
                r.column = quote(rd.name + QLatin1String("_id"));
                r.rowColumn = int(columns.size());
                columns << r.column;
                e->toOneColumns << i;
            }
        }
        e->columnCount = int(columns.size());
        e->selectColumns = columns.join(QLatin1Char(','));
        QStringList marks(columns.size(), QStringLiteral("?"));
        e->insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(e->table, e->selectColumns, marks.join(QLatin1Char(',')));
        QStringList sets;
        for (int i = 1; i < columns.size(); ++i)
            sets << columns.at(i) + QLatin1String("=?");
        e->updateSql = sets.isEmpty()
            ? QString()
            : QStringLiteral("UPDATE %1 SET %2 WHERE id=?").arg(e->table, sets.join(QLatin1Char(',')));
        // Dependents of each key: affectingKeys maps derived -> inputs.
        QSet<QString> keys;
        for (auto it = d.affectingKeys.cbegin(); it != d.affectingKeys.cend(); ++it)
            for (const QString &k : it.value())
                keys.insert(k);
        for (const QString &k : keys)
            e->affected.insert(k, d.keysAffectedBy(k));
    }
    // Inverses and join tables.
    for (auto &e : m_entities) {
        for (StoreRelationship &r : e->relationships) {
            if (!r.destination)
                continue;
            r.inverse = r.destination->relationship(r.desc->inverse);
            if (!r.inverse)
                continue;
            r.manyToMany = r.toMany && r.inverse->toMany;
            if (r.manyToMany) {
                const QString self = e->name + QLatin1Char('.') + r.desc->name;
                const QString other = r.destination->name + QLatin1Char('.') + r.inverse->desc->name;
                const bool owner = self <= other;
                const StoreRelationship &o = owner ? r : *r.inverse;
                r.joinTable = quote(QStringLiteral("Z_%1_%2").arg(o.owner->name, o.desc->name));
                r.joinSelf = owner ? QStringLiteral("src") : QStringLiteral("dst");
                r.joinOther = owner ? QStringLiteral("dst") : QStringLiteral("src");
            }
        }
    }
}

QStringList StoreSchema::tableStatements() const
{
    QStringList out;
    for (const auto &e : m_entities) {
        QStringList cols { QStringLiteral("id INTEGER PRIMARY KEY") };
        for (const AttributeDescription &a : e->desc->attributes)
            cols << quote(a.name) + QLatin1Char(' ') + sqlType(a.type);
        for (int i : e->toOneColumns)
            cols << e->relationships[size_t(i)].column + QLatin1String(" INTEGER");
        out << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(e->table, cols.join(QLatin1String(", ")));
        for (const StoreRelationship &r : e->relationships)
            if (r.manyToMany && r.joinSelf == QLatin1String("src"))
                out << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (src INTEGER NOT NULL, dst INTEGER NOT NULL, "
                                      "PRIMARY KEY (src, dst)) WITHOUT ROWID")
                           .arg(r.joinTable);
    }
    return out;
}

QStringList StoreSchema::indexStatements() const
{
    QStringList out;
    for (const auto &e : m_entities) {
        for (const AttributeDescription &a : e->desc->attributes)
            if (a.indexed)
                out << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                           .arg(quote(e->name + QLatin1Char('_') + a.name), e->table, quote(a.name));
        for (int i : e->toOneColumns) {
            const StoreRelationship &r = e->relationships[size_t(i)];
            // A compound index led by the column serves it already.
            if (std::any_of(e->desc->compoundIndexes.cbegin(), e->desc->compoundIndexes.cend(),
                    [&](const CompoundIndex &index) {
                        return index.keys.size() > 1 && index.keys.first() == r.desc->name;
                    }))
                continue;
            out << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                       .arg(
                           quote(e->name + QLatin1Char('_') + r.desc->name + QLatin1String("_id")), e->table, r.column);
        }
        for (const CompoundIndex &index : e->desc->compoundIndexes) {
            // Named by its keys and directions, so that a changed index is a new one.
            QStringList columns, name { e->name };
            for (const QString &key : index.keys) {
                QString column;
                if (e->attribute(key) >= 0)
                    column = quote(key);
                else if (const StoreRelationship *r = e->relationship(key); r && !r->column.isEmpty())
                    column = r->column;
                else
                    break;
                name << key;
                if (index.descending.contains(key)) {
                    column += QLatin1String(" DESC");
                    name << QStringLiteral("desc");
                }
                columns << column;
            }
            if (columns.size() == index.keys.size())
                out << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                           .arg(quote(name.join(QLatin1Char('_'))), e->table, columns.join(QLatin1String(", ")));
        }
        for (const StoreRelationship &r : e->relationships)
            if (r.manyToMany && r.joinSelf == QLatin1String("src"))
                out << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (dst)")
                           .arg(quote(QStringLiteral("Z_%1_%2_dst").arg(e->name, r.desc->name)), r.joinTable);
    }
    return out;
}

QStringList StoreSchema::replacedIndexes() const
{
    QStringList out;
    for (const auto &e : m_entities)
        for (const CompoundIndex &index : e->desc->compoundIndexes)
            out << index.replaces;
    return out;
}

QList<QPair<QString, QList<QPair<QString, QString>>>> StoreSchema::expectedColumns() const
{
    QList<QPair<QString, QList<QPair<QString, QString>>>> out;
    for (const auto &e : m_entities) {
        QList<QPair<QString, QString>> cols;
        for (const AttributeDescription &a : e->desc->attributes)
            cols << qMakePair(a.name, sqlType(a.type));
        for (int i : e->toOneColumns)
            cols << qMakePair(e->relationships[size_t(i)].desc->name + QLatin1String("_id"), QStringLiteral("INTEGER"));
        out << qMakePair(e->name, cols);
    }
    return out;
}

QString StoreSchema::quote(const QString &identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString StoreSchema::sqlType(AttributeType type)
{
    switch (type) {
    case AttributeType::Integer:
    case AttributeType::Boolean:
    case AttributeType::Date:
        return QStringLiteral("INTEGER");
    case AttributeType::Double:
        return QStringLiteral("REAL");
    case AttributeType::String:
        return QStringLiteral("TEXT");
    case AttributeType::Binary:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QVariant StoreSchema::normalize(AttributeType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    bool ok = true;
    switch (type) {
    case AttributeType::Integer: {
        if (value.typeId() == QMetaType::LongLong)
            return value;
        const qlonglong v
            = value.typeId() == QMetaType::Double ? qlonglong(value.toDouble(&ok)) : value.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case AttributeType::Double: {
        const double v = value.toDouble(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case AttributeType::Boolean:
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed().toLower();
            return QVariant(s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0);
        }
        return QVariant(value.toBool());
    case AttributeType::String:
        return value.typeId() == QMetaType::QString ? value : QVariant(value.toString());
    case AttributeType::Date:
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().isValid() ? value : QVariant();
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int
            || value.typeId() == QMetaType::Double)
            return QDateTime::fromMSecsSinceEpoch(value.toLongLong());
        return value.canConvert<QDateTime>() && value.toDateTime().isValid() ? QVariant(value.toDateTime())
                                                                             : QVariant();
    case AttributeType::Binary:
        return value.typeId() == QMetaType::QByteArray ? value : QVariant(value.toByteArray());
    }
    return value;
}

QVariant StoreSchema::toSql(AttributeType type, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (type) {
    case AttributeType::Boolean:
        return QVariant(qlonglong(value.toBool() ? 1 : 0));
    case AttributeType::Date:
        return QVariant(value.toDateTime().toMSecsSinceEpoch());
    default:
        return value;
    }
}

QVariant StoreSchema::bindable(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.isNull() ? QVariant() : QVariant(value.toDateTime().toMSecsSinceEpoch());
    case QMetaType::Bool:
        return QVariant(qlonglong(value.toBool() ? 1 : 0));
    default:
        return value;
    }
}
