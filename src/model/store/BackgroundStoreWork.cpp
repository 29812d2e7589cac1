#include "BackgroundStoreWork.h"

#include "ManagedObjectContextPrivate.h"

quint64 BackgroundStoreWork::read(ManagedObjectContext *context, QObject *receiver,
    std::function<bool(PersistentStoreCoordinator &)> read, std::function<void(bool ok)> done)
{
    return ManagedObjectContextPrivate::of(context)->readInBackground(receiver, std::move(read), std::move(done));
}

void BackgroundStoreWork::stop(ManagedObjectContext *context, quint64 serial)
{
    ManagedObjectContextPrivate::of(context)->stopBackgroundRead(serial);
}

void BackgroundStoreWork::stopAll(ManagedObjectContext *context)
{
    ManagedObjectContextPrivate::of(context)->stopBackgroundReads();
}

bool BackgroundStoreWork::waitAll(ManagedObjectContext *context, QDeadlineTimer deadline)
{
    return ManagedObjectContextPrivate::of(context)->waitForBackgroundReads(deadline);
}

void BackgroundStoreWork::batchDelete(ManagedObjectContext *context, const QString &entity, const SqlFilter &where,
    QObject *receiver, std::function<void(qint64 deleted, const StoreError &error)> done)
{
    ManagedObjectContextPrivate::of(context)->batchDeleteInBackground(entity, where, receiver, std::move(done));
}
