#pragma once

#include "platform/Clock.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QPointer>

class Log;

// The rows of a log table: the date and the message of each line, and for the scan log the
// address of the line's host. A snapshot: it changes only through setLogs().
class HXLogTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { DateColumn, HostColumn, MessageColumn };

    explicit HXLogTableModel(bool showsHost, QObject *parent = nullptr);

    void setLogs(const QList<Log *> &logs);
    QList<Log *> logs() const;
    Log *logAt(int row) const;
    bool showsHost() const { return m_showsHost; }

    // The line's date and time as the log tables copy it and show it in the tool tip.
    static QString dateText(const QDateTime &date);
    // As the date column shows it: the time alone for a line of `today`, else the date and the
    // time, the time on a line of its own with `timeBelow` (so the message keeps the room of a
    // narrow inspector).
    static QString shownDateText(const QDateTime &date, const QDate &today, bool timeBelow = false);
    // For a table whose rows grow with their text: a line of another day shows its time below
    // its date.
    void setTimeBelowDate(bool below) { m_timeBelowDate = below; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    int columnKind(int column) const;
    // At midnight yesterday's lines show their date: the date column is announced again.
    void scheduleDayChange();

    QList<QPointer<Log>> m_logs;
    bool m_showsHost;
    bool m_timeBelowDate = false;
    QDate m_today;
    OneShotTimer m_dayChange;
};
