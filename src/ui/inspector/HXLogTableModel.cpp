#include "HXLogTableModel.h"

#include "model/entities/Device.h"
#include "model/entities/Log.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>

HXLogTableModel::HXLogTableModel(bool showsHost, QObject *parent)
    : QAbstractTableModel(parent)
    , m_showsHost(showsHost)
    , m_today(Clock::now().toLocalTime().date())
{
    scheduleDayChange();
}

void HXLogTableModel::scheduleDayChange()
{
    const QDateTime now = Clock::now().toLocalTime();
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
    // A second past midnight, so a clock read late does not find the old day.
    m_dayChange.start(now.msecsTo(midnight) + 1000, this, [this] {
        m_today = Clock::now().toLocalTime().date();
        if (!m_logs.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_logs.size()) - 1, 0), { Qt::DisplayRole });
        scheduleDayChange();
    });
}

void HXLogTableModel::setLogs(const QList<Log *> &logs)
{
    beginResetModel();
    m_today = Clock::now().toLocalTime().date();
    m_logs.clear();
    m_logs.reserve(logs.size());
    for (Log *log : logs)
        m_logs << log;
    endResetModel();
}

QList<Log *> HXLogTableModel::logs() const
{
    QList<Log *> out;
    for (const QPointer<Log> &log : m_logs)
        if (log)
            out << log.data();
    return out;
}

Log *HXLogTableModel::logAt(int row) const
{
    return row >= 0 && row < m_logs.size() ? m_logs.at(row).data() : nullptr;
}

QString HXLogTableModel::dateText(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

QString HXLogTableModel::shownDateText(const QDateTime &date, const QDate &today, bool timeBelow)
{
    const QDateTime local = date.toLocalTime();
    const QString time = QLocale().toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today)
        return time;
    if (timeBelow)
        return QLocale().toString(local.date(), QLocale::ShortFormat) + QLatin1Char('\n') + time;
    return dateText(date);
}

int HXLogTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_logs.size());
}

int HXLogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : (m_showsHost ? 3 : 2);
}

int HXLogTableModel::columnKind(int column) const
{
    if (m_showsHost)
        return column;
    return column == 0 ? DateColumn : MessageColumn;
}

QVariant HXLogTableModel::data(const QModelIndex &index, int role) const
{
    Log *log = logAt(index.row());
    if (!log || log->isDeleted())
        return {};
    const int kind = columnKind(index.column());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (kind) {
        case DateColumn:
            if (!log->date().isValid())
                return {};
            return role == Qt::ToolTipRole ? dateText(log->date()) : shownDateText(log->date(), m_today, m_timeBelowDate);
        case HostColumn: {
            Device *host = log->host();
            return host && !host->ip().isNull() ? QVariant(host->ip()) : QVariant();
        }
        case MessageColumn: {
            const QString message = log->message();
            if (role == Qt::ToolTipRole)
                return message;
            return QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        }
    }
    if (role == Qt::ForegroundRole && kind != MessageColumn)
        return QApplication::palette().brush(QPalette::PlaceholderText);
    return {};
}

QVariant HXLogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (columnKind(section)) {
    case DateColumn:
        return QApplication::translate("Log", "Date");
    case HostColumn:
        return QApplication::translate("Log", "Host");
    default:
        return QApplication::translate("Log", "Message");
    }
}
