#include "EntityDescription.h"

int EntityDescription::attributeIndex(const QString &key) const
{
    for (int i = 0; i < attributes.size(); ++i)
        if (attributes.at(i).name == key)
            return i;
    return -1;
}

const AttributeDescription *EntityDescription::attribute(const QString &key) const
{
    const int i = attributeIndex(key);
    return i < 0 ? nullptr : &attributes.at(i);
}

const RelationshipDescription *EntityDescription::relationship(const QString &key) const
{
    for (const RelationshipDescription &r : relationships)
        if (r.name == key)
            return &r;
    return nullptr;
}

QStringList EntityDescription::keysAffectedBy(const QString &key) const
{
    // affectingKeys maps derived -> inputs; walk it backwards, breadth first, each key once.
    QStringList out;
    QSet<QString> seen { key };
    QStringList queue { key };
    while (!queue.isEmpty()) {
        const QString input = queue.takeFirst();
        for (auto it = affectingKeys.cbegin(); it != affectingKeys.cend(); ++it) {
            if (it.value().contains(input) && !seen.contains(it.key())) {
                seen.insert(it.key());
                out << it.key();
                queue << it.key();
            }
        }
    }
    return out;
}

void ManagedObjectModel::addEntity(const EntityDescription &entity)
{
    if (!m_entities.contains(entity.name))
        m_order << entity.name;
    m_entities.insert(entity.name, entity);
}

const EntityDescription *ManagedObjectModel::entity(const QString &name) const
{
    auto it = m_entities.constFind(name);
    return it == m_entities.cend() ? nullptr : &it.value();
}

QString ManagedObjectModel::validate() const
{
    for (const QString &name : m_order) {
        const EntityDescription &e = m_entities[name];
        QSet<QString> keys;
        for (const AttributeDescription &a : e.attributes) {
            if (a.name.isEmpty() || keys.contains(a.name))
                return QStringLiteral("%1: empty or duplicate key \"%2\"").arg(name, a.name);
            keys.insert(a.name);
        }
        for (const RelationshipDescription &r : e.relationships) {
            if (r.name.isEmpty() || keys.contains(r.name))
                return QStringLiteral("%1: empty or duplicate key \"%2\"").arg(name, r.name);
            keys.insert(r.name);
            const EntityDescription *dest = entity(r.destination);
            if (!dest)
                return QStringLiteral("%1.%2: unknown destination \"%3\"").arg(name, r.name, r.destination);
            const RelationshipDescription *inv = dest->relationship(r.inverse);
            if (!inv)
                return QStringLiteral("%1.%2: missing inverse \"%3\" on %4")
                    .arg(name, r.name, r.inverse, r.destination);
            if (inv->inverse != r.name || inv->destination != name)
                return QStringLiteral("%1.%2: inverse %3.%4 does not point back")
                    .arg(name, r.name, r.destination, r.inverse);
        }
    }
    return {};
}
