#pragma once

#include "model/store/EntityDescription.h"
#include "model/store/FetchRequest.h"

#include <QSet>
#include <QString>
#include <QStringList>

class Ping;

// Which of a host's pings is its newest, stated once: the later date, a date before none, and
// of two pings with the same date the later row. Every form that picks a newest ping comes
// from here: the comparator in memory, the ORDER BY terms of one host's newest ping and of a
// group's window, the sorted fetch, the ping index read in that order, and the SQL of many
// hosts' newest pings, their groups (hosts of one address in the scans of one identifier),
// counts and the pruning at shutdown.
class NewestPing
{
public:
    // The tie: of two pings with the same date, the later row is the newest.
    static constexpr bool kLaterRowWins = true;

    // A ping as the order sees it: its date (milliseconds) if it has one, and its row.
    struct Key
    {
        bool dated = false;
        qint64 date = 0;
        qint64 row = 0;
    };
    static Key keyOf(const Ping *ping);
    // Whether `key` comes before `other`: the later date, a date before none, the tie rule.
    static bool isNewer(const Key &key, const Key &other);
    static bool isNewer(const Ping *ping, const Ping *other);

    // The ORDER BY terms putting the newest first, on columns of a date and a row id. SQLite
    // sorts NULL lowest, so descending dates put undated pings last, as isNewer() does.
    static QString orderBy(const QString &date, const QString &row);
    // The window that ranks the rows of each partition newest first.
    static QString window(const QString &partition, const QString &date, const QString &row);
    // A subquery of `column` of the newest ping "p" of the host whose id is `host` (answered
    // ones only with `answeredOnly`). The ping index read backwards holds this order, so it is
    // one seek per host and the newest answered the first answered ping along it.
    static QString ownNewest(const QString &host, const QString &column, bool answeredOnly = false);
    // Sorts a fetch of pings newest first (the store sorts and cuts a limited one).
    static void sortNewestFirst(FetchRequest &request);
    // The index of a host's pings in which the newest is the first entry of the host's range.
    static CompoundIndex pingIndex();

    // Up to this many addresses, the newest pings of many hosts are looked up by address.
    static constexpr qsizetype kPageOfHosts = 512;
    // What the reads of many hosts' newest pings share: the marks of `identifiers`, the
    // narrowing of hosts "d" to the addresses of `page` (none without one), and the subquery
    // of `column` of the own newest ping of host "d", with their bindings in that order.
    struct Parts
    {
        QString identifierMarks, narrowing, ownNewest;
        QVariantList bindings;
    };
    static Parts parts(const QStringList &identifiers, const QSet<QString> *page, bool answeredOnly,
        const QString &column = QStringLiteral("id"));
    // The stored hosts of the scans of `identifiers` (of `addresses` only, when they are a
    // page of hosts) with each one's own newest ping (answered ones only with
    // `answeredOnly`), as the table "b" (hid, ip, identifier, pid) of a WITH clause, made once
    // (referred to twice, it would seek each host's newest ping twice).
    static SqlFilter hostsWithNewestPing(
        const QStringList &identifiers, const QSet<QString> &addresses, bool answeredOnly);
    // Each stored host's own newest ping (answered ones only with `answeredOnly`) in the scans
    // of `identifiers` (at the addresses of `page` only, when given), as a filter of pings.
    static SqlFilter ownNewestPings(const QStringList &identifiers, const QSet<QString> *page, bool answeredOnly);
    // The id "p" and time "t" of the newest ping of each host's group, by host "hid", from the
    // table "b" of hostsWithNewestPing(). Hosts without a ping come last in their group.
    static QString newestOfGroups();
    // The pings behind the newest of their group, for the pruning at shutdown. Hosts without
    // address or scan keep all of theirs. Both lists are a row per host at most: the pings
    // that go are never listed.
    static SqlFilter pingsBehindTheNewest();
};
