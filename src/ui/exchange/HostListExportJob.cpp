#include "HostListExportJob.h"

#include "model/entities/Device.h"
#include "model/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

namespace {
// A slice reads hosts for at most this long before the event loop runs again.
constexpr qint64 kSliceNanoseconds = 8'000'000;
// Hosts whose to-many lists and newest pings are read with one query each.
constexpr qsizetype kPrefetchBatch = 128;
// How many hosts ahead of the one read the next is fetched into the cache.
constexpr qsizetype kAhead = 4;

// The writers' threads. Not Qt's shared pool: the main thread's painting splits large fills
// over that pool and waits for them, so a writer holding its last free thread would hold the
// window still until the document is written.
QThreadPool &writers()
{
    static QThreadPool pool;
    // A quit waits for the documents being written while fonts and the event loop are there.
    static const QMetaObject::Connection quitting = QCoreApplication::instance()
        ? QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { pool.waitForDone(); })
        : QMetaObject::Connection();
    Q_UNUSED(quitting);
    return pool;
}
} // namespace

HostListExportJob::HostListExportJob(
    const QList<Device *> &hosts, const Prefetch &prefetch, Output start, Reader reader, Writer writer, QObject *parent)
    : QObject(parent)
    , m_prefetch(prefetch)
    , m_reader(std::move(reader))
    , m_writer(std::move(writer))
    , m_out(std::move(start))
{
    m_hosts.reserve(hosts.size());
    for (Device *host : hosts)
        m_hosts << host;
}

void HostListExportJob::start()
{
    QTimer::singleShot(0, this, &HostListExportJob::readSlice);
}

bool HostListExportJob::needsPrefetch(qsizetype from) const
{
    for (qsizetype i = from; i < std::min(from + kPrefetchBatch, m_hosts.size()); ++i) {
        const Device *host = m_hosts.at(i);
        if (!host || host->isDeleted() || host->willBeDeleted())
            continue;
        if ((m_prefetch.latestPings && !host->knowsLatestPings()) || (m_prefetch.vendors && !host->knowsVendor()))
            return true;
        for (const QString &relationship : m_prefetch.relationships)
            if (!host->knowsListText(relationship))
                return true;
    }
    return false;
}

void HostListExportJob::prefetch(qsizetype from)
{
    QList<ManagedObject *> batch;
    QList<Device *> devices;
    ManagedObjectContext *context = nullptr;
    for (qsizetype i = from; i < std::min(from + kPrefetchBatch, m_hosts.size()); ++i) {
        Device *host = m_hosts.at(i);
        if (!host || host->isDeleted() || host->willBeDeleted())
            continue;
        context = context ? context : host->managedObjectContext();
        batch << host;
        devices << host;
    }
    if (!context)
        return;
    // One query for the batch instead of three per host.
    if (m_prefetch.latestPings)
        Device::prefetchLatestPings(devices);
    if (m_prefetch.vendors)
        Device::prefetchVendors(devices);
    for (const QString &relationship : std::as_const(m_prefetch.relationships)) {
        QList<ManagedObject *> missing;
        for (ManagedObject *host : std::as_const(batch))
            if (!host->hasLoadedToMany(relationship) && host->managedObjectContext() == context)
                missing << host;
        if (!missing.isEmpty())
            context->prefetchToMany(missing, relationship);
    }
}

void HostListExportJob::readSlice()
{
    QElapsedTimer slice;
    slice.start();
    const qsizetype first = m_next;
    while (m_next < m_hosts.size() && slice.nsecsElapsed() < kSliceNanoseconds) {
        if (m_next >= m_prefetchedTo) {
            // A batch that reads the store starts a slice of its own.
            const bool reads = needsPrefetch(m_next);
            if (reads && m_next > first)
                break;
            if (reads)
                prefetch(m_next);
            m_prefetchedTo = m_next + kPrefetchBatch;
        }
        // The hosts ahead are fetched into the cache while this one is read: a list's hosts
        // lie apart in memory, and waiting for them costs more than reading their cells.
        if (m_next + kAhead < m_hosts.size())
            if (const char *ahead = reinterpret_cast<const char *>(m_hosts.at(m_next + kAhead).data()))
                for (std::size_t line = 0; line < sizeof(Device); line += 64)
                    __builtin_prefetch(ahead + line);
        const Device *host = m_hosts.at(m_next++);
        if (host && !host->isDeleted() && !host->willBeDeleted() && host->managedObjectContext())
            m_reader(host, ++m_written, m_out);
    }
    Q_EMIT progressed(m_next, m_hosts.size());
    if (m_next < m_hosts.size()) {
        QTimer::singleShot(0, this, &HostListExportJob::readSlice);
        return;
    }
    Q_EMIT writing();
    QPointer<HostListExportJob> self(this);
    writers().start([self, writer = std::move(m_writer), out = std::move(m_out), hosts = m_written] {
        QString error;
        const bool ok = writer(out, hosts, &error);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, ok, error] {
                if (!self)
                    return;
                Q_EMIT self->finished(ok, error);
                self->deleteLater();
            },
            Qt::QueuedConnection);
    });
}
