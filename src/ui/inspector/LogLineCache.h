#pragma once

#include "HXLogTableModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <optional>

class Device;
class Log;
class ManagedObject;
class ManagedObjectContext;
struct ChangeSet;

// The log lines of hosts for the log tables. A host whose log the context has loaded gives its
// objects; the stored lines of the others are read as values and kept per host: the context's
// announced changes keep them current (a new or changed line becomes its object, a deleted one
// leaves, a deleted host's lines are forgotten), so a later showing reads nothing; so do the
// merged saves of other contexts. Lines the context has not saved are taken as the context has
// them. A long log is read in two steps: its newest lines at once, the rest on a thread of its
// own (linesRead() tells when they are in).
class LogLineCache : public QObject
{
    Q_OBJECT

public:
    explicit LogLineCache(ManagedObjectContext *context, QObject *parent = nullptr);

    ManagedObjectContext *context() const { return m_context; }
    enum class Want {
        Known, // the lines at hand
        Newest, // the same, but of a long log only the newest (the rest: at the next linesRead())
    };
    // The lines of `hosts`, in no order, in parts (a host's kept lines are one part, shared, not
    // copied); deleted hosts give none. While some of their lines are still being read, only the
    // newest lines (those not older than any line still to come); `whole` then says false.
    // Hosts whose lines the store could not read give none; `unread` then says true.
    HXLogTableModel::Lines lines(
        const QList<Device *> &hosts, Want want = Want::Known, bool *whole = nullptr, bool *unread = nullptr);
    // Lines kept as values, at most; the hosts used longest ago are forgotten first (the hosts
    // shown are kept, whatever their size). A log forgotten is read again when shown again.
    static constexpr qsizetype kMaxValueLines = 250000;
    // Forgets what is kept of these hosts' logs and stops reading them: they are read afresh
    // when next asked for (after a change the context does not announce line by line).
    void forget(const QList<Device *> &hosts);
    // The newest lines read at once when a log is first shown.
    static constexpr int kFirstLines = 300;

Q_SIGNALS:
    // The rest of some hosts' lines is in: lines() gives more now.
    void linesRead();

private:
    friend struct LogLineCacheTestAccess;
    struct Entry
    {
        QList<HXLogTableModel::Line> stored; // as read, by row id
        QList<QPointer<Log>> objects; // the lines that are objects; never also in `stored`
        quint64 used = 0;
        // While only the newest lines are in: lines still to come are not newer than this.
        std::optional<qint64> olderThan;
        quint64 reading = 0; // the read bringing the rest
    };
    // A read of the rest of some hosts' lines.
    struct Pending
    {
        quint64 read = 0; // of the context's background reads
        QList<qint64> hosts;
        QSet<qint64> touched; // lines announced meanwhile: the context's announcements decide them
        bool stale = false; // another context changed a line meanwhile
    };
    void follow(const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &updated,
        const QSet<ManagedObject *> &deleted);
    void followMerge(const ChangeSet &changes);
    bool read(const QList<qint64> &hosts);
    bool readNewest(const QList<qint64> &hosts);
    void readRest(const QList<Device *> &hosts);
    void restRead(quint64 serial, bool ok, QHash<qint64, QList<HXLogTableModel::Line>> rest);
    void takeUnsaved(QHash<qint64, Entry> &read) const;
    void touch(qint64 id);
    void forgetLine(qint64 id);
    // Drops these hosts (by row id); a read of their rest stops, and other hosts it was reading
    // are read again.
    void dropHosts(const QSet<qint64> &hosts);
    // Hosts being deleted (their lines go before they do) are read no more.
    void dropHostsBeingDeleted();
    void limit(const QList<Device *> &keep);

    QPointer<ManagedObjectContext> m_context;
    QHash<qint64, Entry> m_hosts; // by the host's row id
    QHash<quint64, Pending> m_pending; // by serial
    quint64 m_reads = 0;
    quint64 m_uses = 0;
    qsizetype m_maxValueLines = kMaxValueLines;
};
