#pragma once

#include <QByteArray>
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
    // What the reader appends to: the document's bytes, or texts the writer lays out.
    struct Output
    {
        QByteArray bytes;
        QList<QString> texts;
    };
    // Appends what one host gives, `position` counting the hosts written from 1 (main thread).
    // A host deleted before its turn is left out: it has no values to read any more.
    using Reader = std::function<void(const Device *host, qsizetype position, Output &out)>;
    // Makes and writes the document from what the `hosts` hosts written gave (worker thread).
    using Writer = std::function<bool(const Output &out, qsizetype hosts, QString *error)>;

    // What the reader asks the hosts for that is read from the store for many hosts at once.
    struct Prefetch
    {
        QStringList relationships; // the to-many lists it follows
        bool latestPings = false;
        bool vendors = false;
    };

    // `start`: what comes before the hosts.
    HostListExportJob(const QList<Device *> &hosts, const Prefetch &prefetch, Output start, Reader reader,
        Writer writer, QObject *parent = nullptr);

    void start();
    qsizetype hostCount() const { return m_hosts.size(); }

Q_SIGNALS:
    // Hosts read so far; then `writing` once all are read.
    void progressed(qsizetype done, qsizetype total);
    void writing();
    void finished(bool ok, const QString &error);

private:
    void readSlice();
    // Whether the batch from `from` on has lists or pings still to read from the store.
    bool needsPrefetch(qsizetype from) const;
    void prefetch(qsizetype from);

    QList<QPointer<Device>> m_hosts;
    Prefetch m_prefetch;
    Reader m_reader;
    Writer m_writer;
    Output m_out;
    qsizetype m_next = 0;
    qsizetype m_written = 0;
    qsizetype m_prefetchedTo = 0;
};
