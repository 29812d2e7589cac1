// Device: status and pings: the newest pings of one or many hosts, their counts and sort
// keys, the status texts and images, and adding a ping.

#include "DNS.h"
#include "Device.h"
#include "DevicePrivate.h"
#include "KeyPathFilter.h"
#include "NewestPing.h"
#include "Ping.h"
#include "Scan.h"
#include "model/DurationFormatter.h"
#include "model/HXImportController.h"
#include "model/ImageResources.h"
#include "model/Localization.h"
#include "model/RulesEngine.h"
#include "model/SharedFonts.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoreReads.h"
#include "model/store/StoredRow.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Sign class of a ping time for rule events: above 0, exactly 0, below 0, not a number.
int signClass(float t)
{
    if (t > 0.0f)
        return 1;
    if (t == 0.0f)
        return 0;
    if (t < 0.0f)
        return -1;
    return 2;
}

// How long ago a date was, in months, days, hours, minutes and seconds with the unit names
// spelled out and zero units left out ("2 hours, 5 minutes, 3 seconds").
QString fullDurationText(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid() || !to.isValid())
        return {};
    QDateTime cursor = from;
    qint64 months = 0;
    while (cursor.addMonths(1) <= to) {
        cursor = cursor.addMonths(1);
        ++months;
    }
    const qint64 seconds = std::max<qint64>(0, cursor.secsTo(to));
    const qint64 days = seconds / 86400;
    QStringList parts;
    if (months)
        parts << hxFormat(
            months == 1 ? hxLocalized("%d month") : hxLocalized("%d months"), { QString::number(months) });
    if (days)
        parts << hxFormat(days == 1 ? hxLocalized("%d day") : hxLocalized("%d days"), { QString::number(days) });
    if (seconds % 86400 || parts.isEmpty())
        parts << DurationFormatter::full(double(seconds % 86400));
    return parts.join(QStringLiteral(", "));
}

} // namespace

// --- Status and pings --------------------------------------------------------------------------

Ping *Device::fetchNewestPing(bool activeOnly, const char *errorLine, bool *unread) const
{
    *unread = false;
    ManagedObjectContext *context = managedObjectContext();
    Scan *owner = scan();
    const QString address = ip();
    if (!context || !owner || address.isNull())
        return nullptr;
    // Every host of this scan with this address shares the newest ping. The scans of this
    // identifier first, so that the store selects the hosts by address and scan.
    StoreError error;
    FetchRequest scansRequest(Scan::entityName());
    scansRequest.filter = KeyPathFilter(QStringLiteral("identifier"), KeyPathFilter::Equals, owner->identifier()).shared();
    QVariantList scans;
    for (ManagedObject *scan : context->executeFetch(scansRequest, &error))
        scans << kvc::objectValue(scan);
    QList<ManagedObject *> hosts;
    if (!error) {
        FetchRequest hostsRequest(entityName());
        hostsRequest.filter
            = KeyPathFilter(kIp, KeyPathFilter::Equals, address).add(QStringLiteral("scan"), KeyPathFilter::In, scans).shared();
        hosts = context->executeFetch(hostsRequest, &error);
    }
    if (!error) {
        if (hosts.isEmpty())
            return nullptr;
        // The hosts are bound, one equality each: a filter the store runs exactly, so it
        // sorts newest first and hands over only the newest row.
        QStringList terms;
        QVariantList hostValues;
        for (ManagedObject *host : hosts) {
            terms << QStringLiteral("(host == %@)");
            hostValues << kvc::objectValue(host);
        }
        QString format = terms.join(QStringLiteral(" OR "));
        if (activeOnly)
            format = QStringLiteral("(time > 0) AND (") + format + QLatin1Char(')');
        FetchRequest request(Ping::entityName());
        request.filter = predicateFilter(Predicate::parse(format, hostValues));
        NewestPing::sortNewestFirst(request);
        request.fetchLimit = 1;
        const QList<Ping *> found = context->fetch<Ping>(request, &error);
        if (!error)
            return found.value(0);
    }
    *unread = error.code == StoreError::ReadFailed;
    StoreReads::logError(QString::fromUtf8(errorLine), error);
    return nullptr;
}

Ping *Device::lastPing() const
{
    if (_lastPing && !_lastPing->isDeleted())
        return _lastPing;
    _lastPing.clear();
    if (_noLastPing || isImportRunning())
        return nullptr;
    _lastPing = fetchNewestPing(false, "ERROR: #2fu9iu3; Couldn't fetch Ping. ", &_lastPingUnread);
    _noLastPing = !_lastPing && !_lastPingUnread;
    _pingsReadFailed |= _lastPingUnread;
    return _lastPing;
}

// A page of hosts, and the next page in an event of its own: a list sorted by their state
// reads the keys of a page and re-sorts for it, and the window answers between pages. The
// scans count once, after them all (not once a host: a summary counts every host).
void Device::announceReadAgain(
    ManagedObjectContext *context, const std::shared_ptr<QList<QPointer<Device>>> &hosts, qsizetype from)
{
    const qsizetype to = std::min(from + NewestPing::kPageOfHosts, hosts->size());
    for (qsizetype i = from; i < to; ++i)
        if (Device *host = hosts->at(i); host && !host->isDeleted())
            host->pingsChanged(false);
    if (to < hosts->size()) {
        QMetaObject::invokeMethod(
            context, [context, hosts, to] { announceReadAgain(context, hosts, to); }, Qt::QueuedConnection);
        return;
    }
    for (ManagedObject *o : context->registeredObjects(Scan::entityName())) {
        static_cast<Scan *>(o)->recountStatus();
        static_cast<Scan *>(o)->dropAverageResponseTime();
    }
}

void Device::storeReadsAgain(ManagedObjectContext *context)
{
    // Also those read since: what they showed or sorted by was read while the disk failed. In
    // the order they are stored, so that a page is mostly neighbouring rows of a list.
    auto hosts = std::make_shared<QList<QPointer<Device>>>();
    QList<Device *> failed;
    for (ManagedObject *o : context->registeredObjects(entityName()))
        if (auto *host = static_cast<Device *>(o); std::exchange(host->_pingsReadFailed, false))
            failed << host;
    std::sort(failed.begin(), failed.end(),
        [](const Device *a, const Device *b) { return a->objectID().row < b->objectID().row; });
    hosts->reserve(failed.size());
    for (Device *host : std::as_const(failed))
        hosts->append(host);
    announceReadAgain(context, hosts, 0);
}

Ping *Device::lastActivePing() const
{
    if (_lastActivePing && !_lastActivePing->isDeleted())
        return _lastActivePing;
    _lastActivePing.clear();
    if (_noLastActivePing || isImportRunning())
        return nullptr;
    _lastActivePing = fetchNewestPing(true, "ERROR: #H3zdj93; Couldn't fetch Ping. ", &_lastActivePingUnread);
    _noLastActivePing = !_lastActivePing && !_lastActivePingUnread;
    _pingsReadFailed |= _lastActivePingUnread;
    return _lastActivePing;
}

namespace {

// Selects stored rows by a query of their ids; used only while the entity has no unsaved
// changes, so every stored row the query selects is a match.
class StoredRowsFilter : public ObjectFilter
{
public:
    // `matches`, when given, judges the objects with unsaved changes.
    explicit StoredRowsFilter(SqlFilter sql, std::function<bool(const ManagedObject *)> matches = {})
        : m_sql(std::move(sql))
        , m_matches(std::move(matches))
    {
    }
    bool matches(const ManagedObject *object) const override { return !m_matches || m_matches(object); }
    std::optional<SqlFilter> toSql(const EntityDescription &) const override { return m_sql; }

private:
    SqlFilter m_sql;
    std::function<bool(const ManagedObject *)> m_matches;
};

// Addresses and scan identifiers whose newest pings unsaved changes may move.
struct UnsavedPingMoves
{
    QSet<QString> addresses, identifiers;
    bool contains(const QString &address, const QString &identifier) const
    {
        return addresses.contains(address) || identifiers.contains(identifier);
    }
};

UnsavedPingMoves unsavedPingMoves(const ManagedObjectContext *context)
{
    UnsavedPingMoves moved;
    const auto noteHost = [&](const QVariant &value) {
        if (const auto *host = qobject_cast<const Device *>(kvc::objectFrom(value))) {
            moved.addresses << host->ip() << host->committedValue(kIp).toString();
        }
    };
    for (const QSet<ManagedObject *> &changed :
        { context->insertedObjects(), context->updatedObjects(), context->deletedObjects() }) {
        for (ManagedObject *o : changed) {
            const QString name = o->entity().name;
            if (name == Ping::entityName()) {
                noteHost(kvc::objectValue(o->toOne(QStringLiteral("host"))));
                noteHost(o->committedValue(QStringLiteral("host")));
            } else if (name == Device::entityName()) {
                noteHost(kvc::objectValue(o));
            } else if (name == Scan::entityName()) {
                const auto *scan = static_cast<const Scan *>(o);
                if (scan->isInserted() || scan->isDeleted()
                    || scan->changedKeys().contains(QStringLiteral("identifier")))
                    moved.identifiers << scan->identifier()
                                      << o->committedValue(QStringLiteral("identifier")).toString();
            }
        }
    }
    return moved;
}

// The identifiers of scans, each listed once, and each scan's place in that list.
class ScanIdentifiers
{
public:
    // The place of the scan's identifier, listed when new.
    qsizetype add(const Scan *scan) { return place(scan, true); }
    // The place of the scan's identifier; -1 when it is not listed or there is no scan.
    qsizetype find(const Scan *scan) { return place(scan, false); }
    const QStringList &list() const { return m_list; }

private:
    qsizetype place(const Scan *scan, bool add)
    {
        if (!scan)
            return -1;
        if (scan == m_last)
            return m_lastPlace;
        auto known = m_places.find(scan);
        if (known == m_places.end() || (add && *known < 0)) {
            const QString identifier = scan->identifier();
            qsizetype at = m_list.indexOf(identifier);
            if (at < 0 && add) {
                at = m_list.size();
                m_list << identifier;
            }
            known = m_places.insert(scan, at);
        }
        m_last = scan;
        m_lastPlace = *known;
        return m_lastPlace;
    }

    QStringList m_list;
    QHash<const Scan *, qsizetype> m_places;
    const Scan *m_last = nullptr;
    qsizetype m_lastPlace = -1;
};

} // namespace

void Device::prefetchLatestPings(const QList<Device *> &hosts, int fewest, LatestPings which)
{
    if (hosts.isEmpty() || HXImportController::sharedInstance()->isDoingAnImport())
        return;
    ManagedObjectContext *context = hosts.first()->managedObjectContext();
    if (!context)
        return;
    if (std::all_of(hosts.cbegin(), hosts.cend(), [](const Device *host) { return !host || host->knowsLatestPings(); }))
        return;
    // Hosts whose newest pings unsaved changes may move ask for themselves below; the rest
    // take the store's answer.
    const UnsavedPingMoves moved = unsavedPingMoves(context);
    const bool anyMoved = !moved.addresses.isEmpty() || !moved.identifiers.isEmpty();
    QList<const Device *> alone;

    // The hosts still to be asked, with their groups: the hosts of one address in the scans of
    // one identifier share the newest of their pings.
    struct Asked
    {
        const Device *host;
        qsizetype identifier;
        QString address;
        bool wants[2];
    };
    QList<Asked> asked;
    ScanIdentifiers identifiers;
    int wanted = 0;
    for (const Device *host : hosts) {
        if (!host || host->managedObjectContext() != context || host->isDeleted())
            continue;
        const bool wants[2]
            = { (which & NewestPings) && !host->knowsLastPing(), (which & AnsweredPings) && !host->knowsLastActivePing() };
        if (!wants[0] && !wants[1])
            continue;
        const Scan *owner = host->scan();
        const QString address = host->ip();
        if (!owner || address.isNull()) {
            host->_noLastPing = host->_noLastActivePing = true; // as lastPing() would find
            continue;
        }
        const qsizetype identifier = identifiers.add(owner);
        if (anyMoved && moved.contains(address, identifiers.list().at(identifier))) {
            alone << host;
            continue;
        }
        asked.append({ host, identifier, address, { wants[0], wants[1] } });
        wanted += int(wants[0]) + int(wants[1]);
    }
    // A few hosts are asked one by one: the query below reads every host of the scans.
    if (wanted < fewest) {
        for (const Asked &a : std::as_const(asked))
            alone << a.host;
        asked.clear();
    }
    const auto askAlone = [&alone, which] {
        for (const Device *host : std::as_const(alone)) {
            if (which & NewestPings)
                host->lastPing();
            if (which & AnsweredPings)
                host->lastActivePing();
        }
    };
    if (asked.isEmpty())
        return askAlone();

    // A page of hosts reads only the hosts of its addresses.
    QSet<QString> addresses;
    const bool isPage = asked.size() <= NewestPing::kPageOfHosts;
    QHash<const Device *, qsizetype> askedAt;
    askedAt.reserve(asked.size());
    for (qsizetype i = 0; i < asked.size(); ++i) {
        askedAt.insert(asked.at(i).host, i);
        if (isPage)
            addresses << asked.at(i).address;
    }
    for (int active = 0; active < 2; ++active) {
        if (!(which & (active ? AnsweredPings : NewestPings)))
            continue;
        // Each host's own newest ping; a stored ping with unsaved changes belongs to hosts
        // that ask for themselves.
        FetchRequest request(Ping::entityName());
        request.filter = std::make_shared<StoredRowsFilter>(
            NewestPing::ownNewestPings(identifiers.list(), isPage ? &addresses : nullptr, active),
            [](const ManagedObject *ping) { return !ping->hasChanges(); });
        StoreError error;
        const QList<Ping *> found = context->fetch<Ping>(request, &error);
        if (error)
            return; // each host asks for itself
        // The newest ping of each group, per identifier by address.
        context->prefetchToOne(QList<ManagedObject *>(found.cbegin(), found.cend()), QStringLiteral("host"));
        QList<QHash<QString, Ping *>> newest(identifiers.list().size());
        for (QHash<QString, Ping *> &group : newest)
            group.reserve(found.size() / newest.size());
        for (Ping *ping : found) {
            const Device *owner = ping->host();
            const auto at = askedAt.constFind(owner);
            const qsizetype identifier = at != askedAt.cend() ? asked.at(*at).identifier
                : owner                                      ? identifiers.find(owner->scan())
                                                             : -1;
            const QString address = at != askedAt.cend() ? asked.at(*at).address
                : identifier >= 0                        ? owner->ip()
                                                         : QString();
            if (address.isNull())
                continue;
            Ping *&best = newest[identifier][address];
            if (!best || NewestPing::isNewer(ping, best))
                best = ping;
        }
        for (const Asked &a : std::as_const(asked)) {
            if (!a.wants[active])
                continue;
            Ping *ping = newest.at(a.identifier).value(a.address);
            if (active) {
                a.host->_lastActivePing = ping;
                a.host->_noLastActivePing = !ping;
                a.host->_lastActivePingUnread = false;
            } else {
                a.host->_lastPing = ping;
                a.host->_noLastPing = !ping;
                a.host->_lastPingUnread = false;
            }
        }
    }
    askAlone();
}

std::vector<std::optional<QVariant>> Device::readLatestPingKeys(const QList<ManagedObject *> &objects, LatestPings which)
{
    std::vector<std::optional<QVariant>> keys(size_t(objects.size()));
    const bool answered = which == AnsweredPings;
    if ((which != AnsweredPings && which != NewestPings) || HXImportController::sharedInstance()->isDoingAnImport())
        return keys;
    ManagedObjectContext *context = nullptr;
    for (ManagedObject *o : objects)
        if (o && o->managedObjectContext()) {
            context = o->managedObjectContext();
            break;
        }
    if (!context || !context->coordinator() || !context->coordinator()->hasStore())
        return keys;
    const UnsavedPingMoves moved = unsavedPingMoves(context);
    const bool anyMoved = !moved.addresses.isEmpty() || !moved.identifiers.isEmpty();
    // The hosts read here: stored, in this context, not knowing the ping, and with a stored
    // newest ping no unsaved change can move. The others read their own.
    struct Asked
    {
        const Device *host;
        qsizetype index; // in `objects`
        qsizetype identifier;
        QString address;
    };
    QList<Asked> asked;
    ScanIdentifiers identifiers;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const auto *host = qobject_cast<const Device *>(objects.at(i));
        if (!host || host->managedObjectContext() != context || host->isDeleted() || host->isInserted()
            || (answered ? host->knowsLastActivePing() : host->knowsLastPing()))
            continue;
        const Scan *owner = host->scan();
        const QString address = host->ip();
        if (!owner || address.isNull() || owner->identifier().isNull())
            continue;
        const qsizetype identifier = identifiers.add(owner);
        if (anyMoved && moved.contains(address, identifiers.list().at(identifier)))
            continue;
        asked.append({ host, i, identifier, address });
    }
    if (asked.isEmpty())
        return keys;
    QSet<QString> addresses;
    const bool isPage = asked.size() <= NewestPing::kPageOfHosts;
    if (isPage)
        for (const Asked &a : std::as_const(asked))
            addresses << a.address;
    // Every stored host of those scans (of those addresses, for a page) with its own newest
    // ping: its date (answered pings), or its id, date and time (all pings).
    const NewestPing::Parts parts = NewestPing::parts(identifiers.list(), isPage ? &addresses : nullptr, answered,
        answered ? QStringLiteral("\"date\"") : QStringLiteral("id"));
    SqlFilter select;
    select.where = answered
        ? QStringLiteral("SELECT d.id, 0, d.\"ip\", s.\"identifier\", %3 FROM \"Device\" d JOIN \"Scan\" s ON s.id = "
                         "d.\"scan_id\" WHERE d.\"ip\" IS NOT NULL AND s.\"identifier\" IN (%1)%2")
              .arg(parts.identifierMarks, parts.narrowing, parts.ownNewest)
        : QStringLiteral("SELECT d.id, p.id, d.\"ip\", s.\"identifier\", p.\"date\", p.\"time\" FROM \"Device\" d JOIN "
                         "\"Scan\" s ON s.id = d.\"scan_id\" LEFT JOIN \"Ping\" p ON p.id = %3 WHERE d.\"ip\" IS NOT NULL "
                         "AND s.\"identifier\" IN (%1)%2")
              .arg(parts.identifierMarks, parts.narrowing, parts.ownNewest);
    select.bindings = parts.bindings;
    // The newest ping of each group (the hosts of one address in the scans of one
    // identifier), as NewestPing::isNewer orders them. Answered pings need only the latest date.
    struct Newest
    {
        qint64 row = 0; // 0: none
        bool dated = false;
        qint64 date = 0;
        std::optional<double> time;
    };
    QList<QByteArray> identifierTexts;
    for (const QString &identifier : identifiers.list())
        identifierTexts << identifier.toUtf8();
    QList<QHash<QString, Newest>> groups(identifierTexts.size());
    for (QHash<QString, Newest> &group : groups)
        group.reserve(asked.size() / groups.size() + 1);
    StoreError error;
    const bool read = context->coordinator()->readSelect(select, [&](const StoredRow &row) {
        const char *text = row.text(1);
        const auto known = std::find_if(identifierTexts.cbegin(), identifierTexts.cend(),
            [text](const QByteArray &identifier) { return qstrcmp(identifier.constData(), text) == 0; });
        if (known == identifierTexts.cend())
            return;
        const qsizetype identifier = known - identifierTexts.cbegin();
        Newest found;
        if (answered) {
            found.dated = !row.isNull(2);
            found.row = found.dated ? 1 : 0;
        } else {
            found.row = row.row();
            found.dated = !row.isNull(2);
            if (!row.isNull(3))
                found.time = row.real(3);
        }
        if (found.row == 0)
            return;
        if (found.dated)
            found.date = row.integer(2);
        Newest &best = groups[identifier][QString::fromUtf8(row.text(0))];
        const bool newer = best.row == 0
            || NewestPing::isNewer({ found.dated, found.date, found.row }, { best.dated, best.date, best.row });
        if (newer)
            best = found;
    }, &error);
    if (!read) {
        // A disk that fails to read gives no key: the hosts asked sort as unknown, none of
        // them as without pings, and none asks again for itself.
        if (error.code == StoreError::ReadFailed)
            for (const Asked &a : std::as_const(asked))
                keys[size_t(a.index)].emplace();
        else
            keys.assign(size_t(objects.size()), std::nullopt); // each host reads its own
        return keys;
    }
    for (const Asked &a : std::as_const(asked)) {
        const Newest best = groups.at(a.identifier).value(a.address);
        QVariant &key = keys[size_t(a.index)].emplace();
        if (answered) {
            // lastActivity: the newest answered ping's date, else the first activity.
            const QDateTime date = best.dated ? QDateTime::fromMSecsSinceEpoch(best.date, Qt::UTC) : a.host->firstActivity();
            if (date.isValid())
                key = date;
        } else if (best.time) {
            key = *best.time; // pingTime: the newest ping's time
        }
    }
    return keys;
}

namespace {

// Whether a host's newest ping counts as `which`; `unread` is set when the store failed to
// give it.
bool countsAs(const Device *host, Device::CountedPings which, bool *unread)
{
    return Device::countedAs(host, unread)
        == (which == Device::CountAnswered ? Device::CountedAs::Answered : Device::CountedAs::Cached);
}

// The conditions of countsAs() on the id "p" and time "t" of a group's newest ping (no time
// reads as 0).
const QLatin1String kAnsweredCondition("t > 0");
const QLatin1String kCachedCondition("p IS NOT NULL AND COALESCE(t, 0) <= 0 AND COALESCE(t, 0) != -1");

// The hosts of a count split into those that answer for themselves (they know their newest
// ping, or unsaved changes may move it) and the stored rest, asked of the store.
struct LatestPingCount
{
    ManagedObjectContext *context = nullptr;
    QList<const Device *> themselves;
    QSet<qint64> rows;
    QStringList identifiers;
    QSet<QString> addresses;

    explicit LatestPingCount(const QList<Device *> &hosts)
    {
        const auto firstHost = std::find_if(hosts.cbegin(), hosts.cend(), [](const Device *host) { return host; });
        context = firstHost == hosts.cend() ? nullptr : (*firstHost)->managedObjectContext();
        const bool useStore = context && !HXImportController::sharedInstance()->isDoingAnImport();
        const UnsavedPingMoves moved = useStore ? unsavedPingMoves(context) : UnsavedPingMoves();
        for (const Device *host : hosts) {
            if (!host)
                continue;
            if (!useStore || host->knowsLastPing() || host->managedObjectContext() != context || host->isDeleted()
                || host->isInserted()) {
                themselves << host;
                continue;
            }
            const Scan *owner = host->scan();
            const QString address = host->ip();
            if (!owner || address.isNull())
                continue; // no newest ping
            const QString identifier = owner->identifier();
            if (moved.contains(address, identifier)) {
                themselves << host;
                continue;
            }
            rows << host->objectID().row;
            if (!identifiers.contains(identifier))
                identifiers << identifier;
            addresses << address;
        }
    }

    int countThemselves(Device::CountedPings which, bool *unread) const
    {
        return int(std::count_if(themselves.cbegin(), themselves.cend(),
            [which, unread](const Device *host) { return countsAs(host, which, unread); }));
    }

};

} // namespace

int Device::countLatestPings(const QList<Device *> &hosts, CountedPings which, bool *unread)
{
    bool failed = false;
    const auto result = [&](int counted) {
        if (unread)
            *unread = failed;
        return counted;
    };
    const LatestPingCount count(hosts);
    const int themselves = count.countThemselves(which, &failed);
    if (count.rows.isEmpty())
        return result(themselves);
    // The asked hosts whose group's newest ping counts; a host with unsaved changes the
    // store does not count is judged here.
    const QSet<qint64> &rows = count.rows;
    const SqlFilter asked = SqlFilter::rowsIn(rows.values());
    const SqlFilter hostsTable = NewestPing::hostsWithNewestPing(count.identifiers, count.addresses, false);
    SqlFilter sql;
    sql.where = QStringLiteral("%1 AND id IN (%2 SELECT hid FROM (%3) WHERE %4)")
                    .arg(asked.where, hostsTable.where, NewestPing::newestOfGroups(),
                        which == CountAnswered ? kAnsweredCondition : kCachedCondition);
    sql.bindings = asked.bindings + hostsTable.bindings;
    sql.exact = true;
    FetchRequest request(entityName());
    request.filter = std::make_shared<StoredRowsFilter>(sql, [&rows, which, &failed](const ManagedObject *object) {
        return rows.contains(object->objectID().row) && countsAs(static_cast<const Device *>(object), which, &failed);
    });
    StoreError error;
    const int stored = count.context->countForFetch(request, &error);
    if (!error)
        return result(themselves + stored);
    if (error.code == StoreError::ReadFailed) {
        failed = true; // each host would fail the same way
        return result(themselves);
    }
    int alone = themselves;
    for (Device *host : hosts)
        if (host && rows.contains(host->objectID().row))
            alone += countsAs(host, which, &failed) ? 1 : 0;
    return result(alone);
}

Device::CountedAs Device::countedAs(const Device *host, bool *unread)
{
    const Ping *ping = host->lastPing();
    if (host->lastPingUnread())
        *unread = true;
    if (!ping)
        return CountedAs::Neither;
    const double t = ping->time().toDouble();
    return t > 0 ? CountedAs::Answered : t != -1 ? CountedAs::Cached : CountedAs::Neither;
}

Device::CountedAs Device::CountedHosts::of(const Device *host) const
{
    if (const auto it = themselves.constFind(host); it != themselves.cend())
        return *it;
    const qint64 row = host->objectID().row;
    return answeredRows.contains(row) ? CountedAs::Answered
        : cachedRows.contains(row)    ? CountedAs::Cached
                                      : CountedAs::Neither;
}

bool Device::countLatestPingsInBackground(
    const QList<Device *> &hosts, QObject *receiver, std::function<void(std::optional<LatestPingCounts>)> done)
{
    const LatestPingCount count(hosts);
    if (count.rows.size() < kFewestHostsCountedInBackground)
        return false;
    auto counted = std::make_shared<CountedHosts>();
    bool unread = false;
    LatestPingCounts themselves;
    for (const Device *host : count.themselves) {
        const CountedAs as = countedAs(host, &unread);
        counted->themselves.insert(host, as);
        themselves.answered += as == CountedAs::Answered ? 1 : 0;
        themselves.cached += as == CountedAs::Cached ? 1 : 0;
    }
    if (unread)
        return false; // counted at once, where the failure tells
    // The rows of the asked hosts that count, each with which count it is in (1 answered).
    const SqlFilter asked = SqlFilter::rowsIn(count.rows.values());
    const SqlFilter hostsTable = NewestPing::hostsWithNewestPing(count.identifiers, count.addresses, false);
    SqlFilter select;
    select.where = QStringLiteral("%1 SELECT id, %2 FROM (SELECT hid AS id, p, t FROM (%4)) WHERE %5 AND (%2 OR %3)")
                       .arg(hostsTable.where, kAnsweredCondition, kCachedCondition, NewestPing::newestOfGroups(),
                           asked.where);
    select.bindings = hostsTable.bindings + asked.bindings;
    count.context->readIntegerRowsInBackground(
        select, 2, receiver,
        [counted](const QList<qint64> &row) {
            (row.at(1) ? counted->answeredRows : counted->cachedRows).insert(row.at(0));
        },
        [counted, themselves, done](bool ok) {
            if (!ok)
                return done(std::nullopt);
            done(LatestPingCounts { themselves.answered + int(counted->answeredRows.size()),
                themselves.cached + int(counted->cachedRows.size()), counted });
        });
    return true;
}

bool Device::knowsLatestPings() const
{
    return knowsLastPing() && knowsLastActivePing();
}

bool Device::knowsLastPing() const
{
    return (_lastPing && !_lastPing->isDeleted()) || _noLastPing;
}

bool Device::knowsLastActivePing() const
{
    return (_lastActivePing && !_lastActivePing->isDeleted()) || _noLastActivePing;
}

bool Device::knowsListText(const QString &relationship) const
{
    const Caches &c = cached();
    const std::optional<QString> *text = relationship == u"dnsNames" ? &c._dnsListText
        : relationship == u"ipv6Addresses"                           ? &c._ipv6ListText
        : relationship == u"ports"                                   ? &c._portListText
                                                                     : nullptr;
    return (text && text->has_value()) || hasLoadedToMany(relationship);
}

QVariant Device::pingTime() const
{
    Ping *ping = lastPing();
    return ping ? ping->time() : QVariant();
}

QString Device::originalStatusText() const
{
    if (caches()._originalStatusText)
        return *caches()._originalStatusText;
    const QVariant time = pingTime();
    if (time.isNull())
        return {};
    const double t = time.toDouble();
    QString result;
    if (t >= 0.001 && t < 9223372036854775808.0)
        result = QStringLiteral("online");
    else if (t == -1.0)
        result = QStringLiteral("offline");
    else
        result = QStringLiteral("cached");
    caches()._originalStatusText = result;
    return result;
}

QString Device::localizedOriginalStatusText() const
{
    if (caches()._localizedOriginalStatusText)
        return *caches()._localizedOriginalStatusText;
    const QString original = originalStatusText();
    if (original.isNull())
        return {};
    caches()._localizedOriginalStatusText = translated(original);
    return *caches()._localizedOriginalStatusText;
}

QString Device::statusText() const
{
    if (caches()._statusText)
        return *caches()._statusText;
    const QString result = isScannable() ? originalStatusText() : QStringLiteral("unreachable");
    if (!result.isNull())
        caches()._statusText = result;
    return result;
}

QString Device::localizedStatusText() const
{
    if (caches()._localizedStatusText)
        return *caches()._localizedStatusText;
    const QString status = statusText();
    if (status.isNull())
        return {};
    caches()._localizedStatusText = translated(status);
    return *caches()._localizedStatusText;
}

QString Device::statusUnreachableDetailText() const
{
    if (caches()._statusUnreachableDetailText)
        return *caches()._statusUnreachableDetailText;
    caches()._statusUnreachableDetailText = QString(QLatin1String(""));
    Scan *owner = scan();
    if (isScannable() || !owner)
        return *caches()._statusUnreachableDetailText;
    // A scan that can be scanned leaves the host out only for an address outside its range.
    const QString scanDetail = owner->looksScannable()
        ? hxLocalized("The Host is not part of the current network.")
        : owner->scannableDetailText().value_or(QString());
    if (scanDetail.isNull())
        return *caches()._statusUnreachableDetailText;
    const QString state = localizedOriginalStatusText();
    if (state.isNull())
        return *caches()._statusUnreachableDetailText;
    caches()._statusUnreachableDetailText = hxFormat(hxLocalized("Last known status is: %@ %@"), { state, scanDetail });
    return *caches()._statusUnreachableDetailText;
}

QString Device::statusImageName() const
{
    if (caches()._statusImage)
        return *caches()._statusImage;
    if (!isScannable()) {
        caches()._statusImage = QStringLiteral("NSStatusInvisible");
        return *caches()._statusImage;
    }
    const QString base = statusImageNameOfTime(pingTime(), usesStatusShapes());
    if (!base.isNull())
        caches()._statusImage = base;
    return base;
}

bool Device::usesStatusShapes() const
{
    return m_defaults->boolForKey(kUseShapesToIndicateStatus);
}

QString Device::statusImageNameOfTime(const QVariant &time, bool shapes)
{
    if (time.isNull())
        return {};
    static const QString names[2][4] = {
        { QStringLiteral("NSStatusAvailable"), QStringLiteral("NSStatusPartiallyAvailable"),
            QStringLiteral("NSStatusUnavailable"), QStringLiteral("NSStatusNone") },
        { QStringLiteral("NSStatusAvailableFlat"), QStringLiteral("NSStatusPartiallyAvailableFlat"),
            QStringLiteral("NSStatusUnavailableFlat"), QStringLiteral("NSStatusNoneFlat") },
    };
    const double t = time.toDouble();
    const int state = t >= 0.001 && t < 9223372036854775808.0 ? 0 : t == 0.0 ? 1 : t == -1.0 ? 2 : 3;
    return names[shapes ? 1 : 0][state];
}

QIcon Device::statusImage() const
{
    const QString name = statusImageName();
    return name.isNull() ? QIcon() : hxImageNamed(name);
}

QDateTime Device::lastActivity() const
{
    if (Ping *ping = lastActivePing())
        if (QDateTime date = ping->date(); date.isValid())
            return date;
    return firstActivity();
}

QDateTime Device::lastRefresh() const
{
    if (Ping *ping = lastPing())
        if (QDateTime date = ping->date(); date.isValid())
            return date;
    return firstActivity();
}

QString Device::lastActivityTimeText() const
{
    if (caches()._lastActivityTimeText)
        return *caches()._lastActivityTimeText;
    const QDateTime activity = lastActivity();
    if (!activity.isValid())
        return {};
    const QString span = fullDurationText(activity, Clock::now());
    if (span.isEmpty())
        return {};
    caches()._lastActivityTimeText = hxFormat(hxLocalized("%@ ago."), { span });
    return *caches()._lastActivityTimeText;
}

QString Device::lastActivityDateText() const
{
    if (caches()._lastActivityDateText)
        return *caches()._lastActivityDateText;
    const QDateTime activity = lastActivity();
    if (!activity.isValid())
        return {};
    caches()._lastActivityDateText = DurationFormatter::mediumDateMediumTime(activity);
    return *caches()._lastActivityDateText;
}

bool Device::hasBeenCreatedRecently() const
{
    if (caches()._hasBeenCreatedRecently)
        return *caches()._hasBeenCreatedRecently;
    caches()._hasBeenCreatedRecently = false;
    const QDateTime first = firstActivity();
    const QDateTime refresh = lastRefresh();
    if (first.isValid() && refresh.isValid() && first.msecsTo(refresh) < 10000)
        caches()._hasBeenCreatedRecently = true;
    return *caches()._hasBeenCreatedRecently;
}

void Device::setHasBeenCreatedRecently(bool value)
{
    announce({ QStringLiteral("hasBeenCreatedRecently"), QStringLiteral("hasBeenCreatedRecentlyFont") },
        [&] { caches()._hasBeenCreatedRecently = value; });
}

QFont Device::hasBeenCreatedRecentlyFont() const
{
    return hasBeenCreatedRecently() ? sharedfonts::boldFont() : sharedfonts::regularFont();
}

bool Device::isCustomHost() const
{
    if (!m_isCustomHost)
        m_isCustomHost = scan() == nullptr;
    return *m_isCustomHost;
}

bool Device::isScannable() const
{
    if (_isScannable)
        return *_isScannable;
    _isScannable = false;
    if (!isCustomHost()) {
        Scan *owner = scan();
        // A network scan's host whose address its network no longer holds is not in it now.
        _isScannable = owner && owner->looksScannable() && owner->rangeHoldsAddress(ip());
        return *_isScannable;
    }
    const QList<Scan *> list = folders();
    if (list.isEmpty()) {
        _isScannable.reset();
        return false;
    }
    _isScannable = list.first()->looksScannable();
    return *_isScannable;
}

PingTargetList Device::pingDictionary() const
{
    Scan *owner = scan();
    const QString address = ip();
    if (!isScannable() || address.isNull() || !owner)
        return {};
    QString target = address;
    if (pingVia() == PingViaSetting::dnsName) {
        // One name: the sweep resolves a single host name per entry.
        for (DNS *record : dnsNames()) {
            const QVariant n = record->name();
            if (!n.isNull() && !n.toString().isEmpty()) {
                target = n.toString();
                break;
            }
        }
    }
    return { PingTarget { target, owner->identifier() } };
}

Ping *Device::addPing(const QVariant &time)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context || isDeleted())
        return nullptr;
    const float t = time.isNull() ? std::nanf("") : time.toFloat();
    // The last read of the newest ping failed: the state before this answer is not known, also
    // when the disk gives it again meanwhile.
    const bool previousUnread = lastPingUnread();
    if (!lastActivePing() && !lastActivePingUnread() && t > 0.0f)
        addLogEntry(QStringLiteral("Host has responded to a ping for the first time."));
    auto *ping = context->insert<Ping>();
    ping->setDate(Clock::now());
    ping->setTime(time);
    bool classChanged = true;
    if (Ping *previous = previousUnread ? nullptr : lastPing()) {
        const QVariant previousTime = previous->time();
        if (!previousTime.isNull() && !time.isNull())
            classChanged = signClass(previousTime.toFloat()) != signClass(t);
    } else if (previousUnread || lastPingUnread()) {
        classChanged = false; // the state before is not known: no change to tell
    }
    RulesEngine *rules = RulesEngine::shared();
    if (classChanged) {
        if (t == 0.0f || (t >= -99999.0f && t < 0.0f))
            rules->checkRulesForEventTrigger(RulesEngine::HostBecameUnreachable, this, 1.0);
        else if (t > 0.0f && t <= 99999.0f)
            rules->checkRulesForEventTrigger(RulesEngine::HostBecameReachable, this, 1.0);
    }
    ping->setHost(this);
    rules->checkRulesForEventTrigger(RulesEngine::EveryPing, this, 1.0);
    return ping;
}

void Device::invalidateStatus()
{
    announce({ QStringLiteral("isScannable"), QStringLiteral("statusImage"), QStringLiteral("statusText"),
                 QStringLiteral("localizedStatusText"), QStringLiteral("statusUnreachableDetailText") },
        [this] {
            _isScannable.reset();
            if (Caches *c = m_caches.get()) {
                c->_statusImage.reset();
                c->_statusText.reset();
                c->_localizedStatusText.reset();
                c->_statusUnreachableDetailText.reset();
            }
        });
}
