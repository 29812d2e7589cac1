#include "MappingModels.h"

#include "HXActionToActionEntityMigrationPolicy.h"
#include "HXDeviceToDeviceEntityMigrationPolicy.h"
#include "HXRuleToRuleEntityMigrationPolicy.h"
#include "HXScansToScanEntityMigrationPolicy.h"
#include "LegacyObjectGraph.h"
#include "MigrationManager.h"
#include "model/store/EntityDescription.h"
#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"

namespace {

// Copies stored values as they are, without the setters' side effects.
class CopyPolicy : public EntityMigrationPolicy
{
public:
    bool createDestinationInstances(
        const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager) override
    {
        ManagedObject *object = manager.destinationContext()->insertNewObject(mapping.destinationEntity);
        if (!object)
            return false;
        for (const QString &attribute : mapping.attributes) {
            const QVariant value = source.valueOfAttribute(attribute);
            if (value.isValid())
                object->setPrimitiveValue(attribute, value);
        }
        manager.associate(source, object, mapping);
        return true;
    }
};

} // namespace

QList<EntityMapping> MappingModels::firstVersionToCurrent()
{
    return {
        { QStringLiteral("ScansToScan"), QStringLiteral("Scans"), QStringLiteral("Scan"), {},
            { QStringLiteral("devices") }, std::make_shared<HXScansToScanEntityMigrationPolicy>() },
        { QStringLiteral("DeviceToDevice"), QStringLiteral("Device"), QStringLiteral("Device"), {},
            { QStringLiteral("ports") }, std::make_shared<HXDeviceToDeviceEntityMigrationPolicy>() },
        { QStringLiteral("PortToPort"), QStringLiteral("Port"), QStringLiteral("Port"), { QStringLiteral("number") },
            {}, nullptr },
        { QStringLiteral("RuleToRule"), QStringLiteral("Rule"), QStringLiteral("Rule"), {},
            { QStringLiteral("actions") }, std::make_shared<HXRuleToRuleEntityMigrationPolicy>() },
        { QStringLiteral("ActionToAction"), QStringLiteral("Action"), QStringLiteral("Action"), {}, {},
            std::make_shared<HXActionToActionEntityMigrationPolicy>() },
    };
}

QList<EntityMapping> MappingModels::identity(const ManagedObjectModel &model)
{
    QList<EntityMapping> out;
    const auto copy = std::make_shared<CopyPolicy>();
    for (const QString &name : model.entityNames()) {
        const EntityDescription *entity = model.entity(name);
        EntityMapping mapping;
        mapping.name = name + QStringLiteral("To") + name;
        mapping.sourceEntity = name;
        mapping.destinationEntity = name;
        mapping.policy = copy;
        for (const AttributeDescription &attribute : entity->attributes)
            mapping.attributes << attribute.name;
        // Each link once: from its to-one side, or from one side of a many-to-many pair.
        for (const RelationshipDescription &relationship : entity->relationships) {
            const EntityDescription *destination = model.entity(relationship.destination);
            const RelationshipDescription *inverse
                = destination ? destination->relationship(relationship.inverse) : nullptr;
            if (!relationship.toMany) {
                mapping.relationships << relationship.name;
            } else if (inverse && inverse->toMany) {
                const QString self = name + QLatin1Char('.') + relationship.name;
                const QString other = relationship.destination + QLatin1Char('.') + inverse->name;
                if (self <= other)
                    mapping.relationships << relationship.name;
            } else if (!inverse) {
                mapping.relationships << relationship.name;
            }
        }
        out << mapping;
    }
    return out;
}
