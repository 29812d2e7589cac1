#include "ShutdownCleanup.h"

#include "model/entities/Device.h"
#include "model/entities/NewestPing.h"
#include "model/entities/Ping.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoreReads.h"
#include "platform/HXLog.h"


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

SqlFilter ShutdownCleanup::pingsBehindTheLatest()
{
    // A host's latest ping is the newest ping of its address within its scan, as the hosts
    // read it.
    return NewestPing::pingsBehindTheNewest();
}

void ShutdownCleanup::pruneStoredPings(ManagedObjectContext *context)
{
    StoreError error;
    context->countForFetch(FetchRequest(Device::entityName()), &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #432z3rr; Couldn't fetch Hosts. "), error);
        return;
    }
    // One batch deletion in the store; the context evicts what it had loaded of them.
    context->executeBatchDelete(Ping::entityName(), pingsBehindTheLatest(), &error);
    if (error)
        hxLog(QStringLiteral("WARNING: #4KDNW83 - "));
}
