#include "ShutdownCleanup.h"

#include "model/entities/Device.h"
#include "model/entities/NewestPing.h"
#include "model/entities/Ping.h"
#include "model/store/BackgroundStoreWork.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoreReads.h"
#include "platform/HXLog.h"

#include <QCoreApplication>
#include <QFile>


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

namespace {

// Beside the store: the pruning a quit left for the next start.
QString leftPruningMark(ManagedObjectContext *context)
{
    PersistentStoreCoordinator *coordinator = context->coordinator();
    return coordinator && coordinator->hasStore() ? coordinator->path() + QStringLiteral("-prune") : QString();
}

void pruneStep(ManagedObjectContext *context)
{
    const SqlFilter behind = ShutdownCleanup::pingsBehindTheLatest();
    const SqlFilter step { QStringLiteral("id IN (SELECT id FROM \"Ping\" WHERE %1 LIMIT %2)")
                               .arg(behind.where)
                               .arg(ShutdownCleanup::kPingsPerStep),
        behind.bindings };
    BackgroundStoreWork::batchDelete(
        context, Ping::entityName(), step, context, [context](qint64 deleted, const StoreError &) {
            if (deleted < 0)
                hxLog(QStringLiteral("WARNING: #4KDNW83 - "));
            else if (deleted > 0)
                pruneStep(context);
            else
                QFile::remove(leftPruningMark(context));
        });
}

} // namespace

bool ShutdownCleanup::pruneStoredPingsWithin(ManagedObjectContext *context, int budgetMs)
{
    const QDeadlineTimer deadline(budgetMs);
    StoreError error;
    context->countForFetch(FetchRequest(Device::entityName()), &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #432z3rr; Couldn't fetch Hosts. "), error);
        return false;
    }
    BackgroundStoreWork::batchDelete(
        context, Ping::entityName(), pingsBehindTheLatest(), context, [](qint64 deleted, const StoreError &) {
            if (deleted < 0)
                hxLog(QStringLiteral("WARNING: #4KDNW83 - "));
        });
    if (BackgroundStoreWork::waitAll(context, deadline)) {
        // Its end, told on this thread.
        QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
        return true;
    }
    // Stopped before its commit: nothing is deleted.
    BackgroundStoreWork::stopAll(context);
    QFile mark(leftPruningMark(context));
    if (mark.open(QIODevice::WriteOnly))
        hxLog(QStringLiteral("The pruning of stored pings is left for the next start."));
    return false;
}

void ShutdownCleanup::resumeLeftPruning(ManagedObjectContext *context)
{
    const QString mark = leftPruningMark(context);
    if (!mark.isEmpty() && QFile::exists(mark))
        pruneStep(context);
}
