#include "LogLineCache.h"

#include "model/entities/Device.h"
#include "model/entities/Log.h"
#include "model/store/BackgroundStoreWork.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoredRow.h"
#include "model/store/StoreReads.h"
#include "net/Threading.h"
#include "platform/HXLog.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

namespace {
const QString kLogs = QStringLiteral("logs");

// The position of row `id` in lines sorted by row id, or -1.
qsizetype indexOf(const QList<HXLogTableModel::Line> &lines, qint64 id)
{
    const auto at = std::lower_bound(
        lines.cbegin(), lines.cend(), id, [](const HXLogTableModel::Line &line, qint64 v) { return line.id < v; });
    return at != lines.cend() && at->id == id ? at - lines.cbegin() : -1;
}

HXLogTableModel::Line lineOf(const StoredRow &row)
{
    HXLogTableModel::Line line;
    line.id = row.row();
    line.hasDate = !row.isNull(0);
    line.when = row.integer(0);
    line.message = QString::fromUtf8(row.text(1));
    return line;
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

HXLogTableModel::Lines LogLineCache::lines(const QList<Device *> &hosts, Want want, bool *whole, bool *unread)
{
    if (unread)
        *unread = false;
    dropHostsBeingDeleted();
    QList<HXLogTableModel::Line> out;
    QList<Device *> cached;
    QList<Device *> toRead;
    for (Device *host : hosts) {
        if (!host || host->isDeleted() || host->willBeDeleted())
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
            toRead << host;
    }
    if (!toRead.isEmpty()) {
        QList<qint64> rows;
        for (Device *host : std::as_const(toRead))
            rows << host->objectID().row;
        // Not read: they give nothing (their objects would ask the same disk), and are read
        // again when asked for again.
        if (!readNewest(rows)) {
            cached.removeIf([&toRead](Device *host) { return toRead.contains(host); });
            if (unread)
                *unread = true;
        }
    }
    // The hosts of which only the newest lines are in: the rest comes later, not newer than
    // the newest of those bounds, so only lines not older than it are given now.
    std::optional<qint64> bound;
    QList<Device *> rest;
    qsizetype count = out.size();
    for (Device *host : std::as_const(cached)) {
        const Entry &entry = m_hosts[host->objectID().row];
        count += entry.stored.size() + entry.objects.size();
        if (!entry.olderThan)
            continue;
        bound = std::max(bound.value_or(*entry.olderThan), *entry.olderThan);
        if (!entry.reading)
            rest << host;
    }
    if (!rest.isEmpty())
        readRest(rest);
    const auto dateOf = [](Log *log) {
        const QDateTime date = log->date();
        return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    // A long log kept whole shows its newest lines first too; the rest follows on the next pass.
    if (want == Want::Newest && count > 2 * kFirstLines) {
        QList<qint64> dates;
        dates.reserve(count);
        for (const HXLogTableModel::Line &line : std::as_const(out))
            dates << dateOf(line.log);
        for (Device *host : std::as_const(cached)) {
            const Entry &entry = m_hosts[host->objectID().row];
            for (const HXLogTableModel::Line &line : entry.stored)
                dates << (line.hasDate ? line.when : std::numeric_limits<qint64>::min());
            for (const QPointer<Log> &log : entry.objects)
                if (log && !log->isDeleted())
                    dates << dateOf(log);
        }
        if (dates.size() > kFirstLines) {
            std::nth_element(dates.begin(), dates.begin() + kFirstLines, dates.end(), std::greater<>());
            bound = std::max(bound.value_or(dates.at(kFirstLines)), dates.at(kFirstLines));
            QMetaObject::invokeMethod(this, &LogLineCache::linesRead, Qt::QueuedConnection);
        }
    }
    if (bound)
        out.removeIf([&](const HXLogTableModel::Line &line) { return dateOf(line.log) < *bound; });
    HXLogTableModel::Lines parts;
    if (!out.isEmpty())
        parts << out;
    for (Device *host : std::as_const(cached)) {
        Entry &entry = m_hosts[host->objectID().row];
        entry.used = ++m_uses;
        // The kept lines know their host, so the whole of them is given as it is, not copied.
        if (!entry.stored.isEmpty() && entry.stored.first().host != host)
            for (HXLogTableModel::Line &line : entry.stored)
                line.host = host;
        if (!bound) {
            if (!entry.stored.isEmpty())
                parts << entry.stored;
        } else {
            QList<HXLogTableModel::Line> newest;
            for (const HXLogTableModel::Line &line : std::as_const(entry.stored))
                if ((line.hasDate ? line.when : std::numeric_limits<qint64>::min()) >= *bound)
                    newest.append(line);
            if (!newest.isEmpty())
                parts << newest;
        }
        QList<HXLogTableModel::Line> objects;
        for (const QPointer<Log> &log : std::as_const(entry.objects))
            if (log && !log->isDeleted() && log->host() == host && (!bound || dateOf(log) >= *bound))
                objects.append({ log.data() });
        if (!objects.isEmpty())
            parts << objects;
    }
    if (whole)
        *whole = !bound;
    limit(cached);
    return parts;
}

bool LogLineCache::read(const QList<qint64> &rows)
{
    QHash<qint64, Entry> read;
    for (qint64 row : rows)
        read.insert(row, Entry());
    qint64 owner = 0;
    Entry *entry = nullptr;
    const QHash<qint64, ManagedObject *> objects = m_context->registeredObjects(Log::entityName());
    StoreError error;
    const bool ok = m_context->coordinator()->readToManyRows(Device::entityName(), kLogs, rows,
        { QStringLiteral("date"), QStringLiteral("message") },
        [&](const StoredRow &row) {
            if (!entry || row.owner() != owner) {
                owner = row.owner();
                entry = &read[owner];
            }
            // A line the context has as an object is taken as the context has it.
            if (ManagedObject *object = objects.value(row.row())) {
                entry->objects << static_cast<Log *>(object);
                return;
            }
            entry->stored.append(lineOf(row));
        },
        &error);
    if (!ok) {
        StoreReads::logError(QStringLiteral("ERROR: reading the log: "), error);
        return false;
    }
    takeUnsaved(read);
    for (auto it = read.begin(); it != read.end(); ++it)
        m_hosts.insert(it.key(), std::move(it.value()));
    return true;
}

bool LogLineCache::readNewest(const QList<qint64> &rows)
{
    QHash<qint64, Entry> read;
    for (qint64 row : rows)
        read.insert(row, Entry());
    const QHash<qint64, ManagedObject *> objects = m_context->registeredObjects(Log::entityName());
    qint64 oldest = std::numeric_limits<qint64>::max();
    QSet<qint64> complete;
    StoreError error;
    const bool ok = m_context->coordinator()->readNewestToManyRows(Device::entityName(), kLogs, rows,
        QStringLiteral("date"), kFirstLines, { QStringLiteral("date"), QStringLiteral("message") },
        [&](const StoredRow &row) {
            Entry &entry = read[row.owner()];
            oldest = std::min(oldest, row.isNull(0) ? std::numeric_limits<qint64>::min() : row.integer(0));
            if (ManagedObject *object = objects.value(row.row())) {
                entry.objects << static_cast<Log *>(object);
                return;
            }
            entry.stored.append(lineOf(row));
        },
        &complete, &error);
    if (!ok) {
        StoreReads::logError(QStringLiteral("ERROR: reading the log: "), error);
        return false;
    }
    for (auto it = read.begin(); it != read.end(); ++it) {
        std::sort(it->stored.begin(), it->stored.end(),
            [](const HXLogTableModel::Line &a, const HXLogTableModel::Line &b) { return a.id < b.id; });
        if (!complete.contains(it.key()))
            it->olderThan = oldest;
    }
    takeUnsaved(read);
    for (auto it = read.begin(); it != read.end(); ++it)
        m_hosts.insert(it.key(), std::move(it.value()));
    return true;
}

// The context's lines of these hosts that are not saved yet, or not saved there.
void LogLineCache::takeUnsaved(QHash<qint64, Entry> &read) const
{
    for (const QSet<ManagedObject *> &changed : { m_context->insertedObjects(), m_context->updatedObjects() })
        for (ManagedObject *object : changed) {
            auto *log = qobject_cast<Log *>(object);
            if (!log || log->isDeleted() || !log->host())
                continue;
            const auto it = read.find(log->host()->objectID().row);
            if (it != read.end() && indexOf(it->stored, log->objectID().row) < 0 && !it->objects.contains(log))
                it->objects << log;
        }
}

// The rest of these hosts' lines, read on a thread of its own.
void LogLineCache::readRest(const QList<Device *> &hosts)
{
    const quint64 serial = ++m_reads;
    QList<qint64> rows;
    QHash<qint64, Device *> owners; // only handed on with the lines
    for (Device *host : hosts) {
        const qint64 row = host->objectID().row;
        rows << row;
        owners.insert(row, host);
        m_hosts[row].reading = serial;
    }
    m_pending.insert(serial, Pending { 0, rows, {}, false });
    auto rest = std::make_shared<QHash<qint64, QList<HXLogTableModel::Line>>>();
    const quint64 read = BackgroundStoreWork::read(m_context,
        this,
        [rows, owners, rest](PersistentStoreCoordinator &coordinator) {
            qint64 owner = 0;
            QList<HXLogTableModel::Line> *lines = nullptr;
            Device *host = nullptr;
            return coordinator.readToManyRows(Device::entityName(), QStringLiteral("logs"), rows,
                { QStringLiteral("date"), QStringLiteral("message") }, [&](const StoredRow &row) {
                    if (!lines || row.owner() != owner) {
                        owner = row.owner();
                        lines = &(*rest)[owner];
                        host = owners.value(owner);
                    }
                    lines->append(lineOf(row));
                    lines->last().host = host;
                });
        },
        [this, serial, rest](bool ok) { restRead(serial, ok, std::move(*rest)); });
    if (const auto it = m_pending.find(serial); it != m_pending.end())
        it->read = read;
}

void LogLineCache::forget(const QList<Device *> &hosts)
{
    QSet<qint64> rows;
    for (Device *host : hosts)
        if (host)
            rows.insert(host->objectID().row);
    dropHosts(rows);
}

void LogLineCache::dropHostsBeingDeleted()
{
    if (!m_context)
        return;
    QSet<qint64> going;
    for (const Pending &pending : std::as_const(m_pending))
        for (qint64 row : pending.hosts)
            if (auto *host = qobject_cast<Device *>(m_context->registeredObject({ Device::entityName(), row }));
                host && host->willBeDeleted())
                going.insert(row);
    if (!going.isEmpty())
        dropHosts(going);
}

void LogLineCache::dropHosts(const QSet<qint64> &hosts)
{
    bool again = false;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (std::none_of(it->hosts.cbegin(), it->hosts.cend(), [&](qint64 host) { return hosts.contains(host); })) {
            ++it;
            continue;
        }
        if (m_context)
            BackgroundStoreWork::stop(m_context, it->read);
        // The others it read come when asked for again.
        for (qint64 host : std::as_const(it->hosts))
            if (!hosts.contains(host) && m_hosts.remove(host))
                again = true;
        it = m_pending.erase(it);
    }
    for (qint64 host : hosts)
        if (const auto it = m_hosts.find(host); it != m_hosts.end()) {
            freeElsewhere(std::move(it->stored));
            m_hosts.erase(it);
        }
    if (again)
        QMetaObject::invokeMethod(this, &LogLineCache::linesRead, Qt::QueuedConnection);
}

// The lines read are kept as they are, not copied: the few that the context has as objects or
// announced meanwhile are found by row id and left out.
void LogLineCache::restRead(quint64 serial, bool ok, QHash<qint64, QList<HXLogTableModel::Line>> rest)
{
    const Pending pending = m_pending.take(serial);
    QList<qint64> again;
    const QHash<qint64, ManagedObject *> objects
        = m_context ? m_context->registeredObjects(Log::entityName()) : QHash<qint64, ManagedObject *>();
    for (qint64 host : pending.hosts) {
        const auto entry = m_hosts.find(host);
        if (entry == m_hosts.end() || entry->reading != serial)
            continue; // forgotten, or read again meanwhile
        if (!ok || pending.stale) {
            m_hosts.erase(entry);
            again << host;
            continue;
        }
        QList<HXLogTableModel::Line> stored = rest.take(host);
        QSet<qint64> leftOut = pending.touched;
        for (const QPointer<Log> &log : std::as_const(entry->objects))
            if (log)
                leftOut.insert(log->objectID().row);
        // A line the context has as an object is taken as the context has it: looked up from
        // the smaller side.
        const auto takeObject = [&](qint64 id, ManagedObject *object) {
            if (!leftOut.contains(id)) {
                entry->objects << static_cast<Log *>(object);
                leftOut.insert(id);
            }
        };
        if (objects.size() < stored.size()) {
            for (auto it = objects.cbegin(); it != objects.cend(); ++it)
                if (indexOf(stored, it.key()) >= 0)
                    takeObject(it.key(), it.value());
        } else {
            for (const HXLogTableModel::Line &line : std::as_const(stored))
                if (ManagedObject *object = objects.value(line.id))
                    takeObject(line.id, object);
        }
        if (std::any_of(leftOut.cbegin(), leftOut.cend(), [&](qint64 id) { return indexOf(stored, id) >= 0; }))
            stored.removeIf([&leftOut](const HXLogTableModel::Line &line) { return leftOut.contains(line.id); });
        entry->stored = std::move(stored);
        entry->olderThan.reset();
        entry->reading = 0;
    }
    for (QList<HXLogTableModel::Line> &lines : rest) // of hosts forgotten meanwhile
        freeElsewhere(std::move(lines));
    // Read here when the thread could not, or another context changed a line meanwhile.
    if (!again.isEmpty() && m_context)
        read(again);
    Q_EMIT linesRead();
}

void LogLineCache::touch(qint64 id)
{
    for (Pending &pending : m_pending)
        pending.touched.insert(id);
}

void LogLineCache::follow(const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &updated,
    const QSet<ManagedObject *> &deleted)
{
    if (!m_pending.isEmpty())
        for (const QSet<ManagedObject *> *objects : { &inserted, &updated, &deleted })
            for (ManagedObject *object : *objects)
                if (qobject_cast<Log *>(object))
                    touch(object->objectID().row);
    if (m_hosts.isEmpty())
        return;
    // A deleted host's lines are forgotten, and a read of them stops at once.
    QSet<qint64> hosts;
    for (ManagedObject *object : deleted)
        if (qobject_cast<Device *>(object))
            hosts.insert(object->objectID().row);
    if (!hosts.isEmpty())
        dropHosts(hosts);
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
    for (ManagedObject *object : deleted)
        if (qobject_cast<Log *>(object))
            forgetLine(object->objectID().row);
}

// Another context's save: its deleted lines and hosts are announced here only when this context
// has their objects, and a line kept as values that it changed is read again.
void LogLineCache::followMerge(const ChangeSet &changes)
{
    for (const ObjectID &id : changes.deleted)
        if (id.entity == Log::entityName())
            touch(id.row);
    // A changed line a running read may have read before or after the change: read again.
    for (const ObjectID &id : changes.updated)
        if (id.entity == Log::entityName())
            for (Pending &pending : m_pending)
                pending.stale = true;
    if (m_hosts.isEmpty())
        return;
    QSet<qint64> hosts;
    for (const ObjectID &id : changes.deleted) {
        if (id.entity == Log::entityName())
            forgetLine(id.row);
        else if (id.entity == Device::entityName())
            hosts.insert(id.row);
    }
    if (!hosts.isEmpty())
        dropHosts(hosts);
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
    while (total > m_maxValueLines) {
        auto oldest = m_hosts.end();
        for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it)
            if (std::none_of(keep.cbegin(), keep.cend(), [&](Device *host) { return host->objectID().row == it.key(); })
                && (oldest == m_hosts.end() || it->used < oldest->used))
                oldest = it;
        if (oldest == m_hosts.end())
            return;
        total -= oldest->stored.size();
        freeElsewhere(std::move(oldest->stored));
        m_hosts.erase(oldest);
    }
}
