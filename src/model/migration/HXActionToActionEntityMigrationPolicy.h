#pragma once

#include "EntityMigrationPolicy.h"

// Action to Action: copies the action's fields; a host-image action's image name of the
// first version becomes today's key.
class HXActionToActionEntityMigrationPolicy : public EntityMigrationPolicy
{
public:
    bool createDestinationInstances(
        const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager) override;
};
