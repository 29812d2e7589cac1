#include "HXLogTableModel.h"

#include "model/entities/Device.h"
#include "model/entities/Log.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>

#include <algorithm>
#include <limits>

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
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), { Qt::DisplayRole });
        scheduleDayChange();
    });
}

qint64 HXLogTableModel::SortKeys::of(Log *log)
{
    static const ManagedObject::AttributeKey date(QStringLiteral("date"));
    const QDateTime when = log->primitiveValueRef(date).toDateTime();
    if (!when.isValid())
        return std::numeric_limits<qint64>::min();
    if (when.timeSpec() != Qt::LocalTime)
        return when.toMSecsSinceEpoch();
    // A local time's conversion asks the C library about the zone each time; the zone's offset
    // only changes on the hour, so it is asked once per hour of local time.
    constexpr qint64 hourMs = 3600 * 1000;
    const qint64 local = when.date().toJulianDay() * 24 * hourMs + when.time().msecsSinceStartOfDay();
    const qint64 hour = local / hourMs;
    auto offset = m_offsets.constFind(hour);
    if (offset == m_offsets.cend())
        offset = m_offsets.insert(
            hour, qint64(QDateTime(when.date(), QTime(when.time().hour(), 0)).offsetFromUtc()) * 1000);
    return local - *offset - QDate(1970, 1, 1).toJulianDay() * 24 * hourMs;
}

namespace {
bool newerFirst(qint64 a, qint64 b)
{
    return a > b;
}
} // namespace

void HXLogTableModel::setLogs(const QList<Log *> &logs)
{
    QList<Row> rows;
    rows.reserve(logs.size());
    SortKeys keys;
    for (Log *log : logs)
        rows.append({ log, log, keys.of(log) });
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return newerFirst(a.when, b.when); });
    beginResetModel();
    m_today = Clock::now().toLocalTime().date();
    m_rows = std::move(rows);
    m_members = QSet<Log *>(logs.cbegin(), logs.cend());
    endResetModel();
}

void HXLogTableModel::insertLogs(const QList<Log *> &logs)
{
    QList<Row> added;
    SortKeys keys;
    for (Log *log : logs)
        if (log && !m_members.contains(log)) {
            m_members.insert(log);
            added.append({ log, log, keys.of(log) });
        }
    std::stable_sort(added.begin(), added.end(), [](const Row &a, const Row &b) { return newerFirst(a.when, b.when); });
    // Each run of new lines that goes between the same two shown lines is one insertion.
    for (qsizetype i = 0; i < added.size();) {
        const qint64 when = added.at(i).when;
        const qsizetype at = std::partition_point(m_rows.cbegin(), m_rows.cend(),
                                 [when](const Row &r) { return !newerFirst(when, r.when); })
            - m_rows.cbegin();
        qsizetype end = i + 1;
        while (end < added.size() && (at == m_rows.size() || newerFirst(added.at(end).when, m_rows.at(at).when)))
            ++end;
        beginInsertRows(QModelIndex(), int(at), int(at + end - i - 1));
        m_rows.insert(at, end - i, Row());
        std::copy(added.cbegin() + i, added.cbegin() + end, m_rows.begin() + at);
        endInsertRows();
        i = end;
    }
}

void HXLogTableModel::removeLogs(const QSet<Log *> &logs)
{
    // From the end, one removal per run of neighbouring rows.
    for (qsizetype row = m_rows.size() - 1; row >= 0; --row) {
        const auto goes = [&](qsizetype r) { return !m_rows.at(r).log || logs.contains(m_rows.at(r).key); };
        if (!goes(row))
            continue;
        qsizetype first = row;
        while (first > 0 && goes(first - 1))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(row));
        for (qsizetype r = first; r <= row; ++r)
            m_members.remove(m_rows.at(r).key);
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first;
    }
}

QList<Log *> HXLogTableModel::logs() const
{
    QList<Log *> out;
    out.reserve(m_rows.size());
    for (const Row &row : m_rows)
        if (row.log)
            out << row.log.data();
    return out;
}

Log *HXLogTableModel::logAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).log.data() : nullptr;
}

int HXLogTableModel::rowOf(Log *log) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).log == log)
            return int(row);
    return -1;
}

bool HXLogTableModel::showsOtherDays() const
{
    // Newest first: the first and the last line with a date tell.
    const auto otherDay = [this](const Row &row) {
        return row.when != std::numeric_limits<qint64>::min()
            && QDateTime::fromMSecsSinceEpoch(row.when).toLocalTime().date() != m_today;
    };
    if (m_rows.isEmpty())
        return false;
    if (otherDay(m_rows.first()))
        return true;
    for (qsizetype row = m_rows.size() - 1; row >= 0; --row)
        if (m_rows.at(row).when != std::numeric_limits<qint64>::min())
            return otherDay(m_rows.at(row));
    return false;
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
    return parent.isValid() ? 0 : int(m_rows.size());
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
