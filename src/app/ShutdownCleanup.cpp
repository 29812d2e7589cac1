#include "ShutdownCleanup.h"

#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
std::function<void()> &notificationsHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void ShutdownCleanup::setRemoveDeliveredNotificationsHook(std::function<void()> hook)
{
    notificationsHook() = std::move(hook);
}

void ShutdownCleanup::removeDeliveredNotifications()
{
    if (notificationsHook())
        notificationsHook()();
}

bool ShutdownCleanup::deleteNetworksWithoutScans(ManagedObjectContext *context)
{
    StoreError error;
    const QList<ManagedObject *> networks = context->executeFetch(FetchRequest(QStringLiteral("Network")), &error);
    if (error)
        return false;
    for (ManagedObject *network : networks) {
        if (network->toManyCount(QStringLiteral("scans")) == 0)
            context->deleteObject(network);
    }
    return true;
}

void ShutdownCleanup::pruneStoredPings(ManagedObjectContext *context)
{
    StoreError error;
    const QList<Device *> hosts = context->fetch<Device>(FetchRequest(Device::entityName()), &error);
    if (error) {
        hxLog(QStringLiteral("ERROR: #432z3rr; Couldn't fetch Hosts. ") + error.message);
        return;
    }
    QJsonArray doomed;
    for (Device *host : hosts) {
        Ping *latest = host->lastPing();
        if (!latest)
            continue;
        for (ManagedObject *ping : host->toMany(QStringLiteral("pings"))) {
            if (ping != latest)
                doomed.append(ping->objectID().row);
        }
    }
    // One statement with one bound value, however many pings go.
    const SqlFilter filter { QStringLiteral("\"id\" IN (SELECT value FROM json_each(?))"),
        { QString::fromUtf8(QJsonDocument(doomed).toJson(QJsonDocument::Compact)) } };
    PersistentStoreCoordinator *coordinator = context->coordinator();
    StoreError deleteError(StoreError::NoStore, QStringLiteral("no store"));
    if (coordinator) {
        deleteError = StoreError();
        coordinator->batchDelete(Ping::entityName(), filter, &deleteError);
    }
    if (deleteError)
        hxLog(QStringLiteral("WARNING: #4KDNW83 - "));
}
