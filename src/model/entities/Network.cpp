#include "Network.h"

#include "Device.h"
#include "MacAddressFormat.h"
#include "Scan.h"
#include "model/ImageResources.h"
#include "model/InterfaceInfoProvider.h"
#include "model/Localization.h"
#include "model/PublicIPAddressLookup.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/UserDefaults.h"

#include <QPointer>

namespace {
const QString kName = QStringLiteral("name");
const QString kMacAddress = QStringLiteral("macAddress");
} // namespace

Network::Network() = default;

Network::~Network()
{
    QObject::disconnect(m_defaultsConnection);
}

EntityDescription Network::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Network; };
    e.attributes = {
        { kMacAddress, AttributeType::String, {}, true },
        { QStringLiteral("ipAddress"), AttributeType::String, {}, false },
        { QStringLiteral("networkIP"), AttributeType::String, {}, false },
        { QStringLiteral("broadcastIP"), AttributeType::String, {}, false },
        { QStringLiteral("subnetmask"), AttributeType::String, {}, false },
        { QStringLiteral("publicAddress"), AttributeType::String, {}, false },
        { QStringLiteral("comment"), AttributeType::String, {}, false },
        { QStringLiteral("creationDate"), AttributeType::Date, {}, false },
        { kName, AttributeType::String, {}, false },
    };
    e.relationships = {
        { QStringLiteral("scans"), QStringLiteral("Scan"), QStringLiteral("networks"), true, DeleteRule::Nullify,
            false },
    };
    return e;
}

QString Network::name() const
{
    const QVariant stored = primitiveValue(kName);
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    const QString mac = macAddress();
    if (!mac.isEmpty()) {
        if (ManagedObjectContext *context = managedObjectContext()) {
            // Stored MACs of networks are lower case, those of hosts upper case: compare without case.
            FetchRequest request(Device::entityName());
            request.filter = predicateFilter(Predicate::parse(QStringLiteral("mac ==[c] %@"), { mac }));
            StoreError error;
            const QList<Device *> hosts = context->fetch<Device>(request, &error);
            for (Device *host : hosts) {
                const QVariant hostName = host->primitiveValue(kName);
                if (hostName.typeId() != QMetaType::QString)
                    continue;
                // The gateway's automatic name, as shown or as stored by older versions.
                if (hostName.toString() == hxLocalized("__AUTO_TYPE_DEFAULT_GATEWAY")
                    || hostName.toString() == QLatin1String("__AUTO_TYPE_DEFAULT_GATEWAY"))
                    break;
                const_cast<Network *>(this)->setPrimitiveValue(kName, hostName);
                return hostName.toString();
            }
        }
        return mac;
    }
    const QString ip = ipAddress();
    if (!ip.isEmpty())
        return ip;
    return hxLocalized("Untitled Network");
}

void Network::setName(const QString &name)
{
    willChangeValueForKey(kName);
    setPrimitiveValue(kName, nullable(name));
    didChangeValueForKey(kName);
}

QList<Scan *> Network::scans() const
{
    return toManyAs<Scan>(QStringLiteral("scans"));
}

QString Network::macFormatted() const
{
    if (m_macFormatted)
        return *m_macFormatted;
    const QVariant stored = primitiveValue(kMacAddress);
    if (!stored.isValid() || stored.isNull())
        return QString();
    m_macFormatted = MacAddressFormat::formatted(
        stored.toString(), UserDefaults::standard()->integerForKey(QStringLiteral("MacAddressSyntax")));
    return *m_macFormatted;
}

bool Network::isActive() const
{
    DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
    DDNetworkInterface *active = info ? info->activeInterface() : nullptr;
    if (!active)
        return false;
    // A MAC kept or remembered from earlier may be another LAN's gateway at the same address.
    if (!active->isGatewayMACConfirmed())
        return false;
    const QString gateway = active->gatewayMACAddress();
    const QString mac = macAddress();
    if (gateway.isEmpty() || mac.isEmpty())
        return false;
    return gateway == mac;
}

QString Network::isActiveImageName() const
{
    const bool active = isActive();
    if (UserDefaults::standard()->boolForKey(QStringLiteral("UseShapesToIndicateStatus")))
        return active ? QStringLiteral("NSStatusAvailableFlat") : QStringLiteral("NSStatusUnavailableFlat");
    return active ? QStringLiteral("NSStatusAvailable") : QStringLiteral("NSStatusUnavailable");
}

QIcon Network::isActiveImage() const
{
    return hxImageNamed(isActiveImageName());
}

QString Network::hostIPv4Address() const
{
    if (!isActive())
        return QString();
    DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
    DDNetworkInterface *active = info ? info->activeInterface() : nullptr;
    return active ? active->hostIPv4Address() : QString();
}

void Network::setIsBoundToSelectedNetwork(bool bound)
{
    willChangeValueForKey(QStringLiteral("isBoundToSelectedNetwork"));
    m_isBoundToSelectedNetwork = bound;
    didChangeValueForKey(QStringLiteral("isBoundToSelectedNetwork"));
}

// ---- life cycle -----------------------------------------------------------------------------------

void Network::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    setPrimitiveValue(QStringLiteral("creationDate"), Clock::now());
    addObservers();
}

void Network::awakeFromFetch()
{
    ManagedObject::awakeFromFetch();
    addObservers();
}

void Network::willTurnIntoFault()
{
    ManagedObject::willTurnIntoFault();
    removeObservers();
}

void Network::addObservers()
{
    if (m_observersHaveBeenAdded)
        return;
    m_defaultsConnection = connect(UserDefaults::standard(), &UserDefaults::changed, this,
        [this](const QString &key) { userDefaultDidChange(key); });
    m_observersHaveBeenAdded = true;
}

void Network::removeObservers()
{
    if (!m_observersHaveBeenAdded)
        return;
    QObject::disconnect(m_defaultsConnection);
    m_observersHaveBeenAdded = false;
}

void Network::userDefaultDidChange(const QString &key)
{
    if (key == QLatin1String("MacAddressSyntax")) {
        willChangeValueForKey(QStringLiteral("macFormatted"));
        m_macFormatted.reset();
        didChangeValueForKey(QStringLiteral("macFormatted"));
    } else if (key == QLatin1String("UseShapesToIndicateStatus")) {
        willChangeValueForKey(QStringLiteral("isActiveImage"));
        didChangeValueForKey(QStringLiteral("isActiveImage"));
    }
}

// ---- find or create ---------------------------------------------------------------------------------

Network *Network::findOrCreateNetwork(const QString &macAddress, const QString &ipAddress,
    const std::optional<QString> &networkIP, const std::optional<QString> &broadcastIP,
    const std::optional<QString> &subnetmask, const std::optional<QString> &name, ManagedObjectContext *context)
{
    if (!context)
        return nullptr;
    FetchRequest request(entityName());
    request.filter = predicateFilter(Predicate::parse(QStringLiteral("macAddress ==[c] %@"), { macAddress }));
    StoreError error;
    const QList<Network *> found = context->fetch<Network>(request, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #dOt!§kh; Couldn't fetch Network. "), error);
        return nullptr;
    }
    if (found.size() > 1) {
        hxLog(QStringLiteral("WARNING: #438JDUUD"));
        hxLog(QStringLiteral("ERROR: #hP5tae"));
        return nullptr;
    }
    if (found.size() == 1) {
        Network *network = found.first();
        network->setIpAddress(ipAddress);
        network->setSubnet(networkIP, broadcastIP, subnetmask);
        network->fetchPublicIPAddress();
        if (name)
            network->setName(*name);
        return network;
    }
    Network *network = qobject_cast<Network *>(context->insertNewObject(entityName()));
    if (!network) {
        hxLog(QStringLiteral("ERROR: #hP5tae"));
        return nullptr;
    }
    network->setMacAddress(macAddress.toLower());
    network->setIpAddress(ipAddress);
    network->setNetworkIP(networkIP.value_or(QString()));
    network->setBroadcastIP(broadcastIP.value_or(QString()));
    network->setSubnetmask(subnetmask.value_or(QString()));
    network->fetchPublicIPAddress();
    network->setName(name.value_or(QString()));
    network->setComment(QStringLiteral(""));
    return network;
}

void Network::setSubnet(const std::optional<QString> &networkIP, const std::optional<QString> &broadcastIP,
    const std::optional<QString> &subnetmask)
{
    const QString wasNetwork = this->networkIP(), wasBroadcast = this->broadcastIP();
    if (subnetmask && *subnetmask != this->subnetmask())
        setSubnetmask(*subnetmask);
    if (broadcastIP && *broadcastIP != wasBroadcast)
        setBroadcastIP(*broadcastIP);
    if (networkIP && *networkIP != wasNetwork)
        setNetworkIP(*networkIP);
    const QString from = this->networkIP(), to = this->broadcastIP();
    if ((from == wasNetwork && to == wasBroadcast) || from.isEmpty() || to.isEmpty())
        return;
    for (Scan *scan : scans()) {
        if (!scan || scan->isDeleted() || scan->type() != ScanType::NetworkScan)
            continue;
        scan->setIPFrom(from);
        scan->setIPTo(to);
    }
}

bool Network::followActiveInterface()
{
    if (!isActive())
        return false;
    DDNetworkInterface *active = InterfaceInfoProvider::interfaceInfo()->activeInterface();
    const QString gateway = active->gatewayIPv4Address();
    const QString networkAddress = active->networkIPv4Address();
    const QString broadcast = active->broadcastIPv4Addresses();
    const QString mask = active->subnetMask();
    if (gateway.isNull() || networkAddress.isNull() || broadcast.isNull() || mask.isNull())
        return false;
    if (gateway == ipAddress() && networkAddress == networkIP() && broadcast == broadcastIP() && mask == subnetmask())
        return false;
    if (gateway != ipAddress())
        setIpAddress(gateway);
    setSubnet(networkAddress, broadcast, mask);
    return true;
}

void Network::fetchPublicIPAddress()
{
    QPointer<Network> self(this);
    PublicIPAddressLookup::fetchPublicIPAddress(this, [self](const std::optional<QString> &address) {
        if (self && !self->isDeleted() && address)
            self->setPublicAddress(*address);
    });
}

// ---- key-value coding -------------------------------------------------------------------------------

QVariant Network::valueForKey(const QString &key) const
{
    if (key == kName)
        return name();
    if (key == QLatin1String("macFormatted")) {
        const QString text = macFormatted();
        return text.isNull() ? QVariant() : QVariant(text);
    }
    if (key == QLatin1String("isActive"))
        return isActive();
    if (key == QLatin1String("isActiveImage"))
        return isActiveImage();
    if (key == QLatin1String("hostIPv4Address")) {
        const QString text = hostIPv4Address();
        return text.isNull() ? QVariant() : QVariant(text);
    }
    if (key == QLatin1String("isBoundToSelectedNetwork"))
        return m_isBoundToSelectedNetwork;
    return ManagedObject::valueForKey(key);
}

bool Network::hasKey(const QString &key) const
{
    static const QStringList derived { QStringLiteral("macFormatted"), QStringLiteral("isActive"),
        QStringLiteral("isActiveImage"), QStringLiteral("hostIPv4Address"),
        QStringLiteral("isBoundToSelectedNetwork") };
    return derived.contains(key) || ManagedObject::hasKey(key);
}

bool Network::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == kName) {
        setName(value.isValid() && !value.isNull() ? value.toString() : QString());
        return true;
    }
    if (key == QLatin1String("isBoundToSelectedNetwork")) {
        setIsBoundToSelectedNetwork(value.toBool());
        return true;
    }
    return ManagedObject::setValueForKey(key, value);
}
