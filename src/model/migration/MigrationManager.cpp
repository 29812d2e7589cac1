#include "MigrationManager.h"

#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"

#include <QSet>

MigrationManager::MigrationManager(const LegacyObjectGraph &source, ManagedObjectContext *destination)
    : m_source(source)
    , m_destination(destination)
{
}

bool MigrationManager::migrate(const QList<EntityMapping> &mappings, QString *error)
{
    EntityMigrationPolicy defaultPolicy;
    for (const EntityMapping &mapping : mappings) {
        if (mapping.destinationEntity.isEmpty()) {
            *error = QStringLiteral("The mapping %1 names no destination entity").arg(mapping.name);
            return false;
        }
        EntityMigrationPolicy *policy = mapping.policy ? mapping.policy.get() : &defaultPolicy;
        for (const LegacyObject &object : m_source.objects) {
            if (object.entity != mapping.sourceEntity)
                continue;
            if (!policy->createDestinationInstances(object, mapping, *this)) {
                *error = QStringLiteral("Cannot migrate %1 %2").arg(object.entity, object.id);
                return false;
            }
        }
    }
    for (const EntityMapping &mapping : mappings) {
        EntityMigrationPolicy *policy = mapping.policy ? mapping.policy.get() : &defaultPolicy;
        const QList<ManagedObject *> associated = m_destinationsByMapping.value(mapping.name);
        QSet<ManagedObject *> seen;
        for (ManagedObject *destination : associated) {
            if (seen.contains(destination) || destination->isDeleted())
                continue;
            seen.insert(destination);
            if (!policy->createRelationships(destination, mapping, *this)) {
                *error = QStringLiteral("Cannot create the relationships of %1").arg(mapping.name);
                return false;
            }
        }
    }
    return true;
}

void MigrationManager::associate(const LegacyObject &source, ManagedObject *destination, const EntityMapping &mapping)
{
    m_destinationsBySource[source.id] << QPointer<ManagedObject>(destination);
    m_destinationsByMapping[mapping.name] << destination;
    m_sourcesByDestination[destination] << qMakePair(mapping.name, source.id);
}

QList<ManagedObject *> MigrationManager::destinationInstances(const QString &sourceId) const
{
    QList<ManagedObject *> out;
    for (const QPointer<ManagedObject> &object : m_destinationsBySource.value(sourceId))
        if (object)
            out << object.data();
    return out;
}

QList<const LegacyObject *> MigrationManager::sourceInstances(
    ManagedObject *destination, const EntityMapping &mapping) const
{
    QList<const LegacyObject *> out;
    for (const auto &pair : m_sourcesByDestination.value(destination)) {
        if (pair.first == mapping.name) {
            if (const LegacyObject *object = m_source.object(pair.second))
                out << object;
        }
    }
    return out;
}
