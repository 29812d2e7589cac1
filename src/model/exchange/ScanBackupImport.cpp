#include "model/exchange/ScanBackupImport.h"

#include "model/HXImportController.h"
#include "model/Localization.h"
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
#include "platform/AddressSyntax.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UntrustedText.h"
#include "refdata/PropertyListReader.h"

#include <QLocale>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <plist/plist.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Node = plist_t;

constexpr int kMaxPingsPerHost = 150;
constexpr uint64_t kMaxTextLength = 1 << 20;
// Levels below a record: hosts, a host, its pings, a ping, with room for values of no meaning.
constexpr int kMaxDepth = 16;

bool isType(Node node, plist_type type)
{
    return node && plist_get_node_type(node) == type;
}

Node item(Node dict, const char *key)
{
    return ScanBackupDocument::value(dict, key);
}

bool isNumber(Node node)
{
    return isType(node, PLIST_UINT) || isType(node, PLIST_REAL) || isType(node, PLIST_BOOLEAN);
}

std::string_view textView(Node node)
{
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    return text ? std::string_view(text, size_t(length)) : std::string_view();
}

std::optional<QString> text(Node dict, const char *key)
{
    const Node v = item(dict, key);
    if (!isType(v, PLIST_STRING))
        return std::nullopt;
    const std::string_view t = textView(v);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

std::optional<QVariant> number(Node dict, const char *key)
{
    const Node v = item(dict, key);
    if (!isNumber(v))
        return std::nullopt;
    return PropertyListReader::scalar(v);
}

bool isTrue(Node dict, const char *key)
{
    const Node v = item(dict, key);
    uint8_t b = 0;
    if (isType(v, PLIST_BOOLEAN))
        plist_get_bool_val(v, &b);
    return b != 0;
}

QDateTime date(Node dict, const char *key)
{
    const Node v = item(dict, key);
    return isType(v, PLIST_STRING) ? scanbackup::parseDateText(textView(v)) : QDateTime();
}

QList<Node> children(Node array)
{
    QList<Node> result;
    if (!isType(array, PLIST_ARRAY))
        return result;
    result.reserve(plist_array_get_size(array));
    plist_array_iter it = nullptr;
    plist_array_new_iter(array, &it);
    for (Node child = nullptr;;) {
        plist_array_next_item(array, it, &child);
        if (!child)
            break;
        result << child;
    }
    free(it);
    return result;
}

// The entries of a nested array; none when the key is absent or not an array of dictionaries.
std::optional<QList<Node>> entries(Node dict, const char *key)
{
    const Node v = item(dict, key);
    if (!isType(v, PLIST_ARRAY))
        return std::nullopt;
    QList<Node> list = children(v);
    for (Node entry : std::as_const(list))
        if (!isType(entry, PLIST_DICT))
            return std::nullopt;
    return list;
}

QString keyOf(Node value)
{
    char *key = nullptr;
    if (Node keyNode = plist_dict_item_get_key(value))
        plist_get_key_val(keyNode, &key);
    const QString result = QString::fromUtf8(key ? key : "");
    free(key);
    return result;
}

// A value of the file as a user reads it: without what could hide or reorder text, in
// quotation marks, shortened when long.
QString shown(const QString &value)
{
    constexpr int kShownLength = 60;
    QString text = UntrustedText::clean(value, kShownLength + 2);
    if (text.size() > kShownLength)
        text = UntrustedText::clean(value, kShownLength - 1) + QChar(0x2026);
    return QChar(0x201c) + text + QChar(0x201d);
}

// A text of the file as shown() gives it, decoded only as far as that needs: a string may be
// hundreds of MB. A start that keeps two characters more than shown() uses ends past what it
// shows, whatever follows.
QString shownText(std::string_view utf8)
{
    for (size_t take = 1024;; take *= 4) {
        if (take >= utf8.size())
            return shown(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
        const std::string_view bytes = ScanBackupDocument::textStart(utf8, take);
        const QString start = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        if (UntrustedText::clean(start, 64).size() >= 64)
            return shown(start);
    }
}

// A number, a date or a Boolean of the file as a user reads it; empty for lists and dictionaries.
QString shownScalar(Node node)
{
    if (isType(node, PLIST_STRING))
        return shownText(textView(node));
    if (isType(node, PLIST_REAL)) {
        double v = 0;
        plist_get_real_val(node, &v);
        return std::isnan(v) ? QStringLiteral("not a number") : QString::number(v, 'g', QLocale::FloatingPointShortest);
    }
    if (!node || isType(node, PLIST_ARRAY) || isType(node, PLIST_DICT))
        return {};
    return UntrustedText::clean(PropertyListReader::scalar(node).toString(), 60);
}

// Two values (or none) whose texts are the same wherever a reason shows them: of one type,
// and equal as PropertyListReader::scalar reads them. Collections are never the same.
bool sameScalar(Node a, Node b)
{
    if (!a || !b)
        return !a && !b;
    const plist_type type = plist_get_node_type(a);
    if (type != plist_get_node_type(b))
        return false;
    switch (type) {
    case PLIST_BOOLEAN: {
        uint8_t x = 0, y = 0;
        plist_get_bool_val(a, &x);
        plist_get_bool_val(b, &y);
        return x == y;
    }
    case PLIST_UINT: {
        uint64_t x = 0, y = 0;
        plist_get_uint_val(a, &x);
        plist_get_uint_val(b, &y);
        return x == y;
    }
    case PLIST_REAL: {
        double x = 0, y = 0;
        plist_get_real_val(a, &x);
        plist_get_real_val(b, &y);
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case PLIST_DATE: {
        int32_t xs = 0, xu = 0, ys = 0, yu = 0;
        plist_get_date_val(a, &xs, &xu);
        plist_get_date_val(b, &ys, &yu);
        return xs == ys && xu == yu;
    }
    case PLIST_STRING:
    case PLIST_DATA: {
        uint64_t x = 0, y = 0;
        const char *p = type == PLIST_STRING ? plist_get_string_ptr(a, &x) : plist_get_data_ptr(a, &x);
        const char *q = type == PLIST_STRING ? plist_get_string_ptr(b, &y) : plist_get_data_ptr(b, &y);
        return x == y && (x == 0 || (p && q && std::memcmp(p, q, size_t(x)) == 0));
    }
    default:
        return false;
    }
}

// The scan a record stands for, as the reasons name it.
QString scanOf(Node record)
{
    const Node name = item(record, "name");
    return isType(name, PLIST_STRING) ? hxLocalized("The scan %1").arg(shownText(textView(name)))
                                      : hxLocalized("A scan without a name");
}

QString hostOf(Node host)
{
    const Node ip = item(host, "ip");
    return isType(ip, PLIST_STRING) ? hxLocalized("host %1").arg(shownText(textView(ip)))
                                    : hxLocalized("a host without an address");
}

// A value no record may hold: what is wrong, the value and where it is below the checked
// value (the keys and positions that lead to it).
struct Problem
{
    enum What { None, TooLong, NotFinite, TooDeep, RepeatedKey } what = None;
    Node value = nullptr; // for RepeatedKey, the value of the key's second entry
    QStringList path;
    explicit operator bool() const { return what != None; }
};

// The value of a key that a dictionary holds more than once, in the key's second entry;
// none when each key is held once.
Node repeatedKey(Node dict)
{
    if (plist_dict_get_size(dict) < 2)
        return nullptr;
    std::vector<std::pair<std::string, Node>> entries;
    entries.reserve(plist_dict_get_size(dict));
    PropertyListReader::forEachEntry(dict, [&](const char *key, Node value) { entries.emplace_back(key, value); });
    // Sorted by key, entries of one key in the dictionary's order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i - 1].first == entries[i].first)
            return entries[i].second;
    return nullptr;
}

Problem checkTree(Node node, int depth)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        return textView(node).size() > kMaxTextLength ? Problem { Problem::TooLong, node, {} } : Problem();
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return std::isfinite(v) ? Problem() : Problem { Problem::NotFinite, node, {} };
    }
    case PLIST_ARRAY:
    case PLIST_DICT: {
        if (depth >= kMaxDepth)
            return { Problem::TooDeep, node, {} };
        const bool array = plist_get_node_type(node) == PLIST_ARRAY;
        qsizetype index = 0;
        Problem found;
        if (array) {
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            for (Node child = nullptr; !found; ++index) {
                plist_array_next_item(node, it, &child);
                if (!child)
                    break;
                if ((found = checkTree(child, depth + 1)))
                    found.path.prepend(QString::number(index));
            }
            free(it);
        } else {
            // Which of two values a key names is anyone's guess: such a dictionary is refused.
            if (const Node repeated = repeatedKey(node))
                return { Problem::RepeatedKey, repeated, {} };
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (Node child = nullptr; !found;) {
                plist_dict_next_item(node, it, nullptr, &child);
                if (!child)
                    break;
                if ((found = checkTree(child, depth + 1)))
                    found.path.prepend(keyOf(child));
            }
            free(it);
        }
        return found;
    }
    default:
        return {};
    }
}

// The reason for a problem found in a record, naming the host it is in, if any.
QString describe(Node record, const Problem &p)
{
    QString scan = scanOf(record);
    bool index = false;
    if (p.path.size() >= 2 && p.path.first() == QLatin1String("hosts")) {
        const qsizetype n = p.path.at(1).toLongLong(&index);
        const QList<Node> hosts = children(item(record, "hosts"));
        if (index && n < hosts.size())
            scan = hxLocalized("%1, %2,").arg(scan, hostOf(hosts.at(n)));
    }
    switch (p.what) {
    case Problem::TooLong:
        return hxLocalized("%1 holds a text longer than a million characters (%2).").arg(scan, shownScalar(p.value));
    case Problem::NotFinite:
        return hxLocalized("%1 holds a number that is not finite (%2).").arg(scan, shownScalar(p.value));
    case Problem::TooDeep:
        return hxLocalized("%1 holds values nested deeper than a backup has them.").arg(scan);
    case Problem::RepeatedKey:
        return hxLocalized("%1 holds two values named %2.").arg(scan, shown(keyOf(p.value)));
    case Problem::None:
        break;
    }
    return {};
}

struct Range
{
    const char *key;
    const char *label;
    qint64 min, max;
};

// Numbers a record may carry and the values the store accepts for them.
const Range kScanRanges[] = { { "monitoringIntervall", "monitoring interval", 0, 1000000000 } };
const Range kHostRanges[] = {
    { "pingToolIntervalSeconds", "interval of the ping tool", 0, 1000000000 },
    { "pingToolNumberOfPings", "number of pings of the ping tool", 0, 1000000000 },
    { "portScanToolFirstPort", "first port of the port scan", 0, 65535 },
    { "portScanToolLastPort", "last port of the port scan", 0, 65535 },
    { "sshPort", "SSH port", 0, 65535 },
    { "telnetPort", "Telnet port", 0, 65535 },
    { "wolPort", "Wake-on-LAN port", 0, 65535 },
};

// `owner` names the scan or the host the numbers belong to.
QString checkRanges(Node dict, const Range *begin, const Range *end, const QString &owner)
{
    for (const Range *r = begin; r != end; ++r) {
        const std::optional<QVariant> v = number(dict, r->key); // a value of another type counts as absent
        if (!v)
            continue;
        const double d = v->toDouble();
        if (!(d >= double(r->min) && d <= double(r->max)))
            return hxLocalized("%1 has the %2 %3, outside %4 to %5.")
                .arg(owner, hxLocalized(r->label), shownScalar(item(dict, r->key)), QString::number(r->min),
                    QString::number(r->max));
    }
    return {};
}

struct ListKey
{
    const char *key;
    const char *label;
};

const ListKey kScanLists[] = { { "networks", "networks" }, { "hosts", "hosts" } };
const ListKey kHostLists[] = {
    { "dnsNames", "DNS names" },
    { "ipv6Addresses", "IPv6 addresses" },
    { "logs", "change log" },
    { "pings", "pings" },
    { "ports", "open ports" },
};

QString checkLists(Node dict, const ListKey *begin, const ListKey *end, const QString &owner)
{
    for (const ListKey *l = begin; l != end; ++l) {
        if (!item(dict, l->key) || entries(dict, l->key))
            continue;
        const QString value = shownScalar(item(dict, l->key));
        return value.isEmpty()
            ? hxLocalized("%1 has %2 that are not a list of entries.").arg(owner, hxLocalized(l->label))
            : hxLocalized("%1 has %2 that are not a list of entries (%3).").arg(owner, hxLocalized(l->label), value);
    }
    return {};
}

// The name of a kind no import takes, as a user knows it.
QString kindPhrase(ScanType kind)
{
    switch (kind) {
    case ScanType::AllHosts:
        return hxLocalized("the list of all hosts");
    case ScanType::MonitoringList:
        return hxLocalized("the monitoring list");
    case ScanType::Folder:
        return hxLocalized("a folder");
    case ScanType::SmartFolder:
        return hxLocalized("a smart folder");
    case ScanType::Favorites:
        return hxLocalized("the favourites list");
    case ScanType::Sandbox:
        return hxLocalized("the sandbox");
    case ScanType::NetworksOverview:
        return hxLocalized("the networks overview");
    case ScanType::Services:
        return hxLocalized("the services list");
    case ScanType::BonjourBrowser:
        return hxLocalized("the Bonjour browser");
    case ScanType::NetworkScan:
    case ScanType::Custom:
        break;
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
    // Only found here: a header is made by the run, with the first scan it holds.
    if (Header *header = existingHeaderWith(HeaderType::Networks, &context))
        lookups.networkHeader = header->objectID();
    if (Header *header = existingHeaderWith(HeaderType::CustomScans, &context))
        lookups.customHeader = header->objectID();
    return lookups;
}

ScanBackupImport::ScanBackupImport(ScanBackupLookups lookups, ScanBackupDocument document)
    : m_lookups(std::move(lookups))
    , m_document(std::move(document))
{
}

ScanBackupImport::ScanBackupImport(ScanBackupLookups lookups, const QVariantList &records)
    : ScanBackupImport(std::move(lookups), ScanBackupDocument::fromRecords(records))
{
}

QString ScanBackupImport::checkRecord(const ScanBackupDocument &document, qsizetype index)
{
    return checkRecord(document, index, nullptr);
}

QString ScanBackupImport::checkRecord(const ScanBackupDocument &document, qsizetype index, LastRefusal *last)
{
    const Node record = document.record(index);
    if (!isType(record, PLIST_DICT)) {
        if (last && last->kind == LastRefusal::NotAScan && sameScalar(last->value, record))
            return last->reason;
        const QString value = shownScalar(record);
        QString reason = value.isEmpty() ? hxLocalized("An entry of the file is not a scan.")
                                         : hxLocalized("An entry of the file is not a scan (%1).").arg(value);
        if (last)
            *last = { LastRefusal::NotAScan, record, nullptr, reason };
        return reason;
    }
    const Node nameNode = item(record, "name");
    const Node typeNode = item(record, "type");
    if (last && last->kind == LastRefusal::ScanKind && sameScalar(last->value, nameNode)
        && sameScalar(last->type, typeNode))
        return last->reason;
    const QString scan = scanOf(record);
    const std::optional<ScanType> kind
        = isNumber(typeNode) ? scantype::fromRawValue(PropertyListReader::scalar(typeNode)) : std::nullopt;
    if (kind != ScanType::NetworkScan && kind != ScanType::Custom) {
        const QString value = shownScalar(typeNode);
        const QString what = kind ? kindPhrase(*kind)
            : value.isEmpty()     ? hxLocalized("of no stated kind")
                                  : hxLocalized("of a kind this version does not know (%1)").arg(value);
        QString reason = hxLocalized("%1 is %2; only network scans and custom scans can be imported.").arg(scan, what);
        if (last)
            *last = { LastRefusal::ScanKind, nameNode, typeNode, reason };
        return reason;
    }
    // Before any key of the record is read: libplist aborts on one holding U+0000.
    if (document.holdsKeyWithNul(index))
        return hxLocalized("%1 holds a value whose name contains a null character (U+0000).").arg(scan);
    // One walk over every value of the record for keys, texts, numbers and nesting.
    if (const Problem p = checkTree(record, 0))
        return describe(record, p);
    QString problem = checkRanges(record, std::begin(kScanRanges), std::end(kScanRanges), scan);
    if (problem.isEmpty())
        problem = checkLists(record, std::begin(kScanLists), std::end(kScanLists), scan);
    if (!problem.isEmpty())
        return problem;
    for (Node host : entries(record, "hosts").value_or(QList<Node>())) {
        const QString owner = hxLocalized("%1, %2,").arg(scan, hostOf(host));
        problem = checkRanges(host, std::begin(kHostRanges), std::end(kHostRanges), owner);
        if (problem.isEmpty())
            problem = checkLists(host, std::begin(kHostLists), std::end(kHostLists), owner);
        if (!problem.isEmpty())
            return problem;
        for (Node port : entries(host, "ports").value_or(QList<Node>())) {
            const std::optional<QVariant> n = number(port, "number");
            if (n && !(n->toDouble() >= 0 && n->toDouble() <= 65535))
                return hxLocalized("%1 lists the open port %2, outside 0 to 65535.")
                    .arg(owner, shownScalar(item(port, "number")));
        }
    }
    return {};
}

QStringList ScanBackupImport::leftOutValues(Node record)
{
    const std::optional<QString> address = text(record, "ipOrDomain");
    if (!address || !AddressSyntax::couldChangeACommand(*address))
        return {};
    return { hxLocalized("%1 is imported without its public address %2: a command could take it for an option or "
                         "more than one argument.")
                 .arg(scanOf(record), shown(*address)) };
}

void ScanBackupImport::setChoices(std::vector<Choice> choices, QStringList reasons, QStringList targets)
{
    m_choices = std::move(choices);
    m_choiceReasons = std::move(reasons);
    m_targets = std::move(targets);
}

void ScanBackupImport::abandon()
{
    cancel();
    QMutexLocker lock(&m_workerMutex);
    if (m_worker)
        m_worker->interruptSave();
}

QStringList ScanBackupImport::groupedRefusals(const QStringList &reasons, const QList<qsizetype> &counts)
{
    QStringList lines;
    qsizetype unshown = 0;
    for (qsizetype i = 0; i < reasons.size(); ++i) {
        const qsizetype times = counts.value(i, 1);
        if (lines.size() == kShownRefusals)
            unshown += times;
        else
            lines << (times == 1 ? reasons.at(i)
                                 : hxLocalized("%1 (%2 entries)").arg(reasons.at(i), QLocale().toString(times)));
    }
    if (unshown > 0)
        lines << hxLocalized("… and %1 more.").arg(QLocale().toString(unshown));
    return lines;
}

void ScanBackupImport::log(const QString &line)
{
    if (m_loggedLines < kMostLoggedLines) {
        ++m_loggedLines;
        hxLog(line);
    } else {
        ++m_linesLeftOut;
    }
}

void ScanBackupImport::logLeftOutLines()
{
    if (m_linesLeftOut > 0)
        hxLog(QStringLiteral("%1 more lines of this import were left out of the log.").arg(std::exchange(m_linesLeftOut, 0)));
}

void ScanBackupImport::refuse(const QString &reason, qsizetype times)
{
    auto it = m_refusalIndex.constFind(reason);
    if (it == m_refusalIndex.cend()) {
        it = m_refusalIndex.insert(reason, m_refusals.size());
        m_refusals << reason;
        m_refusalCounts << 0;
    }
    m_refusalCounts[*it] += times;
}

ScanBackupImport::Outcome ScanBackupImport::run(ManagedObjectContext &worker)
{
    HXImportController::sharedInstance()->setIsDoingAnImport(true);
    struct ClearFlag
    {
        ScanBackupImport *import;
        ~ClearFlag()
        {
            import->logLeftOutLines();
            HXImportController::sharedInstance()->setIsDoingAnImport(false);
            QMutexLocker lock(&import->m_workerMutex);
            import->m_worker = nullptr;
        }
    } clearFlag { this };
    {
        QMutexLocker lock(&m_workerMutex);
        m_worker = &worker;
    }

    m_startTime = Clock::now();
    // Records the sheet refused, by its reason: counted, not read again.
    std::vector<qsizetype> refusedBySheet(size_t(m_choiceReasons.size()), 0);
    std::vector<qint32> reasonOrder;
    for (qsizetype i = 0; i < m_document.size(); ++i) {
        if (isCancelled())
            return Outcome::Cancelled;
        const Node record = m_document.record(i);
        std::optional<Choice> choice;
        if (size_t(i) < m_choices.size())
            choice = m_choices[size_t(i)];
        if (choice) {
            if (choice->problem >= 0) {
                // A scan the sheet refused was never chosen; an entry that is no scan is told.
                if (!isType(record, PLIST_DICT) && choice->problem < qint32(refusedBySheet.size())
                    && refusedBySheet[size_t(choice->problem)]++ == 0)
                    reasonOrder.push_back(choice->problem);
                continue;
            }
            if (!choice->import)
                continue;
        } else {
            if (isType(record, PLIST_DICT) && !isTrue(record, "import"))
                continue;
            const QString problem = checkRecord(m_document, i);
            if (!problem.isEmpty()) {
                refuse(problem);
                continue;
            }
        }
        if (mapRecord(worker, record, choice) == Step::EndRun)
            return m_missingTarget ? Outcome::MissingTarget : Outcome::Cancelled;
    }
    for (const qint32 reason : reasonOrder) {
        if (isCancelled())
            return Outcome::Cancelled;
        refuse(m_choiceReasons.at(reason), refusedBySheet[size_t(reason)]);
    }
    // As the message after the import groups them: a few reasons, the rest counted.
    for (const QString &line : groupedRefusals(m_refusals, m_refusalCounts))
        hxLog(QStringLiteral("WARNING: #xB4kR1 - Record refused: ") + line);
    logLeftOutLines();
    if (onStatus)
        onStatus(QStringLiteral("Saving imported data…"));
    if (isCancelled())
        return Outcome::Cancelled;
    // The hosts' satellites go in as rows: no context needs a million pings as objects, and
    // a host loads its names, addresses and log from the store when they are first asked for.
    const QString host = QStringLiteral("host");
    const std::pair<QString, QStringList> tables[] = {
        { Ping::entityName(), { QStringLiteral("time"), QStringLiteral("date"), host } },
        { DNS::entityName(), { QStringLiteral("name"), host } },
        { IPv6::entityName(), { QStringLiteral("address"), host } },
        { Log::entityName(), { QStringLiteral("message"), QStringLiteral("date"), host } },
    };
    QVariantList *rows[] = { &m_pingRows, &m_dnsRows, &m_ipv6Rows, &m_logRows };
    for (size_t t = 0; t < std::size(tables); ++t) {
        if (!worker.insertRowsOnSave(tables[t].first, tables[t].second, std::exchange(*rows[t], {}))) {
            m_saveError = QStringLiteral("The %1 rows could not be prepared for saving.").arg(tables[t].first);
            hxLog(QStringLiteral("ERROR: #ndu39/T: ") + m_saveError);
            return Outcome::SaveFailed;
        }
    }
    StoreError error;
    if (!worker.save(&error)) {
        m_saveError = error.message;
        hxLog(QStringLiteral("ERROR: #ndu39/T: ") + error.message);
        return Outcome::SaveFailed;
    }
    return Outcome::Finished;
}

qsizetype ScanBackupImport::addPings(Device *host, Node pings, bool onlyLatest)
{
    struct Entry
    {
        double time;
        QDateTime date;
    };
    QVarLengthArray<Entry, 128> kept;
    qsizetype seen = 0;
    for (Node ping : children(pings)) {
        if (++seen % 4096 == 0 && isCancelled())
            return 0;
        const Node time = item(ping, "time");
        if (!isNumber(time))
            continue;
        const Entry entry { PropertyListReader::scalar(time).toDouble(), date(ping, "date") };
        if (onlyLatest) {
            // The newest by date; of equal dates (a minute's pings share one) the later entry,
            // since pings are written in the order they were recorded. Entries without a
            // readable date only when no entry has one.
            if (kept.isEmpty())
                kept.append(entry);
            else if (entry.date.isValid() && (!kept.front().date.isValid() || entry.date >= kept.front().date))
                kept.front() = entry;
            continue;
        }
        kept.append(entry);
        if (kept.size() == kMaxPingsPerHost)
            break;
    }
    const QVariant owner = QVariant::fromValue<ManagedObject *>(host);
    for (const Entry &entry : kept)
        m_pingRows << entry.time << (entry.date.isValid() ? QVariant(entry.date) : QVariant()) << owner;
    return kept.size();
}

ScanBackupImport::Step ScanBackupImport::mapRecord(
    ManagedObjectContext &worker, Node record, const std::optional<Choice> &choice)
{
    const std::optional<QString> name = text(record, "name");
    if (!name)
        return Step::Skipped;
    const bool onlyLatestPings = choice ? choice->onlyLatestPings : isTrue(record, "onlyImportLatestPings");
    const bool replaceHosts = choice ? choice->replaceHosts : isTrue(record, "replaceHosts");
    const std::optional<QString> chosenTarget = !choice ? text(record, "addHostsToScan")
        : choice->target >= 0 && choice->target < m_targets.size()
        ? std::optional<QString>(m_targets.at(choice->target))
        : std::nullopt;
    log(QStringLiteral("Importing... ") + *name);
    const auto status = [this](const QString &line) {
        if (onStatus)
            onStatus(line);
    };
    status(*name);
    const std::optional<ScanType> kind = scantype::fromRawValue(PropertyListReader::scalar(item(record, "type")));

    Scan *target = nullptr;
    if (const std::optional<QString> &targetName = chosenTarget) {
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
            const std::optional<QList<Node>> networks = entries(record, "networks");
            if (!networks)
                log(QStringLiteral("WARNING: #aeEWW&G3 - no network"));
            else if (networks->isEmpty())
                log(QStringLiteral("WARNING: #efru&G3 - no network"));
            else {
                const std::optional<QString> mac = text(networks->first(), "macAddress");
                const std::optional<QString> networkName = text(networks->first(), "name");
                if (mac && networkName) {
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
        ObjectID &headerId = custom ? m_lookups.customHeader : m_lookups.networkHeader;
        if (headerId.isNull()) {
            if (Header *header = uniqueHeaderWith(custom ? HeaderType::CustomScans : HeaderType::Networks, &worker))
                headerId = header->objectID();
        }
        if (!headerId.isNull())
            target->setHeader(qobject_cast<Header *>(worker.existingObject(headerId)));
        target->setType(changeToCustom ? ScanType::Custom : kind);
        target->setPrimitiveValue(QStringLiteral("name"), *name);
        const QDateTime created = date(record, "creationDate");
        if (created.isValid())
            target->setStoredValue(QStringLiteral("creationDate"), created);
        if (const auto v = text(record, "IPFrom"))
            target->setIPFrom(*v);
        if (const auto v = text(record, "ipOrDomain"); v && !v->isEmpty()) {
            if (AddressSyntax::couldChangeACommand(*v))
                log(QStringLiteral("WARNING: #Lq7dXe - public address of %1 left out: %2")
                          .arg(*name, UntrustedText::clean(*v)));
            else
                target->setIpOrDomain(*v);
        }
        if (const auto v = text(record, "IPTo"))
            target->setIPTo(*v);
        if (const auto v = text(record, "folderPredicateString"))
            target->setFolderPredicateString(*v);
        if (const auto v = number(record, "monitoringIntervall"))
            target->setMonitoringIntervall(v->toDouble());
    }
    m_lastTarget = target->objectID();

    for (Node entry : entries(record, "networks").value_or(QList<Node>())) {
        const std::optional<QString> mac = text(entry, "macAddress");
        const std::optional<QString> ip = text(entry, "ipAddress");
        if (!mac || !ip)
            continue;
        const QString key = mac->toLower() + ip->toLower();
        Network *network = m_createdNetworks.value(key);
        if (!network) {
            const auto it = m_lookups.networks.constFind(key);
            if (it != m_lookups.networks.cend())
                network = qobject_cast<Network *>(worker.existingObject(*it));
        }
        if (!network) {
            network = worker.insert<Network>();
            log(QStringLiteral("Create new Networ Object"));
            network->setMacAddress(*mac);
            network->setIpAddress(*ip);
            m_createdNetworks.insert(key, network);
        }
        target->addNetwork(network);
        if (const auto comment = text(entry, "comment"))
            network->setComment(*comment);
        const auto networkIP = text(entry, "networkIP");
        const auto broadcastIP = text(entry, "broadcastIP");
        const auto subnetmask = text(entry, "subnetmask");
        const auto networkName = text(entry, "name");
        if (networkIP && broadcastIP && subnetmask && networkName) {
            network->setNetworkIP(*networkIP);
            network->setSubnetmask(*subnetmask);
            network->setBroadcastIP(*broadcastIP);
            network->setName(*networkName);
        }
    }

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
    // What the scan got, counted for the progress and the log.
    const QList<Node> hostEntries = entries(record, "hosts").value_or(QList<Node>());
    const QString hostCount = QLocale().toString(hostEntries.size());
    struct
    {
        qsizetype hosts = 0, pings = 0, logs = 0, names = 0, addresses = 0, ports = 0;
    } counted;
    qsizetype hostIndex = 0;
    for (Node entry : hostEntries) {
        ++hostIndex;
        if (isCancelled())
            return Step::EndRun;
        const std::optional<QString> ip = text(entry, "ip");
        if (!ip)
            continue;
        log(QStringLiteral("Importing host ") + *ip + QStringLiteral("..."));
        status(hxLocalized("%1 - host %2 of %3").arg(*name, QLocale().toString(hostIndex), hostCount));
        if (const std::optional<QString> mac = text(entry, "mac")) {
            Device *match = mac->isEmpty() ? nullptr : firstLive(byMac.value(mac->toLower()));
            if (!match)
                match = firstLive(byIp.value(*ip));
            if (match) {
                if (!replaceHosts)
                    continue;
                log(QStringLiteral("Deleting host that has been replaced"));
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
        host->setScan(target);
        ++counted.hosts;
        const auto textValue = [&](const char *key) { return text(entry, key); };
        const auto numberValue = [&](const char *key) { return number(entry, key); };
        if (const auto v = textValue("bonjourName"))
            host->setBonjourName(*v);
        if (text(entry, "firstActivity")) {
            const QDateTime firstActivity = date(entry, "firstActivity");
            if (firstActivity.isValid())
                host->setFirstActivity(firstActivity);
        }
        if (const auto v = textValue("imageName"))
            host->setImageName(*v);
        host->setIp(*ip);
        if (const auto v = textValue("mac"))
            host->setMac(*v);
        index(host);
        if (const auto v = textValue("modelID"))
            host->setModelID(*v);
        if (const auto v = textValue("comment"))
            host->setComment(*v);
        if (const auto v = textValue("netbiosName"))
            host->setNetbiosName(*v);
        if (const auto v = textValue("netBiosDomain"))
            host->setNetBiosDomain(*v);
        if (textValue("osVersion"))
            log(QStringLiteral("WARNING: #3iufen - OS Version is depricated"));
        if (const auto v = numberValue("pingToolIntervalSeconds"))
            host->setStoredValue(QStringLiteral("pingToolIntervalSeconds"), v->toDouble());
        if (const auto v = numberValue("pingToolIsLimited"))
            host->setPingToolIsLimited(v->toBool());
        if (const auto v = numberValue("pingToolNumberOfPings"))
            host->setStoredValue(QStringLiteral("pingToolNumberOfPings"), v->toLongLong());
        if (const auto v = numberValue("portScanToolFirstPort"))
            host->setPortScanToolFirstPort(v->toLongLong());
        if (const auto v = numberValue("portScanToolIsLimited"))
            host->setPortScanToolIsLimited(v->toBool());
        if (const auto v = numberValue("portScanToolLastPort"))
            host->setPortScanToolLastPort(v->toLongLong());
        if (const auto v = numberValue("sendViaIPOrDomain"))
            host->setSendViaIPOrDomain(v->toBool());
        if (const auto v = numberValue("sshPort"))
            host->setStoredValue(QStringLiteral("sshPort"), v->toLongLong());
        if (const auto v = textValue("sshUsername"))
            host->setSshUsername(*v);
        if (const auto v = numberValue("telnetPort"))
            host->setStoredValue(QStringLiteral("telnetPort"), v->toLongLong());
        if (const auto v = textValue("telnetUsername"))
            host->setStoredValue(QStringLiteral("telnetUsername"), *v);
        if (const auto v = textValue("type"))
            host->setType(*v);
        if (const auto v = numberValue("willBeMonitored"))
            host->setStoredValue(QStringLiteral("willBeMonitored"), v->toBool());
        if (const auto v = numberValue("wolPort"))
            host->setStoredValue(QStringLiteral("wolPort"), v->toLongLong());
        if (const auto v = text(entry, "whoIsToolResult"))
            host->setWhoIsToolResult(*v);
        // The stored name is read too, so a restored host keeps the name the user gave it.
        if (const auto v = text(entry, "name"))
            host->setStoredValue(QStringLiteral("name"), *v);

        const QVariant owner = QVariant::fromValue<ManagedObject *>(host);
        // A satellite list may be long: the stop is checked every few thousand entries.
        const auto stopped = [this](qsizetype n) { return n % 4096 == 0 && isCancelled(); };
        for (Node dns : entries(entry, "dnsNames").value_or(QList<Node>())) {
            if (stopped(counted.names))
                return Step::EndRun;
            if (const auto v = text(dns, "name")) {
                m_dnsRows << *v << owner;
                ++counted.names;
            }
        }
        for (Node address : entries(entry, "ipv6Addresses").value_or(QList<Node>())) {
            if (stopped(counted.addresses))
                return Step::EndRun;
            if (const auto v = text(address, "address")) {
                m_ipv6Rows << *v << owner;
                ++counted.addresses;
            }
        }
        for (Node line : entries(entry, "logs").value_or(QList<Node>())) {
            if (stopped(counted.logs))
                return Step::EndRun;
            if (const auto v = text(line, "message")) {
                const QDateTime when = date(line, "date");
                m_logRows << *v << (when.isValid() ? when : m_startTime) << owner;
                ++counted.logs;
            }
        }
        if (const Node pings = item(entry, "pings"))
            counted.pings += addPings(host, pings, onlyLatestPings);
        if (isCancelled())
            return Step::EndRun;
        for (Node portEntry : entries(entry, "ports").value_or(QList<Node>())) {
            const auto v = number(portEntry, "number");
            if (!v)
                continue;
            ++counted.ports;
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
            // Linked from the port's side: its list of hosts is loaded once, while a new host's
            // list would be worked out afresh for every host.
            port->addToMany(QStringLiteral("devices"), host);
        }
        host->setIsLogging(true);
        host->addObservers();
    }
    target->setUpdatesStatus(true);
    log(QStringLiteral("Imported %1: %2 hosts, %3 pings, %4 log lines, %5 DNS names, %6 IPv6 addresses, %7 ports")
            .arg(*name)
            .arg(counted.hosts)
            .arg(counted.pings)
            .arg(counted.logs)
            .arg(counted.names)
            .arg(counted.addresses)
            .arg(counted.ports));
    return Step::Done;
}
