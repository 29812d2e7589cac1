#include "ManagedObjectContextPrivate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// Fewer pending objects than this save in a few milliseconds: a thread would cost more.
constexpr qsizetype kFewestObjects = 1000;

// The values of the objects a background save writes are taken on the context's thread a
// slice at a time, for about this long, between which the event loop goes on.
constexpr qint64 kSliceNs = 2'000'000;
constexpr qsizetype kObjectsPerSlice = 256; // between looks at the clock

// Loops over many objects are bound by memory latency: the object, and the values it
// holds, are asked for this many objects ahead.
constexpr qsizetype kAhead = 8;

inline void prefetchObject(const ManagedObject *o)
{
#if defined(__GNUC__)
    __builtin_prefetch(o);
    __builtin_prefetch(reinterpret_cast<const char *>(o) + 64);
    __builtin_prefetch(reinterpret_cast<const char *>(o) + 128);
    __builtin_prefetch(reinterpret_cast<const char *>(o) + 192);
#else
    Q_UNUSED(o);
#endif
}

} // namespace

// Everything the writing thread reads is copied here first: the objects' value vectors are
// shared copies, so changes made meanwhile detach from them.
struct ManagedObjectContextPrivate::BackgroundSave
{
    // One object as written. Its liveness is checked in the identity map afterwards: an
    // object that is freed leaves the map first.
    struct Written
    {
        ManagedObject *object = nullptr;
        const Entity *entity = nullptr;
        qint64 row = 0;
        StoredValues values;
        QVector<qint64> toOne;
        QSet<int> dirtyToMany; // taken from the object, freed with the list
        qsizetype update = -1; // index in `updates` of an update with columns to write
        bool inserted = false;
        bool written = false; // counts as written: a statement or a changed many-to-many list
    };
    QList<Written> written;
    // The objects pending at the start, whose values are still to be taken into `written`, by
    // entity and kind; the writer starts once all are taken. The sets are the context's as
    // they were (shared copies).
    struct Source
    {
        const Entity *entity = nullptr;
        bool inserted = false;
        QSet<ManagedObject *> objects;
    };
    QList<Source> sources;
    qsizetype source = 0; // the one being taken
    QSet<ManagedObject *>::const_iterator next; // in it
    qsizetype runStart = 0; // in `written`, of the source being taken
    QList<Written> takenEarly; // before a change, out of turn; written after the rest
    QList<ChangedColumns> updates;
    QList<QPair<qsizetype, qsizetype>> insertRuns; // [first, end) of each entity's inserts
    quint64 unregisteredBefore = 0;
    QList<QPair<JoinKey, bool>> joins;
    std::function<void(bool, const StoreError &)> done;
    std::unique_ptr<QThread> thread;
    quint64 serial = 0;

    // Between the threads: the writer writes, then waits for this thread's word to commit, so
    // that this thread never reads the new rows while the objects are still pending.
    enum class Stage { Writing, Written, Decided, Done };
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::Writing;
    bool decided = false; // on the context's thread
    bool heldRead = false; // the context's connection reads the file as it was until the end
    bool commit = false;
    bool ok = false;
    StoreError error;
    quint64 serialBefore = 0, serialAfter = 0;

    void advance(Stage next)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stage = next;
        }
        changed.notify_all();
    }
    void waitFor(Stage wanted)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stage >= wanted; });
    }

    // Takes an object's values as they are now.
    void take(ManagedObject *o, const Entity *e, bool isInsert, QList<Written> &into)
    {
        o->m_takenBySave = serial;
        Written &w = into.emplace_back();
        w.object = o;
        w.entity = e;
        w.row = o->m_id.row;
        w.inserted = isInsert;
        if (!isInsert) {
            ChangedColumns changed = changedColumns(o);
            if (!changed.sets.isEmpty()) {
                w.update = updates.size();
                updates.append(std::move(changed));
            }
        }
        w.written = isInsert || w.update >= 0 || !o->m_dirtyToMany.isEmpty();
        w.values = o->m_values;
        w.toOne = o->m_toOne;
    }

    // On the writing thread, with its own connection.
    void write(const ManagedObjectContextPrivate *d)
    {
        PersistentStoreCoordinator::Private *store = d->store;
        StoreError err;
        ok = store->begin(&err);
        serialBefore = store->commitSerial;
        // The commit leaves the log as it is: a checkpoint there would hold up the context's
        // thread, which waits for the commit. It runs after the outcome is taken.
        store->exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"), nullptr);
        // Inserts in row order, the order of the table's pages.
        for (const auto &[first, end] : std::as_const(insertRuns))
            std::sort(written.begin() + first, written.begin() + end,
                [](const Written &a, const Written &b) { return a.row < b.row; });
        const Entity *prepared = nullptr;
        NativeStatement *insert = nullptr;
        for (qsizetype i = 0; ok && i < written.size(); ++i) {
            const Written &w = written.at(i);
            if (!w.inserted && w.update < 0)
                continue;
            NativeStatement *st = nullptr;
            if (w.inserted) {
                if (prepared != w.entity) {
                    insert = store->native(w.entity->insertSql, &err);
                    prepared = insert ? w.entity : nullptr;
                }
                st = insert;
            } else {
                st = store->native(updates.at(w.update).sql(w.entity), &err);
            }
            if (!st) {
                ok = false;
                break;
            }
            if (w.inserted)
                bindInsert(st, w.entity, w.row, w.values, w.toOne);
            else
                bindUpdate(st, updates.at(w.update), w.row, w.values, w.toOne);
            ok = step(st, &err);
        }
        for (qsizetype i = 0; ok && i < joins.size(); ++i)
            ok = d->writeJoin(joins.at(i).first, joins.at(i).second, &err);
        if (!ok)
            error = StoreError(StoreError::SaveFailed, err.message);
        // The context's thread takes the outcome at its next pass, unless it waits sooner.
        const auto callBack = [d = const_cast<ManagedObjectContextPrivate *>(d), serial = serial] {
            if (d->m_background && d->m_background->serial == serial)
                d->finishBackgroundSave(false);
        };
        QMetaObject::invokeMethod(d->q, callBack, Qt::QueuedConnection);
        advance(Stage::Written);
        waitFor(Stage::Decided);
        if (ok && commit) {
            ok = store->commit(&err);
            if (!ok) {
                error = StoreError(StoreError::SaveFailed, err.message);
                store->rollback();
            }
        } else if (store->connection()) {
            store->rollback();
        }
        serialAfter = store->commitSerial;
        const bool committed = ok && commit;
        // Posted before the word: once that is given, the context may be gone.
        if (heldRead)
            QMetaObject::invokeMethod(d->q, callBack, Qt::QueuedConnection);
        advance(Stage::Done);
        if (committed)
            store->exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), nullptr);
        store->exec(QStringLiteral("PRAGMA wal_autocheckpoint=1000"), nullptr);
    }
};

// Here, where the background save is a complete type.
ManagedObjectContextPrivate::ManagedObjectContextPrivate(ManagedObjectContext *q)
    : q(q)
{
    if (q->m_coordinator) {
        store = q->m_coordinator->internals();
        schema = store->schema.get();
    }
}

ManagedObjectContextPrivate::~ManagedObjectContextPrivate()
{
    joinRetiredThread();
}

void ManagedObjectContextPrivate::joinRetiredThread()
{
    if (m_retiredThread) {
        m_retiredThread->wait();
        m_retiredThread.reset();
    }
}

bool ManagedObjectContextPrivate::startBackgroundSave(std::function<void(bool, const StoreError &)> &done)
{
    if (m_saving || m_background || !m_pendingRows.isEmpty() || !m_droppedInserts.isEmpty())
        return false;
    qsizetype count = 0;
    for (const auto &set : std::as_const(m_deleted))
        if (!set.isEmpty())
            return false; // delete rules read the store as this connection sees it
    for (const auto *sets : { &m_inserted, &m_dirty })
        for (const auto &set : *sets)
            count += set.size();
    if (count < kFewestObjects)
        return false;

    joinRetiredThread();
    auto job = std::make_unique<BackgroundSave>();
    job->written.reserve(count);
    job->unregisteredBefore = m_unregistered;
    // The objects as they are now; their values are taken a slice at a time.
    for (const auto &ep : schema->entities()) {
        const Entity *e = ep.get();
        for (const bool isInsert : { true, false }) {
            const QSet<ManagedObject *> set = (isInsert ? m_inserted : m_dirty).value(e);
            if (!set.isEmpty())
                job->sources.append({ e, isInsert, set });
        }
    }
    job->next = job->sources.constFirst().objects.cbegin();
    // Nothing is being deleted (see above), so every many-to-many change is written.
    for (auto it = m_joinOps.cbegin(); it != m_joinOps.cend(); ++it)
        job->joins.append({ it.key(), it.value() });
    job->done = std::move(done);
    job->serial = ++m_backgroundSerial;
    m_background = std::move(job);
    m_takingSlices = true;
    takeBackgroundSlices(!QCoreApplication::instance());
    return true;
}

void ManagedObjectContextPrivate::takeBackgroundSlices(bool all)
{
    BackgroundSave *job = m_background.get();
    const auto prefetchValueLists = [](ManagedObject *o) {
#if defined(__GNUC__)
        __builtin_prefetch(o->m_values.block(), 1);
        __builtin_prefetch(reinterpret_cast<const char *>(o->m_toOne.constData()) - sizeof(QArrayData), 1);
#else
        Q_UNUSED(o);
#endif
    };
    QElapsedTimer clock;
    clock.start();
    // An object freed meanwhile has left the pending sets; until one is, every one is alive.
    const bool anyFreed = m_unregistered != job->unregisteredBefore;
    const bool anyEarly = !job->takenEarly.isEmpty();
    while (job->source < job->sources.size()) {
        BackgroundSave::Source &source = job->sources[job->source];
        const Entity *e = source.entity;
        const QSet<ManagedObject *> *pending = anyFreed ? &(source.inserted ? m_inserted : m_dirty)[e] : nullptr;
        const auto end = source.objects.cend();
        if (job->next == source.objects.cbegin())
            job->runStart = job->written.size();
        // Objects scattered in memory: each is fetched a few objects ahead, and the headers of
        // its value lists (just before their elements), which a shared copy writes to, once the
        // object has arrived. Not once any is freed: a freed one is not to be read.
        auto lists = job->next, object = job->next;
        for (qsizetype i = 0; !pending && i < 2 * kAhead && object != end; ++i) {
            if (i == kAhead)
                lists = object;
            prefetchObject(*object++);
        }
        for (qsizetype n = 0; job->next != end && (all || n < kObjectsPerSlice); ++n, ++job->next) {
            if (!pending && object != end)
                prefetchObject(*object++);
            if (!pending && lists != end && lists != job->next)
                prefetchValueLists(*lists++);
            ManagedObject *o = *job->next;
            if (pending && !pending->contains(o))
                continue;
            if (anyEarly && o->m_takenBySave == job->serial)
                continue;
            job->take(o, e, source.inserted, job->written);
        }
        if (job->next == end) {
            if (source.inserted && job->written.size() > job->runStart)
                job->insertRuns.append({ job->runStart, job->written.size() });
            source.objects = {};
            if (++job->source < job->sources.size())
                job->next = job->sources.at(job->source).objects.cbegin();
        }
        if (!all && clock.nsecsElapsed() >= kSliceNs && job->source < job->sources.size()) {
            QTimer::singleShot(0, q, [this, serial = job->serial] {
                if (m_background && m_background->serial == serial && m_takingSlices)
                    takeBackgroundSlices(false);
            });
            return;
        }
    }
    m_takingSlices = false;
    job->sources = {};
    job->written.append(std::move(job->takenEarly));
    job->takenEarly = {};
    job->thread.reset(QThread::create([this, job] { job->write(this); }));
    job->thread->start();
}

void ManagedObjectContextPrivate::takeBeforeChange(ManagedObject *o)
{
    BackgroundSave *job = m_background.get();
    if (!o || o->m_takenBySave == job->serial)
        return;
    for (const BackgroundSave::Source &source : std::as_const(job->sources)) {
        if (source.entity == o->m_info && source.objects.contains(o)) {
            job->take(o, source.entity, source.inserted, job->takenEarly);
            return;
        }
    }
}

void ManagedObjectContextPrivate::finishBackgroundSave(bool join)
{
    if (join)
        joinRetiredThread();
    if (!m_background)
        return;
    if (m_takingSlices)
        takeBackgroundSlices(true);
    if (!m_background->decided) {
        BackgroundSave *running = m_background.get();
        running->waitFor(BackgroundSave::Stage::Written);
        running->commit = running->ok;
        running->decided = true;
        // At the writer's call, the commit is not waited for: this connection keeps the file
        // as it was until the writer's next call, when the objects are marked saved.
        if (!join && running->ok)
            running->heldRead = holdRead();
        running->advance(BackgroundSave::Stage::Decided);
        if (running->heldRead)
            return;
    }
    const std::unique_ptr<BackgroundSave> job = std::move(m_background);
    job->waitFor(BackgroundSave::Stage::Done);
    if (job->heldRead)
        endHeldRead();
    // The thread still checkpoints the log; it is joined when the next one starts or
    // anything waits for this one.
    m_retiredThread = std::move(job->thread);
    if (join)
        joinRetiredThread();
    if (!job->ok) {
        if (job->done)
            job->done(false, job->error);
        return;
    }

    // Committed: the objects take the values written as their committed state; those
    // changed meanwhile stay pending with the rest.
    if (m_commitSerial == job->serialBefore && job->serialAfter == job->serialBefore + 1) {
        const qint64 version = dataVersion();
        if (store->commitSerial == job->serialAfter) {
            m_commitSerial = job->serialAfter;
            m_dataVersion = version;
        }
    }
    for (const auto &[key, add] : std::as_const(job->joins)) {
        auto it = m_joinOps.find(key);
        if (it != m_joinOps.end() && it.value() == add)
            m_joinOps.erase(it);
    }
    // The IDs are collected only for a receiver of the announcement.
    const bool announce = q->isSignalConnected(QMetaMethod::fromSignal(&ManagedObjectContext::didSaveChanges));
    ChangeSet changes;
    bool anySaved = false;
    // Objects freed meanwhile have left the identity map; without any, none is looked up.
    const bool anyFreed = m_unregistered != job->unregisteredBefore;
    const Entity *entity = nullptr;
    const QHash<qint64, ManagedObject *> *live = nullptr;
    QSet<ManagedObject *> *inserted = nullptr, *dirty = nullptr;
    // Where nothing was inserted or freed meanwhile, an entity's inserted objects are all
    // written ones: the set is emptied at once instead of one object at a time.
    QSet<const Entity *> allInsertsWritten;
    if (!anyFreed) {
        for (const auto &[first, end] : std::as_const(job->insertRuns)) {
            const Entity *e = job->written.at(first).entity;
            if (m_inserted.value(e).size() == end - first) {
                allInsertsWritten.insert(e);
                m_inserted[e].clear();
            }
        }
    }
    bool removeInserted = true;
    const qsizetype n = job->written.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i + kAhead < n && !anyFreed)
            prefetchObject(job->written.at(i + kAhead).object);
        BackgroundSave::Written &w = job->written[i];
        if (entity != w.entity) {
            entity = w.entity;
            live = &m_registered[entity];
            inserted = &m_inserted[entity];
            dirty = &m_dirty[entity];
            removeInserted = !allInsertsWritten.contains(entity);
        }
        ManagedObject *o = w.object;
        if (anyFreed && live->value(w.row) != o)
            continue; // freed meanwhile
        if (w.inserted) {
            if (removeInserted)
                inserted->remove(o);
            o->m_state = ManagedObject::State::Saved;
            if (announce)
                changes.inserted.insert(o->m_id);
        } else {
            dirty->remove(o);
            if (w.written && announce)
                changes.updated.insert(o->m_id);
        }
        anySaved = anySaved || w.written;
        const bool changedMeanwhile = !o->m_values.sharesWith(w.values) || o->m_toOne != w.toOne;
        // The values written become the committed ones; the list keeps the former ones, to
        // let go of them later with the rest of it.
        o->m_committed.swap(w.values);
        o->m_committedToOne.swap(w.toOne);
        if (changedMeanwhile)
            dirty->insert(o);
        else if (m_joinOps.isEmpty() && !o->m_dirtyToMany.isEmpty())
            w.dirtyToMany.swap(o->m_dirtyToMany);
    }
    if (!isPendingAnything())
        clearPendingIndexes();
    if (anySaved) {
        // didSave may free other objects: once any is freed, each is looked up first.
        const quint64 unregistered = m_unregistered;
        for (qsizetype i = 0; i < n; ++i) {
            const BackgroundSave::Written &w = job->written.at(i);
            if (!w.written)
                continue;
            if (anyFreed || m_unregistered != unregistered) {
                const auto it = m_registered.constFind(w.entity);
                if (it == m_registered.cend() || it->value(w.row) != w.object)
                    continue;
            } else if (i + kAhead < n) {
                prefetchObject(job->written.at(i + kAhead).object);
            }
            w.object->didSave();
        }
    }
    if (!changes.isEmpty())
        Q_EMIT q->didSaveChanges(changes);
    if (job->done)
        job->done(true, StoreError());
    // The list holds the objects' former committed values: it lets go of them in slices.
    auto written = std::make_shared<QList<BackgroundSave::Written>>(std::move(job->written));
    freeInSlices(q, [written] {
        written->resize(std::max<qsizetype>(0, written->size() - kFreedPerSlice));
        if (!written->isEmpty())
            return false;
        *written = {};
        return true;
    });
}

bool ManagedObjectContextPrivate::holdRead()
{
    PersistentStoreCoordinator::Private::Connection *c = store->connection();
    if (!c || c->endHeldRead || !store->exec(QStringLiteral("BEGIN"), nullptr))
        return false;
    // A deferred transaction takes its snapshot at its first read.
    if (!store->exec(QStringLiteral("SELECT count(*) FROM sqlite_master"), nullptr)) {
        store->exec(QStringLiteral("ROLLBACK"), nullptr);
        return false;
    }
    // A write on this connection (another context's) first takes the outcome.
    c->endHeldRead = [this] { finishBackgroundSave(); };
    return true;
}

void ManagedObjectContextPrivate::endHeldRead()
{
    if (PersistentStoreCoordinator::Private::Connection *c = store->connection())
        c->endHeldRead = {};
    if (!store->exec(QStringLiteral("COMMIT"), nullptr))
        store->exec(QStringLiteral("ROLLBACK"), nullptr);
}

bool ManagedObjectContextPrivate::isPendingAnything() const
{
    for (const auto *sets : { &m_inserted, &m_dirty, &m_deleted })
        for (const auto &set : *sets)
            if (!set.isEmpty())
                return true;
    return false;
}

void ManagedObjectContext::saveInBackground(std::function<void(bool, const StoreError &)> done)
{
    d->finishBackgroundSave();
    if (m_coordinator && m_coordinator->hasStore() && d->startBackgroundSave(done))
        return;
    StoreError error;
    const bool ok = save(&error);
    if (done)
        done(ok, error);
}
