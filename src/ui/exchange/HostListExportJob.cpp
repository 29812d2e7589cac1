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
} // namespace

HostListExportJob::HostListExportJob(const QList<Device *> &hosts, int cellsPerHost, const QStringList &relationships,
    bool latestPings, Reader reader, Writer writer, QObject *parent)
    : QObject(parent)
    , m_cellsPerHost(cellsPerHost)
    , m_relationships(relationships)
    , m_latestPings(latestPings)
    , m_reader(std::move(reader))
    , m_writer(std::move(writer))
{
    m_hosts.reserve(hosts.size());
    for (Device *host : hosts)
        m_hosts << host;
    m_cells.reserve(hosts.size() * cellsPerHost);
}

void HostListExportJob::start()
{
    QTimer::singleShot(0, this, &HostListExportJob::readSlice);
}

void HostListExportJob::prefetch(qsizetype from)
{
    QList<ManagedObject *> batch;
    QList<Device *> devices;
    ManagedObjectContext *context = nullptr;
    for (qsizetype i = from; i < std::min(from + kPrefetchBatch, m_hosts.size()); ++i) {
        Device *host = m_hosts.at(i);
        if (!host || host->isDeleted())
            continue;
        context = context ? context : host->managedObjectContext();
        batch << host;
        devices << host;
    }
    m_prefetchedTo = from + kPrefetchBatch;
    if (!context)
        return;
    // One query for the batch instead of three per host.
    if (m_latestPings)
        Device::prefetchLatestPings(devices);
    for (const QString &relationship : std::as_const(m_relationships)) {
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
            // A batch's queries start a slice of their own.
            if (m_next > first)
                break;
            prefetch(m_next);
        }
        const Device *host = m_hosts.at(m_next++);
        if (host && !host->isDeleted() && host->managedObjectContext())
            m_reader(host, m_cells);
        else
            m_cells.resize(m_cells.size() + m_cellsPerHost); // a host deleted meanwhile: empty cells
    }
    Q_EMIT progressed(m_next, m_hosts.size());
    if (m_next < m_hosts.size()) {
        QTimer::singleShot(0, this, &HostListExportJob::readSlice);
        return;
    }
    Q_EMIT writing();
    QPointer<HostListExportJob> self(this);
    QThreadPool::globalInstance()->start([self, writer = std::move(m_writer), cells = std::move(m_cells), hosts = m_hosts.size()] {
        QString error;
        const bool ok = writer(cells, hosts, &error);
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
