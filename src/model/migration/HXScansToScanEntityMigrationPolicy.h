#pragma once

#include "EntityMigrationPolicy.h"

#include <QSet>
#include <QString>

// "Scans" to Scan. The kind text becomes a kind; the first address scan of each router
// becomes that router's network scan with a new Network, every later one of the same router
// a custom scan. Only former "Range Scan" objects keep their hosts.
//
// An address scan whose addresses are missing, not texts, empty or "cached" cannot become a
// scan of any kind: it is dropped (with a log line) instead of being kept half made.
class HXScansToScanEntityMigrationPolicy : public EntityMigrationPolicy
{
public:
    bool createDestinationInstances(
        const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager) override;
    bool createRelationships(
        ManagedObject *destination, const EntityMapping &mapping, MigrationManager &manager) override;

    // The routers for which a network scan has been made in this process.
    static QSet<QString> &migratedRouterMACAddresses();
};
