#pragma once

#include "EntityMigrationPolicy.h"

#include <QList>

class ManagedObjectModel;

// The entity mappings of each store layout into the current model.
class MappingModels
{
public:
    // From the first version's entities, with the four entity migration policies.
    static QList<EntityMapping> firstVersionToCurrent();
    // From stores of the current entities: every attribute and relationship as it is.
    static QList<EntityMapping> identity(const ManagedObjectModel &model);
};
