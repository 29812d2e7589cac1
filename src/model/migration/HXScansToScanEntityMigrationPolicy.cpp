#include "HXScansToScanEntityMigrationPolicy.h"

#include "LegacyObjectGraph.h"
#include "MigrationManager.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"

#include <QUuid>

QSet<QString> &HXScansToScanEntityMigrationPolicy::migratedRouterMACAddresses()
{
    static QSet<QString> addresses;
    return addresses;
}

bool HXScansToScanEntityMigrationPolicy::createDestinationInstances(
    const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager)
{
    ManagedObjectContext *context = manager.destinationContext();
    auto *scan = qobject_cast<Scan *>(context->insertNewObject(mapping.destinationEntity));
    if (!scan)
        return false;
    scan->setIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (const QVariant name = text(source, QStringLiteral("name")); name.isValid())
        scan->setName(name.toString());

    const auto drop = [&](const char *why) {
        hxLog(QStringLiteral("WARNING: dropping old scan ") + source.id + QStringLiteral(": ") + QLatin1String(why));
        context->deleteObject(scan);
        return true;
    };

    const QVariant type = text(source, QStringLiteral("type"));
    if (!type.isValid()) {
        manager.associate(source, scan, mapping);
        return true;
    }
    const QString kind = type.toString();
    if (kind == QLatin1String("All Hosts") || kind == QLatin1String("Monitoring List")) {
        scan->setType(kind == QLatin1String("All Hosts") ? ScanType::AllHosts : ScanType::MonitoringList);
        manager.associate(source, scan, mapping);
        return true;
    }
    if (kind == QLatin1String("Range Scan") || kind == QLatin1String("Quick Scan")
        || kind == QLatin1String("Interface Scan")) {
        const QVariant from = text(source, QStringLiteral("IPFrom"));
        const QVariant to = text(source, QStringLiteral("IPTo"));
        if (!from.isValid() || !to.isValid())
            return drop("no address range");
        scan->setIPFrom(from);
        scan->setIPTo(to);
        const QVariant routerMAC = text(source, QStringLiteral("routerMAC"));
        const QVariant routerIP = text(source, QStringLiteral("routerIP"));
        if (!routerMAC.isValid() || !routerIP.isValid()) {
            scan->setType(ScanType::Custom);
            manager.associate(source, scan, mapping);
            return true;
        }
        const QString fromText = from.toString();
        const QString toText = to.toString();
        if (fromText == QLatin1String("cached") || toText == QLatin1String("cached") || fromText.isEmpty()
            || toText.isEmpty())
            return drop("no usable address range");
        if (migratedRouterMACAddresses().contains(routerMAC.toString())) {
            scan->setType(ScanType::Custom);
            manager.associate(source, scan, mapping);
            return true;
        }
        scan->setType(ScanType::NetworkScan);
        ManagedObject *network = context->insertNewObject(QStringLiteral("Network"));
        network->setValueForKey(QStringLiteral("macAddress"), routerMAC);
        network->setValueForKey(QStringLiteral("ipAddress"), routerIP);
        scan->addToMany(QStringLiteral("networks"), network);
        migratedRouterMACAddresses().insert(routerMAC.toString());
        manager.associate(source, scan, mapping);
        return true;
    }
    hxLog(QStringLiteral("WARNING: #8z(HHND"));
    manager.associate(source, scan, mapping);
    return true;
}

bool HXScansToScanEntityMigrationPolicy::createRelationships(
    ManagedObject *destination, const EntityMapping &mapping, MigrationManager &manager)
{
    const QList<const LegacyObject *> sources = manager.sourceInstances(destination, mapping);
    if (sources.isEmpty())
        return true;
    if (text(*sources.first(), QStringLiteral("type")).toString() != QLatin1String("Range Scan"))
        return true;
    if (!EntityMigrationPolicy::createRelationships(destination, mapping, manager))
        hxLog(QStringLiteral("ERROR: #jni9jA"));
    return true;
}
