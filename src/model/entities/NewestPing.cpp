#include "NewestPing.h"

#include "Ping.h"

namespace {
// The direction of the row ids, newest first.
QLatin1String rowDirection()
{
    return NewestPing::kLaterRowWins ? QLatin1String("DESC") : QLatin1String("ASC");
}
} // namespace

NewestPing::Key NewestPing::keyOf(const Ping *ping)
{
    const QDateTime date = ping->date();
    return { date.isValid(), date.isValid() ? date.toMSecsSinceEpoch() : 0, ping->objectID().row };
}

bool NewestPing::isNewer(const Key &key, const Key &other)
{
    if (key.dated != other.dated)
        return key.dated;
    if (key.date != other.date)
        return key.date > other.date;
    return kLaterRowWins ? key.row > other.row : key.row < other.row;
}

bool NewestPing::isNewer(const Ping *ping, const Ping *other)
{
    return isNewer(keyOf(ping), keyOf(other));
}

QString NewestPing::orderBy(const QString &date, const QString &row)
{
    return QStringLiteral("%1 DESC, %2 %3").arg(date, row, rowDirection());
}

QString NewestPing::window(const QString &partition, const QString &date, const QString &row)
{
    return QStringLiteral("PARTITION BY %1 ORDER BY %2").arg(partition, orderBy(date, row));
}

QString NewestPing::ownNewest(const QString &host, const QString &column, bool answeredOnly)
{
    return QStringLiteral("(SELECT p.%1 FROM \"Ping\" p WHERE p.\"host_id\" = %2%3 ORDER BY %4 LIMIT 1)")
        .arg(column, host, answeredOnly ? QStringLiteral(" AND p.\"time\" > 0") : QString(),
            orderBy(QStringLiteral("p.\"date\""), QStringLiteral("p.id")));
}

void NewestPing::sortNewestFirst(FetchRequest &request)
{
    request.sortDescriptors = { { QStringLiteral("date"), false } };
    request.laterRowsFirst = kLaterRowWins;
}

CompoundIndex NewestPing::pingIndex()
{
    // Entries of equal keys are in row order: read backwards, (host, date) gives the later row
    // first; (host, date descending) read forwards the earlier. The other one is dropped.
    const QStringList keys { QStringLiteral("host"), QStringLiteral("date") };
    if (kLaterRowWins)
        return CompoundIndex(keys, {}, { QStringLiteral("Ping_host_date_desc") });
    return CompoundIndex(keys, { QStringLiteral("date") }, { QStringLiteral("Ping_host_date") });
}

NewestPing::Parts NewestPing::parts(
    const QStringList &identifiers, const QSet<QString> *page, bool answeredOnly, const QString &column)
{
    Parts parts;
    QStringList marks;
    for (const QString &identifier : identifiers) {
        marks << QStringLiteral("?");
        parts.bindings << identifier;
    }
    parts.identifierMarks = marks.join(QLatin1Char(','));
    if (page) {
        QStringList addressMarks;
        for (const QString &address : *page) {
            addressMarks << QStringLiteral("?");
            parts.bindings << address;
        }
        parts.narrowing = QStringLiteral(" AND d.\"ip\" IN (%1)").arg(addressMarks.join(QLatin1Char(',')));
    }
    parts.ownNewest = ownNewest(QStringLiteral("d.id"), column, answeredOnly);
    return parts;
}

SqlFilter NewestPing::hostsWithNewestPing(
    const QStringList &identifiers, const QSet<QString> &addresses, bool answeredOnly)
{
    const Parts p = parts(identifiers, addresses.size() <= kPageOfHosts ? &addresses : nullptr, answeredOnly);
    return { QStringLiteral(
                 "WITH b AS MATERIALIZED (SELECT d.id AS hid, d.\"ip\" AS ip, s.\"identifier\" AS identifier, "
                 "%3 AS pid FROM \"Device\" d JOIN \"Scan\" s ON s.id = d.\"scan_id\" WHERE d.\"ip\" IS NOT "
                 "NULL AND s.\"identifier\" IN (%1)%2)")
                 .arg(p.identifierMarks, p.narrowing, p.ownNewest),
        p.bindings };
}

SqlFilter NewestPing::ownNewestPings(const QStringList &identifiers, const QSet<QString> *page, bool answeredOnly)
{
    const Parts p = parts(identifiers, page, answeredOnly);
    return { QStringLiteral("id IN (SELECT %3 FROM \"Device\" d WHERE d.\"scan_id\" IN (SELECT id FROM \"Scan\" WHERE "
                            "\"identifier\" IN (%1))%2)")
                 .arg(p.identifierMarks, p.narrowing, p.ownNewest),
        p.bindings, true };
}

QString NewestPing::newestOfGroups()
{
    // The window over "b" joined to its pings "q": rows without a ping have neither date nor
    // id and come last.
    const QString newestFirst
        = window(QStringLiteral("b.ip, b.identifier"), QStringLiteral("q.\"date\""), QStringLiteral("b.pid"));
    return QStringLiteral("SELECT b.hid AS hid, FIRST_VALUE(q.id) OVER (%1) AS p, FIRST_VALUE(q.\"time\") OVER (%1) "
                          "AS t FROM b LEFT JOIN \"Ping\" q ON q.id = b.pid")
        .arg(newestFirst);
}

SqlFilter NewestPing::pingsBehindTheNewest()
{
    // The newest ping of a group is the newest of its hosts' own newest pings.
    const QString newestFirst
        = window(QStringLiteral("d.\"ip\", s.\"identifier\""), QStringLiteral("q.\"date\""), QStringLiteral("n.pid"));
    return SqlFilter { QStringLiteral(
        "host_id IN (SELECT d.id FROM \"Device\" d JOIN \"Scan\" s ON s.id = d.scan_id "
        "WHERE d.\"ip\" IS NOT NULL) AND id NOT IN (WITH newest AS (SELECT d.id AS hid, %1 AS pid FROM \"Device\" d "
        "WHERE d.\"ip\" IS NOT NULL) "
        "SELECT pid FROM (SELECT n.pid AS pid, row_number() OVER (%2) AS rank "
        "FROM newest n JOIN \"Ping\" q ON q.id = n.pid JOIN \"Device\" d ON d.id = n.hid JOIN \"Scan\" s ON "
        "s.id = d.scan_id) WHERE rank = 1)")
                           .arg(ownNewest(QStringLiteral("d.id"), QStringLiteral("id")), newestFirst) };
}
