#pragma once

#include "platform/Clock.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QSet>

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

class Device;
class Log;
class ManagedObjectContext;

// A log line for HXLogTableModel: its object, or (log null) its row id and stored values.
struct HXLogLine
{
    Log *log = nullptr;
    qint64 id = 0;
    qint64 when = 0; // ms since the epoch
    bool hasDate = false;
    QString message;
    Device *host = nullptr; // alive when the line is given
};

// A shown line of HXLogTableModel.
struct HXLogRow
{
    QPointer<Log> log;
    bool hadObject = false; // a null log then means the object is gone
    qint64 id = 0; // the line's row id
    qint64 when = 0; // the line's date read once, for sorting
    int host = -1; // in the model's hosts: the line's host as it was added
    QString message; // of a line given as values
};

// Moved in memory as they are: a long log's rows are inserted and grown without moving each.
Q_DECLARE_TYPEINFO(HXLogLine, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(HXLogRow, Q_RELOCATABLE_TYPE);

// The rows of HXLogTableModel, in blocks: rows go in at either end (a new line at the top, older
// lines at the bottom) without moving the others, in the middle by moving the fewer.
class HXLogRows
{
public:
    qsizetype size() const { return qsizetype(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const HXLogRow &at(qsizetype row) const { return m_rows[size_t(row)]; }
    HXLogRow &operator[](qsizetype row) { return m_rows[size_t(row)]; }
    const HXLogRow &first() const { return m_rows.front(); }
    const HXLogRow &last() const { return m_rows.back(); }
    auto cbegin() const { return m_rows.cbegin(); }
    auto cend() const { return m_rows.cend(); }
    // Rows [from, to) of `rows` moved in before `row`.
    void insert(qsizetype row, QList<HXLogRow>::iterator from, QList<HXLogRow>::iterator to)
    {
        m_rows.insert(m_rows.begin() + row, std::make_move_iterator(from), std::make_move_iterator(to));
    }
    void remove(qsizetype row, qsizetype count) { m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count); }

private:
    std::deque<HXLogRow> m_rows;
};

// The rows of a log table, newest first: the date and the message of each line, and for the
// scan log the address of the line's host. A snapshot of the lines it was given: setLogs()
// replaces them, insertLogs() and removeLogs() change single lines without touching the rest.
// A line may be given as its stored values alone; its object is made when it is asked for.
class HXLogTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { DateColumn, HostColumn, MessageColumn };

    using Line = HXLogLine;
    using Lines = QList<QList<Line>>; // in parts, one after the other

    explicit HXLogTableModel(bool showsHost, QObject *parent = nullptr);

    // The lines sorted by date, newest first; lines of one time keep the order given.
    void setLogs(const QList<Log *> &logs);
    // The same for lines given as values too; their objects are made in `context` on demand.
    void setLines(ManagedObjectContext *context, const Lines &lines);
    // Lines not shown yet, each at its place by date (after the shown lines of its time).
    void insertLogs(const QList<Log *> &logs);
    // The same for lines given as values too (each part all objects or all values; the parts are
    // kept as given, not copied); lines shown or coming already are left as they are. Many lines
    // come in passes of the event loop, at most linesPerPass() at a time: first they are looked
    // at (those at hand skipped), then shown newest first, so the view keeps answering at any
    // size. Once looked at, they count as contained until they are in.
    void addLines(const Lines &lines);
    // Lines given to addLines() and not shown yet.
    bool hasComingLines() const { return m_comingLeft > 0 || m_indexPart < m_comingLines.size(); }
    static constexpr int kLinesPerPass = 10000;
    // Shown lines, read from their objects from now on (a line whose date changed moves).
    void refreshLogs(const QList<Log *> &logs);
    // Also drops the rows of lines whose objects are gone. These three drop lines still to
    // come as well.
    void removeLogs(const QSet<Log *> &logs);
    // The lines of these row ids.
    void removeLines(const QSet<qint64> &ids);
    // The lines of these hosts (the hosts they had when they were added).
    void removeLinesOf(const QSet<Device *> &hosts);
    // Shown or still to come.
    bool contains(Log *log) const;
    bool contains(qint64 id) const; // by row id
    // The same, or possibly among lines given to addLines() that are not looked at yet: a line
    // changed or gone meanwhile is to be removed (or shown anew) for these too.
    bool mightContain(qint64 id) const { return contains(id) || m_indexPart < m_comingLines.size(); }
    // These make the objects of lines given as values; only shown lines count.
    QList<Log *> logs();
    QList<Log *> logsAt(const QList<int> &rows);
    Log *logAt(int row);
    // The date and message a shown row has, as values, without making its object (false for
    // a line deleted meanwhile).
    bool valuesAt(int row, HXLogLine *line) const;
    int rowOf(Log *log) const;
    bool showsHost() const { return m_showsHost; }
    // The hosts of the lines given since the last reset (setLogs(), setLines()), in the order
    // they came: their count, and the address shown for one (null when it has none or is gone).
    qsizetype hostCount() const { return m_hosts.size(); }
    QString hostAddress(qsizetype index) const;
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

Q_SIGNALS:
    // The last of the lines given to addLines() is shown (or dropped): none is to come.
    void comingLinesShown();

private:
    friend struct HXLogTableModelTestAccess;
    using Row = HXLogRow;
    // Each line's date as milliseconds since the epoch, read once for sorting.
    class SortKeys
    {
    public:
        qint64 of(Log *log);

    private:
        EpochMsecs m_msecs;
    };
    // At midnight yesterday's lines show their date: the date column is announced again.
    void scheduleDayChange();
    Row rowFor(const Line &line, SortKeys &keys);
    // Each at its place by date, after the shown lines of its time.
    void placeRows(QList<Row> added);
    void removeRowsWhere(const std::function<bool(const Row &)> &leaves);
    // A line given to addLines() and not shown yet: its date, row id and host, and where it is
    // kept (an index in m_comingLines' list `list`, or with `list` -1 in m_comingObjects).
    struct Coming
    {
        qint64 when = 0;
        qint64 id = 0;
        int host = -1;
        int list = -1;
        int at = 0;
        bool gone = false; // shown or dropped
    };
    // Lines to come in date order in m_coming, [lo, hi) before they are taken: newest first
    // (`order` -1 or 0) or oldest first (1). They are taken newest first: an oldest-first run by
    // blocks of one time from its end, each block in the order given; `next` is the line taken
    // next, `blockEnd` the end of its block.
    struct Run
    {
        qsizetype lo = 0;
        qsizetype hi = 0;
        qsizetype next = 0;
        qsizetype blockEnd = 0;
        int order = 0;
    };
    void queueLines(const Lines &lines);
    // Looks at up to `most` lines given and not looked at yet; when none is left, their runs
    // join the ones being taken.
    void indexLines(qsizetype most);
    void appendComing(const Coming &coming);
    void startBlock(Run &run) const;
    bool takenLater(int a, int b) const;
    // Shows at most `most` of the newest lines still to come (all given lines looked at).
    void addComing(qsizetype most);
    void clearComing();
    void scheduleComing();
    // Drops lines still to come.
    void dropComing(const std::function<bool(const Coming &)> &drops);
    int hostIndex(Device *host);
    Device *hostAt(const Row &row) const;

    HXLogRows m_rows;
    QSet<qint64> m_members; // row ids, of the lines to come too
    QList<QList<Line>> m_comingLines; // as given to addLines()
    QList<qsizetype> m_comingFirstObject; // per part of m_comingLines: its first in m_comingObjects, or -1
    QList<QPointer<Log>> m_comingObjects;
    // The hosts of the parts given as values, in runs of lines of one host: the line `from` of
    // part `part` and those after it in the part have host `host` (an index in m_hosts).
    struct HostRun
    {
        qsizetype part = 0;
        qsizetype from = 0;
        int host = -1;
    };
    std::vector<HostRun> m_comingHosts;
    size_t m_indexHost = 0; // the run of the next line to look at
    qsizetype m_indexPart = 0; // the next line to look at: in m_comingLines
    qsizetype m_indexAt = 0;
    // Removed while some given lines are not looked at yet: those lines do not come.
    QSet<qint64> m_droppedLines;
    QSet<int> m_droppedHosts; // in m_hosts
    std::vector<Coming> m_coming; // looked at, in the order given
    std::vector<Run> m_runs;
    size_t m_runsTaken = 0; // the runs from here on are still being looked at
    std::vector<int> m_takeOrder; // the runs being taken: a heap, the newest line on top
    qsizetype m_comingLeft = 0; // lines in m_coming not gone
    int m_linesPerPass = kLinesPerPass;
    bool m_comingScheduled = false;
    QList<QPointer<Device>> m_hosts; // of the rows
    QHash<Device *, int> m_hostIndex;
    int m_lastHost = -1; // the host found last
    QPointer<ManagedObjectContext> m_context;
    bool m_showsHost;
    bool m_timeBelowDate = false;
    QDate m_today;
    OneShotTimer m_dayChange;
};
