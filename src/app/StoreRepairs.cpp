#include "StoreRepairs.h"

#include "BlockFilter.h"
#include "engine/HXRulesController.h"
#include "model/entities/Device.h"
#include "model/entities/Header.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QSet>
#include <cstdio>

namespace {

QString stored(const ManagedObject *object, const char *key)
{
    const QVariant v = object->primitiveValue(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

std::optional<ScanType> scanTypeOf(const ManagedObject *host)
{
    const auto *scan = qobject_cast<const Scan *>(host->toOne(QStringLiteral("scan")));
    return scan ? scan->type() : std::nullopt;
}

// Fetches into `out`; on failure logs `failureLine` followed by the error and answers false.
template <class T>
bool fetchOrLog(ManagedObjectContext *context, const FetchRequest &request, const QString &failureLine, QList<T *> *out)
{
    StoreError error;
    if constexpr (std::is_same_v<T, ManagedObject>)
        *out = context->executeFetch(request, &error);
    else
        *out = context->fetch<T>(request, &error);
    if (error)
        StoreReads::logError(failureLine, error);
    return !error;
}

// Whether the store's rows of hosts and pings, and the scans' identifiers, are those of the
// context (no unsaved change to them), so a query of the store selects what the context has.
bool storedRowsAreCurrent(ManagedObjectContext *context)
{
    for (const QSet<ManagedObject *> &changed :
        { context->insertedObjects(), context->updatedObjects(), context->deletedObjects() }) {
        for (const ManagedObject *object : changed) {
            const QString name = object->entity().name;
            if (name == Device::entityName() || name == Ping::entityName())
                return false;
            if (name == Scan::entityName()
                && (object->isInserted() || object->isDeleted()
                    || object->changedKeys().contains(QStringLiteral("identifier"))))
                return false;
        }
    }
    return true;
}

} // namespace

StoreRepairs::StoreRepairs(ManagedObjectContext *context, UserDefaults *defaults)
    : m_context(context)
    , m_defaults(defaults)
{
}

bool StoreRepairs::isDone(const QString &flag) const
{
    return m_defaults->boolForKey(flag);
}
void StoreRepairs::markDone(const QString &flag)
{
    // The flag follows the step's changes into the store: a start that ends before the save
    // leaves neither, and the next start repeats the step.
    if (m_context->hasChanges()) {
        StoreError error;
        if (!m_context->save(&error)) {
            hxLog(QStringLiteral("ERROR: Couldn't save the repaired data: ") + error.message);
            return;
        }
    }
    m_defaults->setBool(true, flag);
}

QString StoreRepairs::hostDescription(const ManagedObject *host)
{
    return QStringLiteral("<Device %1 ip=%2 mac=%3 name=%4>")
        .arg(host->objectID().uriRepresentation(), stored(host, "ip"), stored(host, "mac"),
            host->value(QStringLiteral("name")).toString());
}

void StoreRepairs::runAll()
{
    {
        // Each step's changes are saved before its flag is set; the flags then reach the file
        // in one write (a flag lost to a kill only repeats its step). The rule sets below
        // write their flags at once, each after its rules are saved.
        UserDefaults::SyncBatch flags(m_defaults);
        assignScanHeaders();
        fixHostsInAllHostsBug();
        fixHostsWithoutScanBug();
        fixDuplicateNetworkBug();
        fixTypeLocalisation();
        fixDuplicateRulesBug();
        updateStatusUnknown();
        fixDuplicateHostsBug();
        fixDuplicatePortsBug();
        fixUnwantedNetworksBug();
        fixNetworksWithSwitchedBroadcastAndSubnet();
    }
    addDefaultRuleSet(
        QStringLiteral("hasAdded260Rules"), &HXRulesController::holds260Rules, &HXRulesController::create260Rules);
    addDefaultRuleSet(
        QStringLiteral("hasAdded270Rules"), &HXRulesController::holds270Rules, &HXRulesController::create270Rules);
}

// ---- 1 ----------------------------------------------------------------------------------

void StoreRepairs::assignScanHeaders()
{
    QList<Scan *> scans;
    if (!fetchOrLog(m_context, FetchRequest(Scan::entityName()),
            QStringLiteral("ERROR: #dj238d3; Couldn't fetch Scan. "), &scans))
        return;
    for (Scan *scan : scans) {
        const std::optional<ScanType> type = scan->type();
        if (!type)
            continue;
        if (*type == ScanType::Custom)
            scan->setHeader(m_customHeader ? m_customHeader() : nullptr);
        else if (*type == ScanType::NetworkScan)
            scan->setHeader(m_networkHeader ? m_networkHeader() : nullptr);
    }
}

// ---- 2 ----------------------------------------------------------------------------------

void StoreRepairs::fixHostsInAllHostsBug()
{
    const QString flag = QStringLiteral("didFixHostsInAllHostsBug");
    if (isDone(flag))
        return;
    hxLog(QStringLiteral("fixHostsInAllHostsBug"));
    FetchRequest request(Device::entityName());
    // The store hands over only the hosts of such scans (no earlier step changes a scan's
    // kind), not every host.
    request.filter = BlockFilter::make(
        [](const ManagedObject *host) {
            const std::optional<ScanType> type = scanTypeOf(host);
            return type == ScanType::AllHosts || type == ScanType::Favorites || type == ScanType::MonitoringList;
        },
        SqlFilter { QStringLiteral("\"scan_id\" IN (SELECT id FROM \"Scan\" WHERE \"type\" IN (?, ?, ?))"),
            { scantype::rawValue(ScanType::AllHosts), scantype::rawValue(ScanType::Favorites),
                scantype::rawValue(ScanType::MonitoringList) } });
    StoreError error;
    const QList<ManagedObject *> hosts = m_context->executeFetch(request, &error);
    if (error) {
        // Tried again at the next launch.
        StoreReads::logError(QStringLiteral("ERROR: Couldn't fetch Hosts. "), error);
        return;
    }
    for (ManagedObject *host : hosts) {
        hxLog(QStringLiteral("WARNING: Found host attached to a general scan: ") + hostDescription(host));
        m_context->deleteObject(host);
    }
    markDone(flag);
}

// ---- 3 ----------------------------------------------------------------------------------

void StoreRepairs::fixHostsWithoutScanBug()
{
    FetchRequest request(Device::entityName());
    request.filter = BlockFilter::make([](const ManagedObject *host) { return !host->toOne(QStringLiteral("scan")); },
        // The scans' ids looked up in one list, not a search per host (a scan id is never NULL).
        SqlFilter { QStringLiteral("(\"scan_id\" IS NULL OR \"scan_id\" NOT IN (SELECT id FROM \"Scan\"))"), {} });
    QList<ManagedObject *> hosts;
    if (!fetchOrLog(m_context, request, QStringLiteral("ERROR: Couldn't fetch hosts without scan. "), &hosts))
        return;
    for (ManagedObject *host : hosts) {
        // A host listed in a folder is the user's, whatever happened to its scan.
        if (host->toManyCount(QStringLiteral("folders")) > 0)
            continue;
        hxLog(QStringLiteral("WARNING: Found host without scan: ") + hostDescription(host));
        m_context->deleteObject(host);
    }
}

// ---- 4 ----------------------------------------------------------------------------------

void StoreRepairs::fixDuplicateNetworkBug()
{
    const QString flag = QStringLiteral("didFixDuplicateNetworkBug");
    if (isDone(flag))
        return;
    StoreError error;
    const QList<ManagedObject *> networks = m_context->executeFetch(FetchRequest(QStringLiteral("Network")), &error);
    if (error) {
        hxLog(QStringLiteral("ERROR: #djOO8d3; Couldn't fetch Network."));
        markDone(flag);
        return;
    }
    QSet<QString> seen;
    QStringList doubled; // in the order found
    for (ManagedObject *network : networks) {
        // An empty text names no gateway, like none at all.
        const QString k = network->primitiveValue(QStringLiteral("macAddress")).toString().toLower();
        if (k.isEmpty())
            continue;
        if (seen.contains(k)) {
            if (!doubled.contains(k))
                doubled << k;
        } else {
            seen.insert(k);
        }
    }

    // Whether network a goes before network b: the one whose scan has more hosts the user
    // has not named or given an image; a network without scans stops the ordering.
    const auto goesBefore = [](ManagedObject *a, ManagedObject *b) {
        const QList<ManagedObject *> scansA = a->toMany(QStringLiteral("scans"));
        const QList<ManagedObject *> scansB = b->toMany(QStringLiteral("scans"));
        if (scansA.isEmpty() || scansB.isEmpty())
            return false;
        const auto *scanA = qobject_cast<Scan *>(scansA.first());
        const auto *scanB = qobject_cast<Scan *>(scansB.first());
        if (!scanA || !scanB)
            return false;
        return scanB->uncustomizedHostCount() < scanA->uncustomizedHostCount();
    };

    for (const QString &k : doubled) {
        hxLog(QStringLiteral("#WARNING: duplicate natwork found. Fixing duplicate for ") + k);
        // The same gateway in any letter case; the text is compared, never put into a query.
        FetchRequest request(QStringLiteral("Network"));
        request.filter = BlockFilter::make([k](const ManagedObject *network) {
            const QVariant mac = network->primitiveValue(QStringLiteral("macAddress"));
            return !mac.isNull() && mac.toString().toLower() == k;
        });
        QList<ManagedObject *> group;
        if (!fetchOrLog(m_context, request, QStringLiteral("ERROR: #feraiIJd; Couldn't fetch Network. "), &group))
            continue;
        if (group.isEmpty())
            continue;
        QList<ManagedObject *> sorted = group;
        for (qsizetype i = 1; i < sorted.size(); ++i) {
            for (qsizetype j = i; j > 0 && goesBefore(sorted.at(j), sorted.at(j - 1)); --j)
                sorted.swapItemsAt(j, j - 1);
        }
        ManagedObject *survivor = sorted.first();
        const QVariant survivorMac = survivor->primitiveValue(QStringLiteral("macAddress"));
        if (!survivorMac.isNull())
            survivor->setValueForKey(QStringLiteral("macAddress"), survivorMac.toString().toLower());
        for (ManagedObject *network : group) {
            if (network == survivor)
                continue;
            const QVariant comment = network->primitiveValue(QStringLiteral("comment"));
            if (!comment.isNull())
                survivor->setValueForKey(QStringLiteral("comment"), comment);
            // The scans are the user's: they move to the surviving network.
            for (ManagedObject *scan : network->toMany(QStringLiteral("scans"))) {
                scan->removeFromMany(QStringLiteral("networks"), network);
                if (!scan->toManyContains(QStringLiteral("networks"), survivor))
                    scan->addToMany(QStringLiteral("networks"), survivor);
            }
            m_context->deleteObject(network);
        }
    }
    markDone(flag);
}

// ---- 5 ----------------------------------------------------------------------------------

void StoreRepairs::fixTypeLocalisation()
{
    const QString flag = QStringLiteral("fixTypeLocalisation");
    if (isDone(flag))
        return;
    static const QStringList createdScan { QStringLiteral("Host created Scan"), QStringLiteral("This Host"),
        QStringLiteral("Host hat Scan gestartet") };
    static const QStringList gateway { QStringLiteral("Default Gateway"), QStringLiteral("Standard-Gateway") };
    QVariantList texts;
    for (const QString &text : createdScan + gateway)
        texts << text;
    FetchRequest request(Device::entityName());
    request.filter = BlockFilter::make(
        [](const ManagedObject *host) {
            const QString type = stored(host, "type");
            return !type.isNull() && (createdScan.contains(type) || gateway.contains(type));
        },
        SqlFilter { QStringLiteral("\"type\" IN (?, ?, ?, ?, ?)"), texts });
    StoreError error;
    const QList<Device *> hosts = m_context->fetch<Device>(request, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #djOO8d3; Couldn't fetch Hosts. "), error);
    } else {
        for (Device *host : hosts) {
            const QString s = stored(host, "type");
            const QByteArray key = s.toUtf8();
            const QString t = QCoreApplication::translate("Halvexo", key.constData());
            hxLog(QStringLiteral("Changing old type format ") + t);
            if (createdScan.contains(t))
                host->setType(Device::autoTypeHostCreatedScan);
            else if (gateway.contains(t))
                host->setType(Device::autoTypeDefaultGateway);
            else
                hxLog(QStringLiteral("WARNING: #(&/GgI§ll - ") + t);
        }
    }
    markDone(flag);
}

// ---- 6 ----------------------------------------------------------------------------------

const QStringList &StoreRepairs::standardRulePredicates()
{
    static const QStringList texts {
        QStringLiteral("name CONTAINS[c] \"iPhone\""),
        QStringLiteral("name CONTAINS[c] \"iPad\""),
        QStringLiteral("name CONTAINS[c] \"iPod\""),
        QStringLiteral("name CONTAINS[c] \"server\""),
        QStringLiteral("name CONTAINS[c] \"TV\" OR name CONTAINS[c] \"Fernseher\" OR name CONTAINS[c] \"television\""),
        QStringLiteral("name CONTAINS[c] \"Apple\" AND name CONTAINS[c] \"TV\""),
        QStringLiteral(
            "name CONTAINS[c] \"printer\" OR name CONTAINS[c] \"Drucker\" OR name CONTAINS[c] \"imprimeur\""),
    };
    return texts;
}

void StoreRepairs::fixDuplicateRulesBug()
{
    const QString flag = QStringLiteral("didFixDuplicateRulesBug");
    if (isDone(flag))
        return;
    hxLog(QStringLiteral("fixDuplicateRulesBug"));
    for (const QString &text : standardRulePredicates()) {
        FetchRequest request(QStringLiteral("Rule"));
        request.filter
            = BlockFilter::make([text](const ManagedObject *rule) { return stored(rule, "predicateString") == text; },
                SqlFilter { QStringLiteral("\"predicateString\" = ?"), { text } });
        QList<ManagedObject *> rules;
        if (!fetchOrLog(m_context, request, QStringLiteral("ERROR: Couldn't fetch Rule. "), &rules))
            return; // tried again at the next launch
        for (qsizetype i = 1; i < rules.size(); ++i)
            m_context->deleteObject(rules.at(i));
    }
    markDone(flag);
}

// ---- 7 ----------------------------------------------------------------------------------

void StoreRepairs::updateStatusUnknown()
{
    const QString flag = QStringLiteral("didUpdateStatusUnknown");
    if (isDone(flag))
        return;
    hxLog(QStringLiteral("didUpdateStatusUnknown"));
    const auto mentionsUnknown = [](const char *key) {
        return BlockFilter::make([key](const ManagedObject *object) {
            return stored(object, key).contains(QStringLiteral("unknown"), Qt::CaseInsensitive);
        });
    };
    FetchRequest rulesRequest(QStringLiteral("Rule"));
    rulesRequest.filter = mentionsUnknown("predicateString");
    QList<ManagedObject *> rules;
    if (!fetchOrLog(m_context, rulesRequest, QStringLiteral("ERROR: Couldn't fetch Rule. "), &rules))
        return;
    for (ManagedObject *rule : rules) {
        QString text = stored(rule, "predicateString");
        text.replace(QStringLiteral("unknown"), QStringLiteral("cached"));
        rule->setValueForKey(QStringLiteral("predicateString"), text);
    }
    FetchRequest scansRequest(Scan::entityName());
    scansRequest.filter = mentionsUnknown("folderPredicateString");
    QList<Scan *> scans;
    if (!fetchOrLog(m_context, scansRequest, QStringLiteral("ERROR: Couldn't fetch Scan. "), &scans))
        return;
    for (Scan *scan : scans) {
        const QVariant value = scan->folderPredicateString();
        if (value.typeId() != QMetaType::QString) {
            scan->setFolderPredicateString(QVariant());
            continue;
        }
        QString text = value.toString();
        text.replace(QStringLiteral("unknown"), QStringLiteral("cached"));
        scan->setFolderPredicateString(text);
    }
    markDone(flag);
}

// ---- 8 ----------------------------------------------------------------------------------

void StoreRepairs::fixDuplicateHostsBug()
{
    const QString flag = QStringLiteral("didFixDuplicateHostsBug");
    if (isDone(flag))
        return;
    hxLog(QStringLiteral("fixDuplicateHostsBug"));
    // With the stored rows as the context has them, the store selects the candidates: hosts
    // that share address and scan identifier (and so their newest ping) with a host whose own
    // newest pings (those of its newest date) include one of about -1, and the scans with an
    // address twice. The newest ping of a group is one of its hosts' own newest, which the
    // (host, date) index finds without reading every ping.
    const bool narrow = storedRowsAreCurrent(m_context);
    FetchRequest hostsRequest(Device::entityName());
    if (narrow) {
        hostsRequest.filter = BlockFilter::make([](const ManagedObject *) { return true; },
            SqlFilter { QStringLiteral(
                            "id IN (SELECT d.id FROM \"Device\" d JOIN \"Scan\" s ON s.id = d.\"scan_id\" JOIN "
                            "(SELECT DISTINCT d2.\"ip\" AS ip, coalesce(s2.\"identifier\", '') AS identifier FROM \"Device\" d2 "
                            "JOIN \"Scan\" s2 ON s2.id = d2.\"scan_id\" WHERE EXISTS (SELECT 1 FROM \"Ping\" p WHERE "
                            "p.\"host_id\" = d2.id AND p.\"date\" IS (SELECT p3.\"date\" FROM \"Ping\" p3 WHERE "
                            "p3.\"host_id\" = d2.id ORDER BY p3.\"date\" DESC LIMIT 1) AND p.\"time\" BETWEEN ? AND ?)) m "
                            "ON m.ip = d.\"ip\" AND m.identifier = coalesce(s.\"identifier\", ''))"),
                { -1.000001, -0.999999 } });
    }
    QList<Device *> hosts;
    if (!fetchOrLog(m_context, hostsRequest, QStringLiteral("ERROR: Couldn't fetch Hosts. "), &hosts))
        return;
    // A host that never answered shows its last silence as "seen in a cache". The newest
    // pings of these hosts come from the store at once.
    Device::prefetchLatestPings(hosts);
    for (Device *host : hosts) {
        if (host->lastActivePing())
            continue;
        Ping *last = host->lastPing();
        if (last && !last->time().isNull() && float(last->time().toDouble()) == -1.0f)
            last->setTime(0);
    }

    FetchRequest scansRequest(Scan::entityName());
    std::optional<SqlFilter> duplicates;
    if (narrow) {
        // Text addresses group as stored (along the address index); any other counts anyway.
        duplicates = SqlFilter { QStringLiteral("id IN (SELECT \"scan_id\" FROM \"Device\" GROUP BY \"ip\", "
                                                "\"scan_id\" HAVING COUNT(*) > 1 UNION SELECT \"scan_id\" "
                                                "FROM \"Device\" WHERE \"ip\" IS NOT NULL AND typeof(\"ip\") <> 'text')"),
            {} };
    }
    scansRequest.filter = BlockFilter::make(
        [](const ManagedObject *object) {
            const std::optional<ScanType> type = static_cast<const Scan *>(object)->type();
            return type == ScanType::NetworkScan || type == ScanType::Custom;
        },
        duplicates);
    QList<Scan *> scans;
    if (!fetchOrLog(m_context, scansRequest, QStringLiteral("ERROR: Couldn't fetch Scan. "), &scans))
        return;
    for (Scan *scan : scans) {
        // The hosts seen so far, by stored address (none is an address of its own).
        QHash<QPair<bool, QString>, QList<Device *>> seen;
        for (Device *host : scan->devices()) {
            if (host->isDeleted())
                continue;
            const QVariant ip = host->primitiveValue(QStringLiteral("ip"));
            QList<Device *> &sameAddress = seen[qMakePair(ip.isNull(), ip.toString())];
            const bool duplicate = !sameAddress.isEmpty();
            sameAddress << host;
            if (!duplicate)
                continue;
            // Of hosts with one address, one without a MAC address goes, one not marked yet.
            for (Device *candidate : std::as_const(sameAddress)) {
                if (candidate->willBeDeleted() || !candidate->primitiveValue(QStringLiteral("mac")).isNull())
                    continue;
                candidate->setWillBeDeleted(true);
                hxLog(QStringLiteral("Deleting duplicate host: ") + candidate->name());
                m_context->deleteObject(candidate);
                break;
            }
        }
    }
    markDone(flag);
}

// ---- 9 ----------------------------------------------------------------------------------

void StoreRepairs::fixDuplicatePortsBug()
{
    const QString flag = QStringLiteral("didFixDuplicatePortsBug");
    if (isDone(flag))
        return;
    hxLog(QStringLiteral("didFixDuplicatePortsBug"));
    QList<Port *> ports;
    if (!fetchOrLog(m_context, FetchRequest(Port::entityName()),
            QStringLiteral("ERROR: #wÜÜb4zinqr; Couldn't fetch Port. "), &ports))
        return;
    QList<Port *> kept;
    for (Port *port : ports) {
        const QVariant number = port->primitiveValue(QStringLiteral("number"));
        Port *keeper = nullptr;
        for (Port *candidate : std::as_const(kept)) {
            const QVariant other = candidate->primitiveValue(QStringLiteral("number"));
            if ((other.isNull() && number.isNull())
                || (!other.isNull() && !number.isNull() && other.toLongLong() == number.toLongLong())) {
                keeper = candidate;
                break;
            }
        }
        if (!keeper) {
            kept << port;
            continue;
        }
        for (Device *host : port->devices()) {
            if (!host->toManyContains(QStringLiteral("ports"), keeper))
                host->addToMany(QStringLiteral("ports"), keeper);
        }
        hxLog(QStringLiteral("Found duplicate port: ") + number.toString());
        m_context->deleteObject(port);
    }
    markDone(flag);
}

// ---- 10 ---------------------------------------------------------------------------------

void StoreRepairs::fixUnwantedNetworksBug()
{
    const QString flag = QStringLiteral("didFixUnwantedNetworksBug");
    if (isDone(flag))
        return;
    hxLog(QStringLiteral("fixUnwantedNetworksBug"));
    FetchRequest request(QStringLiteral("Network"));
    request.filter = BlockFilter::make([](const ManagedObject *network) {
        return network->primitiveValue(QStringLiteral("macAddress")).isNull()
            && network->toManyCount(QStringLiteral("scans")) == 0;
    });
    QList<ManagedObject *> networks;
    if (!fetchOrLog(m_context, request, QStringLiteral("ERROR: Couldn't fetch Network. "), &networks))
        return;
    for (ManagedObject *network : networks) {
        const QString name = network->value(QStringLiteral("name")).toString();
        hxLog(QStringLiteral("Deleting unneded network ") + (name.isEmpty() ? QStringLiteral("n/a") : name));
        m_context->deleteObject(network);
    }
    markDone(flag);
}

// ---- 11 ---------------------------------------------------------------------------------

void StoreRepairs::fixNetworksWithSwitchedBroadcastAndSubnet()
{
    const QString flag = QStringLiteral("didFixNetworksWithSwitchedBroadcstAndSubnetIP");
    if (isDone(flag))
        return;
    // Only networks that hold a mask: a network without one has nothing swapped.
    FetchRequest request(QStringLiteral("Network"));
    request.filter = BlockFilter::make([](const ManagedObject *network) {
        const QVariant mask = network->primitiveValue(QStringLiteral("subnetmask"));
        return !mask.isNull() && !mask.toString().startsWith(QStringLiteral("255"));
    });
    StoreError error;
    const QList<ManagedObject *> networks = m_context->executeFetch(request, &error);
    if (error) {
        std::fprintf(stdout, "%s\n", qPrintable(error.message));
        StoreReads::logError(QStringLiteral("ERROR: #oqqgoufib; Couldn't fetch Network. "), error);
    } else {
        for (ManagedObject *network : networks) {
            const QVariant broadcast = network->primitiveValue(QStringLiteral("broadcastIP"));
            const QVariant mask = network->primitiveValue(QStringLiteral("subnetmask"));
            hxLog(QStringLiteral("Changeing: ") + broadcast.toString() + QStringLiteral(" with ") + mask.toString()
                + QStringLiteral(" for ") + network->value(QStringLiteral("name")).toString());
            network->setValueForKey(QStringLiteral("broadcastIP"), mask);
            network->setValueForKey(QStringLiteral("subnetmask"), broadcast);
        }
    }
    markDone(flag);
}

// ---- 12, 13 -----------------------------------------------------------------------------

void StoreRepairs::addDefaultRuleSet(const QString &flag, RuleSetCheck holds, RuleSetCreation create)
{
    if (!m_defaults->boolForKey(QStringLiteral("StandardRulesHaveBeenSet")))
        return;
    if (isDone(flag))
        return;
    HXRulesController *rules = m_rules ? m_rules() : HXRulesController::sharedInstance();
    // A start that ended between the save and the flag left the set in the store.
    const std::optional<bool> present = (rules->*holds)();
    if (!present)
        return;
    if (!*present)
        (rules->*create)();
    markDone(flag);
}
