#include "HXRuleToRuleEntityMigrationPolicy.h"

#include "LegacyObjectGraph.h"
#include "MigrationManager.h"
#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"

bool HXRuleToRuleEntityMigrationPolicy::createDestinationInstances(
    const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager)
{
    ManagedObject *rule = manager.destinationContext()->insertNewObject(mapping.destinationEntity);
    if (const QVariant v = text(source, QStringLiteral("descriptionString")); v.isValid())
        rule->setValueForKey(QStringLiteral("descriptionString"), v);
    for (const char *key : { "eventTrigger", "isActive", "onlyMonitoringHosts", "viewPosition" }) {
        if (const QVariant v = number(source, QLatin1String(key)); v.isValid())
            rule->setValueForKey(QLatin1String(key), v);
    }
    if (const QVariant v = text(source, QStringLiteral("predicateString")); v.isValid()) {
        QString predicate = v.toString();
        predicate.replace(QStringLiteral("dnsName"), QStringLiteral("dnsListText"));
        rule->setValueForKey(QStringLiteral("predicateString"), predicate);
    }
    manager.associate(source, rule, mapping);
    return true;
}
