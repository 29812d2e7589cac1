#include "ShutdownCleanup.h"

#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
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
    // A host's latest ping is the newest ping of its address within its scan (any host of
    // the scan with that address may own it; ties go to the older row, undated pings come
    // last). Hosts without address or scan keep all of theirs.
    return SqlFilter { QStringLiteral(
        "id IN (WITH addressed AS ("
        "SELECT p.id AS pid, p.\"date\" AS pdate, d.\"ip\" AS ip, s.\"identifier\" AS scan "
        "FROM \"Ping\" p JOIN \"Device\" d ON d.id = p.host_id JOIN \"Scan\" s ON s.id = d.scan_id "
        "WHERE d.\"ip\" IS NOT NULL), "
        "ranked AS (SELECT pid, row_number() OVER "
        "(PARTITION BY ip, scan ORDER BY pdate IS NULL, pdate DESC, pid) AS n FROM addressed) "
        "SELECT pid FROM ranked WHERE n > 1)") };
}

void ShutdownCleanup::pruneStoredPings(ManagedObjectContext *context)
{
    StoreError error;
    context->countForFetch(FetchRequest(Device::entityName()), &error);
    if (error) {
        hxLog(QStringLiteral("ERROR: #432z3rr; Couldn't fetch Hosts. ") + error.message);
        return;
    }
    // One batch deletion in the store; the context evicts what it had loaded of them.
    context->executeBatchDelete(Ping::entityName(), pingsBehindTheLatest(), &error);
    if (error)
        hxLog(QStringLiteral("WARNING: #4KDNW83 - "));
}
