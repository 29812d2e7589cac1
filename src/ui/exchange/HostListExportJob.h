#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class Device;

// One export of a host list that leaves the window responsive: the cells of the hosts are
// read on the main thread in slices of a few milliseconds each, then the document is made
// and written by a worker thread. Finishes once, on the main thread; deletes itself after.
class HostListExportJob : public QObject
{
    Q_OBJECT

public:
    // Appends the cells of one host (main thread).
    using Reader = std::function<void(const Device *host, QList<QString> &cells)>;
    // Makes and writes the document from the cells of `hosts` hosts (worker thread).
    using Writer = std::function<bool(const QList<QString> &cells, qsizetype hosts, QString *error)>;

    // `relationships`: the to-many lists the reader follows, read for many hosts at once;
    // `latestPings`: the reader asks for the hosts' newest pings, read for many hosts at once.
    HostListExportJob(const QList<Device *> &hosts, int cellsPerHost, const QStringList &relationships,
        bool latestPings, Reader reader, Writer writer, QObject *parent = nullptr);

    void start();
    qsizetype hostCount() const { return m_hosts.size(); }

Q_SIGNALS:
    // Hosts read so far; then `writing` once all are read.
    void progressed(qsizetype done, qsizetype total);
    void writing();
    void finished(bool ok, const QString &error);

private:
    void readSlice();
    void prefetch(qsizetype from);

    QList<QPointer<Device>> m_hosts;
    int m_cellsPerHost;
    QStringList m_relationships;
    bool m_latestPings;
    Reader m_reader;
    Writer m_writer;
    QList<QString> m_cells;
    qsizetype m_next = 0;
    qsizetype m_prefetchedTo = 0;
};
