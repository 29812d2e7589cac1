#include "model/exchange/ScanBackupFile.h"

#include "model/entities/DNS.h"
#include "model/entities/Device.h"
#include "model/entities/IPv6.h"
#include "model/entities/Log.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/PropertyListWriter.h"
#include "refdata/PropertyListReader.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <string>
#include <unordered_map>

namespace scanbackup {

namespace {

    const QString kDatePattern = QStringLiteral("yyyy-MM-dd HH:mm");

    QLocale usLocale()
    {
        return QLocale(QLocale::English, QLocale::UnitedStates);
    }

    // Sets `key` from the object's stored value; an unset value leaves the key absent.
    void copyStored(QVariantMap &map, const ManagedObject *object, const QString &key)
    {
        const QVariant value = object->primitiveValue(key);
        if (!value.isNull())
            map.insert(key, value);
    }

    void copyStored(QVariantMap &map, const ManagedObject *object, const QStringList &keys)
    {
        for (const QString &key : keys)
            copyStored(map, object, key);
    }

    void setDateText(QVariantMap &map, const QString &key, const QVariant &date)
    {
        if (!date.isNull() && date.toDateTime().isValid())
            map.insert(key, dateText(date.toDateTime()));
    }

    QVariantMap networkRecord(const Network *network)
    {
        QVariantMap map;
        copyStored(map, network,
            { QStringLiteral("comment"), QStringLiteral("ipAddress"), QStringLiteral("macAddress"),
                QStringLiteral("broadcastIP"), QStringLiteral("networkIP"), QStringLiteral("subnetmask"),
                QStringLiteral("name") });
        setDateText(map, QStringLiteral("creationDate"), network->primitiveValue(QStringLiteral("creationDate")));
        return map;
    }

    QVariantMap hostRecord(Device *host)
    {
        QVariantMap map;
        copyStored(map, host, { QStringLiteral("name"), QStringLiteral("bonjourName") });
        setDateText(map, QStringLiteral("firstActivity"), host->primitiveValue(QStringLiteral("firstActivity")));
        copyStored(map, host,
            { QStringLiteral("imageName"), QStringLiteral("ip"), QStringLiteral("mac"), QStringLiteral("modelID"),
                QStringLiteral("netbiosName"), QStringLiteral("netBiosDomain"), QStringLiteral("osVersion"),
                QStringLiteral("pingToolIntervalSeconds"), QStringLiteral("pingToolIsLimited"),
                QStringLiteral("pingToolNumberOfPings"), QStringLiteral("portScanToolFirstPort"),
                QStringLiteral("portScanToolIsLimited"), QStringLiteral("portScanToolLastPort"),
                QStringLiteral("sendViaIPOrDomain"), QStringLiteral("sshPort"), QStringLiteral("sshUsername"),
                QStringLiteral("telnetPort"), QStringLiteral("telnetUsername"), QStringLiteral("type"),
                QStringLiteral("whoIsToolResult"), QStringLiteral("willBeMonitored"), QStringLiteral("wolPort"),
                QStringLiteral("comment") });

        QVariantList dnsNames, ipv6Addresses, logs, pings, ports;
        for (DNS *dns : host->toManyAs<DNS>(QStringLiteral("dnsNames"))) {
            QVariantMap entry;
            copyStored(entry, dns, QStringLiteral("name"));
            dnsNames << entry;
        }
        for (IPv6 *address : host->toManyAs<IPv6>(QStringLiteral("ipv6Addresses"))) {
            QVariantMap entry;
            copyStored(entry, address, QStringLiteral("address"));
            ipv6Addresses << entry;
        }
        for (Log *line : host->toManyAs<Log>(QStringLiteral("logs"))) {
            QVariantMap entry;
            copyStored(entry, line, QStringLiteral("message"));
            setDateText(entry, QStringLiteral("date"), line->primitiveValue(QStringLiteral("date")));
            logs << entry;
        }
        for (Ping *ping : host->toManyAs<Ping>(QStringLiteral("pings"))) {
            QVariantMap entry;
            copyStored(entry, ping, QStringLiteral("time"));
            setDateText(entry, QStringLiteral("date"), ping->primitiveValue(QStringLiteral("date")));
            pings << entry;
        }
        for (Port *port : host->toManyAs<Port>(QStringLiteral("ports"))) {
            QVariantMap entry;
            copyStored(entry, port, QStringLiteral("number"));
            ports << entry;
        }
        map.insert(QStringLiteral("dnsNames"), dnsNames);
        map.insert(QStringLiteral("ipv6Addresses"), ipv6Addresses);
        map.insert(QStringLiteral("logs"), logs);
        map.insert(QStringLiteral("pings"), pings);
        map.insert(QStringLiteral("ports"), ports);
        return map;
    }

} // namespace

QString dateText(const QDateTime &date)
{
    return usLocale().toString(date.toLocalTime(), kDatePattern);
}

QDateTime parseDateText(std::string_view text)
{
    // The pings of one sweep share their minute: parsing and the local-time conversion (a
    // time-zone file check per call) run once per distinct text.
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    thread_local std::unordered_map<std::string, QDateTime, Hash, std::equal_to<>> parsed;
    if (const auto it = parsed.find(text); it != parsed.end())
        return it->second;
    QDateTime date;
    // The form the writer emits is read directly; anything else goes through the locale.
    const auto digits = [text](size_t at, size_t count) {
        int value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text.size() == 16 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':') {
        const QDate day(digits(0, 4), digits(5, 2), digits(8, 2));
        const int hour = digits(11, 2), minute = digits(14, 2);
        if (day.isValid() && QTime::isValid(hour, minute, 0)) {
            // The offset from UTC is found once per local hour, not once per minute; an hour
            // in which it changes (or that a change skips) is converted minute by minute.
            thread_local QHash<qint64, std::optional<int>> offsets;
            const qint64 key = day.toJulianDay() * 24 + hour;
            auto it = offsets.constFind(key);
            if (it == offsets.cend()) {
                const QDateTime start(day, QTime(hour, 0)), end(day, QTime(hour, 59));
                const bool steady = start.isValid() && end.isValid() && start.time() == QTime(hour, 0)
                    && end.time() == QTime(hour, 59) && start.offsetFromUtc() == end.offsetFromUtc();
                if (offsets.size() >= 8192)
                    offsets.clear();
                it = offsets.insert(key, steady ? std::optional<int>(start.offsetFromUtc()) : std::nullopt);
            }
            date = it->has_value() ? QDateTime(day, QTime(hour, minute), Qt::UTC).addSecs(-**it)
                                   : QDateTime(day, QTime(hour, minute));
        }
    } else {
        date = usLocale().toDateTime(QString::fromUtf8(text.data(), qsizetype(text.size())), kDatePattern);
    }
    // The same instant in UTC: storing it then needs no local-time conversion per object.
    date = date.isValid() ? date.toUTC() : QDateTime();
    if (parsed.size() >= 8192)
        parsed.clear();
    parsed.emplace(std::string(text), date);
    return date;
}

std::optional<QVariantList> buildRecords(ManagedObjectContext &context)
{
    StoreError error;
    const QList<Scan *> scans = context.fetch<Scan>(FetchRequest(Scan::entityName()), &error);
    if (error.isError())
        return std::nullopt;
    QVariantList records;
    for (Scan *scan : scans) {
        if (!scan->isNetworkOrCustomScan())
            continue;
        QVariantMap record;
        copyStored(record, scan,
            { QStringLiteral("name"), QStringLiteral("IPFrom"), QStringLiteral("ipOrDomain"), QStringLiteral("IPTo"),
                QStringLiteral("creationDate"), QStringLiteral("monitoringIntervall"),
                QStringLiteral("folderPredicateString"), QStringLiteral("type") });
        QVariantList networks, hosts;
        for (const Network *network : scan->networks())
            networks << networkRecord(network);
        const QList<Device *> devices = scan->devices();
        // Every host's satellites with one read per relationship, not one per host.
        const QList<ManagedObject *> owners(devices.cbegin(), devices.cend());
        for (const char *relationship : { "dnsNames", "ipv6Addresses", "logs", "pings", "ports" })
            context.prefetchToMany(owners, QLatin1String(relationship));
        for (Device *host : devices)
            hosts << hostRecord(host);
        record.insert(QStringLiteral("networks"), networks);
        record.insert(QStringLiteral("hosts"), hosts);
        records << record;
    }
    return records;
}

bool write(ManagedObjectContext &context, const QString &path, QString *error)
{
    const std::optional<QVariantList> records = buildRecords(context);
    if (!records) {
        if (error)
            *error = QStringLiteral("The scans could not be read from the store.");
        return false;
    }
    return PropertyListWriter::writeXmlFile(*records, path, error);
}

std::optional<QVariantList> parseRecords(const QByteArray &data, QString *error)
{
    const std::optional<QVariant> root = PropertyListReader::read(data);
    if (!root || root->typeId() != QMetaType::QVariantList) {
        if (error)
            *error = root ? QStringLiteral("The file holds no list of scans.")
                          : QStringLiteral("The file is not a property list.");
        return std::nullopt;
    }
    return root->toList();
}

std::optional<QVariantList> readRecords(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return parseRecords(file.readAll(), error);
}

} // namespace scanbackup
