#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>
#include <functional>

class ManagedObjectContext;
class PersistentStoreCoordinator;
class QObject;
struct SqlFilter;
struct StoreError;

// A context's store work on threads of their own, beside its readInBackground(): a read that
// can be stopped on its own, a batch delete, and a stop of all of them.
class BackgroundStoreWork
{
public:
    // As ManagedObjectContext::readInBackground(); returns the read's serial, for stop().
    static quint64 read(ManagedObjectContext *context, QObject *receiver,
        std::function<bool(PersistentStoreCoordinator &)> read, std::function<void(bool ok)> done);
    // Interrupts that read (its statement ends at once); its `done` does not come.
    static void stop(ManagedObjectContext *context, quint64 serial);
    // Interrupts every read and batch delete of the context under way and waits for their
    // threads (a batch delete stopped so deletes nothing); their `done` does not come.
    static void stopAll(ManagedObjectContext *context);
    // Waits until every read and batch delete of the context under way has ended (committed,
    // for a delete) or the deadline has passed; whether they ended. Their `done` comes later,
    // from the context's thread's event loop, as ever.
    static bool waitAll(ManagedObjectContext *context, QDeadlineTimer deadline);
    // context->executeBatchDelete(entity, where) on a connection of a thread of its own, so
    // that the context's thread goes on meanwhile; then, on that thread, the deleted objects the
    // context has are evicted (also those made while the statement ran) and `done` gets the
    // count, or -1 with the error. The context's end interrupts it (nothing is deleted); `done`
    // is dropped once `receiver` is gone.
    static void batchDelete(ManagedObjectContext *context, const QString &entity, const SqlFilter &where,
        QObject *receiver, std::function<void(qint64 deleted, const StoreError &error)> done);
};
