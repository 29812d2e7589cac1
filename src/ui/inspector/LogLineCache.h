#pragma once

#include "HXLogTableModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class Device;
class Log;
class ManagedObject;
class ManagedObjectContext;
struct ChangeSet;

// The log lines of hosts for the log tables. A host whose log the context has loaded gives its
// objects; the stored lines of the others are read as values, all hosts in one statement, and
// kept per host: the context's announced changes keep them current (a new or changed line
// becomes its object, a deleted one leaves, a deleted host's lines are forgotten), so a later
// showing reads nothing; so do the merged saves of other contexts. Lines the context has not
// saved are taken as the context has them.
class LogLineCache : public QObject
{
    Q_OBJECT

public:
    explicit LogLineCache(ManagedObjectContext *context, QObject *parent = nullptr);

    ManagedObjectContext *context() const { return m_context; }
    // The lines of `hosts`, in no order; deleted hosts give none.
    QList<HXLogTableModel::Line> lines(const QList<Device *> &hosts);
    // Lines kept as values, at most; the hosts used longest ago are forgotten first.
    static constexpr qsizetype kMaxValueLines = 250000;

private:
    struct Entry
    {
        QList<HXLogTableModel::Line> stored; // as read, by row id
        QList<QPointer<Log>> objects; // the lines that are objects; never also in `stored`
        quint64 used = 0;
    };
    void follow(const QSet<ManagedObject *> &inserted, const QSet<ManagedObject *> &updated,
        const QSet<ManagedObject *> &deleted);
    void followMerge(const ChangeSet &changes);
    bool read(const QList<Device *> &hosts);
    void forgetLine(qint64 id);
    void limit(const QList<Device *> &keep);

    QPointer<ManagedObjectContext> m_context;
    QHash<qint64, Entry> m_hosts; // by the host's row id
    quint64 m_uses = 0;
};
