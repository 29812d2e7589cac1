#pragma once

#include <QAbstractTableModel>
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

    // The line's date as the log tables show and copy it.
    static QString dateText(const QDateTime &date);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    int columnKind(int column) const;

    QList<QPointer<Log>> m_logs;
    bool m_showsHost;
};
