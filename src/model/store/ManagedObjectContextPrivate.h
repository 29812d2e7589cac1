#pragma once

#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinatorPrivate.h"
#include "StoreSchema.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QVarLengthArray>
#include <atomic>
#include <functional>

// Internal to the object layer: the state of one context (identity map, pending changes,
// relationship graph upkeep, announcements).
class ManagedObjectContextPrivate
{
public:
    using Entity = StoreEntity;
    using Relationship = StoreRelationship;

    // Two stored values are the same when both are null or both are equal.
    static bool sameValue(const QVariant &a, const QVariant &b)
    {
        const bool an = a.isNull(), bn = b.isNull();
        if (an || bn)
            return an == bn;
        return a == b;
    }
    static bool byRow(const ManagedObject *a, const ManagedObject *b) { return a->objectID().row < b->objectID().row; }

    explicit ManagedObjectContextPrivate(ManagedObjectContext *q);
    ~ManagedObjectContextPrivate(); // BackgroundSave.cpp

    // Key announcements collected while the graph is being changed and delivered once it
    // is consistent again (observers may call back into the context).
    class Announcements
    {
    public:
        void add(ManagedObject *object, const QString &key);
        void deliver();
        ~Announcements() { deliver(); }

    private:
        struct Item
        {
            ManagedObject *object; // as added, for the duplicate check
            QPointer<ManagedObject> live;
            QString key;
        };
        QList<Item> m_items;
        // Filled only once the list is too long to scan.
        QSet<QPair<ManagedObject *, QString>> m_seen;
    };

    // Identity map.
    ManagedObject *registered(const Entity *e, qint64 row) const
    {
        const auto map = m_registered.constFind(e);
        return map == m_registered.cend() ? nullptr : map->value(row);
    }
    ManagedObject *create(const Entity *e, qint64 row);
    void registerObject(ManagedObject *o);
    void unregister(ManagedObject *o);
    quint64 m_unregistered = 0; // objects that left the identity map so far
    // Loads the rows a statement selects (columns as Entity::selectColumns; `tail`, e.g. an
    // ORDER BY and LIMIT, follows the WHERE clause); registered objects are taken as they
    // are, unsaved changes included. awakeFromFetch runs after the statement is done.
    bool loadRows(const Entity *e, const QString &where, const QVariantList &bindings, QList<ManagedObject *> *out,
        StoreError *error, const QString &tail = QString());
    // Rows a fetch has to look at besides the stored ones it selected: the objects with
    // pending inserts and changes (they may match although their stored row does not);
    // with a filter that names a key condition, only those the pending index offers.
    void addPendingCandidates(const Entity *e, const ObjectFilter *filter, QList<ManagedObject *> *candidates);
    // Pending (inserted or changed) objects of an entity that may meet a key condition.
    QList<ManagedObject *> pendingWith(const Entity *e, const KeyCondition &condition);
    // Inserted objects whose to-one relationship `r` currently holds `row`.
    QList<ManagedObject *> insertedPointingTo(const Relationship *r, qint64 row);
    // PRAGMA data_version of this connection, -1 when unknown.
    qint64 dataVersion() const;
    ManagedObject *objectFor(const Entity *e, qint64 row, StoreError *error = nullptr);
    // Reads one row's stored state into values/to-one vectors; false when the row is gone.
    bool readRow(const Entity *e, qint64 row, StoredValues *values, QVector<qint64> *toOne, StoreError *error);
    // An entity's default values, as new objects and rows take them (one block shared by all).
    StoredValues defaultValues(const Entity *e);
    QHash<const Entity *, StoredValues> m_defaultValues;

    // Unsaved objects by the value of one key (a String attribute or a to-one relationship),
    // so that fetches find the pending objects that can match without judging every one.
    // Built at the first use of an entity and key, kept up to date as pending objects are
    // written, emptied when nothing is pending. A bucket may still hold an object whose value
    // moved on or that is no longer pending: users keep only pending objects and judge them.
    struct PendingIndex
    {
        int attribute = -1; // attribute index, or -1 for the to-one relationship
        int relationship = -1;
        QMap<QString, QSet<ManagedObject *>> byText; // ordered: prefixes are ranges
        QHash<qint64, QSet<ManagedObject *>> byRow;
        void add(ManagedObject *o);
    };
    PendingIndex *pendingIndex(const Entity *e, const QString &key);
    void indexPending(ManagedObject *o);
    void clearPendingIndexes();
    // Frees data of many objects without holding up the event loop: `freeSome` frees up to
    // kFreedPerSlice elements and tells whether all are freed; it runs now and then again
    // from the event loop until done (at once without an application, all in all at the
    // context's destruction).
    static constexpr qsizetype kFreedPerSlice = 2000;
    static void freeInSlices(QObject *context, std::function<bool()> freeSome);
    bool isPending(ManagedObject *o) const;

    // Change tracking. markDirty runs after every write of a stored value or to-one.
    void markDirty(ManagedObject *o);
    void noteChanged(ManagedObject *o); // for objectsDidChange
    void scheduleFlush();
    void flush();

    // Relationship graph.
    // The loaded list. One the store failed to read is not kept as loaded: what was found is
    // returned for this call only (valid until the next failed load) and `unread` set.
    ManagedObject::ToMany &ensureLoaded(ManagedObject *owner, const Relationship *r, bool *unread = nullptr);
    // The list as the context sees it: the stored members (read here unless `stored` gives
    // them) with the pending changes applied.
    QList<ManagedObject *> loadToMany(ManagedObject *owner, const Relationship *r, StoreError *error = nullptr,
        const QList<ManagedObject *> *stored = nullptr);
    int countToMany(ManagedObject *owner, const Relationship *r);
    void setToOne(ManagedObject *o, const Relationship *r, ManagedObject *dest, Announcements &a);
    void addManyToMany(ManagedObject *o, const Relationship *r, ManagedObject *other, Announcements &a);
    void removeManyToMany(ManagedObject *o, const Relationship *r, ManagedObject *other, Announcements &a);
    void changeManyToMany(ManagedObject *o, const Relationship *r, ManagedObject *other, bool add, Announcements &a);
    static void listAdd(ManagedObject::ToMany &m, ManagedObject *o);
    static void listRemove(ManagedObject::ToMany &m, ManagedObject *o);

    // Deletion and eviction.
    void deleteObject(ManagedObject *o, Announcements &a);
    // Removes objects whose rows are gone (saved deletes, batch deletes, merges) and fixes
    // every registered reference to the deleted rows. `loud`: not yet announced as deleted.
    void evictRows(const QList<ObjectID> &ids, Announcements &a);
    void evict(ManagedObject *o, bool loud);
    // Reloads an object's stored state from a row. The stored value replaces an unsaved one
    // in memory never (KeepLocal), where the store changed it (StoreTrumps, merges), or
    // always (Discard).
    enum class Merge { KeepLocal, StoreTrumps, Discard };
    void applyRow(
        ManagedObject *o, const StoredValues &values, const QVector<qint64> &toOne, Merge merge, Announcements &a);
    // Recomputes a loaded to-many list; announces when it changed.
    void reloadList(ManagedObject *o, int relIndex, Announcements &a);

    bool saveInternal(StoreError *error);
    // The columns of a changed object that differ from its committed state: "col=?,..."
    // with the attributes, then the to-one relationships, to bind in that order.
    struct ChangedColumns
    {
        QString sets;
        QVarLengthArray<int, 16> attributes;
        QVarLengthArray<int, 4> toOnes;
        QString sql(const Entity *e) const;
    };
    static ChangedColumns changedColumns(const ManagedObject *o);
    // Binds an insert (row id, attributes, to-one columns) or an update of a row.
    static void bindInsert(
        NativeStatement *st, const Entity *e, qint64 row, const StoredValues &values, const QVector<qint64> &toOne);
    static void bindUpdate(NativeStatement *st, const ChangedColumns &changed, qint64 row, const StoredValues &values,
        const QVector<qint64> &toOne);
    // Runs a bound write and resets it; false with the error.
    static bool step(NativeStatement *st, StoreError *error);
    // A save written by a thread of its own (BackgroundSave.cpp). The objects stay pending
    // here until it commits: this connection reads the file as it was, and fetches take the
    // objects from memory. Anything that writes, drops or merges waits for it first.
    struct BackgroundSave;
    std::unique_ptr<BackgroundSave> m_background;
    // Starts one when the changes are many and of the kinds it writes (inserts, changes,
    // many-to-many links); false when the caller saves at once instead.
    bool startBackgroundSave(std::function<void(bool, const StoreError &)> &done);
    // Takes the values of the objects to write, for one slice of time from the event loop at
    // a time (or `all` at once), then starts the writing thread.
    void takeBackgroundSlices(bool all);
    // Meanwhile an object about to change is taken first if it is still to be taken, so that
    // the save writes every object as it was at its start. Called before every change of a
    // value, a to-one or a many-to-many list the context makes while the save may run.
    void aboutToChange(ManagedObject *o)
    {
        if (m_takingSlices)
            takeBeforeChange(o);
    }
    void takeBeforeChange(ManagedObject *o);
    bool m_takingSlices = false;
    // Waits for the running one, if any, and applies its outcome; with `join`, also for its
    // thread's checkpoint of the log.
    void finishBackgroundSave(bool join = true);
    // A read transaction on this thread's connection over the file as it was before the
    // running save commits; false when none could be begun.
    bool holdRead();
    void endHeldRead();
    quint64 m_backgroundSerial = 0;
    // The last one's thread, which checkpoints the log after its commit.
    std::unique_ptr<QThread> m_retiredThread;
    void joinRetiredThread();
    // Reads run on threads of their own (ManagedObjectContext::readInBackground);
    // the context's end interrupts and joins them.
    struct BackgroundRead;
    QList<std::shared_ptr<BackgroundRead>> m_reads;
    void stopBackgroundReads();
    bool waitForBackgroundReads(QDeadlineTimer deadline);
    // ManagedObjectContext::readInBackground(); the read's serial, for stopBackgroundRead().
    quint64 readInBackground(
        QObject *receiver, std::function<bool(PersistentStoreCoordinator &)> read, std::function<void(bool ok)> done);
    void stopBackgroundRead(quint64 serial);
    // BackgroundStoreWork::batchDelete().
    void batchDeleteInBackground(const QString &entity, const SqlFilter &where, QObject *receiver,
        std::function<void(qint64 deleted, const StoreError &error)> done);
    static ManagedObjectContextPrivate *of(ManagedObjectContext *context) { return context->d.get(); }
    // Whether any insert, change or delete is pending.
    bool isPendingAnything() const;
    // Whether a filter wants only objects pointing through a to-one at objects never saved:
    // no stored row does, so the store need not be asked.
    bool wantsUnsavedDestinations(const Entity *e, const ObjectFilter &filter) const;
    // Runs a store batch delete and evicts what it deleted.
    qint64 batchDelete(
        const std::function<bool(PersistentStoreCoordinator::Private::DeletedRows *)> &run, StoreError *error);
    // The rows of an entity whose deletion concerns this context, sorted: its objects' and
    // those they point at.
    QList<qint64> watchedRows(const Entity *entity) const;

    // Many-to-many changes waiting for save: (join table, src, dst) -> add (true) / remove.
    struct JoinKey
    {
        QString table;
        qint64 src;
        qint64 dst;
        friend bool operator==(const JoinKey &a, const JoinKey &b)
        {
            return a.src == b.src && a.dst == b.dst && a.table == b.table;
        }
        friend size_t qHash(const JoinKey &k, size_t seed = 0) { return qHashMulti(seed, k.table, k.src, k.dst); }
    };
    static JoinKey joinKey(const Relationship *r, qint64 self, qint64 other);
    // Writes one many-to-many change on the calling thread's connection.
    bool writeJoin(const JoinKey &key, bool add, StoreError *error) const;

    ManagedObjectContext *q;
    PersistentStoreCoordinator::Private *store = nullptr;
    const StoreSchema *schema = nullptr;

    QHash<const Entity *, QHash<qint64, ManagedObject *>> m_registered;
    QHash<const Entity *, QSet<ManagedObject *>> m_inserted; // state Inserted
    QHash<const Entity *, QSet<ManagedObject *>> m_dirty; // saved objects with changes
    QHash<const Entity *, QSet<ManagedObject *>> m_deleted; // saved objects marked deleted
    QHash<const Entity *, QHash<QString, PendingIndex>> m_pendingIndexes;
    QSet<ManagedObject *> m_droppedInserts; // inserted, then deleted before saving
    QHash<JoinKey, bool> m_joinOps;
    ManagedObject::ToMany m_unreadToMany; // ensureLoaded's answer for a list the store failed to read
    // Rows queued by insertRowsOnSave: per column, an attribute index or (-1 - relationship
    // index) for a to-one.
    struct PendingRows
    {
        const Entity *entity = nullptr;
        QList<int> columns;
        QVariantList values;
    };
    QList<PendingRows> m_pendingRows;
    bool writePendingRows(StoreError *error, QSet<ManagedObject *> *destinations);
    QHash<const Entity *, bool> m_fullyLoaded; // every row of the entity is registered
    qint64 m_dataVersion = -1; // PRAGMA data_version: commits of other connections
    quint64 m_commitSerial = 0; // coordinator commits this context has caught up with

    QSet<ManagedObject *> m_pendingInserted, m_pendingUpdated, m_pendingDeleted;
    QList<ManagedObject *> m_graveyard;
    bool m_flushScheduled = false;
    bool m_saving = false;
    std::atomic<bool> m_interrupted { false }; // interruptSave()
};
