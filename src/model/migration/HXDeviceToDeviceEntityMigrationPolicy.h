#pragma once

#include "EntityMigrationPolicy.h"

// Device to Device. The host's history text becomes a change-log entry, its DNS name a DNS
// record, its last ping time and activity date a Ping; image names of the first version
// become today's keys, and images of the host that ran the scan are dropped. Texts
// "cached" were placeholders and are not copied.
//
// A host whose address was "cached" never had an address of its own: it is dropped (with a
// log line) instead of being kept half made.
class HXDeviceToDeviceEntityMigrationPolicy : public EntityMigrationPolicy
{
public:
    bool createDestinationInstances(
        const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager) override;
};
