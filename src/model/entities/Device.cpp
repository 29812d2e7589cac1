// Device: the entity's description, life cycle and observers, change log, relationships
// and the texts of its lists (names, addresses, ports, folders).

#include "Device.h"

#include "DNS.h"
#include "DevicePrivate.h"
#include "Hop.h"
#include "IPv6.h"
#include "Log.h"
#include "Ping.h"
#include "Port.h"
#include "PortResponse.h"
#include "Scan.h"
#include "model/HXImportController.h"
#include "model/Localization.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/NotificationHub.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <functional>

Device::Device()
    : m_defaults(UserDefaults::standard())
{
}

Device::~Device()
{
    removeObservers();
}

EntityDescription Device::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Device; };
    const auto text = [](const QString &name, bool indexed = false) {
        return AttributeDescription { name, AttributeType::String, {}, indexed };
    };
    const auto integer = [](const QString &name) {
        return AttributeDescription { name, AttributeType::Integer, {}, false };
    };
    const auto boolean = [](const QString &name) {
        return AttributeDescription { name, AttributeType::Boolean, {}, false };
    };
    e.attributes = {
        text(kIp, true),
        text(kMac, true),
        text(kName),
        text(kVendor),
        text(kType),
        text(kModelID),
        text(kBonjourName),
        text(kNetbiosName),
        text(kNetBiosDomain),
        text(kOsVersion),
        text(kImageName),
        text(kComment),
        integer(kPingVia),
        { kFirstActivity, AttributeType::Date, {}, false },
        boolean(kIsFavorite),
        // A host is watched unless the user unticks it.
        { kWillBeMonitored, AttributeType::Boolean, true, false },
        text(kSshUsername),
        integer(kSshPort),
        integer(QStringLiteral("telnetPort")),
        integer(QStringLiteral("wolPort")),
        text(QStringLiteral("telnetUsername")),
        boolean(kSendViaIPOrDomain),
        text(kWhoIsToolResult),
        boolean(kPingToolIsLimited),
        integer(kPingToolNumberOfPings),
        { QStringLiteral("pingToolIntervalSeconds"), AttributeType::Double, {}, false },
        boolean(kPortScanToolIsLimited),
        integer(kPortScanToolFirstPort),
        integer(kPortScanToolLastPort),
        integer(QStringLiteral("traceToolMaxHops")),
    };
    // The newest ping of a host looks its siblings up by address and scan.
    e.compoundIndexes = { CompoundIndex({ kIp, QStringLiteral("scan") }) };
    // The history records belong to their host and go with it; scans and shared ports stay.
    e.relationships = {
        { QStringLiteral("scan"), QStringLiteral("Scan"), QStringLiteral("devices"), false, DeleteRule::Nullify,
            false },
        { QStringLiteral("folders"), QStringLiteral("Scan"), QStringLiteral("folderHosts"), true, DeleteRule::Nullify,
            false },
        { QStringLiteral("ports"), QStringLiteral("Port"), QStringLiteral("devices"), true, DeleteRule::Nullify,
            false },
        { QStringLiteral("portResponses"), QStringLiteral("PortResponse"), QStringLiteral("device"), true,
            DeleteRule::Cascade, true },
        { QStringLiteral("pings"), QStringLiteral("Ping"), QStringLiteral("host"), true, DeleteRule::Cascade, true },
        { QStringLiteral("hops"), QStringLiteral("Hop"), QStringLiteral("host"), true, DeleteRule::Cascade, true },
        { QStringLiteral("dnsNames"), QStringLiteral("DNS"), QStringLiteral("host"), true, DeleteRule::Cascade, false },
        { QStringLiteral("ipv6Addresses"), QStringLiteral("IPv6"), QStringLiteral("host"), true, DeleteRule::Cascade,
            false },
        { QStringLiteral("logs"), QStringLiteral("Log"), QStringLiteral("host"), true, DeleteRule::Cascade, true },
    };
    return e;
}

// --- Helpers -------------------------------------------------------------------------------

namespace {
QString storedText(const QVariant &v)
{
    if (v.isNull())
        return {};
    const QString s = v.typeId() == QMetaType::QString ? *static_cast<const QString *>(v.constData()) : v.toString();
    return s.isNull() ? QString(QLatin1String("")) : s;
}
} // namespace

const Device::Caches &Device::cached() const
{
    static const Caches none;
    return m_caches ? *m_caches : none;
}

QString Device::text(const QString &key) const
{
    return storedText(primitiveValueRef(key));
}

QString Device::text(const AttributeKey &key) const
{
    return storedText(primitiveValueRef(key));
}

void Device::announce(const QStringList &keys, const std::function<void()> &change)
{
    for (const QString &key : keys)
        willChangeValueForKey(key);
    change();
    for (const QString &key : keys)
        didChangeValueForKey(key);
}

bool Device::isImportRunning() const
{
    return HXImportController::sharedInstance()->isDoingAnImport();
}

// --- Life cycle and observers ------------------------------------------------------------------

void Device::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    setFirstActivity(Clock::now());
    addObservers();
}

void Device::awakeFromFetch()
{
    ManagedObject::awakeFromFetch();
    addObservers();
}

void Device::willTurnIntoFault()
{
    removeObservers();
    ManagedObject::willTurnIntoFault();
}

void Device::prepareForDeletion()
{
    const QString key = sshPasswordKeychainKey();
    // Hosts of the same MAC in other scans with the same user share the item.
    if (!key.isNull() && !keyIsUsedByAnotherHost(key))
        deleteKeychainItem(key, true);
    // A tool running on the host ends with it.
    if (_isRunningANetworkTool)
        setIsRunningANetworkTool(false);
    removeObservers();
    ManagedObject::prepareForDeletion();
}

// The hosts of one thread observing one defaults instance, in the order they began: one
// connection to the defaults and one (queued) to renamed services serve them all. A relay
// lives in its hosts' thread, so the queued delivery runs there as it would for a host's own
// connection. Hosts leave it when they turn into faults, are deleted or destroyed (possibly
// on another thread, once theirs is done with them). An empty relay is kept for the thread's
// next hosts; it goes with its thread or its defaults.
class DeviceRelay : public QObject
{
public:
    static void join(Device *host);
    static void leave(Device *host);

private:
    explicit DeviceRelay(UserDefaults *defaults);
    template <class Fn> void deliver(Fn fn);
    // Its defaults or its thread are gone: new hosts no longer find it.
    void retire(bool threadEnded);
    // Deletes the relay once it is of no more use; under the lock, which it releases.
    void dropIfUnused(QMutexLocker<QBasicMutex> &lock);

    // A delivery in progress: the host it comes to next. Nested deliveries stack up.
    struct Cursor
    {
        Device *next;
        Cursor *outer;
    };

    UserDefaults *m_defaults; // null once destroyed: new hosts find the relay no more
    quint64 m_thread; // threadSerial() of its thread
    bool m_orphaned = false; // its thread has finished
    Device *m_first = nullptr;
    Device *m_last = nullptr;
    Cursor *m_cursors = nullptr;
};

namespace {
// Guards every relay's list and the list of relays (hosts may leave from another thread).
QBasicMutex g_relayMutex;

QList<DeviceRelay *> &relays()
{
    static auto *list = new QList<DeviceRelay *>; // outlives the defaults destroyed at exit
    return *list;
}

quint64 threadSerial()
{
    static std::atomic<quint64> next { 1 };
    thread_local const quint64 serial = next++;
    return serial;
}
} // namespace

DeviceRelay::DeviceRelay(UserDefaults *defaults)
    : m_defaults(defaults)
    , m_thread(threadSerial())
{
    connect(defaults, &UserDefaults::changed, this,
        [this](const QString &key) { deliver([&key](Device *host) { host->defaultsChanged(key); }); });
    // Renamed services: the ports drop their names on the same notification, so the lists
    // are made again once they all have.
    connect(
        NotificationHub::instance(), &NotificationHub::serviceNameDictionaryDidReset, this,
        [this] {
            deliver([](Device *host) {
                if (host->cached()._portListText || host->cached()._portListAttributedString)
                    host->portsChanged();
            });
        },
        Qt::QueuedConnection);
    connect(defaults, &QObject::destroyed, this, [this] { retire(false); }, Qt::DirectConnection);
    QThread *thread = QThread::currentThread();
    if (!QCoreApplication::instance() || thread != QCoreApplication::instance()->thread())
        connect(thread, &QThread::finished, this, [this] { retire(true); }, Qt::DirectConnection);
}

void DeviceRelay::retire(bool threadEnded)
{
    QMutexLocker lock(&g_relayMutex);
    if (threadEnded)
        m_orphaned = true;
    else
        m_defaults = nullptr;
    dropIfUnused(lock);
}

void DeviceRelay::join(Device *host)
{
    QMutexLocker lock(&g_relayMutex);
    const quint64 thread = threadSerial();
    DeviceRelay *relay = nullptr;
    for (DeviceRelay *r : std::as_const(relays())) {
        if (r->m_thread == thread && r->m_defaults == host->m_defaults && !r->m_orphaned) {
            relay = r;
            break;
        }
    }
    if (!relay) {
        lock.unlock();
        auto *made = new DeviceRelay(host->m_defaults);
        lock.relock();
        relays().append(made);
        relay = made;
    }
    host->m_relay = relay;
    host->m_relayPrev = relay->m_last;
    host->m_relayNext = nullptr;
    (relay->m_last ? relay->m_last->m_relayNext : relay->m_first) = host;
    relay->m_last = host;
}

void DeviceRelay::leave(Device *host)
{
    QMutexLocker lock(&g_relayMutex);
    DeviceRelay *relay = std::exchange(host->m_relay, nullptr);
    if (!relay)
        return;
    for (Cursor *c = relay->m_cursors; c; c = c->outer)
        if (c->next == host)
            c->next = host->m_relayNext;
    (host->m_relayPrev ? host->m_relayPrev->m_relayNext : relay->m_first) = host->m_relayNext;
    (host->m_relayNext ? host->m_relayNext->m_relayPrev : relay->m_last) = host->m_relayPrev;
    host->m_relayPrev = host->m_relayNext = nullptr;
    relay->dropIfUnused(lock);
}

void DeviceRelay::dropIfUnused(QMutexLocker<QBasicMutex> &lock)
{
    if (m_first || m_cursors || (m_defaults && !m_orphaned)) {
        lock.unlock();
        return;
    }
    relays().removeOne(this);
    lock.unlock();
    // A thread that is still running may be about to deliver to it.
    if (!m_orphaned && QThread::currentThread() != thread())
        deleteLater();
    else
        delete this;
}

template <class Fn> void DeviceRelay::deliver(Fn fn)
{
    QMutexLocker lock(&g_relayMutex);
    Cursor cursor { m_first, m_cursors };
    m_cursors = &cursor;
    while (Device *host = cursor.next) {
        cursor.next = host->m_relayNext;
        lock.unlock();
        fn(host);
        lock.relock();
    }
    m_cursors = cursor.outer;
    dropIfUnused(lock);
}

void Device::addObservers()
{
    if (m_hasObservers)
        return;
    DeviceRelay::join(this);
    m_hasObservers = true;
}

void Device::removeObservers()
{
    if (!m_hasObservers)
        return;
    DeviceRelay::leave(this);
    m_hasObservers = false;
}

void Device::keyDidChange(const QString &key)
{
    static const QString pings = QStringLiteral("pings");
    static const QString ports = QStringLiteral("ports");
    static const QString folders = QStringLiteral("folders");
    if (!m_hasObservers)
        return;
    if (key == pings)
        pingsChanged();
    else if (key == ports)
        portsChanged();
    else if (key == folders)
        foldersChanged();
}

void Device::defaultsChanged(const QString &key)
{
    if (key == kFirstServiceForName || key == kSecondServiceForName || key == kUseAutomaticName
        || key == kShowShortMDNSName) {
        announce({ kName }, [this] { if (m_caches) m_caches->_name.reset(); });
    } else if (key == kUseAutomaticImage) {
        announce({ kImageName, QStringLiteral("image") }, [this] {
            if (m_caches) {
                m_caches->_imageName.reset();
                m_caches->_image.reset();
            }
        });
    } else if (key == kMacAddressSyntax) {
        announce({ QStringLiteral("macFormatted") }, [this] { if (m_caches) m_caches->_macFormatted.reset(); });
    } else if (key == kUseShapesToIndicateStatus) {
        announce({ QStringLiteral("statusImage") }, [this] { if (m_caches) m_caches->_statusImage.reset(); });
    }
}

void Device::pingsChanged(bool recountScan)
{
    static const QStringList keys {
        QStringLiteral("pingTime"),
        QStringLiteral("lastActivity"),
        QStringLiteral("lastActivityTime"),
        QStringLiteral("statusImage"),
        QStringLiteral("statusText"),
        QStringLiteral("originalStatusText"),
        QStringLiteral("localizedOriginalStatusText"),
        QStringLiteral("localizedStatusText"),
        QStringLiteral("lastPing"),
        QStringLiteral("lastActivePing"),
        QStringLiteral("lastActivityTimeText"),
        QStringLiteral("lastActivityDateText"),
    };
    for (const QString &key : keys)
        willChangeValueForKey(key);
    _lastPing.clear();
    _lastActivePing.clear();
    _noLastPing = false;
    _noLastActivePing = false;
    _lastPingUnread = false; // not read since
    _lastActivePingUnread = false;
    if (Caches *c = m_caches.get()) {
        c->_statusImage.reset();
        c->_statusText.reset();
        c->_originalStatusText.reset();
        c->_localizedOriginalStatusText.reset();
        c->_localizedStatusText.reset();
        c->_lastActivityTimeText.reset();
        c->_lastActivityDateText.reset();
        if (c->_hasBeenCreatedRecently.value_or(false)) {
            announce({ QStringLiteral("hasBeenCreatedRecently"), QStringLiteral("hasBeenCreatedRecentlyFont") },
                [this] { caches()._hasBeenCreatedRecently = false; });
        }
    }
    for (const QString &key : keys)
        didChangeValueForKey(key);
    if (Scan *s = recountScan ? scan() : nullptr)
        s->recountStatusOnce(this);
}

void Device::portsChanged()
{
    announce({ QStringLiteral("portListText"), QStringLiteral("portListAttributedString") }, [this] {
        if (m_caches) {
            m_caches->_portListAttributedString.reset();
            m_caches->_portListText.reset();
        }
    });
}

void Device::foldersChanged()
{
    announce({ QStringLiteral("foldersString") }, [this] { if (m_caches) m_caches->_foldersString.reset(); });
}

// --- Change log ------------------------------------------------------------------------------

void Device::writeLog(const QString &localizedMessage, const QString &detail)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!m_isLogging || !context || isDeleted())
        return;
    auto *entry = context->insert<Log>();
    QString message = localizedMessage;
    if (!detail.isNull())
        message += QLatin1Char('\n') + detail + QLatin1Char('.');
    entry->setMessage(message);
    entry->setHost(this);
}

void Device::addLogEntry(const QString &message, const QString &detail)
{
    writeLog(translated(message), detail);
}

bool Device::updateNameSet(const QString &label, const QStringList &names, const QString &attribute,
    const QString &entityName, const QString &relationship)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context || !entity().relationship(relationship) || !entity().relationship(relationship)->toMany)
        return false;
    // Names the store failed to read are not taken for none: nothing changes until it reads.
    const std::optional<QList<ManagedObject *>> stored = readToMany(relationship);
    if (!stored)
        return false;
    const QList<ManagedObject *> &current = *stored;
    QList<ManagedObject *> kept;
    QStringList toAdd;
    if (current.isEmpty()) {
        toAdd = names;
    } else {
        for (const QString &name : names) {
            ManagedObject *match = nullptr;
            for (ManagedObject *record : current) {
                const QVariant value = record->primitiveValue(attribute);
                if (!value.isNull() && value.toString() == name) {
                    match = record;
                    break;
                }
            }
            if (match) {
                if (!kept.contains(match))
                    kept << match;
            } else {
                toAdd << name;
            }
        }
    }
    bool changed = false;
    const QString removedText = hxFormat(hxLocalized("Removed %@:"), { label });
    for (ManagedObject *record : current) {
        if (kept.contains(record))
            continue;
        const QVariant value = record->primitiveValue(attribute);
        writeLog(removedText, value.isNull() ? QString() : value.toString());
        removeFromMany(relationship, record);
        changed = true;
    }
    const QString newText = hxFormat(hxLocalized("New %@:"), { label });
    for (const QString &name : toAdd) {
        writeLog(newText, name);
        ManagedObject *record = context->insertNewObject(entityName);
        if (!record)
            continue;
        record->setValueForKey(attribute, name);
        addToMany(relationship, record);
        changed = true;
    }
    return changed;
}

// --- Relationships ---------------------------------------------------------------------------

Scan *Device::scan() const
{
    return qobject_cast<Scan *>(toOne(QStringLiteral("scan")));
}

void Device::setScan(Scan *scan)
{
    setToOne(QStringLiteral("scan"), scan);
}

QList<Scan *> Device::folders() const
{
    return toManyAs<Scan>(QStringLiteral("folders"));
}

QList<Port *> Device::ports() const
{
    return toManyAs<Port>(QStringLiteral("ports"));
}

QList<PortResponse *> Device::portResponses() const
{
    return toManyAs<PortResponse>(QStringLiteral("portResponses"));
}

QList<Ping *> Device::pings() const
{
    return toManyAs<Ping>(QStringLiteral("pings"));
}

QList<Hop *> Device::hops() const
{
    return toManyAs<Hop>(QStringLiteral("hops"));
}

QList<DNS *> Device::dnsNames() const
{
    return toManyAs<DNS>(QStringLiteral("dnsNames"));
}

QList<IPv6 *> Device::ipv6Addresses() const
{
    return toManyAs<IPv6>(QStringLiteral("ipv6Addresses"));
}

QList<Log *> Device::logs() const
{
    return toManyAs<Log>(QStringLiteral("logs"));
}

void Device::setLogs(const QList<Log *> &entries)
{
    const QString key = QStringLiteral("logs");
    announce({ key }, [&] {
        for (Log *entry : logs()) {
            if (!entries.contains(entry))
                removeFromMany(key, entry);
        }
        for (Log *entry : entries) {
            if (entry && !toManyContains(key, entry))
                addToMany(key, entry);
        }
    });
}

// --- Name lists, addresses, ports ----------------------------------------------------------------

void Device::updateDNSNames(const QStringList &names)
{
    if (!updateNameSet(hxLocalized("DNS name"), names, kName, DNS::entityName(), QStringLiteral("dnsNames")))
        return;
    resetAutomaticName();
    announce({ QStringLiteral("dnsListText") }, [this] { if (m_caches) m_caches->_dnsListText.reset(); });
}

namespace {
// The records' values in the list's order, an empty place for each null one.
QString joinedText(const QVariantList &values)
{
    QString out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        if (!v.isNull())
            out += v.toString();
        if (i != values.size() - 1)
            out += QStringLiteral(", ");
    }
    return out;
}

template <class Record> QVariantList recordValues(const QList<Record *> &records, QVariant (Record::*value)() const)
{
    QVariantList values;
    values.reserve(records.size());
    for (Record *r : records)
        values << (r->*value)();
    return values;
}

// The stored address as IPv6::address() reads it.
QVariant addressValue(const QVariant &stored)
{
    return stored.typeId() == QMetaType::QString ? stored : QVariant();
}

// The ports' service names in order, a name that several share (8008 and 8080 as "http-alt")
// once.
QString serviceListText(QStringList names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names.join(QStringLiteral(", "));
}
} // namespace

QString Device::dnsListText() const
{
    if (caches()._dnsListText)
        return *caches()._dnsListText;
    if (isImportRunning())
        return {};
    const QList<DNS *> records = dnsNames();
    if (records.isEmpty())
        return {};
    caches()._dnsListText = joinedText(recordValues<DNS>(records, &DNS::name));
    return *caches()._dnsListText;
}

QString Device::ipv6ListText() const
{
    if (caches()._ipv6ListText)
        return *caches()._ipv6ListText;
    if (isImportRunning())
        return {};
    const QList<IPv6 *> records = ipv6Addresses();
    if (records.isEmpty())
        return {};
    caches()._ipv6ListText = joinedText(recordValues<IPv6>(records, &IPv6::address));
    return *caches()._ipv6ListText;
}

std::vector<std::optional<QVariant>> Device::readListTexts(
    const QList<ManagedObject *> &objects, const QString &relationship)
{
    std::vector<std::optional<QVariant>> texts(size_t(objects.size()));
    const bool dns = relationship == u"dnsNames", ipv6 = relationship == u"ipv6Addresses";
    const bool ports = relationship == u"ports";
    if (!(dns || ipv6 || ports) || HXImportController::sharedInstance()->isDoingAnImport())
        return texts;
    // The hosts asked for, in place; the others null.
    ManagedObjectContext *context = nullptr;
    QList<ManagedObject *> asked(objects.size(), nullptr);
    for (qsizetype i = 0; i < objects.size(); ++i) {
        auto *host = qobject_cast<Device *>(objects.at(i));
        if (!host || host->isDeleted() || !host->managedObjectContext() || host->knowsListText(relationship))
            continue;
        context = context ? context : host->managedObjectContext();
        if (host->managedObjectContext() == context)
            asked[i] = host;
    }
    if (!context)
        return texts;
    const QString attribute = dns ? QStringLiteral("name")
        : ipv6                    ? QStringLiteral("address")
                                  : QStringLiteral("number");
    std::vector<std::optional<QVariantList>> read = context->readToManyValues(asked, relationship, attribute);
    QHash<qlonglong, QString> serviceNames;
    QList<ManagedObject *> unread;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        std::optional<QVariantList> &values = read[size_t(i)];
        if (!values) {
            if (asked.at(i))
                unread << asked.at(i);
            continue;
        }
        // No records: no text, and nothing kept (the list stays unloaded).
        if (values->isEmpty()) {
            texts[size_t(i)] = QVariant();
            continue;
        }
        Caches &c = static_cast<Device *>(asked.at(i))->caches();
        std::optional<QString> &text = dns ? c._dnsListText : ipv6 ? c._ipv6ListText : c._portListText;
        if (dns) {
            text = joinedText(*values);
        } else if (ipv6) {
            for (QVariant &v : *values)
                v = addressValue(v);
            text = joinedText(*values);
        } else {
            QStringList names;
            for (const QVariant &number : std::as_const(*values)) {
                if (number.typeId() != QMetaType::LongLong) {
                    names << Port::serviceNameForNumber(number);
                    continue;
                }
                auto it = serviceNames.find(number.toLongLong());
                if (it == serviceNames.end())
                    it = serviceNames.insert(number.toLongLong(), Port::serviceNameForNumber(number));
                names << *it;
            }
            text = serviceListText(names);
        }
        texts[size_t(i)] = textVariant(*text);
    }
    // Those left out (changed here) read their lists as objects, all at once.
    context->prefetchToMany(unread, relationship);
    return texts;
}

void Device::resetIPv6ListText()
{
    announce({ QStringLiteral("ipv6ListText") }, [this] { if (m_caches) m_caches->_ipv6ListText.reset(); });
}

void Device::addOpenPort(int number, double responseTime)
{
    setPortScanToolCompletedNumberOfScans(portScanToolCompletedNumberOfScans() + 1);
    setPortScanToolCurrentPortBeingScanned(number);
    ManagedObjectContext *context = managedObjectContext();
    if (number >= 0) {
        for (Port *port : ports()) {
            const QVariant n = port->number();
            if (!n.isNull() && n.toLongLong() == number) {
                PortResponse::findOrCreatePortResponse(port, this, context, responseTime);
                return;
            }
        }
    }
    Port *port = Port::uniquePortNumber(number, context);
    if (port && PortResponse::findOrCreatePortResponse(port, this, context, responseTime)) {
        addToMany(QStringLiteral("ports"), port);
        addLogEntry(QStringLiteral("New Port:"), QString::number(number));
        return;
    }
    hxLog(QStringLiteral("WARNING: #nz783nJg"));
}

namespace {
QList<Port *> portsByServiceName(QList<Port *> ports)
{
    std::stable_sort(
        ports.begin(), ports.end(), [](Port *a, Port *b) { return a->serviceName().compare(b->serviceName()) < 0; });
    return ports;
}
} // namespace

QString Device::portListText() const
{
    if (caches()._portListText)
        return *caches()._portListText;
    if (isImportRunning())
        return {};
    const QList<Port *> open = ports();
    if (open.isEmpty())
        return {};
    QStringList names;
    names.reserve(open.size());
    for (Port *port : open)
        names << port->serviceName();
    caches()._portListText = serviceListText(names);
    return *caches()._portListText;
}

QString Device::portListAttributedString() const
{
    if (caches()._portListAttributedString)
        return *caches()._portListAttributedString;
    const QString address = ip();
    if (address.isNull())
        return {};
    QStringList runs;
    QStringList listed;
    for (Port *port : portsByServiceName(ports())) {
        const QString service = port->serviceName();
        if (listed.contains(service))
            continue;
        listed << service;
        const QUrl link(service + QStringLiteral("://") + address, QUrl::StrictMode);
        if (link.isValid())
            runs << QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(link.toString(QUrl::FullyEncoded).toHtmlEscaped(), service.toHtmlEscaped());
        else
            runs << service.toHtmlEscaped();
    }
    caches()._portListAttributedString = runs.join(QStringLiteral(", "));
    return *caches()._portListAttributedString;
}

QString Device::foldersString() const
{
    if (isImportRunning())
        return cached()._foldersString.value_or(QString());
    const QList<Scan *> list = folders();
    if (list.isEmpty())
        return cached()._foldersString.value_or(QString());
    if (!caches()._foldersString) {
        QStringList names;
        for (Scan *folder : list)
            names << folder->name().value_or(QString());
        caches()._foldersString = names.join(QStringLiteral(", "));
    }
    return *caches()._foldersString;
}
