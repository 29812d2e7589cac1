#pragma once

#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ObjectID.h"
#include "StoreError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class PersistentStoreCoordinator;

// What one save or batch operation changed, as IDs (crosses threads).
struct ChangeSet
{
    QSet<ObjectID> inserted;
    QSet<ObjectID> updated;
    QSet<ObjectID> deleted;
    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};
Q_DECLARE_METATYPE(ChangeSet)

// A scratch pad of objects over a store: identity map, fetches, inserts, deletes with
// delete rules, transactional save, rollback. The main context lives on the main thread;
// a worker context (newWorkerContext) lives on the thread that uses it, on its own
// connection, and its save is merged into the main context afterwards.
class ManagedObjectContext : public QObject
{
    Q_OBJECT

public:
    // `coordinator` may be null (the store failed to open): fetches then fail with NoStore
    // and saves do nothing.
    explicit ManagedObjectContext(PersistentStoreCoordinator *coordinator, QObject *parent = nullptr);
    ~ManagedObjectContext() override;

    PersistentStoreCoordinator *coordinator() const { return m_coordinator; }

    ManagedObject *insertNewObject(const QString &entityName);
    template <class T> T *insert() { return static_cast<T *>(insertNewObject(T::entityName())); }
    // Marks the object deleted (and, by the delete rules, its cascaded destinations);
    // prepareForDeletion() runs now; relationships are cleared at save.
    void deleteObject(ManagedObject *object);

    QList<ManagedObject *> executeFetch(const FetchRequest &request, StoreError *error = nullptr);
    template <class T> QList<T *> fetch(FetchRequest request, StoreError *error = nullptr)
    {
        if (request.entityName.isEmpty())
            request.entityName = T::entityName();
        QList<T *> out;
        for (ManagedObject *o : executeFetch(request, error))
            out << static_cast<T *>(o);
        return out;
    }
    int countForFetch(const FetchRequest &request, StoreError *error = nullptr);
    // Runs `select` (a statement giving rows of `columns` integers) on a connection of a thread
    // of its own, handing each row to `eachRow` on that thread, then tells `done` on this
    // context's thread whether it ran through; nothing comes once `receiver` is gone or the
    // context ends. The statement reads the store as saved when it runs: unsaved changes are
    // the caller's to count.
    void readIntegerRowsInBackground(const SqlFilter &select, int columns, QObject *receiver,
        std::function<void(const QList<qint64> &row)> eachRow, std::function<void(bool ok)> done);
    // Runs `read` on a thread of its own, whose reads through the coordinator use a connection
    // of that thread, then hands `done` what `read` returned on this context's thread; nothing
    // comes once `receiver` is gone or the context ends (which interrupts a running statement).
    // `read` must not touch this context or its objects.
    void readInBackground(
        QObject *receiver, std::function<bool(PersistentStoreCoordinator &)> read, std::function<void(bool ok)> done);

    // The object of an ID: from the identity map, else loaded; nullptr when it does not
    // exist (any more) or is deleted.
    ManagedObject *existingObject(const ObjectID &id, StoreError *error = nullptr);
    ManagedObject *registeredObject(const ObjectID &id) const;
    // The entity's objects in the identity map, by row id.
    QHash<qint64, ManagedObject *> registeredObjects(const QString &entity) const;

    bool hasChanges() const;
    QSet<ManagedObject *> insertedObjects() const;
    QSet<ManagedObject *> updatedObjects() const;
    QSet<ManagedObject *> deletedObjects() const;

    // Writes every pending insert, change and delete in one transaction. On failure the
    // transaction is rolled back, the file is unchanged and the context keeps its pending
    // changes (a later save may succeed). Returns false with the error.
    bool save(StoreError *error = nullptr);
    // The same transaction, written by a thread of its own when the changes are many, so
    // that this thread goes on meanwhile; `done` runs on this thread once it committed or
    // failed (at once when the save ran here). Objects stay pending until then; changes
    // made meanwhile stay for the next save. A save, deletion, rollback, refresh, merge or
    // batch delete waits for the running one first.
    void saveInBackground(std::function<void(bool saved, const StoreError &error)> done);
    // Makes a save running on this context's thread fail at its next row, rolled back as any
    // failed save, and every later save fail at once: for a context given up while it writes.
    // Any thread.
    void interruptSave();
    // Drops every pending change: inserted objects become deleted, changed values return
    // to their committed values, deleted objects come back. Announces what changed.
    void rollback();
    // Reloads an object's values from the store (discarding unsaved changes of it when
    // mergeChanges is false).
    void refreshObject(ManagedObject *object, bool mergeChanges);

    // Rows of `entity` written by the next save, in its transaction, without objects: bulk
    // satellites no context needs in memory (the pings of restored hosts). `columns` name
    // stored attributes and to-one relationships; `values` holds the rows one after another,
    // one value per column, a relationship's value being a destination object of this
    // context (QVariant::fromValue<ManagedObject *>). Unnamed attributes get their default.
    // Rows whose destination is deleted by the save are dropped. The rows are not announced:
    // a destination's loaded list of them is dropped at the save and read from the store on
    // next use. Rollback discards them. False (nothing queued) for unknown columns, a count
    // of values that is not a whole number of rows, or a value that is no object of this
    // context where a relationship's is due.
    bool insertRowsOnSave(const QString &entity, const QStringList &columns, QVariantList values);

    // Loads a to-many relationship of many objects of one entity with one read of the store
    // instead of one per object; lists already loaded stay as they are.
    void prefetchToMany(const QList<ManagedObject *> &objects, const QString &relationship);
    // The values of one attribute of the members of a to-many relationship of many objects of
    // one entity, read with one statement without making the members: [i] holds the values of
    // objects[i]'s members in the order of its list (members made already give their own).
    // Left out (null) are owners whose list is loaded, unsaved ones, and those an unsaved
    // change of a member or of the relationship concerns: they read their list as objects.
    std::vector<std::optional<QVariantList>> readToManyValues(
        const QList<ManagedObject *> &objects, const QString &relationship, const QString &attribute);
    // Makes the destinations of a to-one relationship of many objects of one entity with one
    // read of the store instead of one per object; those already made stay as they are.
    void prefetchToOne(const QList<ManagedObject *> &objects, const QString &relationship);

    // Delivers the pending objectsDidChange now (it is otherwise sent once per event-loop pass).
    void processPendingChanges();

    // Batch delete on the store, then eviction of the deleted objects from this context
    // (they become deleted and leave every loaded relationship), with announcements.
    // Returns how many rows were deleted, cascaded ones included (0 on failure).
    qint64 executeBatchDelete(const QString &entity, const SqlFilter &where, StoreError *error = nullptr);
    // The same for a list of objects (e.g. every ping but the newest of each host).
    qint64 executeBatchDelete(const QList<ObjectID> &objects, StoreError *error = nullptr);

    // Applies another context's saved changes: updated objects reload their values,
    // deleted ones are evicted, relationships of loaded objects are refreshed.
    void mergeChanges(const ChangeSet &changes);

    // A context for another thread on the same store. Create it on the main thread, then
    // use it only on the worker (moveToThread is done by the caller or by use). After each
    // successful save it emits didSaveChanges; the main context merges it automatically
    // (queued) when `mergeIntoThis` is true.
    std::unique_ptr<ManagedObjectContext> newWorkerContext(bool mergeIntoThis = true);

Q_SIGNALS:
    // Once per event-loop pass with everything inserted, updated (any key) or deleted since.
    void objectsDidChange(const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &updated,
        const QSet<ManagedObject *> &deleted);
    void didSaveChanges(const ChangeSet &changes);
    // After mergeChanges: every change merged, also of rows this context has no object of
    // (which objectsDidChange cannot name).
    void changesMerged(const ChangeSet &changes);
    // Each key an object of this context announces, after the object's own valueChanged: one
    // connection here stands for one on each object.
    void objectValueChanged(ManagedObject *object, const QString &key);

private:
    friend class ManagedObject;
    friend class ManagedObjectContextPrivate;
    PersistentStoreCoordinator *m_coordinator = nullptr;
    std::unique_ptr<class ManagedObjectContextPrivate> d;
};
