#pragma once

#include "EntityMigrationPolicy.h"

// Rule to Rule: copies the rule's fields; in the predicate, the host's DNS name is now
// compared through its list of DNS names ("dnsName" becomes "dnsListText").
class HXRuleToRuleEntityMigrationPolicy : public EntityMigrationPolicy
{
public:
    bool createDestinationInstances(
        const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager) override;
};
