#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class ManagedObject;
class MigrationManager;
struct LegacyObject;

// How one source entity becomes one destination entity: the attributes copied by name (when
// no policy builds the objects), the relationships the mapping creates (named alike on both
// sides), and the policy that builds the objects by code.
struct EntityMapping
{
    QString name; // e.g. "ScansToScan"
    QString sourceEntity;
    QString destinationEntity; // required
    QStringList attributes;
    QStringList relationships;
    std::shared_ptr<class EntityMigrationPolicy> policy; // null: the default policy
};

// Builds the destination objects of one entity mapping. The default creates one object per
// source object, copies the mapping's attributes by key and associates the two; it then
// creates the mapping's relationships from the associations of the destinations' sources.
class EntityMigrationPolicy
{
public:
    virtual ~EntityMigrationPolicy() = default;

    // Called once for each source object of the mapping's source entity. Returns success.
    virtual bool createDestinationInstances(
        const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager);
    // Called once for each destination object the mapping associated. Returns success.
    virtual bool createRelationships(
        ManagedObject *destination, const EntityMapping &mapping, MigrationManager &manager);

protected:
    // Helpers for policies: the value when it is of the expected kind, else invalid.
    static QVariant text(const LegacyObject &source, const QString &attribute);
    static QVariant number(const LegacyObject &source, const QString &attribute);
    static QVariant date(const LegacyObject &source, const QString &attribute);
};
