#include "EntityMigrationPolicy.h"

#include "LegacyObjectGraph.h"
#include "MigrationManager.h"
#include "platform/kvc/KeyValueCoding.h"
#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"

#include <QDateTime>

QVariant EntityMigrationPolicy::text(const LegacyObject &source, const QString &attribute)
{
    const QVariant v = source.valueOfAttribute(attribute);
    return v.typeId() == QMetaType::QString ? v : QVariant();
}

QVariant EntityMigrationPolicy::number(const LegacyObject &source, const QString &attribute)
{
    const QVariant v = source.valueOfAttribute(attribute);
    return kvc::isNumber(v) ? v : QVariant();
}

QVariant EntityMigrationPolicy::date(const LegacyObject &source, const QString &attribute)
{
    const QVariant v = source.valueOfAttribute(attribute);
    return v.typeId() == QMetaType::QDateTime && v.toDateTime().isValid() ? v : QVariant();
}

bool EntityMigrationPolicy::createDestinationInstances(
    const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager)
{
    ManagedObject *object = manager.destinationContext()->insertNewObject(mapping.destinationEntity);
    if (!object)
        return false;
    for (const QString &attribute : mapping.attributes) {
        const QVariant value = source.valueOfAttribute(attribute);
        if (value.isValid() && !value.isNull())
            object->setValueForKey(attribute, value);
    }
    manager.associate(source, object, mapping);
    return true;
}

bool EntityMigrationPolicy::createRelationships(
    ManagedObject *destination, const EntityMapping &mapping, MigrationManager &manager)
{
    const QList<const LegacyObject *> sources = manager.sourceInstances(destination, mapping);
    if (sources.isEmpty())
        return true;
    const LegacyObject *source = sources.first();
    for (const QString &name : mapping.relationships) {
        const RelationshipDescription *relationship = destination->entity().relationship(name);
        if (!relationship)
            return false;
        for (const QString &targetId : source->relationships.value(name)) {
            for (ManagedObject *target : manager.destinationInstances(targetId)) {
                if (target->entity().name != relationship->destination || target->isDeleted())
                    continue;
                if (relationship->toMany) {
                    if (!destination->toManyContains(name, target))
                        destination->addToMany(name, target);
                } else {
                    destination->setToOne(name, target);
                }
            }
        }
    }
    return true;
}
