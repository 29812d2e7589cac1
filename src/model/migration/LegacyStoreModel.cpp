#include "LegacyStoreModel.h"

#include "model/store/EntityDescription.h"
#include "model/store/ManagedObject.h"

namespace {

EntityDescription entity(const QString &name, const QList<QPair<QString, AttributeType>> &attributes,
    const QList<RelationshipDescription> &relationships)
{
    EntityDescription e;
    e.name = name;
    e.factory = [] { return new ManagedObject; };
    for (const auto &a : attributes)
        e.attributes << AttributeDescription { a.first, a.second, QVariant(), false };
    e.relationships = relationships;
    return e;
}

ManagedObjectModel build()
{
    using T = AttributeType;
    const auto text = T::String;
    ManagedObjectModel model(1);
    model.addEntity(entity(QStringLiteral("Scans"),
        { { QStringLiteral("name"), text }, { QStringLiteral("type"), text }, { QStringLiteral("IPFrom"), text },
            { QStringLiteral("IPTo"), text }, { QStringLiteral("routerMAC"), text },
            { QStringLiteral("routerIP"), text } },
        { { QStringLiteral("devices"), QStringLiteral("Device"), QStringLiteral("scan"), true, DeleteRule::Cascade,
            false } }));
    model.addEntity(entity(QStringLiteral("Device"),
        { { QStringLiteral("sshPort"), T::Integer }, { QStringLiteral("sshUsername"), text },
            { QStringLiteral("telnetPort"), T::Integer }, { QStringLiteral("telnetUsername"), text },
            { QStringLiteral("history"), text }, { QStringLiteral("bonjourName"), text },
            { QStringLiteral("ip"), text }, { QStringLiteral("mac"), text }, { QStringLiteral("name"), text },
            { QStringLiteral("netbiosName"), text }, { QStringLiteral("modelID"), text },
            { QStringLiteral("function"), text }, { QStringLiteral("imageName"), text },
            { QStringLiteral("dnsName"), text }, { QStringLiteral("pingTime"), T::Double },
            { QStringLiteral("lastActivity"), T::Date }, { QStringLiteral("firstActivity"), T::Date } },
        { { QStringLiteral("scan"), QStringLiteral("Scans"), QStringLiteral("devices"), false, DeleteRule::Nullify,
              false },
            { QStringLiteral("ports"), QStringLiteral("Port"), QStringLiteral("devices"), true, DeleteRule::Nullify,
                false } }));
    model.addEntity(entity(QStringLiteral("Rule"),
        { { QStringLiteral("descriptionString"), text }, { QStringLiteral("eventTrigger"), T::Integer },
            { QStringLiteral("isActive"), T::Boolean }, { QStringLiteral("onlyMonitoringHosts"), T::Boolean },
            { QStringLiteral("viewPosition"), T::Integer }, { QStringLiteral("predicateString"), text } },
        { { QStringLiteral("actions"), QStringLiteral("Action"), QStringLiteral("rule"), true, DeleteRule::Cascade,
            false } }));
    model.addEntity(entity(QStringLiteral("Action"),
        { { QStringLiteral("type"), text }, { QStringLiteral("isActive"), T::Boolean },
            { QStringLiteral("valueBoolean"), T::Boolean }, { QStringLiteral("valueDouble"), T::Double },
            { QStringLiteral("valueInteger"), T::Integer }, { QStringLiteral("valueString"), text },
            { QStringLiteral("valueString2"), text }, { QStringLiteral("valueString3"), text } },
        { { QStringLiteral("rule"), QStringLiteral("Rule"), QStringLiteral("actions"), false, DeleteRule::Nullify,
            false } }));
    model.addEntity(entity(QStringLiteral("Port"), { { QStringLiteral("number"), T::Integer } },
        { { QStringLiteral("devices"), QStringLiteral("Device"), QStringLiteral("ports"), true, DeleteRule::Nullify,
            false } }));
    return model;
}

} // namespace

const ManagedObjectModel &legacyManagedObjectModel()
{
    static const ManagedObjectModel model = build();
    return model;
}
