#include "Device.h"

#include "AlertSound.h"
#include "CustomVendor.h"
#include "DNS.h"
#include "Hop.h"
#include "IPv6.h"
#include "KeyPathFilter.h"
#include "Log.h"
#include "MacAddressFormat.h"
#include "Ping.h"
#include "Port.h"
#include "PortResponse.h"
#include "Scan.h"
#include "ScanType.h"
#include "model/HXImportController.h"
#include "model/RulesEngine.h"
#include "model/DurationFormatter.h"
#include "model/ImageResources.h"
#include "model/Localization.h"
#include "model/SharedFonts.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoredRow.h"
#include "model/store/StoreReads.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/Keychain.h"
#include "platform/NetworkTool.h"
#include "platform/NotificationHub.h"
#include "platform/UserDefaults.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <functional>

namespace {

const QString kIp = QStringLiteral("ip");
const QString kMac = QStringLiteral("mac");
const QString kName = QStringLiteral("name");
const QString kVendor = QStringLiteral("vendor");
const QString kType = QStringLiteral("type");
const QString kModelID = QStringLiteral("modelID");
const QString kBonjourName = QStringLiteral("bonjourName");
const QString kNetbiosName = QStringLiteral("netbiosName");
const QString kNetBiosDomain = QStringLiteral("netBiosDomain");
const QString kOsVersion = QStringLiteral("osVersion");
const QString kImageName = QStringLiteral("imageName");
const QString kComment = QStringLiteral("comment");
const QString kPingVia = QStringLiteral("pingVia");
const QString kFirstActivity = QStringLiteral("firstActivity");
const QString kIsFavorite = QStringLiteral("isFavorite");
const QString kWillBeMonitored = QStringLiteral("willBeMonitored");
const QString kSshUsername = QStringLiteral("sshUsername");
const QString kSshPort = QStringLiteral("sshPort");
const QString kSendViaIPOrDomain = QStringLiteral("sendViaIPOrDomain");
const QString kWhoIsToolResult = QStringLiteral("whoIsToolResult");
const QString kPingToolIsLimited = QStringLiteral("pingToolIsLimited");
const QString kPingToolNumberOfPings = QStringLiteral("pingToolNumberOfPings");
const QString kPortScanToolIsLimited = QStringLiteral("portScanToolIsLimited");
const QString kPortScanToolFirstPort = QStringLiteral("portScanToolFirstPort");
const QString kPortScanToolLastPort = QStringLiteral("portScanToolLastPort");

// Attributes read for every host of a list, by index.
const ManagedObject::AttributeKey kIpAt(kIp);
const ManagedObject::AttributeKey kMacAt(kMac);
const ManagedObject::AttributeKey kNameAt(kName);
const ManagedObject::AttributeKey kTypeAt(kType);
const ManagedObject::AttributeKey kModelIDAt(kModelID);
const ManagedObject::AttributeKey kBonjourNameAt(kBonjourName);
const ManagedObject::AttributeKey kNetbiosNameAt(kNetbiosName);
const ManagedObject::AttributeKey kNetBiosDomainAt(kNetBiosDomain);
const ManagedObject::AttributeKey kCommentAt(kComment);
const ManagedObject::AttributeKey kFirstActivityAt(kFirstActivity);

// User-defaults keys the derived values depend on.
const QString kFirstServiceForName = QStringLiteral("FirstServiceForName");
const QString kSecondServiceForName = QStringLiteral("SecondServiceForName");
const QString kUseAutomaticName = QStringLiteral("UseAutomaticName");
const QString kUseAutomaticImage = QStringLiteral("UseAutomaticImage");
const QString kMacAddressSyntax = QStringLiteral("MacAddressSyntax");
const QString kShowShortMDNSName = QStringLiteral("ShowShortMDNSName");
const QString kUseShapesToIndicateStatus = QStringLiteral("UseShapesToIndicateStatus");

bool isTrue(const QVariant &v)
{
    return !v.isNull() && v.toBool();
}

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

QVariant textVariant(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// The icon of a host image key (a catalogue name or a file name without extension).
QIcon hostImageForKey(const QString &key)
{
    return HXExternalDataResourceController::sharedInstance()->cachedHostImage(key);
}

QString translated(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    return hxLocalized(utf8.constData());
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

// Asks a tool object of the network engines to stop (the scanner finishes at its next step).
void stopTool(QObject *tool)
{
    if (auto *networkTool = dynamic_cast<NetworkTool *>(tool))
        networkTool->stopTool();
}

// Seconds since 2001-01-01 00:00:00 UTC as the shortest decimal text that reads back as the
// same double, always with a fractional part ("789000000.0", "789000000.25").
QString referenceDateSecondsText(const QDateTime &date)
{
    static const qint64 referenceMSecs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const double seconds = double(date.toMSecsSinceEpoch() - referenceMSecs) / 1000.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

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
    if (Scan *s = recountScan ? scan() : nullptr) {
        s->recountStatus();
        s->dropAverageResponseTime();
    }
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

// --- Identity ------------------------------------------------------------------------------

void Device::writeLoggedText(const QString &key, const QString &value, const char *newText, const char *removedText)
{
    const QVariant stored = primitiveValue(key);
    const auto cacheWork = [&] {
        if (!m_caches)
            return;
        if (key == kBonjourName && !value.isNull())
            m_caches->_mDNSShortName.reset();
        if (key == kModelID)
            m_caches->_modelIDInfos.reset(); // also on removal: no stale model information
    };
    const QStringList keys
        = key == kModelID ? QStringList { kModelID, QStringLiteral("modelIDInfos") } : QStringList { key };
    if (!value.isNull()) {
        if (!stored.isNull() && stored.toString() == value)
            return;
        announce(keys, [&] {
            setPrimitiveValue(key, value);
            cacheWork();
        });
        addLogEntry(QString::fromUtf8(newText), value);
    } else {
        if (stored.isNull())
            return;
        const QString old = stored.toString();
        announce(keys, [&] {
            setPrimitiveValue(key, QVariant());
            cacheWork();
        });
        addLogEntry(QString::fromUtf8(removedText), old);
    }
    if (key == kModelID)
        resetAutomaticImage();
    else if (key != kNetBiosDomain)
        resetAutomaticName();
}

QString Device::ip() const
{
    return text(kIpAt);
}

void Device::setIp(const QString &ip)
{
    writeLoggedText(
        kIp, ip, QT_TRANSLATE_NOOP("Halvexo", "New IP address:"), QT_TRANSLATE_NOOP("Halvexo", "Removed IP address:"));
}

QString Device::mac() const
{
    return text(kMacAt);
}

QString Device::canonicalMAC(const QString &text)
{
    static const QRegularExpression separated(
        QStringLiteral("^([0-9A-Fa-f]{1,2})([:-])([0-9A-Fa-f]{1,2})\\2([0-9A-Fa-f]{1,2})\\2([0-9A-Fa-f]{1,2})\\2"
                       "([0-9A-Fa-f]{1,2})\\2([0-9A-Fa-f]{1,2})$"));
    static const QRegularExpression dotted(QStringLiteral("^([0-9A-Fa-f]{4})\\.([0-9A-Fa-f]{4})\\.([0-9A-Fa-f]{4})$"));
    QStringList octets;
    if (const auto m = separated.match(text); m.hasMatch()) {
        for (int i : { 1, 3, 4, 5, 6, 7 })
            octets << m.captured(i).rightJustified(2, QLatin1Char('0'));
    } else if (const auto d = dotted.match(text); d.hasMatch()) {
        for (int i = 1; i <= 3; ++i)
            octets << d.captured(i).left(2) << d.captured(i).mid(2);
    } else {
        return {};
    }
    return octets.join(QLatin1Char(':')).toUpper();
}

void Device::setMac(const QString &mac)
{
    if (!primitiveValue(kMac).isNull() || mac.isNull())
        return;
    const QString canonical = canonicalMAC(mac);
    if (canonical.isNull()) {
        hxLog(QStringLiteral("WARNING: #mQx7rT2 - Not a MAC address: ") + mac);
        return;
    }
    announce({ kMac }, [&] { setPrimitiveValue(kMac, canonical); });
    addLogEntry(QStringLiteral("New MAC address:"), mac);
}

QString Device::bonjourName() const
{
    const QString stored = text(kBonjourNameAt);
    if (stored.isNull())
        return {};
    if (!m_defaults->boolForKey(kShowShortMDNSName))
        return stored;
    if (!caches()._mDNSShortName) {
        QString shortName = stored;
        shortName.remove(QStringLiteral(".local"), Qt::CaseSensitive);
        shortName.replace(QLatin1Char('-'), QLatin1Char(' '));
        const_cast<Device *>(this)->announce({ QStringLiteral("mDNSShortName") }, [&] { caches()._mDNSShortName = shortName; });
    }
    return *caches()._mDNSShortName;
}

void Device::setMDNSShortName(const QString &name)
{
    announce({ QStringLiteral("mDNSShortName") }, [&] { caches()._mDNSShortName = name; });
}

void Device::setBonjourName(const QString &name)
{
    writeLoggedText(kBonjourName, name, QT_TRANSLATE_NOOP("Halvexo", "New mDNS name:"),
        QT_TRANSLATE_NOOP("Halvexo", "Removed mDNS:"));
}

QString Device::netbiosName() const
{
    return text(kNetbiosNameAt);
}

void Device::setNetbiosName(const QString &name)
{
    writeLoggedText(kNetbiosName, name, QT_TRANSLATE_NOOP("Halvexo", "New NetBIOS name:"),
        QT_TRANSLATE_NOOP("Halvexo", "Removed NetBIOS name:'"));
}

QString Device::netBiosDomain() const
{
    return text(kNetBiosDomainAt);
}

void Device::setNetBiosDomain(const QString &domain)
{
    writeLoggedText(kNetBiosDomain, domain, QT_TRANSLATE_NOOP("Halvexo", "New NetBIOS domain:"),
        QT_TRANSLATE_NOOP("Halvexo", "Removed NetBIOS domain"));
}

QString Device::osVersion() const
{
    return text(kOsVersion);
}

void Device::setOsVersion(const QString &)
{
    hxLog(QStringLiteral("WARNING: #3iufen - OS Version is depricated"));
}

QString Device::type() const
{
    const QString stored = text(kTypeAt);
    if (stored.isNull())
        return {};
    return translated(stored);
}

void Device::setType(const QString &type)
{
    const QVariant stored = primitiveValue(kType);
    if (type.isNull() ? stored.isNull() : (!stored.isNull() && stored.toString() == type))
        return;
    announce({ kType }, [&] { setPrimitiveValue(kType, type.isNull() ? QVariant() : QVariant(type)); });
    resetAutomaticImage();
}

QString Device::comment() const
{
    return text(kCommentAt);
}

void Device::setComment(const QString &comment)
{
    setStoredValue(kComment, comment.isNull() ? QVariant() : QVariant(comment));
}

Device::PingViaSetting Device::pingVia() const
{
    const QVariant v = primitiveValue(kPingVia);
    return !v.isNull() && v.toInt() == 1 ? PingViaSetting::dnsName : PingViaSetting::ipAddress;
}

void Device::setPingVia(const QVariant &value)
{
    setStoredValue(kPingVia, value);
}

QDateTime Device::firstActivity() const
{
    return primitiveValueRef(kFirstActivityAt).toDateTime();
}

void Device::setFirstActivity(const QDateTime &date)
{
    announce(
        { kFirstActivity }, [&] { setPrimitiveValue(kFirstActivity, date.isValid() ? QVariant(date) : QVariant()); });
    addLogEntry(QStringLiteral("First Activity"));
}

// --- Naming ----------------------------------------------------------------------------------

QString Device::name() const
{
    if (caches()._name)
        return *caches()._name;
    const QString stored = text(kNameAt);
    if (!stored.isNull()) {
        caches()._name = stored;
        return stored;
    }
    if (!m_defaults->boolForKey(kUseAutomaticName)) {
        const QString address = ip();
        if (!address.isNull())
            caches()._name = address;
        return address;
    }
    const QVariant first = m_defaults->objectForKey(kFirstServiceForName);
    const QVariant second = m_defaults->objectForKey(kSecondServiceForName);
    if (first.isNull() || second.isNull() || !first.isValid() || !second.isValid())
        return {};
    static const QStringList services { QStringLiteral("DNS"), QStringLiteral("mDNS"), QStringLiteral("NetBIOS") };
    const QString firstService = first.toString();
    const QString secondService = second.toString();
    if (firstService == secondService || !services.contains(firstService) || !services.contains(secondService))
        return {};
    QStringList order { firstService, secondService };
    for (const QString &s : services) {
        if (!order.contains(s))
            order << s;
    }
    const auto source = [this](const QString &service) -> QString {
        if (service == QLatin1String("DNS")) {
            const QList<DNS *> records = dnsNames();
            if (records.isEmpty())
                return {};
            const QVariant n = records.first()->name();
            return n.isNull() ? QString() : n.toString();
        }
        if (service == QLatin1String("mDNS"))
            return bonjourName();
        return netbiosName();
    };
    QString result;
    for (const QString &service : order) {
        result = source(service);
        if (!result.isNull())
            break;
    }
    if (result.isNull())
        result = type();
    if (result.isNull())
        result = ip();
    if (result.isNull())
        result = QLatin1String("");
    caches()._name = result;
    return result;
}

void Device::setName(const QString &name)
{
    announce({ kName }, [&] {
        if (name.isNull())
            caches()._name.reset();
        else
            caches()._name = name;
        setPrimitiveValue(kName, name.isNull() ? QVariant() : QVariant(name));
    });
}

void Device::resetAutomaticName()
{
    if (!m_defaults->boolForKey(kUseAutomaticName))
        return;
    announce({ kName }, [this] { if (m_caches) m_caches->_name.reset(); });
}

// --- Vendor, MAC text, model, image -------------------------------------------------------------

QString Device::oui() const
{
    const QString m = mac();
    return m.size() < 8 ? QString() : m.left(8);
}

namespace {
// The vendor of an address prefix: the user's name for it, else the reference table's.
QString vendorOfPrefix(const CustomVendor *custom, const QString &prefix)
{
    if (custom) {
        const QVariant n = custom->name();
        return n.isNull() ? QString() : n.toString();
    }
    if (const auto &table = HXExternalDataResourceController::sharedInstance()->MACVendorDictionary()) {
        const QString name = table->value(prefix);
        if (!name.isEmpty())
            return name;
    }
    return {};
}
} // namespace

QString Device::vendor() const
{
    if (caches()._vendor)
        return *caches()._vendor;
    if (isImportRunning())
        return {};
    const QString prefix = oui();
    if (prefix.isNull()) {
        const QString stored = text(kVendor);
        if (!stored.isNull())
            caches()._vendor = stored;
        return stored;
    }
    const quint64 generation = CustomVendor::generation();
    if (caches()._noVendorAt == generation)
        return {};
    const QString found = vendorOfPrefix(CustomVendor::existingCustomVendor(prefix, managedObjectContext()), prefix);
    if (!found.isNull())
        caches()._vendor = found;
    else
        caches()._noVendorAt = generation;
    return found;
}

bool Device::knowsVendor() const
{
    // No address prefix: the stored text.
    return cached()._vendor.has_value() || cached()._noVendorAt == CustomVendor::generation() || mac().size() < 8;
}

void Device::prefetchVendors(const QList<Device *> &hosts)
{
    if (hosts.isEmpty() || HXImportController::sharedInstance()->isDoingAnImport())
        return;
    ManagedObjectContext *context = hosts.first() ? hosts.first()->managedObjectContext() : nullptr;
    if (!context)
        return;
    const quint64 generation = CustomVendor::generation();
    QList<std::pair<Device *, QString>> waiting;
    QSet<QString> seen;
    QVariantList prefixes;
    for (Device *host : hosts) {
        if (!host || host->cached()._vendor || host->cached()._noVendorAt == generation || host->isDeleted()
            || host->managedObjectContext() != context)
            continue;
        const QString prefix = host->oui();
        if (prefix.isNull())
            continue; // the stored text, no query
        waiting.append({ host, prefix });
        if (!seen.contains(prefix)) {
            seen.insert(prefix);
            prefixes << prefix;
        }
    }
    if (waiting.isEmpty())
        return;
    FetchRequest request = CustomVendor::fetchRequest();
    request.filter = KeyPathFilter(QStringLiteral("oui"), KeyPathFilter::In, prefixes).shared();
    StoreError error;
    const QList<CustomVendor *> found = context->fetch<CustomVendor>(request, &error);
    if (error)
        return; // each host asks for itself
    QHash<QString, CustomVendor *> byPrefix;
    QSet<QString> repeated;
    for (CustomVendor *custom : found) {
        const QString prefix = custom->oui();
        if (byPrefix.contains(prefix))
            repeated << prefix;
        byPrefix.insert(prefix, custom);
    }
    for (const auto &[host, prefix] : std::as_const(waiting)) {
        if (repeated.contains(prefix))
            continue; // vendor() removes the repeated ones
        const QString name = vendorOfPrefix(byPrefix.value(prefix), prefix);
        if (!name.isNull())
            host->caches()._vendor = name;
        else
            host->caches()._noVendorAt = generation;
    }
}

void Device::setVendor(const QString &vendor)
{
    const bool cacheHolds = cached()._vendor.has_value();
    if ((vendor.isNull() && !cacheHolds) || (!vendor.isNull() && cacheHolds && *cached()._vendor == vendor))
        return;
    willChangeValueForKey(kVendor);
    const QString prefix = oui();
    ManagedObjectContext *context = managedObjectContext();
    if (!prefix.isNull() && context) {
        if (!vendor.isNull()) {
            if (CustomVendor *custom = CustomVendor::uniqueCustomVendor(prefix, context)) {
                custom->setName(vendor);
                invalidateVendorOfDevicesWithSameOUI(prefix);
            }
        } else if (CustomVendor *custom = CustomVendor::existingCustomVendor(prefix, context)) {
            context->deleteObject(custom);
            invalidateVendorOfDevicesWithSameOUI(prefix);
        }
    }
    setPrimitiveValue(kVendor, vendor.isNull() ? QVariant() : QVariant(vendor));
    if (vendor.isNull())
        caches()._vendor.reset();
    else
        caches()._vendor = vendor;
    didChangeValueForKey(kVendor);
    NotificationHub::instance()->post(HXHostVendorDidChangeNotification);
}

void Device::invalidateVendorOfDevicesWithSameOUI(const QString &prefix)
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    FetchRequest request(entityName());
    KeyPathFilter filter(kMac, KeyPathFilter::BeginsWith, prefix);
    if (const QString m = mac(); !m.isNull())
        filter.add(kMac, KeyPathFilter::NotEquals, m);
    request.filter = filter.shared();
    StoreError error;
    const QList<Device *> hosts = context->fetch<Device>(request, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #ÌˇUe3%dr6f7; Couldn't fetch Devices. "), error);
        return;
    }
    for (Device *host : hosts) {
        if (host == this)
            continue;
        host->announce({ kVendor }, [host] { if (host->m_caches) host->m_caches->_vendor.reset(); });
    }
}

QString Device::macFormatted() const
{
    if (caches()._macFormatted)
        return *caches()._macFormatted;
    const QString stored = mac();
    if (stored.isNull())
        return {};
    const QString result = MacAddressFormat::formatted(stored, m_defaults->integerForKey(kMacAddressSyntax));
    caches()._macFormatted = result;
    return result;
}

QString Device::modelID() const
{
    const QString stored = text(kModelIDAt);
    if (stored.isNull())
        return {};
    if (const auto &table = HXExternalDataResourceController::sharedInstance()->internalNameToModelIDDictionary()) {
        const auto it = table->constFind(stored);
        if (it != table->constEnd())
            return it.value();
    }
    return stored;
}

void Device::setModelID(const QString &modelID)
{
    writeLoggedText(kModelID, modelID, QT_TRANSLATE_NOOP("Halvexo", "New Model ID:"),
        QT_TRANSLATE_NOOP("Halvexo", "Removed Model ID:"));
}

std::optional<Device::ModelIDInfo> Device::modelIDInfos() const
{
    if (caches()._modelIDInfos)
        return caches()._modelIDInfos;
    const QString identifier = modelID();
    if (identifier.isNull())
        return std::nullopt;
    if (const auto &table = HXExternalDataResourceController::sharedInstance()->modelIDURLsDictionary()) {
        const auto it = table->constFind(identifier);
        if (it != table->constEnd()) {
            caches()._modelIDInfos = it.value();
            return caches()._modelIDInfos;
        }
    }
    caches()._modelIDInfos = ModelIDInfo();
    hxLog(QStringLiteral("WARNING: #dm4ds79 Could not find ") + identifier);
    return caches()._modelIDInfos;
}

QString Device::imageName() const
{
    if (caches()._imageName)
        return *caches()._imageName;
    if (isImportRunning())
        return {};
    const QString stored = text(kImageName);
    if (!stored.isNull()) {
        caches()._imageName = stored;
        return stored;
    }
    QString result;
    if (!m_defaults->boolForKey(kUseAutomaticImage)) {
        result = QStringLiteral("GenericNetworkIcon");
    } else if (const QString fromRules = RulesEngine::shared()->imageNameForDevice(this);
               !fromRules.isNull()) {
        result = fromRules;
    } else if (const auto info = modelIDInfos()) {
        const auto it = info->constFind(QStringLiteral("imagePath"));
        if (it == info->constEnd())
            return {};
        result = it.value();
    } else if (const QString kind = type(); !kind.isEmpty() && kind == hxLocalized("__AUTO_TYPE_DEFAULT_GATEWAY")) {
        result = QStringLiteral("Generic Gateway");
    } else if (!mac().isNull()) {
        result = QStringLiteral("public.generic-pc");
    } else {
        result = QStringLiteral("GenericNetworkIcon");
    }
    if (!result.isNull())
        caches()._imageName = result;
    return result;
}

void Device::setImageName(const QString &imageName)
{
    announce({ kImageName, QStringLiteral("image"), QStringLiteral("hasCustomImage") }, [&] {
        setPrimitiveValue(kImageName, imageName.isNull() ? QVariant() : QVariant(imageName));
        if (imageName.isNull())
            caches()._imageName.reset();
        else
            caches()._imageName = imageName;
        caches()._image.reset();
    });
}

QIcon Device::image() const
{
    if (!caches()._image) {
        const QString key = imageName();
        if (key.isNull())
            return {};
        if (!isSafeImageKey(key)) {
            // Kept as no image until the name changes, so the refusal is logged once.
            hxLog(QStringLiteral("WARNING: #k9Pz2vQ - Refused image key: ") + key);
            caches()._image = QIcon();
            return *caches()._image;
        }
        const QIcon loaded = hostImageForKey(key);
        if (loaded.isNull())
            return {}; // nothing cached: the next read asks again
        caches()._image = loaded;
    }
    return *caches()._image;
}

bool Device::isSafeImageKey(const QString &key)
{
    return isSafeHostImageKey(key);
}

bool Device::hasCustomImage() const
{
    return !primitiveValue(kImageName).isNull();
}

void Device::resetAutomaticImage()
{
    if (!m_defaults->boolForKey(kUseAutomaticImage))
        return;
    announce({ kImageName, QStringLiteral("image") }, [this] {
        if (m_caches) {
            m_caches->_imageName.reset();
            m_caches->_image.reset();
        }
    });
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
        // sorts by date, equal dates the later row first, and hands over only the newest row.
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
        request.sortDescriptors = { { QStringLiteral("date"), false } };
        request.laterRowsFirst = true;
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

void Device::storeReadsAgain(ManagedObjectContext *context)
{
    // Also those read since: what they showed or sorted by was read while the disk failed. The
    // scans count once, after them all (not once a host: a summary counts every host).
    for (ManagedObject *o : context->registeredObjects(entityName()))
        if (auto *host = static_cast<Device *>(o); std::exchange(host->_pingsReadFailed, false))
            host->pingsChanged(false);
    for (ManagedObject *o : context->registeredObjects(Scan::entityName())) {
        static_cast<Scan *>(o)->recountStatus();
        static_cast<Scan *>(o)->dropAverageResponseTime();
    }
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

// Up to this many addresses, the newest pings are looked up by address.
constexpr qsizetype kPageOfHosts = 512;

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

// What both reads of many hosts' newest pings share: the marks of `identifiers`, the
// narrowing of hosts "d" to the addresses of `page` (none without one), and the subquery of
// `column` (the id) of the own newest ping of host "d" (answered ones only with `answeredOnly`), with
// their bindings in that order. Of equal dates the later row, as the sorted fetch of one
// host takes it: the ping index read backwards holds that order, so the newest is one seek per
// host and the newest answered the first answered ping along it.
struct NewestPingParts
{
    QString identifierMarks, narrowing, ownNewest;
    QVariantList bindings;
};
NewestPingParts newestPingParts(const QStringList &identifiers, const QSet<QString> *page, bool answeredOnly,
    QLatin1String column = QLatin1String("id"))
{
    NewestPingParts parts;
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
    parts.ownNewest = QStringLiteral("(SELECT p.%2 FROM \"Ping\" p WHERE p.\"host_id\" = d.id%1 ORDER BY p.\"date\" DESC, "
                                     "p.id DESC LIMIT 1)")
                          .arg(answeredOnly ? QStringLiteral(" AND p.\"time\" > 0") : QString(), column);
    return parts;
}

// The stored hosts of the scans of `identifiers` (of `addresses` only, when they are a page
// of hosts: the rows a table shows) with each one's own newest ping (answered ones only with
// `answeredOnly`), as the table "b" (hid, ip, identifier, pid) of a WITH clause, made once
// (referred to twice, it would seek each host's newest ping twice).
SqlFilter hostsWithNewestPing(const QStringList &identifiers, const QSet<QString> &addresses, bool answeredOnly)
{
    const NewestPingParts parts
        = newestPingParts(identifiers, addresses.size() <= kPageOfHosts ? &addresses : nullptr, answeredOnly);
    return { QStringLiteral("WITH b AS MATERIALIZED (SELECT d.id AS hid, d.\"ip\" AS ip, s.\"identifier\" AS identifier, "
                            "%3 AS pid FROM \"Device\" d JOIN \"Scan\" s ON s.id = d.\"scan_id\" WHERE d.\"ip\" IS NOT "
                            "NULL AND s.\"identifier\" IN (%1)%2)")
                 .arg(parts.identifierMarks, parts.narrowing, parts.ownNewest),
        parts.bindings };
}

// Each stored host's own newest ping (answered ones only with `answeredOnly`) in the scans of
// `identifiers` (at the addresses of `page` only, when given: the rows a table shows).
SqlFilter ownNewestPings(const QStringList &identifiers, const QSet<QString> *page, bool answeredOnly)
{
    const NewestPingParts parts = newestPingParts(identifiers, page, answeredOnly);
    return { QStringLiteral("id IN (SELECT %3 FROM \"Device\" d WHERE d.\"scan_id\" IN (SELECT id FROM \"Scan\" WHERE "
                            "\"identifier\" IN (%1))%2)")
                 .arg(parts.identifierMarks, parts.narrowing, parts.ownNewest),
        parts.bindings, true };
}

// Whether `ping` is newer than `other` as the store orders a host's pings: the later date,
// a date before none, of equal dates the later row.
bool isNewerPing(const Ping *ping, const Ping *other)
{
    const QDateTime date = ping->date(), otherDate = other->date();
    if (date.isValid() != otherDate.isValid())
        return date.isValid();
    if (date != otherDate)
        return date > otherDate;
    return ping->objectID().row > other->objectID().row;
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

// The window over "b" joined to its pings "q" that ranks the hosts of one group by their
// newest pings: newest first, equal dates to the later row. Rows without a ping come last.
const QLatin1String kNewestOfGroupFirst("PARTITION BY b.ip, b.identifier ORDER BY q.\"date\" DESC, b.pid DESC");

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
    const bool isPage = asked.size() <= kPageOfHosts;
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
            ownNewestPings(identifiers.list(), isPage ? &addresses : nullptr, active),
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
            if (!best || isNewerPing(ping, best))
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
    const bool isPage = asked.size() <= kPageOfHosts;
    if (isPage)
        for (const Asked &a : std::as_const(asked))
            addresses << a.address;
    // Every stored host of those scans (of those addresses, for a page) with its own newest
    // ping: its date (answered pings), or its id, date and time (all pings).
    const NewestPingParts parts = newestPingParts(identifiers.list(), isPage ? &addresses : nullptr, answered,
        answered ? QLatin1String("\"date\"") : QLatin1String("id"));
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
    // identifier), as isNewerPing orders them: a date before none, the later date, the later
    // row. Answered pings need only the latest date.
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
        const bool newer = best.row == 0 || (found.dated != best.dated ? found.dated
                                                : found.date != best.date ? found.date > best.date
                                                                          : found.row > best.row);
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
    const Ping *ping = host->lastPing();
    if (host->lastPingUnread())
        *unread = true;
    if (!ping)
        return false;
    const double t = ping->time().toDouble();
    return which == Device::CountAnswered ? t > 0 : !(t > 0) && t != -1;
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

    // The id "p" and time "t" of the newest ping of each asked host's group, by host "hid",
    // from the table "b" of hostsWithNewestPing.
    static QString newestOfGroups()
    {
        return QStringLiteral("SELECT b.hid AS hid, FIRST_VALUE(q.id) OVER (%1) AS p, FIRST_VALUE(q.\"time\") OVER (%1) "
                              "AS t FROM b LEFT JOIN \"Ping\" q ON q.id = b.pid")
            .arg(kNewestOfGroupFirst);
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
    const SqlFilter hostsTable = hostsWithNewestPing(count.identifiers, count.addresses, false);
    SqlFilter sql;
    sql.where = QStringLiteral("%1 AND id IN (%2 SELECT hid FROM (%3) WHERE %4)")
                    .arg(asked.where, hostsTable.where, LatestPingCount::newestOfGroups(),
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

bool Device::countLatestPingsInBackground(
    const QList<Device *> &hosts, QObject *receiver, std::function<void(std::optional<LatestPingCounts>)> done)
{
    const LatestPingCount count(hosts);
    if (count.rows.size() < kFewestHostsCountedInBackground)
        return false;
    bool unread = false;
    const LatestPingCounts themselves { count.countThemselves(CountAnswered, &unread),
        count.countThemselves(CountCached, &unread) };
    if (unread)
        return false; // counted at once, where the failure tells
    const SqlFilter asked = SqlFilter::rowsIn(count.rows.values());
    const SqlFilter hostsTable = hostsWithNewestPing(count.identifiers, count.addresses, false);
    SqlFilter select;
    select.where = QStringLiteral("%1 SELECT COALESCE(SUM(%2), 0), COALESCE(SUM(%3), 0) FROM (SELECT hid AS id, p, t "
                                  "FROM (%4)) WHERE %5")
                       .arg(hostsTable.where, kAnsweredCondition, kCachedCondition, LatestPingCount::newestOfGroups(),
                           asked.where);
    select.bindings = hostsTable.bindings + asked.bindings;
    count.context->readIntegersInBackground(
        select, 2, receiver, [themselves, done](const std::optional<QList<qint64>> &row) {
            if (!row)
                return done(std::nullopt);
            done(LatestPingCounts { themselves.answered + int(row->value(0)), themselves.cached + int(row->value(1)) });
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
    const QString scanDetail = owner->scannableDetailText().value_or(QString());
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
        _isScannable = owner && owner->looksScannable();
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

// --- Monitoring, favourites, remote access -------------------------------------------------------

QVariant Device::willBeMonitored() const
{
    return primitiveValue(kWillBeMonitored);
}

void Device::setWillBeMonitored(const QVariant &value)
{
    setStoredValue(kWillBeMonitored, value);
}

bool Device::isBeingMonitored() const
{
    if (!isTrue(willBeMonitored()))
        return false;
    if (Scan *owner = scan(); owner && owner->isMonitoring())
        return true;
    for (Scan *folder : folders()) {
        if (folder->isMonitoring())
            return true;
    }
    return false;
}

QVariant Device::isFavorite() const
{
    return primitiveValue(kIsFavorite);
}

void Device::setIsFavorite(const QVariant &value)
{
    announce({ kIsFavorite }, [&] { setPrimitiveValue(kIsFavorite, value); });
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    if (Scan *favorites = uniqueGeneralScanWithType(ScanType::Favorites, context)) {
        QPointer<Scan> target(favorites);
        Clock::singleShot(10, favorites, [target] {
            if (target && !target->isDeleted())
                target->refetchDevices();
        });
    }
}

QString Device::sshUsername() const
{
    return text(kSshUsername);
}

QString Device::sshPasswordKeychainKey(const QString &user) const
{
    if (user.isNull())
        return {};
    const QString prefix = QStringLiteral("Halvexo SSH Password for ") + user + QStringLiteral(" at ");
    if (const QString m = mac(); !m.isNull())
        return prefix + m;
    const QString address = ip();
    const QDateTime first = firstActivity();
    if (address.isNull() || !first.isValid())
        return {};
    return prefix + address + QStringLiteral(" (") + referenceDateSecondsText(first) + QLatin1Char(')');
}

bool Device::keyIsUsedByAnotherHost(const QString &key) const
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context)
        return false;
    FetchRequest request(entityName());
    KeyPathFilter filter(kSshUsername, KeyPathFilter::Equals, sshUsername());
    if (const QString m = mac(); !m.isNull())
        filter.add(kMac, KeyPathFilter::Equals, m);
    else
        filter.add(kIp, KeyPathFilter::Equals, ip());
    request.filter = filter.shared();
    StoreError error;
    const QList<Device *> hosts = context->fetch<Device>(request, &error);
    if (error)
        return true; // keep the item when in doubt
    for (Device *host : hosts) {
        if (host != this && !host->isDeleted() && !host->m_willBeDeleted && host->sshPasswordKeychainKey() == key)
            return true;
    }
    return false;
}

void Device::deleteKeychainItem(const QString &key, bool logFailure)
{
    Keychain::deletePasswordAsync(key, nullptr, [logFailure](const Keychain::Result &result) {
        if (logFailure && !result.ok() && result.status != Keychain::Status::NotFound)
            hxLog(QStringLiteral("ERROR: #gmuzg"));
    });
}

QString Device::sshPassword() const
{
    const QString key = sshPasswordKeychainKey();
    if (key.isNull())
        return {};
    const Keychain::Result result = Keychain::password(key);
    return result.ok() ? result.password : QString();
}

void Device::setSshPassword(const QString &password)
{
    const QString key = sshPasswordKeychainKey();
    if (key.isNull())
        return;
    if (password.isEmpty()) {
        Keychain::deletePasswordAsync(key);
        return;
    }
    Keychain::setPasswordAsync(key, password, nullptr, [key](const Keychain::Result &result) {
        if (result.ok())
            return;
        hxLog(QStringLiteral("ERROR: #odU620JH"));
        Keychain::reportNotSaved(key, result);
    });
}

bool Device::isSSHScriptReady() const
{
    if (sshUsername().isNull() || primitiveValue(kSshPort).isNull())
        return false;
    // Whether a password is kept, known without reading it: menus ask this on every update.
    const QString key = sshPasswordKeychainKey();
    return !key.isNull() && Keychain::stored(key) == Keychain::Stored::Yes;
}

void Device::setSshUsername(const QString &user)
{
    willChangeValueForKey(kSshUsername);
    const QString oldKey = sshPasswordKeychainKey();
    const QVariant stored = user.isNull() ? QVariant() : QVariant(user);
    if (oldKey.isNull()) {
        setPrimitiveValue(kSshUsername, stored);
    } else if (!user.isNull()) {
        const bool shared = keyIsUsedByAnotherHost(oldKey);
        setPrimitiveValue(kSshUsername, stored);
        const QString newKey = sshPasswordKeychainKey(user);
        if (newKey != oldKey) {
            // The item follows the user name on the keychain's thread.
            if (newKey.isNull()) {
                Keychain::runAsync({ oldKey },
                    [oldKey] {
                        Keychain::Result current = Keychain::password(oldKey);
                        current.password.clear();
                        return current;
                    },
                    nullptr,
                    [](const Keychain::Result &current) {
                        if (current.ok()) { // a kept password can no longer be reached
                            hxLog(QStringLiteral("ERROR: #dvrÄd4rm2"));
                            AlertSound::beep();
                        }
                    });
            } else {
                Keychain::runAsync({ oldKey, newKey },
                    [oldKey, newKey, shared] {
                        const Keychain::Result current = Keychain::password(oldKey);
                        if (!current.ok())
                            return Keychain::Result { Keychain::Status::Ok }; // nothing to carry over
                        // Another host still reads the old item: copy instead of moving.
                        return shared ? Keychain::setPassword(newKey, current.password)
                                      : Keychain::movePassword(oldKey, newKey);
                    },
                    nullptr,
                    [](const Keychain::Result &result) {
                        if (!result.ok())
                            hxLog(QStringLiteral("ERROR: #odU620JH"));
                    });
            }
        }
    } else {
        const bool shared = keyIsUsedByAnotherHost(oldKey);
        setPrimitiveValue(kSshUsername, QVariant());
        announce({ QStringLiteral("sshPassword") }, [&] {
            if (!shared)
                deleteKeychainItem(oldKey, false);
        });
    }
    didChangeValueForKey(kSshUsername);
}

QVariant Device::sendViaIPOrDomain() const
{
    Scan *owner = scan();
    if (!owner || owner->ipOrDomain().isNull())
        return QVariant(false);
    return primitiveValue(kSendViaIPOrDomain);
}

void Device::setSendViaIPOrDomain(const QVariant &value)
{
    announce({ kSendViaIPOrDomain }, [&] { setPrimitiveValue(kSendViaIPOrDomain, value); });
}

// --- Network tools -------------------------------------------------------------------------------

void Device::stopPingPortScanner()
{
    stopTool(m_pingPortScanner);
}

void Device::setIsRunningANetworkTool(bool value)
{
    announce({ QStringLiteral("isRunningANetworkTool") }, [&] { _isRunningANetworkTool = value; });
    if (value) {
        if (m_pingPortScanner) {
            stopTool(m_pingPortScanner);
            m_pingPortScanner.clear();
        }
        return;
    }
    if (!m_tools) {
        announce({ QStringLiteral("pingToolCompletedNumberOfPings") }, [] {});
        return;
    }
    ToolState &tool = *m_tools;
    if (tool.networkToolsPortScanner) {
        setPortScanToolCurrentPortBeingScanned(QVariant());
        stopTool(tool.networkToolsPortScanner);
        tool.networkToolsPortScanner.clear();
        tool.portScanToolCompletedNumberOfScans = 0;
    } else if (tool.whoIsTask) {
        if (tool.whoIsTask->state() != QProcess::NotRunning)
            tool.whoIsTask->terminate();
        tool.whoIsTask.clear();
    } else if (tool.traceRoute) {
        stopTool(tool.traceRoute);
        tool.traceRoute.clear();
    } else {
        announce({ QStringLiteral("pingToolCompletedNumberOfPings") }, [&] { tool.pingToolCompletedNumberOfPings = 0; });
        tool.pingToolLastPingDate = QDateTime();
    }
}

QVariant Device::portScanToolFirstPort() const
{
    if (isTrue(primitiveValue(kPortScanToolIsLimited)))
        return primitiveValue(kPortScanToolFirstPort);
    return 1;
}

QVariant Device::portScanToolLastPort() const
{
    if (isTrue(primitiveValue(kPortScanToolIsLimited)))
        return primitiveValue(kPortScanToolLastPort);
    return 1024;
}

qint64 Device::portScanToolNumberOfScans() const
{
    if (isTrue(primitiveValue(kPortScanToolIsLimited))) {
        const QVariant first = portScanToolFirstPort();
        const QVariant last = portScanToolLastPort();
        if (kvc::isNumber(first) && kvc::isNumber(last))
            return last.toLongLong() - first.toLongLong() + 1;
    }
    return 1024;
}

void Device::setPortScanToolFirstPort(const QVariant &port)
{
    announce({ kPortScanToolFirstPort, QStringLiteral("portScanToolNumberOfScans") },
        [&] { setPrimitiveValue(kPortScanToolFirstPort, port); });
}

void Device::setPortScanToolLastPort(const QVariant &port)
{
    announce({ kPortScanToolLastPort, QStringLiteral("portScanToolNumberOfScans") },
        [&] { setPrimitiveValue(kPortScanToolLastPort, port); });
}

void Device::setPingToolIsLimited(const QVariant &value)
{
    announce({ kPingToolIsLimited }, [&] { setPrimitiveValue(kPingToolIsLimited, value); });
    if (_isRunningANetworkTool)
        setIsRunningANetworkTool(false);
}

void Device::setPortScanToolIsLimited(const QVariant &value)
{
    const QString count = QStringLiteral("portScanToolNumberOfScans");
    willChangeValueForKey(count);
    willChangeValueForKey(kPortScanToolIsLimited);
    willChangeValueForKey(kPortScanToolFirstPort);
    willChangeValueForKey(kPortScanToolLastPort);
    setPrimitiveValue(kPortScanToolIsLimited, value);
    didChangeValueForKey(kPortScanToolIsLimited);
    didChangeValueForKey(kPortScanToolFirstPort);
    didChangeValueForKey(kPortScanToolLastPort);
    didChangeValueForKey(count);
    if (_isRunningANetworkTool)
        setIsRunningANetworkTool(false);
}

QVariant Device::pingToolNumberOfPings() const
{
    const QVariant stored = primitiveValue(kPingToolNumberOfPings);
    return stored.isNull() ? QVariant(10) : stored;
}

void Device::setPingToolCompletedNumberOfPings(int count)
{
    const QString key = QStringLiteral("pingToolCompletedNumberOfPings");
    willChangeValueForKey(key);
    if (count == pingToolNumberOfPings().toLongLong()) {
        tools().pingToolCompletedNumberOfPings = 0;
        setIsRunningANetworkTool(false);
    } else {
        tools().pingToolCompletedNumberOfPings = count;
    }
    didChangeValueForKey(key);
}

void Device::setPortScanToolCompletedNumberOfScans(int count)
{
    const QString key = QStringLiteral("portScanToolCompletedNumberOfScans");
    willChangeValueForKey(key);
    if (count == portScanToolNumberOfScans()) {
        tools().portScanToolCompletedNumberOfScans = 0;
        setIsRunningANetworkTool(false);
        tools().networkToolsPortScanner.clear();
    } else {
        tools().portScanToolCompletedNumberOfScans = count;
    }
    didChangeValueForKey(key);
}

QVariant Device::portScanToolCurrentPortBeingScanned() const
{
    return _isRunningANetworkTool && m_tools ? m_tools->portScanToolCurrentPortBeingScanned : QVariant();
}

void Device::setPortScanToolCurrentPortBeingScanned(const QVariant &port)
{
    announce({ QStringLiteral("portScanToolCurrentPortBeingScanned") },
        [&] { tools().portScanToolCurrentPortBeingScanned = port; });
}

void Device::setWhoIsToolResult(const QString &text)
{
    announce({ kWhoIsToolResult, QStringLiteral("whoIsToolResultAttributed") }, [&] {
        setPrimitiveValue(kWhoIsToolResult, text.isNull() ? QVariant() : QVariant(text));
    });
}

// --- Key-value coding ------------------------------------------------------------------------------

namespace {
using Getter = std::function<QVariant(const Device *)>;
using Setter = std::function<void(Device *, const QVariant &)>;

QString textArgument(const QVariant &v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

const QHash<QString, Getter> &getters()
{
    static const QHash<QString, Getter> table {
        { QStringLiteral("ip"), [](const Device *d) { return textVariant(d->ip()); } },
        { QStringLiteral("mac"), [](const Device *d) { return textVariant(d->mac()); } },
        { QStringLiteral("oui"), [](const Device *d) { return textVariant(d->oui()); } },
        { QStringLiteral("name"), [](const Device *d) { return textVariant(d->name()); } },
        { QStringLiteral("vendor"), [](const Device *d) { return textVariant(d->vendor()); } },
        { QStringLiteral("type"), [](const Device *d) { return textVariant(d->type()); } },
        { QStringLiteral("modelID"), [](const Device *d) { return textVariant(d->modelID()); } },
        { QStringLiteral("bonjourName"), [](const Device *d) { return textVariant(d->bonjourName()); } },
        { QStringLiteral("mDNSShortName"), [](const Device *d) { return textVariant(d->mDNSShortName()); } },
        { QStringLiteral("imageName"), [](const Device *d) { return textVariant(d->imageName()); } },
        { QStringLiteral("image"), [](const Device *d) { return QVariant::fromValue(d->image()); } },
        { QStringLiteral("hasCustomImage"), [](const Device *d) { return QVariant(d->hasCustomImage()); } },
        { QStringLiteral("macFormatted"), [](const Device *d) { return textVariant(d->macFormatted()); } },
        { QStringLiteral("modelIDInfos"),
            [](const Device *d) {
                const auto info = d->modelIDInfos();
                if (!info)
                    return QVariant();
                QVariantMap map;
                for (auto it = info->cbegin(); it != info->cend(); ++it)
                    map.insert(it.key(), it.value());
                return QVariant(map);
            } },
        { QStringLiteral("dnsListText"), [](const Device *d) { return textVariant(d->dnsListText()); } },
        { QStringLiteral("ipv6ListText"), [](const Device *d) { return textVariant(d->ipv6ListText()); } },
        { QStringLiteral("portListText"), [](const Device *d) { return textVariant(d->portListText()); } },
        { QStringLiteral("portListAttributedString"),
            [](const Device *d) { return textVariant(d->portListAttributedString()); } },
        { QStringLiteral("foldersString"), [](const Device *d) { return textVariant(d->foldersString()); } },
        { QStringLiteral("lastPing"), [](const Device *d) { return kvc::objectValue(d->lastPing()); } },
        { QStringLiteral("lastActivePing"), [](const Device *d) { return kvc::objectValue(d->lastActivePing()); } },
        { QStringLiteral("pingTime"), [](const Device *d) { return d->pingTime(); } },
        { QStringLiteral("originalStatusText"), [](const Device *d) { return textVariant(d->originalStatusText()); } },
        { QStringLiteral("localizedOriginalStatusText"),
            [](const Device *d) { return textVariant(d->localizedOriginalStatusText()); } },
        { QStringLiteral("statusText"), [](const Device *d) { return textVariant(d->statusText()); } },
        { QStringLiteral("localizedStatusText"),
            [](const Device *d) { return textVariant(d->localizedStatusText()); } },
        { QStringLiteral("statusUnreachableDetailText"),
            [](const Device *d) { return textVariant(d->statusUnreachableDetailText()); } },
        { QStringLiteral("statusImage"), [](const Device *d) { return QVariant::fromValue(d->statusImage()); } },
        // The host list sorts its status column by the image's name (rows redraw on any change).
        { QStringLiteral("statusImageName"), [](const Device *d) { return QVariant(d->statusImageName()); } },
        { QStringLiteral("lastActivity"),
            [](const Device *d) { return d->lastActivity().isValid() ? QVariant(d->lastActivity()) : QVariant(); } },
        { QStringLiteral("lastRefresh"),
            [](const Device *d) { return d->lastRefresh().isValid() ? QVariant(d->lastRefresh()) : QVariant(); } },
        { QStringLiteral("lastActivityTimeText"),
            [](const Device *d) { return textVariant(d->lastActivityTimeText()); } },
        { QStringLiteral("lastActivityDateText"),
            [](const Device *d) { return textVariant(d->lastActivityDateText()); } },
        { QStringLiteral("hasBeenCreatedRecently"),
            [](const Device *d) { return QVariant(d->hasBeenCreatedRecently()); } },
        { QStringLiteral("hasBeenCreatedRecentlyFont"),
            [](const Device *d) { return QVariant::fromValue(d->hasBeenCreatedRecentlyFont()); } },
        { QStringLiteral("isScannable"), [](const Device *d) { return QVariant(d->isScannable()); } },
        { QStringLiteral("isCustomHost"), [](const Device *d) { return QVariant(d->isCustomHost()); } },
        { QStringLiteral("pingDictionary"),
            [](const Device *d) { return QVariant(pingtarget::toVariantList(d->pingDictionary())); } },
        { QStringLiteral("isBeingMonitored"), [](const Device *d) { return QVariant(d->isBeingMonitored()); } },
        { QStringLiteral("sshPassword"), [](const Device *d) { return textVariant(d->sshPassword()); } },
        { QStringLiteral("sshPasswordKeychainKey"),
            [](const Device *d) { return textVariant(d->sshPasswordKeychainKey()); } },
        { QStringLiteral("isSSHScriptReady"), [](const Device *d) { return QVariant(d->isSSHScriptReady()); } },
        { QStringLiteral("sendViaIPOrDomain"), [](const Device *d) { return d->sendViaIPOrDomain(); } },
        { QStringLiteral("isRunningANetworkTool"),
            [](const Device *d) { return QVariant(d->isRunningANetworkTool()); } },
        { QStringLiteral("pingToolNumberOfPings"), [](const Device *d) { return d->pingToolNumberOfPings(); } },
        { QStringLiteral("pingToolCompletedNumberOfPings"),
            [](const Device *d) { return QVariant(d->pingToolCompletedNumberOfPings()); } },
        { QStringLiteral("portScanToolFirstPort"), [](const Device *d) { return d->portScanToolFirstPort(); } },
        { QStringLiteral("portScanToolLastPort"), [](const Device *d) { return d->portScanToolLastPort(); } },
        { QStringLiteral("portScanToolNumberOfScans"),
            [](const Device *d) { return QVariant(d->portScanToolNumberOfScans()); } },
        { QStringLiteral("portScanToolCompletedNumberOfScans"),
            [](const Device *d) { return QVariant(d->portScanToolCompletedNumberOfScans()); } },
        { QStringLiteral("portScanToolCurrentPortBeingScanned"),
            [](const Device *d) { return d->portScanToolCurrentPortBeingScanned(); } },
        { QStringLiteral("isLogging"), [](const Device *d) { return QVariant(d->isLogging()); } },
        { QStringLiteral("willBeDeleted"), [](const Device *d) { return QVariant(d->willBeDeleted()); } },
        { QStringLiteral("doQuickScan"), [](const Device *d) { return QVariant(d->doQuickScan()); } },
    };
    return table;
}

const QHash<QString, Setter> &setters()
{
    static const QHash<QString, Setter> table {
        { QStringLiteral("ip"), [](Device *d, const QVariant &v) { d->setIp(textArgument(v)); } },
        { QStringLiteral("mac"), [](Device *d, const QVariant &v) { d->setMac(textArgument(v)); } },
        { QStringLiteral("name"), [](Device *d, const QVariant &v) { d->setName(textArgument(v)); } },
        { QStringLiteral("vendor"), [](Device *d, const QVariant &v) { d->setVendor(textArgument(v)); } },
        { QStringLiteral("type"), [](Device *d, const QVariant &v) { d->setType(textArgument(v)); } },
        { QStringLiteral("modelID"), [](Device *d, const QVariant &v) { d->setModelID(textArgument(v)); } },
        { QStringLiteral("bonjourName"), [](Device *d, const QVariant &v) { d->setBonjourName(textArgument(v)); } },
        { QStringLiteral("netbiosName"), [](Device *d, const QVariant &v) { d->setNetbiosName(textArgument(v)); } },
        { QStringLiteral("netBiosDomain"), [](Device *d, const QVariant &v) { d->setNetBiosDomain(textArgument(v)); } },
        { QStringLiteral("osVersion"), [](Device *d, const QVariant &v) { d->setOsVersion(textArgument(v)); } },
        { QStringLiteral("imageName"), [](Device *d, const QVariant &v) { d->setImageName(textArgument(v)); } },
        { QStringLiteral("comment"), [](Device *d, const QVariant &v) { d->setComment(textArgument(v)); } },
        { QStringLiteral("pingVia"), [](Device *d, const QVariant &v) { d->setPingVia(v); } },
        { QStringLiteral("firstActivity"), [](Device *d, const QVariant &v) { d->setFirstActivity(v.toDateTime()); } },
        { QStringLiteral("isFavorite"), [](Device *d, const QVariant &v) { d->setIsFavorite(v); } },
        { QStringLiteral("willBeMonitored"), [](Device *d, const QVariant &v) { d->setWillBeMonitored(v); } },
        { QStringLiteral("sshUsername"), [](Device *d, const QVariant &v) { d->setSshUsername(textArgument(v)); } },
        { QStringLiteral("sshPassword"), [](Device *d, const QVariant &v) { d->setSshPassword(textArgument(v)); } },
        { QStringLiteral("sendViaIPOrDomain"), [](Device *d, const QVariant &v) { d->setSendViaIPOrDomain(v); } },
        { QStringLiteral("whoIsToolResult"),
            [](Device *d, const QVariant &v) { d->setWhoIsToolResult(textArgument(v)); } },
        { QStringLiteral("pingToolIsLimited"), [](Device *d, const QVariant &v) { d->setPingToolIsLimited(v); } },
        { QStringLiteral("portScanToolIsLimited"),
            [](Device *d, const QVariant &v) { d->setPortScanToolIsLimited(v); } },
        { QStringLiteral("portScanToolFirstPort"),
            [](Device *d, const QVariant &v) { d->setPortScanToolFirstPort(v); } },
        { QStringLiteral("portScanToolLastPort"), [](Device *d, const QVariant &v) { d->setPortScanToolLastPort(v); } },
        { QStringLiteral("isRunningANetworkTool"),
            [](Device *d, const QVariant &v) { d->setIsRunningANetworkTool(v.toBool()); } },
        { QStringLiteral("pingToolCompletedNumberOfPings"),
            [](Device *d, const QVariant &v) { d->setPingToolCompletedNumberOfPings(v.toInt()); } },
        { QStringLiteral("portScanToolCompletedNumberOfScans"),
            [](Device *d, const QVariant &v) { d->setPortScanToolCompletedNumberOfScans(v.toInt()); } },
        { QStringLiteral("portScanToolCurrentPortBeingScanned"),
            [](Device *d, const QVariant &v) { d->setPortScanToolCurrentPortBeingScanned(v); } },
        { QStringLiteral("hasBeenCreatedRecently"),
            [](Device *d, const QVariant &v) { d->setHasBeenCreatedRecently(v.toBool()); } },
    };
    return table;
}
} // namespace

QVariant Device::valueForKey(const QString &key) const
{
    const auto it = getters().constFind(key);
    if (it != getters().constEnd())
        return it.value()(this);
    return ManagedObject::valueForKey(key);
}

bool Device::hasKey(const QString &key) const
{
    return getters().contains(key) || ManagedObject::hasKey(key);
}

bool Device::setValueForKey(const QString &key, const QVariant &value)
{
    const auto it = setters().constFind(key);
    if (it != setters().constEnd()) {
        it.value()(this, value);
        return true;
    }
    return ManagedObject::setValueForKey(key, value);
}
