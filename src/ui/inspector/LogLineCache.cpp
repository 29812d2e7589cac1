#include "LogLineCache.h"

#include "model/entities/Device.h"
#include "model/entities/Log.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoredRow.h"
#include "platform/HXLog.h"

#include <algorithm>

namespace {
const QString kLogs = QStringLiteral("logs");

// The position of row `id` in lines sorted by row id, or -1.
qsizetype indexOf(const QList<HXLogTableModel::Line> &lines, qint64 id)
{
    const auto at = std::lower_bound(
        lines.cbegin(), lines.cend(), id, [](const HXLogTableModel::Line &line, qint64 v) { return line.id < v; });
    return at != lines.cend() && at->id == id ? at - lines.cbegin() : -1;
}

void appendObjects(QList<HXLogTableModel::Line> &out, Device *host)
{
    for (Log *log : host->logs())
        if (!log->isDeleted())
            out.append({ log });
}
} // namespace

LogLineCache::LogLineCache(ManagedObjectContext *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    if (!context)
        return;
    connect(context, &ManagedObjectContext::objectsDidChange, this, &LogLineCache::follow);
    connect(context, &ManagedObjectContext::changesMerged, this, &LogLineCache::followMerge);
}

QList<HXLogTableModel::Line> LogLineCache::lines(const QList<Device *> &hosts)
{
    QList<HXLogTableModel::Line> out;
    QList<Device *> cached;
    QList<Device *> unread;
    for (Device *host : hosts) {
        if (!host || host->isDeleted())
            continue;
        const qint64 row = host->objectID().row;
        if (!m_context || host->managedObjectContext() != m_context || host->isInserted()
            || host->hasLoadedToMany(kLogs)) {
            // Its objects are at hand (or it has no stored lines).
            m_hosts.remove(row);
            appendObjects(out, host);
            continue;
        }
        cached << host;
        if (!m_hosts.contains(row))
            unread << host;
    }
    if (!unread.isEmpty() && !read(unread)) {
        for (Device *host : std::as_const(unread))
            appendObjects(out, host);
        cached.removeIf([&unread](Device *host) { return unread.contains(host); });
    }
    qsizetype count = out.size();
    for (Device *host : std::as_const(cached)) {
        const Entry &entry = m_hosts[host->objectID().row];
        count += entry.stored.size() + entry.objects.size();
    }
    out.reserve(count);
    for (Device *host : std::as_const(cached)) {
        Entry &entry = m_hosts[host->objectID().row];
        entry.used = ++m_uses;
        for (const HXLogTableModel::Line &line : std::as_const(entry.stored)) {
            out.append(line);
            out.last().host = host;
        }
        for (const QPointer<Log> &log : std::as_const(entry.objects))
            if (log && !log->isDeleted() && log->host() == host)
                out.append({ log.data() });
    }
    limit(cached);
    return out;
}

bool LogLineCache::read(const QList<Device *> &hosts)
{
    QHash<qint64, Entry> read;
    QList<qint64> rows;
    for (Device *host : hosts) {
        rows << host->objectID().row;
        read.insert(rows.last(), Entry());
    }
    qint64 owner = 0;
    Entry *entry = nullptr;
    StoreError error;
    const bool ok = m_context->coordinator()->readToManyRows(Device::entityName(), kLogs, rows,
        { QStringLiteral("date"), QStringLiteral("message") },
        [&](const StoredRow &row) {
            if (!entry || row.owner() != owner) {
                owner = row.owner();
                entry = &read[owner];
            }
            // A line the context has as an object is taken as the context has it.
            if (ManagedObject *object = m_context->registeredObject(ObjectID { Log::entityName(), row.row() })) {
                entry->objects << static_cast<Log *>(object);
                return;
            }
            HXLogTableModel::Line line;
            line.id = row.row();
            line.hasDate = !row.isNull(0);
            line.when = row.integer(0);
            line.message = QString::fromUtf8(row.text(1));
            entry->stored.append(std::move(line));
        },
        &error);
    if (!ok) {
        hxLog(QStringLiteral("ERROR: reading the log: %1").arg(error.message));
        return false;
    }
    // The context's lines of these hosts that are not saved yet, or not saved there.
    for (const QSet<ManagedObject *> &changed : { m_context->insertedObjects(), m_context->updatedObjects() })
        for (ManagedObject *object : changed) {
            auto *log = qobject_cast<Log *>(object);
            if (!log || log->isDeleted() || !log->host())
                continue;
            const auto it = read.find(log->host()->objectID().row);
            if (it != read.end() && indexOf(it->stored, log->objectID().row) < 0 && !it->objects.contains(log))
                it->objects << log;
        }
    for (auto it = read.begin(); it != read.end(); ++it)
        m_hosts.insert(it.key(), std::move(it.value()));
    return true;
}

void LogLineCache::follow(const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &updated,
    const QSet<ManagedObject *> &deleted)
{
    if (m_hosts.isEmpty())
        return;
    for (const QSet<ManagedObject *> *objects : { &inserted, &updated })
        for (ManagedObject *object : *objects) {
            auto *log = qobject_cast<Log *>(object);
            if (!log)
                continue;
            // A new or changed line is kept as its object, under the host it has now.
            forgetLine(log->objectID().row);
            if (log->isDeleted() || !log->host())
                continue;
            const auto it = m_hosts.find(log->host()->objectID().row);
            if (it != m_hosts.end())
                it->objects << log;
        }
    for (ManagedObject *object : deleted) {
        if (qobject_cast<Log *>(object))
            forgetLine(object->objectID().row);
        else if (qobject_cast<Device *>(object))
            m_hosts.remove(object->objectID().row);
    }
}

// Another context's save: its deleted lines and hosts are announced here only when this context
// has their objects, and a line kept as values that it changed is read again.
void LogLineCache::followMerge(const ChangeSet &changes)
{
    if (m_hosts.isEmpty())
        return;
    for (const ObjectID &id : changes.deleted) {
        if (id.entity == Log::entityName())
            forgetLine(id.row);
        else if (id.entity == Device::entityName())
            m_hosts.remove(id.row);
    }
    for (const ObjectID &id : changes.updated)
        if (id.entity == Log::entityName())
            m_hosts.removeIf([&id](const QHash<qint64, Entry>::iterator &it) { return indexOf(it->stored, id.row) >= 0; });
}

void LogLineCache::forgetLine(qint64 id)
{
    for (Entry &entry : m_hosts) {
        if (const qsizetype at = indexOf(entry.stored, id); at >= 0)
            entry.stored.remove(at);
        entry.objects.removeIf([id](const QPointer<Log> &log) { return !log || log->objectID().row == id; });
    }
}

void LogLineCache::limit(const QList<Device *> &keep)
{
    qsizetype total = 0;
    for (const Entry &entry : std::as_const(m_hosts))
        total += entry.stored.size();
    while (total > kMaxValueLines) {
        auto oldest = m_hosts.end();
        for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it)
            if (std::none_of(keep.cbegin(), keep.cend(), [&](Device *host) { return host->objectID().row == it.key(); })
                && (oldest == m_hosts.end() || it->used < oldest->used))
                oldest = it;
        if (oldest == m_hosts.end())
            return;
        total -= oldest->stored.size();
        m_hosts.erase(oldest);
    }
}
