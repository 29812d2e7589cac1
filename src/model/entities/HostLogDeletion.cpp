#include "HostLogDeletion.h"

#include "Device.h"
#include "Log.h"
#include "model/store/BackgroundStoreWork.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"

bool HostLogDeletion::start(const QList<Device *> &hosts, QObject *receiver, std::function<void(qint64)> done)
{
    ManagedObjectContext *context = nullptr;
    QList<qint64> stored;
    for (Device *host : hosts)
        if (host && !host->isInserted() && !host->isDeleted() && host->managedObjectContext()) {
            context = host->managedObjectContext();
            stored << host->objectID().row;
        }
    if (!context)
        return false;
    SqlFilter owned = SqlFilter::rowsIn(stored);
    owned.where = QStringLiteral("host_id IN (SELECT value FROM json_each(?))");
    BackgroundStoreWork::batchDelete(
        context, Log::entityName(), owned, receiver, [done](qint64 deleted, const StoreError &error) {
            if (deleted < 0)
                hxLog(QStringLiteral("ERROR: deleting log lines: %1").arg(error.message));
            done(deleted);
        });
    return true;
}
