#include "model/exchange/ScanBackupFile.h"

#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoredRow.h"
#include "platform/PropertyListWriter.h"
#include "refdata/PropertyListReader.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSqlDatabase>
#include <array>
#include <cmath>
#include <memory>
#include <plist/plist.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace scanbackup {

namespace {

    const QString kDatePattern = QStringLiteral("yyyy-MM-dd HH:mm");

    QLocale usLocale()
    {
        return QLocale(QLocale::English, QLocale::UnitedStates);
    }

    using Node = std::unique_ptr<void, decltype(&plist_free)>;

    // The date texts of one document: the pings of a sweep share their minute, so the text
    // (and its local-time conversion) is made once per distinct minute.
    class DateTexts
    {
    public:
        plist_t node(qint64 msecs)
        {
            const qint64 minute = msecs >= 0 ? msecs / 60000 : (msecs - 59999) / 60000;
            auto it = m_byMinute.constFind(minute);
            if (it == m_byMinute.cend()) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toLocalTime();
                const QByteArray text = usLocale().toString(local, kDatePattern).toUtf8();
                // A zone offset with seconds (old local mean times) splits a minute.
                if (local.offsetFromUtc() % 60 != 0)
                    return plist_new_string(text.constData());
                it = m_byMinute.insert(minute, text);
            }
            return plist_new_string(it->constData());
        }

    private:
        QHash<qint64, QByteArray> m_byMinute;
    };

    // How the stored rows of an entity become dictionaries: keys in the document's order
    // (sorted), each a stored value, a date text or a list filled afterwards.
    class RecordShape
    {
    public:
        struct Field
        {
            QByteArray key;
            enum Form { Value, DateText, List } form = Value;
            AttributeType type = AttributeType::String;
            int index = 0; // column of the read, or number of the list
        };

        RecordShape(const ManagedObjectModel &model, const QString &entity, const QStringList &values,
            const QStringList &dateTexts = {}, const QStringList &lists = {})
        {
            const EntityDescription *description = model.entity(entity);
            const auto add = [&](const QStringList &keys, Field::Form form) {
                for (int i = 0; i < keys.size(); ++i) {
                    Field field { keys.at(i).toUtf8(), form, AttributeType::String, i };
                    if (form != Field::List) {
                        field.index = int(m_columns.size());
                        m_columns << keys.at(i);
                        for (const AttributeDescription &a : description->attributes)
                            if (a.name == keys.at(i))
                                field.type = a.type;
                    }
                    m_fields.push_back(field);
                }
            };
            add(values, Field::Value);
            add(dateTexts, Field::DateText);
            add(lists, Field::List);
            std::sort(m_fields.begin(), m_fields.end(),
                [](const Field &a, const Field &b) { return QString::fromUtf8(a.key) < QString::fromUtf8(b.key); });
        }

        const QStringList &columns() const { return m_columns; }

        // The row's dictionary; null values are left out. `lists` receives the new lists.
        plist_t record(const StoredRow &row, DateTexts &dates, plist_t *lists = nullptr) const
        {
            plist_t dict = plist_new_dict();
            for (const Field &field : m_fields) {
                plist_t value = nullptr;
                if (field.form == Field::List)
                    value = lists[field.index] = plist_new_array();
                else if (row.isNull(field.index))
                    continue;
                else if (field.form == Field::DateText)
                    value = dates.node(row.integer(field.index));
                else
                    value = storedValue(field.type, row, field.index);
                if (value)
                    plist_dict_set_item(dict, field.key.constData(), value);
            }
            return dict;
        }

    private:
        static plist_t storedValue(AttributeType type, const StoredRow &row, int column)
        {
            switch (type) {
            case AttributeType::Integer:
                // Negative integers are stored as their two's complement.
                return plist_new_uint(uint64_t(row.integer(column)));
            case AttributeType::Double: {
                const double value = row.real(column);
                return std::isfinite(value) ? plist_new_real(value) : nullptr;
            }
            case AttributeType::Boolean:
                return plist_new_bool(row.integer(column) != 0 ? 1 : 0);
            case AttributeType::String:
                return plist_new_string(row.text(column));
            case AttributeType::Date:
            case AttributeType::Binary:
                break; // no stored value of the records has these forms
            }
            return nullptr;
        }

        QStringList m_columns;
        std::vector<Field> m_fields;
    };

    const char *const kHostLists[] = { "dnsNames", "ipv6Addresses", "logs", "pings", "ports" };
    constexpr int kHostListCount = int(std::size(kHostLists));

    // Every record kind's shape, made once per document.
    struct Shapes
    {
        explicit Shapes(const ManagedObjectModel &model)
            : network(model, QStringLiteral("Network"),
                { QStringLiteral("comment"), QStringLiteral("ipAddress"), QStringLiteral("macAddress"),
                    QStringLiteral("broadcastIP"), QStringLiteral("networkIP"), QStringLiteral("subnetmask"),
                    QStringLiteral("name") },
                { QStringLiteral("creationDate") })
            , host(model, QStringLiteral("Device"),
                  { QStringLiteral("name"), QStringLiteral("bonjourName"), QStringLiteral("imageName"),
                      QStringLiteral("ip"), QStringLiteral("mac"), QStringLiteral("modelID"),
                      QStringLiteral("netbiosName"), QStringLiteral("netBiosDomain"), QStringLiteral("osVersion"),
                      QStringLiteral("pingToolIntervalSeconds"), QStringLiteral("pingToolIsLimited"),
                      QStringLiteral("pingToolNumberOfPings"), QStringLiteral("portScanToolFirstPort"),
                      QStringLiteral("portScanToolIsLimited"), QStringLiteral("portScanToolLastPort"),
                      QStringLiteral("sendViaIPOrDomain"), QStringLiteral("sshPort"), QStringLiteral("sshUsername"),
                      QStringLiteral("telnetPort"), QStringLiteral("telnetUsername"), QStringLiteral("type"),
                      QStringLiteral("whoIsToolResult"), QStringLiteral("willBeMonitored"), QStringLiteral("wolPort"),
                      QStringLiteral("comment") },
                  { QStringLiteral("firstActivity") },
                  { QLatin1String(kHostLists[0]), QLatin1String(kHostLists[1]), QLatin1String(kHostLists[2]),
                      QLatin1String(kHostLists[3]), QLatin1String(kHostLists[4]) })
            , lists { RecordShape(model, QStringLiteral("DNS"), { QStringLiteral("name") }),
                RecordShape(model, QStringLiteral("IPv6"), { QStringLiteral("address") }),
                RecordShape(model, QStringLiteral("Log"), { QStringLiteral("message") }, { QStringLiteral("date") }),
                RecordShape(model, QStringLiteral("Ping"), { QStringLiteral("time") }, { QStringLiteral("date") }),
                RecordShape(model, QStringLiteral("Port"), { QStringLiteral("number") }) }
        {
        }
        RecordShape network;
        RecordShape host;
        std::array<RecordShape, kHostListCount> lists;
    };

    // Fills a scan record's "networks" and "hosts" from the store: the hosts' satellites with
    // one read per relationship for every host of the scan.
    bool addMembers(PersistentStoreCoordinator &store, const Shapes &shapes, DateTexts &dates, qint64 scanRow,
        plist_t networks, plist_t hosts, StoreError *error, const std::function<void()> &readDone)
    {
        const QList<qint64> scan { scanRow };
        const bool networksRead = store.readToManyRows(
            QStringLiteral("Scan"), QStringLiteral("networks"), scan, shapes.network.columns(),
            [&](const StoredRow &row) { plist_array_append_item(networks, shapes.network.record(row, dates)); }, error);
        QList<qint64> hostRows;
        QHash<qint64, std::array<plist_t, kHostListCount>> hostLists;
        const bool hostsRead = networksRead
            && store.readToManyRows(
                QStringLiteral("Scan"), QStringLiteral("devices"), scan, shapes.host.columns(),
                [&](const StoredRow &row) {
                    std::array<plist_t, kHostListCount> &lists = hostLists[row.row()];
                    plist_array_append_item(hosts, shapes.host.record(row, dates, lists.data()));
                    hostRows << row.row();
                },
                error);
        if (!hostsRead)
            return false;
        readDone();
        for (int list = 0; list < kHostListCount; ++list) {
            const RecordShape &shape = shapes.lists.at(size_t(list));
            qint64 owner = 0;
            plist_t array = nullptr;
            const bool read = store.readToManyRows(
                QStringLiteral("Device"), QLatin1String(kHostLists[list]), hostRows, shape.columns(),
                [&](const StoredRow &row) {
                    if (!array || row.owner() != owner) { // members come grouped by owner
                        owner = row.owner();
                        array = hostLists.value(owner).at(size_t(list));
                    }
                    if (array)
                        plist_array_append_item(array, shape.record(row, dates));
                },
                error);
            if (!read)
                return false;
            readDone();
        }
        return true;
    }

    // Reads of the store per scan: its networks and hosts, then each list of the hosts.
    constexpr qsizetype kReadsPerScan = 1 + kHostListCount;

    Node failure(QString *error, const QString &message)
    {
        if (error)
            *error = message;
        return Node(nullptr, &plist_free);
    }

    const QString kUnreadable = QStringLiteral("The scans could not be read from the store.");

    // The document of the scans from their members in the store; null when it cannot be read.
    // Every read is one snapshot of the file.
    Node buildDocument(PersistentStoreCoordinator &store, const QList<BackupScan> &scans, QString *error,
        const Progress &progress, const std::function<bool()> &cancelled)
    {
        QSqlDatabase db = store.connection();
        const bool snapshot = db.isOpen() && db.transaction();
        struct EndRead
        {
            QSqlDatabase &db;
            bool open;
            ~EndRead()
            {
                if (open)
                    db.commit();
            }
        } endRead { db, snapshot };
        const Shapes shapes(store.model());
        DateTexts dates;
        StoreError storeError;
        Node root(plist_new_array(), &plist_free);
        for (qsizetype i = 0; i < scans.size(); ++i) {
            if (cancelled && cancelled())
                return failure(error, QStringLiteral("The backup was stopped."));
            QVariantMap values = scans.at(i).values;
            // Empty lists keep the keys in the document's order; they are filled below.
            values.insert(QStringLiteral("networks"), QVariantList());
            values.insert(QStringLiteral("hosts"), QVariantList());
            plist_t record = PropertyListWriter::toNode(values);
            if (!record)
                return failure(error, kUnreadable);
            plist_array_append_item(root.get(), record);
            qsizetype reads = i * kReadsPerScan;
            if (!addMembers(store, shapes, dates, scans.at(i).row, plist_dict_get_item(record, "networks"),
                    plist_dict_get_item(record, "hosts"), &storeError, [&] {
                        if (progress)
                            progress(++reads, scans.size() * kReadsPerScan);
                    }))
                return failure(error, kUnreadable);
        }
        return root;
    }

    // Saves the context's changes (the records are read from the file), then reads the scans.
    Node buildDocument(ManagedObjectContext &context, QString *error)
    {
        StoreError storeError;
        if (context.hasChanges() && !context.save(&storeError))
            return failure(error, QStringLiteral("The changes could not be saved: %1").arg(storeError.message));
        const std::optional<QList<BackupScan>> scans = backupScans(context, error);
        PersistentStoreCoordinator *store = context.coordinator();
        if (!scans || !store)
            return failure(error, kUnreadable);
        return buildDocument(*store, *scans, error, {}, {});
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

std::optional<QList<BackupScan>> backupScans(ManagedObjectContext &context, QString *error)
{
    StoreError storeError;
    const QList<Scan *> scans = context.fetch<Scan>(FetchRequest(Scan::entityName()), &storeError);
    if (storeError.isError() || !context.coordinator()) {
        if (error)
            *error = kUnreadable;
        return std::nullopt;
    }
    QList<BackupScan> result;
    for (Scan *scan : scans) {
        if (!scan->isNetworkOrCustomScan())
            continue;
        BackupScan backup { scan->objectID().row, {} };
        for (const QString &key : { QStringLiteral("name"), QStringLiteral("IPFrom"), QStringLiteral("ipOrDomain"),
                 QStringLiteral("IPTo"), QStringLiteral("creationDate"), QStringLiteral("monitoringIntervall"),
                 QStringLiteral("folderPredicateString"), QStringLiteral("type") }) {
            const QVariant value = scan->primitiveValue(key);
            if (!value.isNull())
                backup.values.insert(key, value);
        }
        result << backup;
    }
    return result;
}

bool write(PersistentStoreCoordinator &store, const QList<BackupScan> &scans, const QString &path, QString *error,
    const Progress &progress, const std::function<bool()> &cancelled)
{
    const Node document = buildDocument(store, scans, error, progress, cancelled);
    if (!document)
        return false;
    if (cancelled && cancelled()) {
        if (error)
            *error = QStringLiteral("The backup was stopped.");
        return false;
    }
    return PropertyListWriter::writeNodeXmlFile(document.get(), path, error);
}

std::optional<QVariantList> buildRecords(ManagedObjectContext &context)
{
    const Node document = buildDocument(context, nullptr);
    if (!document)
        return std::nullopt;
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(document.get(), &xml, &length);
    const std::optional<QVariant> records = PropertyListReader::read(QByteArray(xml, qsizetype(length)));
    plist_to_xml_free(xml);
    return records ? std::optional<QVariantList>(records->toList()) : std::nullopt;
}

bool write(ManagedObjectContext &context, const QString &path, QString *error)
{
    const Node document = buildDocument(context, error);
    return document && PropertyListWriter::writeNodeXmlFile(document.get(), path, error);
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
