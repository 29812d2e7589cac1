#include "HXLogTableModel.h"

#include "model/entities/Device.h"
#include "model/entities/Log.h"
#include "model/store/ManagedObjectContext.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>

#include <algorithm>
#include <limits>
#include <numeric>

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
    return m_msecs.of(when);
}

namespace {
bool newerFirst(qint64 a, qint64 b)
{
    return a > b;
}
} // namespace

void HXLogTableModel::setLogs(const QList<Log *> &logs)
{
    QList<Line> lines;
    lines.reserve(logs.size());
    for (Log *log : logs)
        lines.append({ log });
    setLines(nullptr, { lines });
}

void HXLogTableModel::setLines(ManagedObjectContext *context, const Lines &lines)
{
    QList<Row> rows;
    qsizetype count = 0;
    for (const QList<Line> &part : lines)
        count += part.size();
    rows.reserve(count);
    m_hosts.clear();
    m_hostIndex.clear();
    m_lastHost = -1;
    SortKeys keys;
    for (const QList<Line> &part : lines)
        for (const Line &line : part)
            rows.append(rowFor(line, keys));
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return newerFirst(a.when, b.when); });
    beginResetModel();
    m_today = Clock::now().toLocalTime().date();
    m_context = context;
    m_rows = std::move(rows);
    m_members.reset();
    m_coming.clear();
    m_comingLines.clear();
    m_comingObjects.clear();
    endResetModel();
}

HXLogTableModel::Row HXLogTableModel::rowFor(const Line &line, SortKeys &keys)
{
    Row row;
    if (line.log) {
        row.log = line.log;
        row.hadObject = true;
        row.id = line.log->objectID().row;
        row.when = keys.of(line.log);
        row.host = hostIndex(line.log->host());
    } else {
        row.id = line.id;
        row.when = line.hasDate ? line.when : std::numeric_limits<qint64>::min();
        row.message = line.message;
        row.host = hostIndex(line.host);
    }
    return row;
}

void HXLogTableModel::addLines(const Lines &lines)
{
    queueLines(lines);
    // A few go in at once; many from the next pass on, as sorting them out took this one's time.
    if (qsizetype(m_coming.size()) <= m_linesPerPass)
        addComing(m_linesPerPass);
    scheduleComing();
}

void HXLogTableModel::queueLines(const Lines &lines)
{
    const QSet<qint64> &held = members();
    SortKeys keys;
    std::vector<Coming> added;
    size_t count = 0;
    for (const QList<Line> &part : lines)
        count += size_t(part.size());
    added.reserve(count);
    bool newestFirst = true;
    bool oldestFirst = true;
    for (const QList<Line> &part : lines) {
        const int list = int(m_comingLines.size());
        m_comingLines.append(part);
        for (qsizetype i = 0; i < part.size(); ++i) {
            const Line &line = part.at(i);
            Coming coming;
            if (line.log) {
                coming.id = line.log->objectID().row;
                if (held.contains(coming.id))
                    continue;
                coming.when = keys.of(line.log);
                coming.host = hostIndex(line.log->host());
                coming.at = int(m_comingObjects.size());
                m_comingObjects.append(line.log);
            } else {
                if (held.contains(line.id))
                    continue;
                coming.id = line.id;
                coming.when = line.hasDate ? line.when : std::numeric_limits<qint64>::min();
                coming.host = hostIndex(line.host);
                coming.list = list;
                coming.at = int(i);
            }
            if (!added.empty()) {
                newestFirst = newestFirst && coming.when <= added.back().when;
                oldestFirst = oldestFirst && coming.when >= added.back().when;
            }
            added.push_back(coming);
        }
    }
    if (added.empty()) {
        if (m_coming.empty())
            m_comingLines.clear();
        return;
    }
    m_members.reset(); // built again when next asked for
    // Newest first, lines of one time in the order given (as setLines() orders them). A host's
    // lines come by row id, mostly in date order one way or the other: no sort then.
    const auto newer = [](const Coming &a, const Coming &b) { return newerFirst(a.when, b.when); };
    if (!newestFirst && oldestFirst) {
        std::reverse(added.begin(), added.end());
        for (auto run = added.begin(); run != added.end();) {
            const auto end = std::find_if(run, added.end(), [&](const Coming &c) { return c.when != run->when; });
            std::reverse(run, end);
            run = end;
        }
    } else if (!newestFirst) {
        std::stable_sort(added.begin(), added.end(), newer);
    }
    if (!m_coming.empty()) {
        // Lines still to come from before: all of them in one order again.
        std::vector<Coming> all(m_coming.rbegin(), m_coming.rend());
        all.insert(all.end(), added.cbegin(), added.cend());
        std::stable_sort(all.begin(), all.end(), newer);
        added = std::move(all);
    }
    std::reverse(added.begin(), added.end());
    m_coming = std::move(added);
    // Room for them all now: a pass then writes its rows without moving the ones before.
    if (qsizetype(m_coming.size()) > m_linesPerPass)
        m_rows.reserve(m_rows.size() + qsizetype(m_coming.size()));
}

void HXLogTableModel::addComing(qsizetype most)
{
    QList<Row> rows;
    rows.reserve(std::min<qsizetype>(most, qsizetype(m_coming.size())));
    while (rows.size() < most && !m_coming.empty()) {
        const Coming coming = m_coming.back();
        m_coming.pop_back();
        Row row;
        row.id = coming.id;
        row.when = coming.when;
        row.host = coming.host;
        if (coming.list < 0) {
            row.log = m_comingObjects.at(coming.at);
            row.hadObject = true;
            if (!row.log) {
                if (m_members)
                    m_members->remove(coming.id);
                continue;
            }
        } else {
            row.message = m_comingLines.at(coming.list).at(coming.at).message;
        }
        rows.append(std::move(row));
    }
    if (m_coming.empty()) {
        m_comingLines.clear();
        m_comingObjects.clear();
    }
    if (rows.isEmpty())
        return;
    // Below every shown line (as they mostly are): one insertion at the end.
    if (!m_rows.isEmpty() && newerFirst(rows.first().when, m_rows.last().when)) {
        placeRows(std::move(rows));
        return;
    }
    const qsizetype first = m_rows.size();
    beginInsertRows(QModelIndex(), int(first), int(first + rows.size() - 1));
    m_rows.append(std::move(rows));
    endInsertRows();
}

void HXLogTableModel::addComingLines()
{
    addComing(std::numeric_limits<qsizetype>::max());
}

void HXLogTableModel::scheduleComing()
{
    if (m_comingScheduled || m_coming.empty())
        return;
    m_comingScheduled = true;
    // Queued: the next pass after what the event loop has to do meanwhile (painting, input).
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_comingScheduled = false;
            addComing(m_linesPerPass);
            scheduleComing();
        },
        Qt::QueuedConnection);
}

void HXLogTableModel::dropComing(const std::function<bool(const Coming &)> &drops)
{
    if (m_coming.empty())
        return;
    const auto from
        = std::stable_partition(m_coming.begin(), m_coming.end(), [&](const Coming &c) { return !drops(c); });
    if (m_members)
        for (auto it = from; it != m_coming.end(); ++it)
            m_members->remove(it->id);
    m_coming.erase(from, m_coming.end());
}

int HXLogTableModel::hostIndex(Device *host)
{
    if (!host)
        return -1;
    if (m_lastHost >= 0 && m_hosts.at(m_lastHost) == host) // lines come host by host
        return m_lastHost;
    const auto it = m_hostIndex.constFind(host);
    if (it != m_hostIndex.cend() && m_hosts.at(*it)) // not another object at a freed one's address
        return m_lastHost = *it;
    m_hosts.append(host);
    m_hostIndex.insert(host, int(m_hosts.size() - 1));
    return m_lastHost = int(m_hosts.size() - 1);
}

Device *HXLogTableModel::hostAt(const Row &row) const
{
    return row.host >= 0 ? m_hosts.at(row.host).data() : nullptr;
}

QString HXLogTableModel::hostAddress(qsizetype index) const
{
    const Device *host = m_hosts.at(index).data();
    return host ? host->ip() : QString();
}

const QSet<qint64> &HXLogTableModel::members() const
{
    // Built when first asked: a showing of a long log that nothing changes needs none.
    if (!m_members) {
        m_members.emplace();
        m_members->reserve(m_rows.size() + qsizetype(m_coming.size()));
        for (const Row &row : m_rows)
            m_members->insert(row.id);
        for (const Coming &coming : m_coming)
            m_members->insert(coming.id);
    }
    return *m_members;
}

bool HXLogTableModel::contains(Log *log) const
{
    return log && contains(log->objectID().row);
}

bool HXLogTableModel::contains(qint64 id) const
{
    return members().contains(id);
}

void HXLogTableModel::insertLogs(const QList<Log *> &logs)
{
    QList<Row> added;
    SortKeys keys;
    for (Log *log : logs)
        if (log && !contains(log)) {
            m_members->insert(log->objectID().row);
            Row row;
            row.log = log;
            row.hadObject = true;
            row.id = log->objectID().row;
            row.when = keys.of(log);
            row.host = hostIndex(log->host());
            added.append(std::move(row));
        }
    placeRows(std::move(added));
}

void HXLogTableModel::placeRows(QList<Row> added)
{
    if (added.isEmpty())
        return;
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
        if (at == m_rows.size()) {
            m_rows.reserve(m_rows.size() + end - i);
            std::move(added.begin() + i, added.begin() + end, std::back_inserter(m_rows));
        } else {
            m_rows.insert(at, end - i, Row());
            std::move(added.begin() + i, added.begin() + end, m_rows.begin() + at);
        }
        endInsertRows();
        i = end;
    }
}

void HXLogTableModel::refreshLogs(const QList<Log *> &logs)
{
    SortKeys keys;
    QSet<Log *> moved;
    for (Log *log : logs) {
        const int row = log ? rowOf(log) : -1;
        if (row < 0) {
            if (contains(log)) // still to come: shown now, from its object
                moved.insert(log);
            continue;
        }
        Row &at = m_rows[row];
        at.log = log;
        at.hadObject = true;
        at.message.clear();
        at.host = hostIndex(log->host());
        if (keys.of(log) != at.when) {
            moved.insert(log);
            continue;
        }
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
    if (moved.isEmpty())
        return;
    removeLogs(moved);
    insertLogs(QList<Log *>(moved.cbegin(), moved.cend()));
}

void HXLogTableModel::removeLogs(const QSet<Log *> &logs)
{
    QSet<qint64> ids;
    for (Log *log : logs)
        ids.insert(log->objectID().row);
    removeLines(ids);
}

void HXLogTableModel::removeLines(const QSet<qint64> &ids)
{
    dropComing([&ids](const Coming &coming) { return ids.contains(coming.id); });
    removeRowsWhere([&ids](const Row &row) { return ids.contains(row.id); });
}

void HXLogTableModel::removeLinesOf(const QSet<Device *> &hosts)
{
    const auto leaves = [&](int host) { return host >= 0 && hosts.contains(m_hosts.at(host).data()); };
    dropComing([&](const Coming &coming) { return leaves(coming.host); });
    removeRowsWhere([&](const Row &row) { return leaves(row.host); });
}

void HXLogTableModel::removeRowsWhere(const std::function<bool(const Row &)> &leaves)
{
    // From the end, one removal per run of neighbouring rows.
    for (qsizetype row = m_rows.size() - 1; row >= 0; --row) {
        const auto goes = [&](qsizetype r) {
            const Row &at = m_rows.at(r);
            return (at.hadObject && !at.log) || leaves(at);
        };
        if (!goes(row))
            continue;
        qsizetype first = row;
        while (first > 0 && goes(first - 1))
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(row));
        for (qsizetype r = first; r <= row; ++r)
            if (m_members)
                m_members->remove(m_rows.at(r).id);
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first;
    }
}

QList<Log *> HXLogTableModel::logs()
{
    QList<int> rows(m_rows.size());
    std::iota(rows.begin(), rows.end(), 0);
    return logsAt(rows);
}

QList<Log *> HXLogTableModel::logsAt(const QList<int> &rows)
{
    // Many lines without objects: their hosts' logs are read at once, not line by line.
    QSet<Device *> hosts;
    qsizetype unmade = 0;
    for (int row : rows)
        if (row >= 0 && row < m_rows.size() && !m_rows.at(row).hadObject) {
            ++unmade;
            if (Device *host = hostAt(m_rows.at(row)))
                hosts.insert(host);
        }
    if (m_context && unmade > 32) {
        QList<ManagedObject *> owners(hosts.cbegin(), hosts.cend());
        m_context->prefetchToMany(owners, QStringLiteral("logs"));
    }
    QList<Log *> out;
    out.reserve(rows.size());
    for (int row : rows)
        if (Log *log = logAt(row))
            out << log;
    return out;
}

Log *HXLogTableModel::logAt(int row)
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    Row &at = m_rows[row];
    if (!at.hadObject && m_context) {
        at.log = qobject_cast<Log *>(m_context->existingObject(ObjectID { Log::entityName(), at.id }));
        at.hadObject = true;
        at.message.clear();
    }
    return at.log.data();
}

int HXLogTableModel::rowOf(Log *log) const
{
    if (!log)
        return -1;
    for (qsizetype row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).id == log->objectID().row)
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
    if (index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    Log *log = row.log.data();
    if (row.hadObject && (!log || log->isDeleted()))
        return {};
    const int kind = columnKind(index.column());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (kind) {
        case DateColumn: {
            const QDateTime date = log ? log->date()
                : row.when == std::numeric_limits<qint64>::min()
                ? QDateTime()
                : QDateTime::fromMSecsSinceEpoch(row.when, Qt::UTC);
            if (!date.isValid())
                return {};
            return role == Qt::ToolTipRole ? dateText(date) : shownDateText(date, m_today, m_timeBelowDate);
        }
        case HostColumn: {
            Device *host = log ? log->host() : hostAt(row);
            return host && !host->ip().isNull() ? QVariant(host->ip()) : QVariant();
        }
        case MessageColumn: {
            const QString message = log ? log->message() : row.message;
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
