#pragma once

#include "EntityMigrationPolicy.h"
#include "LegacyObjectGraph.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPointer>

class ManagedObjectContext;

// Migrates a graph of source objects into a destination context by a list of entity
// mappings: first every mapping creates its destination objects, then every mapping
// creates the relationships of the objects it associated. Nothing is saved.
class MigrationManager
{
public:
    MigrationManager(const LegacyObjectGraph &source, ManagedObjectContext *destination);

    ManagedObjectContext *destinationContext() const { return m_destination; }

    bool migrate(const QList<EntityMapping> &mappings, QString *error);

    // Records that `destination` was made from `source` under the mapping.
    void associate(const LegacyObject &source, ManagedObject *destination, const EntityMapping &mapping);
    // The destination objects made from a source object (under any mapping).
    QList<ManagedObject *> destinationInstances(const QString &sourceId) const;
    // The source objects of a destination object under a mapping, first one first.
    QList<const LegacyObject *> sourceInstances(ManagedObject *destination, const EntityMapping &mapping) const;

private:
    const LegacyObjectGraph &m_source;
    ManagedObjectContext *m_destination;
    QHash<QString, QList<QPointer<ManagedObject>>> m_destinationsBySource;
    QHash<QString, QList<ManagedObject *>> m_destinationsByMapping; // in association order
    QHash<ManagedObject *, QList<QPair<QString, QString>>> m_sourcesByDestination; // (mapping, source id)
};
