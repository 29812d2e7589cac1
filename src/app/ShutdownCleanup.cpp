#include "ShutdownCleanup.h"

#include "model/entities/Device.h"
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
    // A host's latest ping is the newest ping of its address within its scan: the newest of
    // the newest pings of the hosts sharing that address and scan (ties go to the later row,
    // undated pings come last), as the hosts read it. Hosts without address or scan keep all
    // of theirs. Both lists are a row per host at most: the millions of pings that go are
    // never listed.
    return SqlFilter { QStringLiteral(
        "host_id IN (SELECT d.id FROM \"Device\" d JOIN \"Scan\" s ON s.id = d.scan_id "
        "WHERE d.\"ip\" IS NOT NULL) AND id NOT IN (WITH newest AS (SELECT d.id AS hid, (SELECT p.id FROM "
        "\"Ping\" p WHERE p.host_id = d.id ORDER BY p.\"date\" DESC, p.id DESC LIMIT 1) AS pid FROM \"Device\" d "
        "WHERE d.\"ip\" IS NOT NULL) "
        "SELECT pid FROM (SELECT n.pid AS pid, row_number() OVER (PARTITION BY d.\"ip\", "
        "s.\"identifier\" ORDER BY q.\"date\" IS NULL, q.\"date\" DESC, n.pid DESC) AS rank "
        "FROM newest n JOIN \"Ping\" q ON q.id = n.pid JOIN \"Device\" d ON d.id = n.hid JOIN \"Scan\" s ON "
        "s.id = d.scan_id) WHERE rank = 1)") };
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
