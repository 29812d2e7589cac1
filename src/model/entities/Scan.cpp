#include "Scan.h"

#include "Device.h"
#include "Header.h"
#include "Network.h"
#include "model/HXImportController.h"
#include "model/InterfaceInfoProvider.h"
#include "model/Localization.h"
#include "model/MainWindowVisibility.h"
#include "platform/kvc/KeyValueCoding.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "net/WifiClient.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/NotificationHub.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

namespace {

const QString kIdentifier = QStringLiteral("identifier");
const QString kType = QStringLiteral("type");
const QString kName = QStringLiteral("name");
const QString kTimeout = QStringLiteral("timeout");
const QString kHostIdentificationType = QStringLiteral("hostIdentificationType");
const QString kFolderPredicateString = QStringLiteral("folderPredicateString");
const QString kCreationDate = QStringLiteral("creationDate");

UserDefaults *defaults()
{
    return UserDefaults::standard();
}

} // namespace

Scan::Scan() = default;

Scan::~Scan()
{
    // Only the connections go here: announcing or touching other objects while the context
    // tears down is not safe. The monitoring table holds the scan weakly.
    for (quint64 token : std::as_const(m_keyObservers))
        removeObserver(token);
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
    QObject::disconnect(m_windowConnection);
}

EntityDescription Scan::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Scan; };
    e.attributes = {
        { kIdentifier, AttributeType::String, {}, true },
        { kType, AttributeType::Integer, {}, true },
        { kName, AttributeType::String, {}, false },
        { QStringLiteral("IPFrom"), AttributeType::String, {}, false },
        { QStringLiteral("IPTo"), AttributeType::String, {}, false },
        { kTimeout, AttributeType::Integer, {}, false },
        { QStringLiteral("includeCashedHosts"), AttributeType::Boolean, {}, false },
        { QStringLiteral("lookForMDNSName"), AttributeType::Boolean, {}, false },
        { QStringLiteral("lookForDNSNames"), AttributeType::Boolean, {}, false },
        { QStringLiteral("lookForNetBIOSName"), AttributeType::Boolean, {}, false },
        { QStringLiteral("lookForOpenPorts"), AttributeType::Boolean, {}, false },
        { QStringLiteral("lookForIPv6"), AttributeType::Boolean, {}, false },
        { kHostIdentificationType, AttributeType::Integer, {}, false },
        { QStringLiteral("monitoringIntervall"), AttributeType::Double, {}, false },
        { QStringLiteral("isMonitoring"), AttributeType::Boolean, {}, false },
        { kFolderPredicateString, AttributeType::String, {}, false },
        { kCreationDate, AttributeType::Date, {}, false },
        { QStringLiteral("ipOrDomain"), AttributeType::String, {}, false },
    };
    e.relationships = {
        // A scan's own hosts go with it; folders, networks and headers only lose the scan.
        { QStringLiteral("devices"), QStringLiteral("Device"), QStringLiteral("scan"), true, DeleteRule::Cascade,
            false },
        { QStringLiteral("folderHosts"), QStringLiteral("Device"), QStringLiteral("folders"), true, DeleteRule::Nullify,
            false },
        { QStringLiteral("networks"), QStringLiteral("Network"), QStringLiteral("scans"), true, DeleteRule::Nullify,
            false },
        { QStringLiteral("header"), QStringLiteral("Header"), QStringLiteral("scans"), false, DeleteRule::Nullify,
            false },
    };
    return e;
}

void Scan::announce(const QStringList &keys, const std::function<void()> &change, const QStringList &endOrder)
{
    for (const QString &key : keys)
        willChangeValueForKey(key);
    if (change)
        change();
    for (const QString &key : endOrder.isEmpty() ? keys : endOrder)
        didChangeValueForKey(key);
}

// ---- identity and kind ----------------------------------------------------------------------

QString Scan::identifier() const
{
    const QVariant stored = primitiveValue(kIdentifier);
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    // Repaired silently on first read.
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const_cast<Scan *>(this)->setPrimitiveValue(kIdentifier, made);
    return made;
}

void Scan::setIdentifier(const QString &identifier)
{
    announce({ kIdentifier }, [&] { setPrimitiveValue(kIdentifier, identifier); });
}

std::optional<ScanType> Scan::type() const
{
    if (!m_type)
        m_type = scantype::fromRawValue(primitiveValue(kType));
    return m_type;
}

static HeaderType headerTypeForScanType(ScanType type)
{
    switch (type) {
    case ScanType::NetworkScan:
        return HeaderType::Networks;
    case ScanType::Custom:
        return HeaderType::CustomScans;
    case ScanType::Folder:
        return HeaderType::Folder;
    case ScanType::SmartFolder:
        return HeaderType::SmartFolder;
    default:
        return HeaderType::General;
    }
}

void Scan::setType(std::optional<ScanType> type)
{
    const QStringList keys { kType, QStringLiteral("typeImage"), QStringLiteral("typeName") };
    announce(keys, [&] {
        setPrimitiveValue(kType, type ? QVariant(scantype::rawValue(*type)) : QVariant());
        m_type = type;
        dropTypeImage();
        if (type && !HXImportController::sharedInstance()->isDoingAnImport()) {
            if (Header *header = uniqueHeaderWith(headerTypeForScanType(*type), managedObjectContext()))
                setHeader(header);
        }
    });
}

HostIdentificationType Scan::hostIdentificationType() const
{
    if (m_hostIdentificationType)
        return *m_hostIdentificationType;
    const QVariant stored = primitiveValue(kHostIdentificationType);
    if (!stored.isValid() || stored.isNull()) {
        m_hostIdentificationType = HostIdentificationType::MACOrIP;
        return *m_hostIdentificationType;
    }
    if (const std::optional<HostIdentificationType> t = hostidentification::fromRawValue(stored)) {
        m_hostIdentificationType = t;
        return *t;
    }
    return HostIdentificationType::MACOrIP; // an unknown number is not cached
}

void Scan::setHostIdentificationType(HostIdentificationType type)
{
    announce({ kHostIdentificationType, QStringLiteral("hostIdentificationTypeRaw") }, [&] {
        setPrimitiveValue(kHostIdentificationType, hostidentification::rawValue(type));
        m_hostIdentificationType = type;
    });
}

int Scan::hostIdentificationTypeRaw() const
{
    const QVariant stored = primitiveValue(kHostIdentificationType);
    return stored.isValid() && !stored.isNull() ? stored.toInt() : 0;
}

void Scan::setHostIdentificationTypeRaw(int raw)
{
    if (const std::optional<HostIdentificationType> t = hostidentification::fromRawValue(raw))
        setHostIdentificationType(*t);
}

// ---- name -------------------------------------------------------------------------------------

std::optional<QString> Scan::displayName() const
{
    if (m_name)
        return m_name;
    const std::optional<ScanType> kind = type();
    if (!kind)
        return std::nullopt;
    const QVariant stored = primitiveValue(kName);
    const bool hasStored = stored.typeId() == QMetaType::QString;
    QString result;
    switch (*kind) {
    case ScanType::NetworkScan:
        if (hasStored) {
            result = stored.toString();
        } else {
            const QList<Network *> nets = networks();
            if (!nets.isEmpty())
                result = nets.first()->name();
            else
                result = hxLocalized("Untitled");
        }
        break;
    case ScanType::AllHosts:
        result = hxLocalized("All Hosts");
        break;
    case ScanType::MonitoringList:
        result = hxLocalized("Monitored Hosts");
        break;
    case ScanType::Favorites:
        result = hxLocalized("Favorites");
        break;
    case ScanType::Sandbox:
        result = hxLocalized("Sandbox");
        break;
    case ScanType::NetworksOverview:
        result = hxLocalized("Networks");
        break;
    case ScanType::Services:
        result = hxLocalized("Services");
        break;
    case ScanType::BonjourBrowser:
        result = QStringLiteral("Bonjour");
        break;
    case ScanType::Folder:
    case ScanType::SmartFolder:
    case ScanType::Custom:
        result = hasStored ? stored.toString() : hxLocalized("Untitled");
        break;
    }
    m_name = result;
    return m_name;
}

std::optional<QString> Scan::name() const
{
    return displayName();
}

void Scan::setName(const QString &name)
{
    announce({ kName }, [&] {
        const QString wanted = name.isEmpty() ? hxLocalized("Untitled") : name;
        setPrimitiveValue(kName, uniqueScanName(wanted));
        m_name.reset();
    });
    NotificationHub::instance()->post(HXScanNameDidChangeNotification);
}

QString Scan::uniqueScanName(const QString &name) const
{
    ManagedObjectContext *context = managedObjectContext();
    if (!context) {
        hxLog(QStringLiteral("WARNING: #gino=8§"));
        return name;
    }
    StoreError error;
    const QList<Scan *> scans = context->fetch<Scan>(FetchRequest(entityName()), &error);
    if (error) {
        hxLog(QStringLiteral("WARNING: #gino=8§"));
        return name;
    }
    QString candidate = name;
    int n = 1;
    bool restart = true;
    while (restart) {
        restart = false;
        for (Scan *scan : scans) {
            if (scan == this)
                continue;
            const std::optional<QString> other = scan->displayName();
            if (other && *other == candidate) {
                ++n;
                candidate = name + QLatin1Char(' ') + QString::number(n);
                restart = true;
                break;
            }
        }
    }
    return candidate;
}

// ---- range, time-out, options -------------------------------------------------------------------

void Scan::setRangeEnd(const QString &key, const QVariant &address)
{
    const bool moves = primitiveValue(key) != address;
    announce({ key, QStringLiteral("ipRange"), QStringLiteral("isEmptyScanText"), QStringLiteral("scannableHosts"),
                 QStringLiteral("numberOfPossibleHosts") },
        [&] {
            setPrimitiveValue(key, address);
            m_ipRange.reset();
            m_scannableHosts.reset();
            m_numberOfPossibleHosts = 0;
        });
    // Which hosts a network scan's range holds decides whether they are in the current network.
    if (moves && type() == ScanType::NetworkScan) {
        if (const std::optional<QList<Device *>> members = hosts())
            for (Device *device : *members)
                if (device)
                    device->invalidateStatus();
    }
}

void Scan::setIPFrom(const QVariant &address)
{
    setRangeEnd(QStringLiteral("IPFrom"), address);
}
void Scan::setIPTo(const QVariant &address)
{
    setRangeEnd(QStringLiteral("IPTo"), address);
}

int Scan::timeout() const
{
    const QVariant stored = primitiveValue(kTimeout);
    if (stored.isValid() && !stored.isNull())
        return stored.toInt();
    return int(defaults()->integerForKey(QStringLiteral("PingTimeout")));
}

void Scan::setTimeout(const QVariant &milliseconds)
{
    announce({ kTimeout, QStringLiteral("timeoutString") },
        [&] { setPrimitiveValue(kTimeout, milliseconds.isNull() ? QVariant() : QVariant(milliseconds.toLongLong())); });
}

QString Scan::timeoutString() const
{
    return hxFormat(hxLocalized("%d milliseconds"), { QString::number(timeout()) });
}

const QList<QPair<QString, QString>> &Scan::optionKeys()
{
    static const QList<QPair<QString, QString>> keys {
        { QStringLiteral("includeCashedHosts"), QStringLiteral("IncludeCashedHosts") },
        { QStringLiteral("lookForMDNSName"), QStringLiteral("LookForMDNSName") },
        { QStringLiteral("lookForDNSNames"), QStringLiteral("LookForDNSNames") },
        { QStringLiteral("lookForNetBIOSName"), QStringLiteral("LookForNetBIOSName") },
        { QStringLiteral("lookForOpenPorts"), QStringLiteral("LookForOpenPorts") },
        { QStringLiteral("lookForIPv6"), QStringLiteral("LookForIPv6") },
    };
    return keys;
}

bool Scan::option(const QString &key) const
{
    const QVariant stored = primitiveValue(key);
    if (stored.isValid() && !stored.isNull())
        return stored.toBool();
    for (const auto &pair : optionKeys()) {
        if (pair.first == key)
            return defaults()->boolForKey(pair.second);
    }
    return false;
}

void Scan::setOption(const QString &key, bool value)
{
    announce({ key }, [&] { setPrimitiveValue(key, value); });
}

void Scan::setFolderPredicateString(const QVariant &text)
{
    announce({ kFolderPredicateString }, [&] {
        refetchDevices();
        setPrimitiveValue(kFolderPredicateString, text.isNull() ? QVariant() : QVariant(text.toString()));
    });
}

void Scan::resetScanSettingsToDefaults()
{
    const QStringList keys { QStringLiteral("includeCashedHosts"), QStringLiteral("lookForMDNSName"),
        QStringLiteral("lookForDNSNames"), QStringLiteral("lookForNetBIOSName"), QStringLiteral("lookForOpenPorts"),
        QStringLiteral("lookForIPv6"), kTimeout, QStringLiteral("timeoutString") };
    announce(keys, [&] {
        for (const auto &pair : optionKeys())
            setPrimitiveValue(pair.first, QVariant());
        setPrimitiveValue(kTimeout, QVariant());
        announce({ QStringLiteral("monitoringIntervall"), QStringLiteral("monitoringIntervallString") },
            [&] { setPrimitiveValue(QStringLiteral("monitoringIntervall"), QVariant()); });
    });
}

// ---- relationships ---------------------------------------------------------------------------

QList<Device *> Scan::devices() const
{
    return toManyAs<Device>(QStringLiteral("devices"));
}
QList<Device *> Scan::folderHosts() const
{
    return toManyAs<Device>(QStringLiteral("folderHosts"));
}
QList<Network *> Scan::networks() const
{
    return toManyAs<Network>(QStringLiteral("networks"));
}
Header *Scan::header() const
{
    return qobject_cast<Header *>(toOne(QStringLiteral("header")));
}
void Scan::setHeader(Header *header)
{
    setToOne(QStringLiteral("header"), header);
}
void Scan::addFolderHost(Device *device)
{
    addToMany(QStringLiteral("folderHosts"), device);
}
void Scan::removeFolderHost(Device *device)
{
    removeFromMany(QStringLiteral("folderHosts"), device);
}
void Scan::addNetwork(Network *network)
{
    addToMany(QStringLiteral("networks"), network);
}
void Scan::removeNetwork(Network *network)
{
    removeFromMany(QStringLiteral("networks"), network);
}

// ---- life cycle and observers -------------------------------------------------------------------

DDNetworkInterfaceInfo *Scan::interfaceInfo() const
{
    if (!m_interfaceInfo)
        m_interfaceInfo = InterfaceInfoProvider::interfaceInfo();
    return m_interfaceInfo;
}

void Scan::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    setIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    setPrimitiveValue(kCreationDate, Clock::now());
    addObservers();
}

void Scan::awakeFromFetch()
{
    ManagedObject::awakeFromFetch();
    addObservers();
    // Monitoring switched on takes part from the start, whether or not its network is online
    // yet: the countdown says when it runs or tries again. Only the main thread's objects: a
    // worker's copy of the scan (a backup reading the store) only reads its values.
    const QCoreApplication *app = QCoreApplication::instance();
    if (isMonitoringSwitchedOn() && app && QThread::currentThread() == app->thread()) {
        putIntoMonitoringCycle();
        startMonitoringCountownIfNeeded();
    }
}

void Scan::willTurnIntoFault()
{
    invalidateMonitoringTimer();
    ManagedObject::willTurnIntoFault();
}

void Scan::prepareForDeletion()
{
    invalidateMonitoringTimer();
    if (DDSimpleMassivePing *sweep = m_currentSimpleMassivePing) {
        sweep->stopAllPings();
        m_currentSimpleMassivePing = nullptr;
    }
    removeObservers();
    ManagedObject::prepareForDeletion();
}

void Scan::addObservers()
{
    if (m_obseversHaveBeenAdded)
        return;
    m_obseversHaveBeenAdded = true;
    if (DDNetworkInterfaceInfo *info = interfaceInfo()) {
        m_networkWasAvailable = info->anyNetworkIsAvailable();
        m_connections << connect(info, &DDNetworkInterfaceInfo::valueChanged, this, [this](const QString &key) {
            if (key == QLatin1String("anyNetworkIsAvailable"))
                anyNetworkIsAvailableDidChange();
            else if (key == QLatin1String("interfaceList"))
                observeInterfaces();
        });
        observeInterfaces();
    }
    m_keyObservers << observe(QStringLiteral("folderHosts"), this, [this] { folderHostsDidChange(); });
    m_keyObservers << observe(QStringLiteral("devices"), this, [this] { devicesDidChange(); });
    m_keyObservers << observe(QStringLiteral("networks"), this, [this] { resetScannability(); });
    m_connections << connect(
        defaults(), &UserDefaults::changed, this, [this](const QString &key) { userDefaultDidChange(key); });
    if (isMonitoringSwitchedOn())
        observeMainWindow(true);
}

void Scan::removeObservers()
{
    if (!m_obseversHaveBeenAdded)
        return;
    if (isMonitoringSwitchedOn())
        setIsMonitoring(false);
    observeMainWindow(false);
    for (quint64 token : std::as_const(m_keyObservers))
        removeObserver(token);
    m_keyObservers.clear();
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
    for (const QMetaObject::Connection &c : std::as_const(m_interfaceConnections))
        QObject::disconnect(c);
    m_interfaceConnections.clear();
    m_obseversHaveBeenAdded = false;
}

void Scan::observeMainWindow(bool observe)
{
    QObject::disconnect(m_windowConnection);
    m_windowConnection = {};
    if (observe) {
        m_windowConnection = connect(MainWindowVisibility::instance(), &MainWindowVisibility::occlusionStateChanged,
            this, [this] { windowDidChangeOcclusionState(); });
    }
}

void Scan::userDefaultDidChange(const QString &key)
{
    static const QHash<QString, QStringList> dependents {
        { QStringLiteral("PingTimeout"), { kTimeout, QStringLiteral("timeoutString") } },
        { QStringLiteral("IncludeCashedHosts"), { QStringLiteral("includeCashedHosts") } },
        { QStringLiteral("LookForMDNSName"), { QStringLiteral("lookForMDNSName") } },
        { QStringLiteral("LookForDNSNames"), { QStringLiteral("lookForDNSNames") } },
        { QStringLiteral("LookForNetBIOSName"), { QStringLiteral("lookForNetBIOSName") } },
        { QStringLiteral("LookForIPv6"), { QStringLiteral("lookForIPv6") } },
        { QStringLiteral("LookForOpenPorts"), { QStringLiteral("lookForOpenPorts") } },
        { QStringLiteral("MonitorIntervalKey"),
            { QStringLiteral("monitoringIntervall"), QStringLiteral("monitoringIntervallString") } },
    };
    const auto it = dependents.constFind(key);
    if (it != dependents.constEnd())
        announce(*it, {});
}

void Scan::devicesDidChange()
{
    const std::optional<ScanType> kind = type();
    if (kind && scantype::hasOwnHosts(*kind)) {
        announce({ QStringLiteral("hosts"), QStringLiteral("totalDevices"), QStringLiteral("isEmptyScanText") },
            [&] {
                m_totalDevices.reset();
                m_hosts.reset();
            },
            { QStringLiteral("totalDevices"), QStringLiteral("isEmptyScanText"), QStringLiteral("hosts") });
        recountStatus();
        return;
    }
    // Hosts belong to scans of their own; one attached to any other kind is removed.
    ManagedObjectContext *context = managedObjectContext();
    for (Device *device : devices()) {
        if (!device || device->isDeleted())
            continue;
        hxLog(QStringLiteral("WARNING: Found host attached to ") + name().value_or(QString())
            + QStringLiteral(" scan: ") + device->name());
        if (context)
            context->deleteObject(device);
    }
}

void Scan::folderHostsDidChange()
{
    announce({ QStringLiteral("scannableHosts"), QStringLiteral("hosts"), QStringLiteral("numberOfPossibleHosts"),
                 QStringLiteral("ipRange"), QStringLiteral("totalDevices") },
        [&] {
            m_totalDevices.reset();
            m_hosts.reset();
            m_scannableHosts.reset();
            m_ipRange.reset();
            m_numberOfPossibleHosts = 0;
        },
        { QStringLiteral("totalDevices"), QStringLiteral("hosts"), QStringLiteral("ipRange"),
            QStringLiteral("numberOfPossibleHosts"), QStringLiteral("scannableHosts") });
    recountStatus();
}

// ---- general scans and the network scan of the active interface ---------------------------------

Scan *uniqueGeneralScanWithType(ScanType type, ManagedObjectContext *context)
{
    if (!scantype::isGeneral(type) || !context)
        return nullptr;
    FetchRequest request(Scan::entityName());
    request.filter = predicateFilter(Predicate::parse(QStringLiteral("type == %@"), { scantype::rawValue(type) }));
    StoreError error;
    const QList<Scan *> scans = context->fetch<Scan>(request, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #5nmiO70Q; Couldn't fetch Scan. "), error);
        return nullptr;
    }
    if (!scans.isEmpty())
        return scans.first();
    Scan *scan = context->insert<Scan>();
    scan->setType(type);
    return scan;
}

void updateNetworkScanForActiveInterface(ManagedObjectContext *context)
{
    DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
    if (!info || !context)
        return;
    DDNetworkInterface *active = info->activeInterface();
    // Only a gateway the neighbour table holds now names the network: a kept or remembered MAC
    // may belong to another LAN that reuses the gateway's address.
    if (!active || !active->isGatewayMACConfirmed())
        return;
    QString wifiName;
    if (active->type() == QLatin1String("Wi-Fi"))
        wifiName = WifiClient::shared()->defaultSSID();
    const QString gatewayMAC = active->gatewayMACAddress();
    const QString gatewayIP = active->gatewayIPv4Address();
    const QString networkIP = active->networkIPv4Address();
    const QString mask = active->subnetMask();
    const QString broadcast = active->broadcastIPv4Addresses();
    if (gatewayMAC.isNull() || gatewayIP.isNull() || networkIP.isNull() || mask.isNull() || broadcast.isNull())
        return;
    Network *network = Network::findOrCreateNetwork(gatewayMAC, gatewayIP, networkIP, broadcast, mask,
        wifiName.isNull() ? std::nullopt : std::optional(wifiName), context);
    if (!network)
        return;
    FetchRequest request(Scan::entityName());
    request.filter
        = predicateFilter(Predicate::parse(QStringLiteral("((ANY SELF.networks == %@) AND (SELF.type = %@))"),
            { kvc::objectValue(network), scantype::rawValue(ScanType::NetworkScan) }));
    StoreError error;
    const QList<Scan *> scans = context->fetch<Scan>(request, &error);
    if (error) {
        hxLog(QStringLiteral("WARNING: #euiwhIHU"));
        return;
    }
    if (scans.isEmpty())
        return;
    Scan *scan = scans.first();
    if (!wifiName.isNull())
        scan->setName(wifiName);
    scan->setIPFrom(networkIP);
    scan->setIPTo(broadcast);
}
