#include "HXDeviceToDeviceEntityMigrationPolicy.h"

#include "LegacyImageNames.h"
#include "LegacyObjectGraph.h"
#include "MigrationManager.h"
#include "model/Localization.h"
#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"

namespace {
bool isPlaceholder(const QVariant &v)
{
    return v.toString() == QLatin1String("cached");
}
} // namespace

bool HXDeviceToDeviceEntityMigrationPolicy::createDestinationInstances(
    const LegacyObject &source, const EntityMapping &mapping, MigrationManager &manager)
{
    ManagedObjectContext *context = manager.destinationContext();
    ManagedObject *host = context->insertNewObject(mapping.destinationEntity);
    if (!host)
        return false;

    // Remote access: ports and user names.
    for (const char *key : { "sshPort", "telnetPort" }) {
        if (const QVariant v = number(source, QLatin1String(key)); v.isValid())
            host->setValueForKey(QLatin1String(key), v);
    }
    for (const char *key : { "sshUsername", "telnetUsername" }) {
        if (const QVariant v = text(source, QLatin1String(key)); v.isValid())
            host->setValueForKey(QLatin1String(key), v);
    }

    // The old history text becomes a log entry of the host.
    ManagedObject *historyLog = nullptr;
    if (const QVariant history = text(source, QStringLiteral("history")); history.isValid()) {
        historyLog = context->insertNewObject(QStringLiteral("Log"));
        historyLog->setValueForKey(
            QStringLiteral("message"), hxFormat(hxLocalized("Halvexo 1 logs: %@"), { history.toString() }));
        historyLog->setValueForKey(QStringLiteral("date"), Clock::now());
        historyLog->setToOne(QStringLiteral("host"), host);
    }

    // mDNS name.
    if (const QVariant v = text(source, QStringLiteral("bonjourName")); v.isValid() && !isPlaceholder(v))
        host->setValueForKey(QStringLiteral("bonjourName"), v);

    // Address: a host whose address was never resolved is dropped with its log entry.
    const QVariant ip = text(source, QStringLiteral("ip"));
    if (isPlaceholder(ip)) {
        hxLog(QStringLiteral("WARNING: dropping old host ") + source.id + QStringLiteral(" without address"));
        if (historyLog)
            context->deleteObject(historyLog);
        context->deleteObject(host);
        return true;
    }
    if (ip.isValid())
        host->setValueForKey(QStringLiteral("ip"), ip);

    // MAC, names and model; the old "function" becomes the type.
    for (const char *key : { "mac", "name", "netbiosName", "modelID" }) {
        if (const QVariant v = text(source, QLatin1String(key)); v.isValid() && !isPlaceholder(v))
            host->setValueForKey(QLatin1String(key), v);
    }
    if (const QVariant v = text(source, QStringLiteral("function")); v.isValid() && !isPlaceholder(v))
        host->setValueForKey(QStringLiteral("type"), v);

    // Image: old names are mapped; names holding "MC" or "this-host" are left out.
    if (const QVariant v = text(source, QStringLiteral("imageName")); v.isValid()) {
        const QString name = v.toString();
        if (legacyImageNames().contains(name))
            host->setValueForKey(QStringLiteral("imageName"), legacyImageNames().value(name));
        else if (!name.contains(QStringLiteral("MC")) && !name.contains(QStringLiteral("this-host")))
            host->setValueForKey(QStringLiteral("imageName"), name);
    }

    // DNS name, as a DNS record of the host.
    if (const QVariant v = text(source, QStringLiteral("dnsName")); v.isValid() && !isPlaceholder(v)) {
        ManagedObject *dns = context->insertNewObject(QStringLiteral("DNS"));
        dns->setValueForKey(QStringLiteral("name"), v);
        dns->setToOne(QStringLiteral("host"), host);
    }

    // The last ping, when both its time and its date are known; it also dates the first activity.
    const QVariant pingTime = number(source, QStringLiteral("pingTime"));
    const QVariant lastActivity = date(source, QStringLiteral("lastActivity"));
    if (pingTime.isValid() && lastActivity.isValid()) {
        ManagedObject *ping = context->insertNewObject(QStringLiteral("Ping"));
        ping->setValueForKey(QStringLiteral("time"), pingTime);
        ping->setValueForKey(QStringLiteral("date"), lastActivity);
        ping->setToOne(QStringLiteral("host"), host);
        const QVariant firstActivity = date(source, QStringLiteral("firstActivity"));
        host->setValueForKey(QStringLiteral("firstActivity"), firstActivity.isValid() ? firstActivity : lastActivity);
    }

    manager.associate(source, host, mapping);
    return true;
}
