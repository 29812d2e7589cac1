#include "ManagedObjectContextPrivate.h"

#include <QPointer>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

// Fewer pending objects than this save in a few milliseconds: a thread would cost more.
constexpr qsizetype kFewestObjects = 1000;

} // namespace

// Everything the writing thread reads is copied here first: the objects' value vectors are
// shared copies, so changes made meanwhile detach from them.
struct ManagedObjectContextPrivate::BackgroundSave
{
    struct Written
    {
        QPointer<ManagedObject> object;
        const Entity *entity = nullptr;
        qint64 row = 0;
        bool inserted = false;
        bool statement = false; // an update with columns to write (inserts always have one)
        bool written = false; // counts as written: a statement or a changed many-to-many list
        ChangedColumns changed;
        QVector<QVariant> values;
        QVector<qint64> toOne;
    };
    QList<Written> written;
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

    // On the writing thread, with its own connection.
    void write(const ManagedObjectContextPrivate *d)
    {
        PersistentStoreCoordinator::Private *store = d->store;
        StoreError err;
        ok = store->begin(&err);
        serialBefore = store->commitSerial;
        for (qsizetype i = 0; ok && i < written.size(); ++i) {
            const Written &w = written.at(i);
            if (!w.statement)
                continue;
            NativeStatement *st = store->native(w.inserted ? w.entity->insertSql : w.changed.sql(w.entity), &err);
            if (!st) {
                ok = false;
                break;
            }
            if (w.inserted)
                bindInsert(st, w.entity, w.row, w.values, w.toOne);
            else
                bindUpdate(st, w.changed, w.row, w.values, w.toOne);
            ok = step(st, &err);
        }
        for (qsizetype i = 0; ok && i < joins.size(); ++i)
            ok = d->writeJoin(joins.at(i).first, joins.at(i).second, &err);
        if (!ok)
            error = StoreError(StoreError::SaveFailed, err.message);
        // The context's thread takes the outcome at its next pass, unless it waits sooner.
        QMetaObject::invokeMethod(
            d->q,
            [d = const_cast<ManagedObjectContextPrivate *>(d), serial = serial] {
                if (d->m_background && d->m_background->serial == serial)
                    d->finishBackgroundSave();
            },
            Qt::QueuedConnection);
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
        advance(Stage::Done);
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

ManagedObjectContextPrivate::~ManagedObjectContextPrivate() = default;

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

    auto job = std::make_unique<BackgroundSave>();
    job->written.reserve(count);
    for (const auto &ep : schema->entities()) {
        const Entity *e = ep.get();
        QList<ManagedObject *> inserted(m_inserted.value(e).cbegin(), m_inserted.value(e).cend());
        std::sort(inserted.begin(), inserted.end(),
            [](const ManagedObject *a, const ManagedObject *b) { return a->m_id.row < b->m_id.row; });
        const auto snapshot = [&](ManagedObject *o) {
            BackgroundSave::Written w;
            w.object = o;
            w.entity = e;
            w.row = o->m_id.row;
            w.inserted = o->m_state == ManagedObject::State::Inserted;
            if (!w.inserted)
                w.changed = changedColumns(o);
            w.statement = w.inserted || !w.changed.sets.isEmpty();
            w.written = w.statement || !o->m_dirtyToMany.isEmpty();
            w.values = o->m_values;
            w.toOne = o->m_toOne;
            job->written.append(std::move(w));
        };
        for (ManagedObject *o : std::as_const(inserted))
            snapshot(o);
        for (ManagedObject *o : m_dirty.value(e))
            snapshot(o);
    }
    // Nothing is being deleted (see above), so every many-to-many change is written.
    for (auto it = m_joinOps.cbegin(); it != m_joinOps.cend(); ++it)
        job->joins.append({ it.key(), it.value() });
    job->done = std::move(done);

    job->serial = ++m_backgroundSerial;
    BackgroundSave *raw = job.get();
    job->thread.reset(QThread::create([this, raw] { raw->write(this); }));
    m_background = std::move(job);
    raw->thread->start();
    return true;
}

void ManagedObjectContextPrivate::finishBackgroundSave()
{
    if (!m_background)
        return;
    const std::unique_ptr<BackgroundSave> job = std::move(m_background);
    job->waitFor(BackgroundSave::Stage::Written);
    job->commit = job->ok;
    job->advance(BackgroundSave::Stage::Decided);
    job->waitFor(BackgroundSave::Stage::Done);
    job->thread->wait();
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
    ChangeSet changes;
    QList<QPointer<ManagedObject>> saved;
    for (const BackgroundSave::Written &w : std::as_const(job->written)) {
        ManagedObject *o = w.object;
        if (!o || o->m_context != q)
            continue;
        if (w.inserted) {
            m_inserted[w.entity].remove(o);
            o->m_state = ManagedObject::State::Saved;
            changes.inserted.insert(o->m_id);
        } else {
            m_dirty[w.entity].remove(o);
            if (w.written)
                changes.updated.insert(o->m_id);
        }
        if (w.inserted || w.written)
            saved << o;
        o->m_committed = w.values;
        o->m_committedToOne = w.toOne;
        if (o->m_values.constData() != w.values.constData() || o->m_toOne != w.toOne)
            m_dirty[w.entity].insert(o);
        else if (m_joinOps.isEmpty())
            o->m_dirtyToMany.clear();
    }
    if (!isPendingAnything())
        clearPendingIndexes();
    for (const QPointer<ManagedObject> &o : std::as_const(saved))
        if (o)
            o->didSave();
    if (!changes.isEmpty())
        Q_EMIT q->didSaveChanges(changes);
    if (job->done)
        job->done(true, StoreError());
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
