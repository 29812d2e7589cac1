#include "model/exchange/ScanBackupImport.h"

#include "model/HXImportController.h"
#include "model/entities/DNS.h"
#include "model/entities/Device.h"
#include "model/entities/Header.h"
#include "model/entities/IPv6.h"
#include "model/entities/Log.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/Scan.h"
#include "model/entities/ScanType.h"
#include "model/exchange/ScanBackupFile.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxPingsPerHost = 150;
constexpr qsizetype kMaxTextLength = 1 << 20;

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

std::optional<QString> text(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QVariant> number(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (!isNumber(v))
        return std::nullopt;
    return v;
}

bool isTrue(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// The entries of a nested array; none when the key is absent or not an array of dictionaries.
std::optional<QList<QVariantMap>> entries(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QVariantMap> result;
    const QVariantList list = v.toList();
    result.reserve(list.size());
    for (const QVariant &item : list) {
        if (item.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        result << item.toMap();
    }
    return result;
}

struct Range
{
    const char *key;
    double min, max;
};

// Numbers a record may carry and the values the store accepts for them.
const Range kScanRanges[] = { { "monitoringIntervall", 0, 1e9 } };
const Range kHostRanges[] = {
    { "pingToolIntervalSeconds", 0, 1e9 },
    { "pingToolNumberOfPings", 0, 1e9 },
    { "portScanToolFirstPort", 0, 65535 },
    { "portScanToolLastPort", 0, 65535 },
    { "sshPort", 0, 65535 },
    { "telnetPort", 0, 65535 },
    { "wolPort", 0, 65535 },
};

// False when the reader cut the value off (deeper than it follows).
bool isWhole(const QVariant &v, int depth = 0)
{
    if (!v.isValid() || depth > 16)
        return false;
    if (v.typeId() == QMetaType::QVariantList) {
        const QVariantList list = v.toList();
        return std::all_of(list.cbegin(), list.cend(), [depth](const QVariant &i) { return isWhole(i, depth + 1); });
    }
    if (v.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = v.toMap();
        return std::all_of(map.cbegin(), map.cend(), [depth](const QVariant &i) { return isWhole(i, depth + 1); });
    }
    return true;
}

QString checkValues(const QVariantMap &map, const QString &where)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant &v = it.value();
        if (v.typeId() == QMetaType::QString && v.toString().size() > kMaxTextLength)
            return QStringLiteral("%1: the value of \"%2\" is too long").arg(where, it.key());
        if (v.typeId() == QMetaType::Double && !std::isfinite(v.toDouble()))
            return QStringLiteral("%1: the value of \"%2\" is not a finite number").arg(where, it.key());
        if (!isWhole(v))
            return QStringLiteral("%1: the value of \"%2\" is nested too deeply").arg(where, it.key());
    }
    return {};
}

QString checkRanges(const QVariantMap &map, const Range *begin, const Range *end, const QString &where)
{
    for (const Range *r = begin; r != end; ++r) {
        const QString key = QLatin1String(r->key);
        if (!map.contains(key))
            continue;
        const QVariant v = map.value(key);
        if (!isNumber(v))
            continue; // a value of another type counts as absent
        const double d = v.toDouble();
        if (!(d >= r->min && d <= r->max))
            return QStringLiteral("%1: \"%2\" is out of range (%3)").arg(where, key, v.toString());
    }
    return {};
}

QString checkList(const QVariantMap &map, const QString &key, const QString &where)
{
    if (!map.contains(key))
        return {};
    const std::optional<QList<QVariantMap>> list = entries(map, key);
    if (!list)
        return QStringLiteral("%1: \"%2\" is not a list of dictionaries").arg(where, key);
    for (const QVariantMap &entry : *list) {
        const QString problem = checkValues(entry, where + QStringLiteral(" ") + key);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

} // namespace

ScanBackupLookups ScanBackupLookups::load(ManagedObjectContext &context)
{
    ScanBackupLookups lookups;
    FetchRequest scansRequest(Scan::entityName());
    scansRequest.sortDescriptors = { { QStringLiteral("type"), true }, { QStringLiteral("name"), true } };
    for (Scan *scan : context.fetch<Scan>(scansRequest)) {
        const std::optional<ScanType> type = scan->type();
        if (type != ScanType::NetworkScan && type != ScanType::Custom)
            continue;
        if (const std::optional<QString> name = scan->name()) {
            lookups.scanNames << *name;
            lookups.scans.insert(*name, scan->objectID());
        }
        const QList<Network *> networks = scan->networks();
        if (type == ScanType::NetworkScan && !networks.isEmpty()) {
            const QString mac = networks.first()->primitiveValue(QStringLiteral("macAddress")).toString();
            if (!mac.isEmpty())
                lookups.scanNetworkMACs.insert(mac.toLower());
        }
    }
    for (Network *network : context.fetch<Network>(FetchRequest(Network::entityName()))) {
        const QString mac = network->primitiveValue(QStringLiteral("macAddress")).toString();
        const QString ip = network->primitiveValue(QStringLiteral("ipAddress")).toString();
        if (!mac.isEmpty() && !ip.isEmpty())
            lookups.networks.insert(mac.toLower() + ip.toLower(), network->objectID());
    }
    for (Port *port : context.fetch<Port>(FetchRequest(Port::entityName()))) {
        const QVariant n = port->primitiveValue(QStringLiteral("number"));
        if (!n.isNull())
            lookups.ports.insert(n.toLongLong(), port->objectID());
    }
    if (Header *header = uniqueHeaderWith(HeaderType::Networks, &context))
        lookups.networkHeader = header->objectID();
    if (Header *header = uniqueHeaderWith(HeaderType::CustomScans, &context))
        lookups.customHeader = header->objectID();
    return lookups;
}

ScanBackupImport::ScanBackupImport(ScanBackupLookups lookups, QVariantList records)
    : m_lookups(std::move(lookups))
    , m_records(std::move(records))
{
}

QString ScanBackupImport::checkRecord(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return QStringLiteral("the record is not a dictionary");
    const QVariantMap record = value.toMap();
    const QString where = QStringLiteral("scan \"%1\"").arg(record.value(QStringLiteral("name")).toString().left(80));
    const std::optional<ScanType> kind = scantype::fromRawValue(record.value(QStringLiteral("type")));
    if (kind != ScanType::NetworkScan && kind != ScanType::Custom)
        return QStringLiteral("%1: \"type\" is neither a network scan (0) nor a custom scan (5)").arg(where);
    QString problem = checkValues(record, where);
    if (problem.isEmpty())
        problem = checkRanges(record, std::begin(kScanRanges), std::end(kScanRanges), where);
    if (problem.isEmpty())
        problem = checkList(record, QStringLiteral("networks"), where);
    if (problem.isEmpty())
        problem = checkList(record, QStringLiteral("hosts"), where);
    if (!problem.isEmpty())
        return problem;
    for (const QVariantMap &host : entries(record, QStringLiteral("hosts")).value_or(QList<QVariantMap>())) {
        const QString hostWhere
            = where + QStringLiteral(" host ") + host.value(QStringLiteral("ip")).toString().left(80);
        problem = checkRanges(host, std::begin(kHostRanges), std::end(kHostRanges), hostWhere);
        for (const char *key : { "dnsNames", "ipv6Addresses", "logs", "pings", "ports" }) {
            if (problem.isEmpty())
                problem = checkList(host, QLatin1String(key), hostWhere);
        }
        if (!problem.isEmpty())
            return problem;
        for (const QVariantMap &port : entries(host, QStringLiteral("ports")).value_or(QList<QVariantMap>())) {
            const QVariant n = port.value(QStringLiteral("number"));
            if (isNumber(n) && !(n.toDouble() >= 0 && n.toDouble() <= 65535))
                return QStringLiteral("%1: port %2 is out of range").arg(hostWhere, n.toString());
        }
    }
    return {};
}

ScanBackupImport::Outcome ScanBackupImport::run(ManagedObjectContext &worker)
{
    HXImportController::sharedInstance()->setIsDoingAnImport(true);
    struct ClearFlag
    {
        ~ClearFlag() { HXImportController::sharedInstance()->setIsDoingAnImport(false); }
    } clearFlag;

    for (const QVariant &record : std::as_const(m_records)) {
        if (record.typeId() == QMetaType::QVariantMap && !isTrue(record.toMap(), QStringLiteral("import")))
            continue;
        const QString problem = checkRecord(record);
        if (!problem.isEmpty()) {
            const QString message = QStringLiteral("Record refused: %1").arg(problem);
            hxLog(QStringLiteral("WARNING: #xB4kR1 - ") + message);
            m_refusals << message;
            continue;
        }
        if (mapRecord(worker, record.toMap()) == Step::EndRun)
            return m_missingTarget ? Outcome::MissingTarget : Outcome::Cancelled;
    }
    if (onStatus)
        onStatus(QStringLiteral("Saving imported data…"));
    if (isCancelled())
        return Outcome::Cancelled;
    StoreError error;
    if (!worker.save(&error)) {
        m_saveError = error.message;
        hxLog(QStringLiteral("ERROR: #ndu39/T: ") + error.message);
        return Outcome::SaveFailed;
    }
    return Outcome::Finished;
}

ScanBackupImport::Step ScanBackupImport::mapRecord(ManagedObjectContext &worker, const QVariantMap &record)
{
    const std::optional<QString> name = text(record, QStringLiteral("name"));
    if (!name)
        return Step::Skipped;
    const bool onlyLatestPings = isTrue(record, QStringLiteral("onlyImportLatestPings"));
    hxLog(QStringLiteral("Importing... ") + *name);
    const auto status = [this](const QString &line) {
        if (onStatus)
            onStatus(line);
    };
    status(*name);
    const std::optional<ScanType> kind = scantype::fromRawValue(record.value(QStringLiteral("type")));

    Scan *target = nullptr;
    if (const std::optional<QString> targetName = text(record, QStringLiteral("addHostsToScan"))) {
        const auto it = m_lookups.scans.constFind(*targetName);
        target = it == m_lookups.scans.cend() ? nullptr : qobject_cast<Scan *>(worker.existingObject(*it));
        if (!target) {
            hxLog(QStringLiteral("ERROR: #23jd8H2"));
            m_missingTarget = true;
            return Step::EndRun;
        }
    } else {
        bool changeToCustom = false;
        if (kind == ScanType::NetworkScan) {
            const std::optional<QList<QVariantMap>> networks = entries(record, QStringLiteral("networks"));
            if (!networks)
                hxLog(QStringLiteral("WARNING: #aeEWW&G3 - no network"));
            else if (networks->isEmpty())
                hxLog(QStringLiteral("WARNING: #efru&G3 - no network"));
            else {
                const std::optional<QString> mac = text(networks->first(), QStringLiteral("macAddress"));
                const std::optional<QString> networkName = text(networks->first(), QStringLiteral("name"));
                if (mac && networkName) {
                    status(QStringLiteral("%1 - %2 - %3").arg(*name, *mac, *networkName));
                    if (m_lookups.scanNetworkMACs.contains(mac->toLower()) && askChangeToCustom) {
                        switch (askChangeToCustom(*networkName)) {
                        case DuplicateAnswer::Skip:
                            return Step::Skipped;
                        case DuplicateAnswer::ChangeToCustom:
                            changeToCustom = true;
                            break;
                        }
                    }
                }
            }
        }
        if (isCancelled())
            return Step::EndRun;
        target = worker.insert<Scan>();
        const bool custom = changeToCustom || kind != ScanType::NetworkScan;
        const ObjectID headerId = custom ? m_lookups.customHeader : m_lookups.networkHeader;
        if (!headerId.isNull())
            target->setHeader(qobject_cast<Header *>(worker.existingObject(headerId)));
        target->setType(changeToCustom ? ScanType::Custom : kind);
        status(*name);
        target->setPrimitiveValue(QStringLiteral("name"), *name);
        const QDateTime created = scanbackup::parseDateText(record.value(QStringLiteral("creationDate")));
        if (created.isValid())
            target->setStoredValue(QStringLiteral("creationDate"), created);
        if (const auto v = text(record, QStringLiteral("IPFrom")))
            target->setIPFrom(*v);
        if (const auto v = text(record, QStringLiteral("ipOrDomain")))
            target->setIpOrDomain(*v);
        if (const auto v = text(record, QStringLiteral("IPTo")))
            target->setIPTo(*v);
        if (const auto v = text(record, QStringLiteral("folderPredicateString")))
            target->setFolderPredicateString(*v);
        if (const auto v = number(record, QStringLiteral("monitoringIntervall")))
            target->setMonitoringIntervall(v->toDouble());
    }
    m_lastTarget = target->objectID();

    for (const QVariantMap &entry : entries(record, QStringLiteral("networks")).value_or(QList<QVariantMap>())) {
        const std::optional<QString> mac = text(entry, QStringLiteral("macAddress"));
        const std::optional<QString> ip = text(entry, QStringLiteral("ipAddress"));
        if (!mac || !ip)
            continue;
        status(QStringLiteral("%1 - network macAddress: %2 - network ipAddress: %3").arg(*name, *mac, *ip));
        const QString key = mac->toLower() + ip->toLower();
        Network *network = m_createdNetworks.value(key);
        if (!network) {
            const auto it = m_lookups.networks.constFind(key);
            if (it != m_lookups.networks.cend())
                network = qobject_cast<Network *>(worker.existingObject(*it));
        }
        if (!network) {
            network = worker.insert<Network>();
            hxLog(QStringLiteral("Create new Networ Object"));
            network->setMacAddress(*mac);
            network->setIpAddress(*ip);
            m_createdNetworks.insert(key, network);
        }
        target->addNetwork(network);
        if (const auto comment = text(entry, QStringLiteral("comment")))
            network->setComment(*comment);
        const auto networkIP = text(entry, QStringLiteral("networkIP"));
        const auto broadcastIP = text(entry, QStringLiteral("broadcastIP"));
        const auto subnetmask = text(entry, QStringLiteral("subnetmask"));
        const auto networkName = text(entry, QStringLiteral("name"));
        if (networkIP && broadcastIP && subnetmask && networkName) {
            network->setNetworkIP(*networkIP);
            network->setSubnetmask(*subnetmask);
            network->setBroadcastIP(*broadcastIP);
            network->setName(*networkName);
        }
    }

    const std::optional<QList<QVariantMap>> hosts = entries(record, QStringLiteral("hosts"));
    target->setUpdatesStatus(false);
    // The target's hosts by MAC (any case) and by address, in the scan's order, kept up to
    // date as hosts are added: one look-up per file host instead of a pass over the scan.
    QHash<QString, QList<Device *>> byMac, byIp;
    const auto index = [&](Device *host) {
        const QString mac = host->primitiveValue(QStringLiteral("mac")).toString().toLower();
        if (!mac.isEmpty())
            byMac[mac] << host;
        byIp[host->primitiveValue(QStringLiteral("ip")).toString()] << host;
    };
    for (Device *host : target->devices())
        index(host);
    const auto firstLive = [](const QList<Device *> &candidates) -> Device * {
        for (Device *host : candidates)
            if (!host->isDeleted() && !host->willBeDeleted())
                return host;
        return nullptr;
    };
    for (const QVariantMap &entry : hosts.value_or(QList<QVariantMap>())) {
        const std::optional<QString> ip = text(entry, QStringLiteral("ip"));
        if (!ip)
            continue;
        hxLog(QStringLiteral("Importing host ") + *ip + QStringLiteral("..."));
        if (const std::optional<QString> mac = text(entry, QStringLiteral("mac"))) {
            status(QStringLiteral("%1 - hostIP: %2 - hostMAC: %3").arg(*name, *ip, *mac));
            Device *match = mac->isEmpty() ? nullptr : firstLive(byMac.value(mac->toLower()));
            if (!match)
                match = firstLive(byIp.value(*ip));
            if (match) {
                if (!isTrue(record, QStringLiteral("replaceHosts")))
                    continue;
                hxLog(QStringLiteral("Deleting host that has been replaced"));
                worker.deleteObject(match);
            }
        }
        if (isCancelled())
            return Step::EndRun;
        Device *host = worker.insert<Device>();
        host->removeObservers();
        host->setIsLogging(false);
        // The file carries the host's own change log; the line the insert wrote would repeat
        // with every restore.
        for (Log *line : host->toManyAs<Log>(QStringLiteral("logs")))
            worker.deleteObject(line);
        status(QStringLiteral("%1 - host: %2 - assigning scan").arg(*name, *ip));
        host->setScan(target);
        if (const auto v = text(entry, QStringLiteral("bonjourName")))
            host->setBonjourName(*v);
        const QDateTime firstActivity = scanbackup::parseDateText(entry.value(QStringLiteral("firstActivity")));
        if (firstActivity.isValid())
            host->setFirstActivity(firstActivity);
        if (const auto v = text(entry, QStringLiteral("imageName")))
            host->setImageName(*v);
        host->setIp(*ip);
        if (const auto v = text(entry, QStringLiteral("mac")))
            host->setMac(*v);
        index(host);
        if (const auto v = text(entry, QStringLiteral("modelID")))
            host->setModelID(*v);
        if (const auto v = text(entry, QStringLiteral("comment")))
            host->setComment(*v);
        if (const auto v = text(entry, QStringLiteral("netbiosName")))
            host->setNetbiosName(*v);
        if (const auto v = text(entry, QStringLiteral("netBiosDomain")))
            host->setNetBiosDomain(*v);
        if (text(entry, QStringLiteral("osVersion")))
            hxLog(QStringLiteral("WARNING: #3iufen - OS Version is depricated"));
        if (const auto v = number(entry, QStringLiteral("pingToolIntervalSeconds")))
            host->setStoredValue(QStringLiteral("pingToolIntervalSeconds"), v->toDouble());
        if (const auto v = number(entry, QStringLiteral("pingToolIsLimited")))
            host->setPingToolIsLimited(v->toBool());
        if (const auto v = number(entry, QStringLiteral("pingToolNumberOfPings")))
            host->setStoredValue(QStringLiteral("pingToolNumberOfPings"), v->toLongLong());
        if (const auto v = number(entry, QStringLiteral("portScanToolFirstPort")))
            host->setPortScanToolFirstPort(v->toLongLong());
        if (const auto v = number(entry, QStringLiteral("portScanToolIsLimited")))
            host->setPortScanToolIsLimited(v->toBool());
        if (const auto v = number(entry, QStringLiteral("portScanToolLastPort")))
            host->setPortScanToolLastPort(v->toLongLong());
        if (const auto v = number(entry, QStringLiteral("sendViaIPOrDomain")))
            host->setSendViaIPOrDomain(v->toBool());
        if (const auto v = number(entry, QStringLiteral("sshPort")))
            host->setStoredValue(QStringLiteral("sshPort"), v->toLongLong());
        if (const auto v = text(entry, QStringLiteral("sshUsername")))
            host->setSshUsername(*v);
        if (const auto v = number(entry, QStringLiteral("telnetPort")))
            host->setStoredValue(QStringLiteral("telnetPort"), v->toLongLong());
        if (const auto v = text(entry, QStringLiteral("telnetUsername")))
            host->setStoredValue(QStringLiteral("telnetUsername"), *v);
        if (const auto v = text(entry, QStringLiteral("type")))
            host->setType(*v);
        if (const auto v = number(entry, QStringLiteral("willBeMonitored")))
            host->setStoredValue(QStringLiteral("willBeMonitored"), v->toBool());
        if (const auto v = number(entry, QStringLiteral("wolPort")))
            host->setStoredValue(QStringLiteral("wolPort"), v->toLongLong());
        if (const auto v = text(entry, QStringLiteral("whoIsToolResult")))
            host->setWhoIsToolResult(*v);
        // The stored name is read too, so a restored host keeps the name the user gave it.
        if (const auto v = text(entry, QStringLiteral("name")))
            host->setStoredValue(QStringLiteral("name"), *v);

        for (const QVariantMap &dns : entries(entry, QStringLiteral("dnsNames")).value_or(QList<QVariantMap>())) {
            const auto v = text(dns, QStringLiteral("name"));
            if (!v)
                continue;
            if (isCancelled())
                return Step::EndRun;
            DNS *object = worker.insert<DNS>();
            object->setName(*v);
            object->setHost(host);
        }
        for (const QVariantMap &address :
            entries(entry, QStringLiteral("ipv6Addresses")).value_or(QList<QVariantMap>())) {
            const auto v = text(address, QStringLiteral("address"));
            if (!v)
                continue;
            if (isCancelled())
                return Step::EndRun;
            IPv6 *object = worker.insert<IPv6>();
            object->setAddress(*v);
            object->setHost(host);
        }
        for (const QVariantMap &line : entries(entry, QStringLiteral("logs")).value_or(QList<QVariantMap>())) {
            const auto v = text(line, QStringLiteral("message"));
            if (!v)
                continue;
            if (isCancelled())
                return Step::EndRun;
            Log *object = worker.insert<Log>();
            object->setMessage(*v);
            const QDateTime date = scanbackup::parseDateText(line.value(QStringLiteral("date")));
            if (date.isValid())
                object->setDate(date);
            object->setHost(host);
        }
        if (std::optional<QList<QVariantMap>> pings = entries(entry, QStringLiteral("pings"))) {
            pings->erase(std::remove_if(pings->begin(), pings->end(),
                             [](const QVariantMap &p) { return !isNumber(p.value(QStringLiteral("time"))); }),
                pings->end());
            if (onlyLatestPings) {
                // The newest by date; entries without a readable date come last.
                std::stable_sort(pings->begin(), pings->end(), [](const QVariantMap &a, const QVariantMap &b) {
                    const QDateTime da = scanbackup::parseDateText(a.value(QStringLiteral("date")));
                    const QDateTime db = scanbackup::parseDateText(b.value(QStringLiteral("date")));
                    if (da.isValid() != db.isValid())
                        return da.isValid();
                    return da.isValid() && da > db;
                });
            }
            const int limit = onlyLatestPings ? 1 : kMaxPingsPerHost;
            for (int p = 0; p < pings->size() && p < limit; ++p) {
                if (isCancelled())
                    return Step::EndRun;
                const QVariantMap &ping = pings->at(p);
                Ping *object = worker.insert<Ping>();
                object->setTime(ping.value(QStringLiteral("time")).toDouble());
                const QDateTime date = scanbackup::parseDateText(ping.value(QStringLiteral("date")));
                if (date.isValid())
                    object->setDate(date);
                object->setHost(host);
            }
        }
        for (const QVariantMap &portEntry : entries(entry, QStringLiteral("ports")).value_or(QList<QVariantMap>())) {
            const auto v = number(portEntry, QStringLiteral("number"));
            if (!v)
                continue;
            const qint64 n = v->toLongLong();
            Port *port = m_createdPorts.value(n);
            if (!port) {
                const auto it = m_lookups.ports.constFind(n);
                if (it != m_lookups.ports.cend())
                    port = qobject_cast<Port *>(worker.existingObject(*it));
            }
            if (!port) {
                port = worker.insert<Port>();
                port->setNumber(n);
                port->addObservers();
                m_createdPorts.insert(n, port);
            }
            host->addToMany(QStringLiteral("ports"), port);
        }
        host->setIsLogging(true);
        host->addObservers();
    }
    target->setUpdatesStatus(true);
    return Step::Done;
}
