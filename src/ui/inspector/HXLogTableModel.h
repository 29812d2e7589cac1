#pragma once

#include "platform/Clock.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QSet>

class Log;

// The rows of a log table, newest first: the date and the message of each line, and for the
// scan log the address of the line's host. A snapshot of the lines it was given: setLogs()
// replaces them, insertLogs() and removeLogs() change single lines without touching the rest.
class HXLogTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { DateColumn, HostColumn, MessageColumn };

    explicit HXLogTableModel(bool showsHost, QObject *parent = nullptr);

    // The lines sorted by date, newest first; lines of one time keep the order given.
    void setLogs(const QList<Log *> &logs);
    // Lines not shown yet, each at its place by date (after the shown lines of its time).
    void insertLogs(const QList<Log *> &logs);
    // Also drops the rows of lines whose objects are gone.
    void removeLogs(const QSet<Log *> &logs);
    bool contains(Log *log) const { return m_members.contains(log); }
    QList<Log *> logs() const;
    Log *logAt(int row) const;
    int rowOf(Log *log) const;
    bool showsHost() const { return m_showsHost; }
    // Whether a line of another day than today is shown (the date column shows dates then,
    // the time alone otherwise).
    bool showsOtherDays() const;

    // The line's date and time as the log tables copy it and show it in the tool tip.
    static QString dateText(const QDateTime &date);
    // As the date column shows it: the time alone for a line of `today`, else the date and the
    // time, the time on a line of its own with `timeBelow` (so the message keeps the room of a
    // narrow inspector).
    static QString shownDateText(const QDateTime &date, const QDate &today, bool timeBelow = false);
    // For a table whose rows grow with their text: a line of another day shows its time below
    // its date.
    void setTimeBelowDate(bool below) { m_timeBelowDate = below; }
    bool timeBelowDate() const { return m_timeBelowDate; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    int columnKind(int column) const;

private:
    struct Row
    {
        QPointer<Log> log;
        Log *key; // as it was added, to forget it once the object is gone
        qint64 when; // the line's date read once, for sorting
    };
    // Each line's date as milliseconds since the epoch, read once for sorting.
    class SortKeys
    {
    public:
        qint64 of(Log *log);

    private:
        QHash<qint64, qint64> m_offsets; // per hour of local time
    };
    // At midnight yesterday's lines show their date: the date column is announced again.
    void scheduleDayChange();

    QList<Row> m_rows;
    QSet<Log *> m_members;
    bool m_showsHost;
    bool m_timeBelowDate = false;
    QDate m_today;
    OneShotTimer m_dayChange;
};
