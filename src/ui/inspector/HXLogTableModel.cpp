#include "HXLogTableModel.h"

#include "model/entities/Device.h"
#include "model/entities/Log.h"
#include "model/store/ManagedObjectContext.h"
#include "net/Threading.h"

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
    QSet<qint64> members;
    members.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        members.insert(row.id);
    HXLogRows kept;
    kept.insert(0, rows.begin(), rows.end());
    beginResetModel();
    m_today = Clock::now().toLocalTime().date();
    m_context = context;
    freeElsewhere(std::exchange(m_rows, std::move(kept)));
    freeElsewhere(std::exchange(m_members, std::move(members)));
    clearComing();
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
    // A few go in at once; many are looked at and shown in passes.
    qsizetype waiting = m_comingLeft;
    for (qsizetype part = m_indexPart; part < m_comingLines.size() && waiting <= m_linesPerPass; ++part)
        waiting += m_comingLines.at(part).size();
    if (waiting <= m_linesPerPass) {
        indexLines(std::numeric_limits<qsizetype>::max());
        addComing(m_linesPerPass);
    }
    scheduleComing();
}

void HXLogTableModel::queueLines(const Lines &lines)
{
    qsizetype count = 0;
    for (const QList<Line> &part : lines) {
        if (part.isEmpty())
            continue;
        qsizetype firstObject = -1;
        if (part.first().log) {
            // Held by guarded pointers until they are looked at.
            firstObject = m_comingObjects.size();
            for (const Line &line : part)
                m_comingObjects.append(line.log);
        } else {
            // Their hosts taken now, while they surely exist: the lines are looked at later.
            for (qsizetype at = 0; at < part.size(); ++at)
                if (at == 0 || part.at(at).host != part.at(at - 1).host)
                    m_comingHosts.push_back({ m_comingLines.size(), at, hostIndex(part.at(at).host) });
        }
        m_comingLines.append(part);
        m_comingFirstObject.append(firstObject);
        count += part.size();
    }
    // Room for them at once, grown geometrically: a long log's parts rehash the ids held a few
    // times in all, not once per part.
    if (m_members.size() + count > m_members.capacity())
        m_members.reserve(std::max(m_members.size() + count, 2 * m_members.capacity()));
    if (m_coming.size() + size_t(count) > m_coming.capacity())
        m_coming.reserve(std::max(m_coming.size() + size_t(count), 2 * m_coming.capacity()));
}

void HXLogTableModel::indexLines(qsizetype most)
{
    SortKeys keys;
    qsizetype looked = 0;
    while (looked < most && m_indexPart < m_comingLines.size()) {
        const QList<Line> &part = m_comingLines.at(m_indexPart);
        const qsizetype firstObject = m_comingFirstObject.at(m_indexPart);
        for (; m_indexAt < part.size() && looked < most; ++m_indexAt, ++looked) {
            Coming coming;
            if (firstObject >= 0) {
                Log *log = m_comingObjects.at(firstObject + m_indexAt);
                if (!log)
                    continue;
                coming.id = log->objectID().row;
                coming.host = hostIndex(log->host());
                coming.at = int(firstObject + m_indexAt);
            } else {
                const Line &line = part.at(m_indexAt);
                coming.id = line.id;
                coming.when = line.hasDate ? line.when : std::numeric_limits<qint64>::min();
                const auto runStarted = [&](const HostRun &run) {
                    return run.part < m_indexPart || (run.part == m_indexPart && run.from <= m_indexAt);
                };
                while (m_indexHost + 1 < m_comingHosts.size() && runStarted(m_comingHosts[m_indexHost + 1]))
                    ++m_indexHost;
                coming.host = m_comingHosts[m_indexHost].host;
                coming.list = int(m_indexPart);
                coming.at = int(m_indexAt);
            }
            if (m_members.contains(coming.id) || m_droppedLines.contains(coming.id)
                || m_droppedHosts.contains(coming.host))
                continue;
            if (coming.list < 0)
                coming.when = keys.of(m_comingObjects.at(coming.at));
            m_members.insert(coming.id);
            appendComing(coming);
        }
        if (m_indexAt == part.size()) {
            ++m_indexPart;
            m_indexAt = 0;
        }
    }
    if (m_indexPart < m_comingLines.size())
        return;
    // All looked at: their runs are taken from now on, with those taken already.
    m_droppedLines.clear();
    m_droppedHosts.clear();
    for (size_t i = m_runsTaken; i < m_runs.size(); ++i) {
        Run &run = m_runs[i];
        if (run.order > 0) {
            startBlock(run);
        } else {
            run.next = run.lo;
            run.blockEnd = run.hi;
            run.hi = run.lo;
        }
        m_takeOrder.push_back(int(i));
        std::push_heap(m_takeOrder.begin(), m_takeOrder.end(), [this](int a, int b) { return takenLater(a, b); });
    }
    m_runsTaken = m_runs.size();
}

void HXLogTableModel::appendComing(const Coming &coming)
{
    const qsizetype at = qsizetype(m_coming.size());
    m_coming.push_back(coming);
    ++m_comingLeft;
    // A host's lines come by row id, mostly in date order one way or the other: long runs.
    if (m_runs.size() > m_runsTaken) {
        Run &run = m_runs.back();
        const qint64 before = m_coming.at(size_t(at - 1)).when;
        if (run.order == 0)
            run.order = coming.when < before ? -1 : coming.when > before ? 1 : 0;
        if ((run.order <= 0 && coming.when <= before) || (run.order > 0 && coming.when >= before)) {
            run.hi = at + 1;
            return;
        }
    }
    m_runs.push_back({ at, at + 1, at, at + 1, 0 });
}

// The block of the newest lines of an oldest-first run's rest: those of its last line's time.
void HXLogTableModel::startBlock(Run &run) const
{
    const qint64 when = m_coming.at(size_t(run.hi - 1)).when;
    qsizetype first = run.hi - 1;
    while (first > run.lo && m_coming.at(size_t(first - 1)).when == when)
        --first;
    run.next = first;
    run.blockEnd = run.hi;
    run.hi = first;
}

// Whether run a's next line comes after run b's: older, or of one time and given later.
bool HXLogTableModel::takenLater(int a, int b) const
{
    const qsizetype x = m_runs.at(size_t(a)).next;
    const qsizetype y = m_runs.at(size_t(b)).next;
    const qint64 xWhen = m_coming.at(size_t(x)).when;
    const qint64 yWhen = m_coming.at(size_t(y)).when;
    return xWhen < yWhen || (xWhen == yWhen && x > y);
}

void HXLogTableModel::addComing(qsizetype most)
{
    const auto later = [this](int a, int b) { return takenLater(a, b); };
    QList<Row> rows;
    rows.reserve(std::min(most, m_comingLeft));
    while (rows.size() < most && !m_takeOrder.empty()) {
        std::pop_heap(m_takeOrder.begin(), m_takeOrder.end(), later);
        Run &run = m_runs[size_t(m_takeOrder.back())];
        const qsizetype at = run.next;
        if (++run.next == run.blockEnd && run.hi > run.lo)
            startBlock(run);
        if (run.next < run.blockEnd)
            std::push_heap(m_takeOrder.begin(), m_takeOrder.end(), later);
        else
            m_takeOrder.pop_back();
        Coming &coming = m_coming[size_t(at)];
        if (coming.gone)
            continue;
        coming.gone = true;
        --m_comingLeft;
        Row row;
        row.id = coming.id;
        row.when = coming.when;
        row.host = coming.host;
        if (coming.list < 0) {
            row.log = m_comingObjects.at(coming.at);
            row.hadObject = true;
            if (!row.log) {
                m_members.remove(coming.id);
                continue;
            }
        } else {
            row.message = m_comingLines.at(coming.list).at(coming.at).message;
        }
        rows.append(std::move(row));
    }
    if (m_takeOrder.empty() && m_indexPart == m_comingLines.size())
        clearComing();
    if (rows.isEmpty()) {
        if (!hasComingLines())
            Q_EMIT comingLinesShown();
        return;
    }
    // Below every shown line (as they mostly are): one insertion at the end.
    if (!m_rows.isEmpty() && newerFirst(rows.first().when, m_rows.last().when)) {
        placeRows(std::move(rows));
        if (!hasComingLines())
            Q_EMIT comingLinesShown();
        return;
    }
    const qsizetype first = m_rows.size();
    beginInsertRows(QModelIndex(), int(first), int(first + rows.size() - 1));
    m_rows.insert(first, rows.begin(), rows.end());
    endInsertRows();
    if (!hasComingLines())
        Q_EMIT comingLinesShown();
}

void HXLogTableModel::clearComing()
{
    // The lines may be the last hold on many strings: they go on another thread.
    if (!m_comingLines.isEmpty())
        Threading::runBlock(Threading::ThreadType::background,
            [held = std::make_shared<Lines>(std::exchange(m_comingLines, {}))] {});
    m_comingFirstObject.clear();
    m_comingObjects.clear();
    m_comingHosts.clear();
    m_indexHost = 0;
    m_indexPart = 0;
    m_indexAt = 0;
    m_droppedLines.clear();
    m_droppedHosts.clear();
    m_coming.clear();
    m_runs.clear();
    m_runsTaken = 0;
    m_takeOrder.clear();
    m_comingLeft = 0;
}

void HXLogTableModel::scheduleComing()
{
    if (m_comingScheduled || !hasComingLines())
        return;
    m_comingScheduled = true;
    // Queued: the next pass after what the event loop has to do meanwhile (painting, input).
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_comingScheduled = false;
            if (m_indexPart < m_comingLines.size()) {
                indexLines(m_linesPerPass);
                if (m_takeOrder.empty() && m_indexPart == m_comingLines.size()) {
                    clearComing(); // every line looked at was at hand already
                    Q_EMIT comingLinesShown();
                }
            } else {
                addComing(m_linesPerPass);
            }
            scheduleComing();
        },
        Qt::QueuedConnection);
}

void HXLogTableModel::dropComing(const std::function<bool(const Coming &)> &drops)
{
    bool dropped = false;
    for (Coming &coming : m_coming)
        if (!coming.gone && drops(coming)) {
            coming.gone = true;
            --m_comingLeft;
            m_members.remove(coming.id);
            dropped = true;
        }
    if (!hasComingLines()) {
        clearComing();
        if (dropped)
            Q_EMIT comingLinesShown();
    }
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

bool HXLogTableModel::contains(Log *log) const
{
    return log && contains(log->objectID().row);
}

bool HXLogTableModel::contains(qint64 id) const
{
    return m_members.contains(id);
}

void HXLogTableModel::insertLogs(const QList<Log *> &logs)
{
    QList<Row> added;
    SortKeys keys;
    for (Log *log : logs)
        if (log && !contains(log)) {
            m_members.insert(log->objectID().row);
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
        m_rows.insert(at, added.begin() + i, added.begin() + end);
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
    if (m_indexPart < m_comingLines.size())
        m_droppedLines.unite(ids);
    // Only lines held cost a walk of the lines.
    if (std::none_of(ids.cbegin(), ids.cend(), [this](qint64 id) { return m_members.contains(id); }))
        return;
    dropComing([&ids](const Coming &coming) { return ids.contains(coming.id); });
    removeRowsWhere([&ids](const Row &row) { return ids.contains(row.id); });
}

void HXLogTableModel::removeLinesOf(const QSet<Device *> &hosts)
{
    if (m_indexPart < m_comingLines.size())
        for (Device *host : hosts)
            if (host)
                m_droppedHosts.insert(hostIndex(host));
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
            m_members.remove(m_rows.at(r).id);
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

bool HXLogTableModel::valuesAt(int row, HXLogLine *line) const
{
    if (row < 0 || row >= m_rows.size())
        return false;
    const Row &at = m_rows.at(row);
    line->log = nullptr;
    line->id = at.id;
    line->host = nullptr;
    if (!at.hadObject) {
        line->hasDate = at.when != std::numeric_limits<qint64>::min();
        line->when = at.when;
        line->message = at.message;
        return true;
    }
    const Log *log = at.log.data();
    if (!log || log->isDeleted())
        return false;
    const QDateTime date = log->date();
    line->hasDate = date.isValid();
    line->when = line->hasDate ? date.toMSecsSinceEpoch() : 0;
    line->message = log->message();
    return true;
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
