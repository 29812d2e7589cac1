#include "model/exchange/ScanBackupFile.h"

#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoredRow.h"
#include "platform/PropertyListXml.h"
#include "refdata/PropertyListReader.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QSqlDatabase>
#include <array>
#include <cmath>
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

    // The date texts of one document: the pings of a sweep share their minute, so the text
    // (and its local-time conversion) is made once per distinct minute.
    class DateTexts
    {
    public:
        QByteArray text(qint64 msecs)
        {
            const qint64 minute = msecs >= 0 ? msecs / 60000 : (msecs - 59999) / 60000;
            auto it = m_byMinute.constFind(minute);
            if (it == m_byMinute.cend()) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toLocalTime();
                const QByteArray text = usLocale().toString(local, kDatePattern).toUtf8();
                // A zone offset with seconds (old local mean times) splits a minute.
                if (local.offsetFromUtc() % 60 != 0)
                    return text;
                it = m_byMinute.insert(minute, text);
            }
            return *it;
        }

    private:
        QHash<qint64, QByteArray> m_byMinute;
    };

    const char *const kHostLists[] = { "dnsNames", "ipv6Addresses", "logs", "pings", "ports" };
    constexpr int kHostListCount = int(std::size(kHostLists));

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

        // Appends the row's dictionary at `depth`; null values are left out. A list's key is
        // written and `slots` receives the offset in `out` where its array goes.
        void record(
            const StoredRow &row, DateTexts &dates, QByteArray &out, int depth, qsizetype *slots = nullptr) const
        {
            plistxml::open(out, depth, "dict");
            for (const Field &field : m_fields) {
                if (field.form == Field::List) {
                    plistxml::key(out, depth + 1, field.key);
                    slots[field.index] = out.size();
                } else if (row.isNull(field.index)) {
                    continue;
                } else if (field.form == Field::DateText) {
                    plistxml::key(out, depth + 1, field.key);
                    plistxml::string(out, depth + 1, dates.text(row.integer(field.index)));
                } else {
                    storedValue(field, row, out, depth + 1);
                }
            }
            plistxml::close(out, depth, "dict");
        }

    private:
        static void storedValue(const Field &field, const StoredRow &row, QByteArray &out, int depth)
        {
            const int column = field.index;
            switch (field.type) {
            case AttributeType::Integer:
                plistxml::key(out, depth, field.key);
                plistxml::integer(out, depth, row.integer(column));
                return;
            case AttributeType::Double: {
                const double value = row.real(column);
                if (std::isfinite(value)) {
                    plistxml::key(out, depth, field.key);
                    plistxml::real(out, depth, value);
                }
                return;
            }
            case AttributeType::Boolean:
                plistxml::key(out, depth, field.key);
                plistxml::boolean(out, depth, row.integer(column) != 0);
                return;
            case AttributeType::String:
                plistxml::key(out, depth, field.key);
                plistxml::string(out, depth, QByteArrayView(row.text(column)));
                return;
            case AttributeType::Date:
            case AttributeType::Binary:
                return; // no stored value of the records has these forms
            }
        }

        QStringList m_columns;
        std::vector<Field> m_fields;
    };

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

    // Where the document's members sit: root array, scan dictionary, its lists, a network or
    // host dictionary, a host's lists, their members.
    constexpr int kScanDepth = 1;
    constexpr int kMemberDepth = 3;
    constexpr int kHostListDepth = 4;
    constexpr int kListMemberDepth = 5;

    // The hosts whose lists are read and written together: the document is written as it is
    // read, so what is held at once stays small however many pings the store holds.
    constexpr qsizetype kHostsPerBatch = 128;
    constexpr qsizetype kFlushBytes = qsizetype(1) << 20;

    const QString kUnreadable = QStringLiteral("The scans could not be read from the store.");
    const QString kStopped = QStringLiteral("The backup was stopped.");

    // The document as it is read from the store, written through a temporary file that
    // replaces the target only when it is complete.
    class DocumentWriter
    {
    public:
        DocumentWriter(PersistentStoreCoordinator &store, const QString &path, const Progress &progress,
            const std::function<bool()> &cancelled)
            : m_store(store)
            , m_shapes(store.model())
            , m_file(path)
            , m_progress(progress)
            , m_cancelled(cancelled)
        {
        }

        bool write(const QList<BackupScan> &scans, QString *error)
        {
            if (!m_file.open(QIODevice::WriteOnly))
                return fail(error, m_file.errorString());
            // Every read is one snapshot of the file.
            QSqlDatabase db = m_store.connection();
            const bool snapshot = db.isOpen() && db.transaction();
            const bool written = writeDocument(scans);
            if (snapshot)
                db.commit();
            if (!written)
                return fail(error, m_message);
            if (m_cancelled && m_cancelled())
                return fail(error, kStopped);
            if (!flush() || !m_file.commit())
                return fail(error, m_file.errorString());
            return true;
        }

    private:
        bool fail(QString *error, const QString &message)
        {
            m_file.cancelWriting();
            if (error)
                *error = message;
            return false;
        }

        bool unreadable()
        {
            m_message = kUnreadable;
            return false;
        }

        bool stopped() const { return m_cancelled && m_cancelled(); }

        bool flush()
        {
            if (!m_out.isEmpty() && m_file.write(m_out) != m_out.size()) {
                m_message = m_file.errorString();
                return false;
            }
            m_out.resize(0);
            return true;
        }

        bool flushWhenFull() { return m_out.size() < kFlushBytes || flush(); }

        void advance(qsizetype steps)
        {
            m_done += steps;
            if (m_progress)
                m_progress(m_done, m_total);
        }

        bool writeDocument(const QList<BackupScan> &scans)
        {
            // Progress counts a step per scan and one per host: the hosts are listed first.
            QList<qint64> scanRows;
            for (const BackupScan &scan : scans)
                scanRows << scan.row;
            qsizetype hosts = 0;
            StoreError storeError;
            if (!m_store.readToManyRows(
                    QStringLiteral("Scan"), QStringLiteral("devices"), scanRows, {},
                    [&](const StoredRow &r) {
                        m_hostRows[r.owner()] << r.row();
                        ++hosts;
                    },
                    &storeError))
                return unreadable();
            m_total = scans.size() + hosts;
            m_out.append(plistxml::kProlog);
            if (scans.isEmpty()) {
                plistxml::empty(m_out, 0, "array");
            } else {
                plistxml::open(m_out, 0, "array");
                for (const BackupScan &scan : scans)
                    if (!writeScan(scan))
                        return false;
                plistxml::close(m_out, 0, "array");
            }
            m_out.append(plistxml::kEpilog);
            return true;
        }

        bool writeScan(const BackupScan &scan)
        {
            if (stopped()) {
                m_message = kStopped;
                return false;
            }
            const QList<qint64> row { scan.row };
            StoreError storeError;
            QByteArray networks;
            if (!m_store.readToManyRows(
                    QStringLiteral("Scan"), QStringLiteral("networks"), row, m_shapes.network.columns(),
                    [&](const StoredRow &r) { m_shapes.network.record(r, m_dates, networks, kMemberDepth); },
                    &storeError))
                return unreadable();
            advance(1);

            // Empty lists keep the keys in the document's order; they are filled below.
            QVariantMap values = scan.values;
            values.insert(QStringLiteral("networks"), QVariantList());
            values.insert(QStringLiteral("hosts"), QVariantList());
            plistxml::open(m_out, kScanDepth, "dict");
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                const QByteArray key = it.key().toUtf8();
                plistxml::key(m_out, kScanDepth + 1, QByteArrayView(key.constData()));
                if (it.key() == QLatin1String("networks")) {
                    writeList(m_out, kScanDepth + 1, networks);
                } else if (it.key() == QLatin1String("hosts")) {
                    if (!writeHosts(m_hostRows.value(scan.row)))
                        return false;
                } else if (!plistxml::value(m_out, kScanDepth + 1, it.value())) {
                    return unreadable();
                }
            }
            plistxml::close(m_out, kScanDepth, "dict");
            return flushWhenFull();
        }

        static void writeList(QByteArray &out, int depth, QByteArrayView members)
        {
            if (members.isEmpty()) {
                plistxml::empty(out, depth, "array");
                return;
            }
            plistxml::open(out, depth, "array");
            out.append(members);
            plistxml::close(out, depth, "array");
        }

        bool writeHosts(const QList<qint64> &hosts)
        {
            if (hosts.isEmpty()) {
                plistxml::empty(m_out, kScanDepth + 1, "array");
                return true;
            }
            plistxml::open(m_out, kScanDepth + 1, "array");
            for (qsizetype first = 0; first < hosts.size(); first += kHostsPerBatch) {
                if (stopped()) {
                    m_message = kStopped;
                    return false;
                }
                const QList<qint64> batch = hosts.mid(first, kHostsPerBatch);
                if (!writeBatch(batch))
                    return false;
                advance(batch.size());
            }
            plistxml::close(m_out, kScanDepth + 1, "array");
            return true;
        }

        // Reads a run of hosts with their lists and writes them.
        bool writeBatch(const QList<qint64> &rows)
        {
            // The host records, each with the places of its lists.
            m_hostsXml.resize(0);
            m_hosts.clear();
            QHash<qint64, size_t> index;
            StoreError storeError;
            if (!m_store.readRows(
                    QStringLiteral("Device"), rows, m_shapes.host.columns(),
                    [&](const StoredRow &r) {
                        HostRecord host { r.row(), m_hostsXml.size(), {}, 0 };
                        m_shapes.host.record(r, m_dates, m_hostsXml, kMemberDepth, host.slots.data());
                        host.end = m_hostsXml.size();
                        index.insert(host.row, m_hosts.size());
                        m_hosts.push_back(host);
                    },
                    &storeError))
                return unreadable();
            for (int list = 0; list < kHostListCount; ++list) {
                QByteArray &xml = m_listXml[size_t(list)];
                std::vector<std::pair<qsizetype, qsizetype>> &ranges = m_listRanges[size_t(list)];
                xml.resize(0);
                ranges.assign(m_hosts.size(), { 0, 0 });
                const RecordShape &shape = m_shapes.lists.at(size_t(list));
                qint64 owner = 0;
                size_t at = 0;
                bool first = true, known = false;
                // Members come grouped by owner.
                const bool read = m_store.readToManyRows(
                    QStringLiteral("Device"), QLatin1String(kHostLists[list]), rows, shape.columns(),
                    [&](const StoredRow &r) {
                        if (first || r.owner() != owner) {
                            first = false;
                            owner = r.owner();
                            const auto it = index.constFind(owner);
                            known = it != index.cend();
                            if (known) {
                                at = *it;
                                ranges[at] = { xml.size(), xml.size() };
                            }
                        }
                        if (!known)
                            return;
                        shape.record(r, m_dates, xml, kListMemberDepth);
                        ranges[at].second = xml.size();
                    },
                    &storeError);
                if (!read)
                    return unreadable();
            }
            for (size_t i = 0; i < m_hosts.size(); ++i) {
                const HostRecord &host = m_hosts[i];
                qsizetype from = host.begin;
                for (int list = 0; list < kHostListCount; ++list) {
                    const qsizetype slot = host.slots[size_t(list)];
                    m_out.append(QByteArrayView(m_hostsXml).sliced(from, slot - from));
                    const auto [begin, stop] = m_listRanges[size_t(list)][i];
                    writeList(
                        m_out, kHostListDepth, QByteArrayView(m_listXml[size_t(list)]).sliced(begin, stop - begin));
                    from = slot;
                }
                m_out.append(QByteArrayView(m_hostsXml).sliced(from, host.end - from));
                if (!flushWhenFull())
                    return false;
            }
            return true;
        }

        struct HostRecord
        {
            qint64 row = 0;
            qsizetype begin = 0;
            std::array<qsizetype, kHostListCount> slots {};
            qsizetype end = 0;
        };

        PersistentStoreCoordinator &m_store;
        const Shapes m_shapes;
        QSaveFile m_file;
        const Progress &m_progress;
        const std::function<bool()> &m_cancelled;
        DateTexts m_dates;
        QByteArray m_out;
        QString m_message;
        qsizetype m_done = 0, m_total = 0;
        // Every scan's hosts; the records and lists of the run of them being written.
        QHash<qint64, QList<qint64>> m_hostRows;
        QByteArray m_hostsXml;
        std::vector<HostRecord> m_hosts;
        std::array<QByteArray, kHostListCount> m_listXml;
        std::array<std::vector<std::pair<qsizetype, qsizetype>>, kHostListCount> m_listRanges;
    };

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
    return DocumentWriter(store, path, progress, cancelled).write(scans, error);
}

bool write(ManagedObjectContext &context, const QString &path, QString *error)
{
    StoreError storeError;
    if (context.hasChanges() && !context.save(&storeError)) {
        if (error)
            *error = QStringLiteral("The changes could not be saved: %1").arg(storeError.message);
        return false;
    }
    const std::optional<QList<BackupScan>> scans = backupScans(context, error);
    PersistentStoreCoordinator *store = context.coordinator();
    if (!scans || !store) {
        if (error)
            *error = kUnreadable;
        return false;
    }
    return write(*store, *scans, path, error);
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
