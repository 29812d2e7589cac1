#include "HXActionToActionEntityMigrationPolicy.h"

#include "LegacyImageNames.h"
#include "LegacyObjectGraph.h"
#include "MigrationManager.h"
#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"

bool HXActionToActionEntityMigrationPolicy::createDestinationInstances(
    const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager)
{
    ManagedObject *action = manager.destinationContext()->insertNewObject(mapping.destinationEntity);
    const QVariant type = text(source, QStringLiteral("type"));
    if (type.isValid())
        action->setValueForKey(QStringLiteral("type"), type);
    for (const char *key : { "isActive", "valueBoolean", "valueDouble", "valueInteger" }) {
        if (const QVariant v = number(source, QLatin1String(key)); v.isValid())
            action->setValueForKey(QLatin1String(key), v);
    }
    for (const char *key : { "valueString", "valueString2", "valueString3" }) {
        QVariant v = text(source, QLatin1String(key));
        if (!v.isValid())
            continue;
        if (qstrcmp(key, "valueString") == 0 && type.toString() == QLatin1String("setHostImage"))
            v = legacyImageNames().value(v.toString(), v.toString());
        action->setValueForKey(QLatin1String(key), v);
    }
    manager.associate(source, action, mapping);
    return true;
}
