#include "DDNetworkInterfaceInfo.h"

#include "DDNetworkInterface.h"
#include "DynamicStore.h"
#include "IXSCNotificationManager.h"
#include "NetlinkDynamicStore.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"

#include <QCoreApplication>
#include <QThread>
#include <linux/if_arp.h>
#include <mutex>

DDNetworkInterfaceInfo *DDNetworkInterfaceInfo::sharedInstance()
{
    static DDNetworkInterfaceInfo *instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        instance = new DDNetworkInterfaceInfo();
        // Everything but this call is main-thread only: the object and its socket live there.
        QCoreApplication *app = QCoreApplication::instance();
        if (app && instance->thread() != app->thread())
            instance->moveToThread(app->thread());
    });
    return instance;
}

DDNetworkInterfaceInfo::DDNetworkInterfaceInfo(QObject *parent)
    : QObject(parent)
{
    auto *store = new NetlinkDynamicStore(this);
    if (!store->open(&m_errorString))
        hxLog(QStringLiteral("ERROR: network state unavailable: %1").arg(m_errorString));
    m_ownedStore = store;
    m_dynamicStore = store;
    init();
}

DDNetworkInterfaceInfo::DDNetworkInterfaceInfo(DynamicStore *store, QObject *parent)
    : QObject(parent)
    , m_dynamicStore(store)
{
    init();
}

DDNetworkInterfaceInfo::~DDNetworkInterfaceInfo()
{
    // Interfaces and managers are children; the managers go before the store they watch.
    delete m_systemConfigNotificationManager;
    m_systemConfigNotificationManager = nullptr;
    qDeleteAll(m_interfaceList);
    m_interfaceList.clear();
    delete m_ownedStore;
}

bool DDNetworkInterfaceInfo::isValid() const
{
    return m_dynamicStore && m_dynamicStore->canNotify();
}

void DDNetworkInterfaceInfo::init()
{
    // The store is set; the list starts empty and is read from the store.
    m_interfaceList.clear();
    updatePrimaryInteface();
    createInterfaceList();
    // The list's own manager hears of each change after the interfaces' managers.
    m_systemConfigNotificationManager
        = new IXSCNotificationManager(m_dynamicStore, this, IXSCNotificationManager::Delivery::Last);
    m_systemConfigNotificationManager->addObserver(
        DynamicStore::interfaceListKey(), this, [this](const QVariant &v) { interfaceListDidChange(v); });
    m_systemConfigNotificationManager->addObserver(
        DynamicStore::globalIPv4Key(), this, [this](const QVariant &v) { primaryInterfaceDidChange(v); });
}

QString DDNetworkInterfaceInfo::primaryInterfaceName()
{
    if (m_primaryInterfaceNameCached)
        return m_primaryInterfaceName;
    const QVariant global = m_dynamicStore ? m_dynamicStore->value(DynamicStore::globalIPv4Key()) : QVariant();
    if (global.isValid()) {
        const QVariant name = global.toMap().value(QStringLiteral("PrimaryInterface"));
        if (!name.isValid() || name.toString().isNull())
            return QString();
        m_primaryInterfaceName = name.toString();
        m_primaryInterfaceNameCached = true;
        return m_primaryInterfaceName;
    }
    hxLog(QStringLiteral("Error updating primary service #7288"));
    m_primaryInterfaceName = QStringLiteral("");
    m_primaryInterfaceNameCached = true;
    return m_primaryInterfaceName;
}

DDNetworkInterface *DDNetworkInterfaceInfo::primaryInterface()
{
    if (m_primaryInterface)
        return m_primaryInterface;
    const QString name = primaryInterfaceName();
    if (name.isNull())
        return nullptr;
    for (DDNetworkInterface *i : std::as_const(m_interfaceList)) {
        if (i->name() == name && i->isActive()) {
            m_primaryInterface = i;
            return i;
        }
    }
    // Not cached: decided again on every read.
    for (DDNetworkInterface *i : std::as_const(m_interfaceList))
        if (i->isActive() && !i->hostIPv4Address().isNull() && !i->gatewayMACAddress().isNull())
            return i;
    for (DDNetworkInterface *i : std::as_const(m_interfaceList))
        if (i->isActive() && !i->hostIPv4Address().isNull())
            return i;
    for (DDNetworkInterface *i : std::as_const(m_interfaceList))
        if (i->isActive())
            return i;
    return nullptr;
}

DDNetworkInterface *DDNetworkInterfaceInfo::activeInterfaceWithGateway()
{
    if (m_activeInterfaceWithGateway)
        return m_activeInterfaceWithGateway;
    DDNetworkInterface *found = nullptr;
    for (DDNetworkInterface *i : std::as_const(m_interfaceList))
        if (i->isActive() && !i->gatewayMACAddress().isNull())
            found = i;
    m_activeInterfaceWithGateway = found;
    return found;
}

QList<DDNetworkInterface *> DDNetworkInterfaceInfo::interfaceList() const
{
    return m_interfaceList;
}

DDNetworkInterface *DDNetworkInterfaceInfo::interfaceNamed(const QString &name) const
{
    for (DDNetworkInterface *i : m_interfaceList)
        if (i->name() == name)
            return i;
    return nullptr;
}

void DDNetworkInterfaceInfo::updatePrimaryInteface()
{
    const QString available = QStringLiteral("anyNetworkIsAvailable");
    const QString withGateway = QStringLiteral("anyNetworkWithGatewayIsAvailable");
    Q_EMIT valueWillChange(available);
    Q_EMIT valueWillChange(withGateway);
    m_primaryInterfaceName = QString();
    m_primaryInterfaceNameCached = false;
    m_primaryInterface = nullptr;
    m_activeInterfaceWithGateway = nullptr;
    Q_EMIT valueChanged(available);
    Q_EMIT valueChanged(withGateway);
    // Which interface is active may have changed: only the active one is checked on its own.
    if (m_gatewayChecksWanted)
        for (DDNetworkInterface *i : std::as_const(m_interfaceList))
            i->reconsiderGatewayChecks();
}

bool DDNetworkInterfaceInfo::activeGatewayNeedsCheck()
{
    DDNetworkInterface *active = activeInterface();
    return m_dynamicStore && active && !active->gatewayIPv4Address().isNull() && active->lanIdentity().needsCheck();
}

bool DDNetworkInterfaceInfo::activeGatewayNeedsCheckBeforeRun()
{
    if (activeGatewayNeedsCheck())
        return true;
    DDNetworkInterface *active = activeInterface();
    return m_dynamicStore && active && !active->gatewayIPv4Address().isNull()
        && !m_dynamicStore->neighbourIsCurrent(active->gatewayIPv4Address());
}

bool DDNetworkInterfaceInfo::activeGatewayEntryIsNotCurrent()
{
    DDNetworkInterface *active = activeInterface();
    return m_dynamicStore && active && active->lanIdentity().state() == LanIdentity::State::NotCurrent;
}

bool DDNetworkInterfaceInfo::anotherNetworkKnownAtActiveGateway()
{
    DDNetworkInterface *active = activeInterface();
    return m_dynamicStore && active && active->lanIdentity().otherNetworkKnown();
}

void DDNetworkInterfaceInfo::resolveActiveGateway(std::function<void()> done, GatewayCheck when)
{
    DDNetworkInterface *active = activeInterface();
    if (!active || !m_dynamicStore) {
        if (done)
            QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        return;
    }
    static constexpr LanIdentity::Want wants[] = { LanIdentity::Want::IfUnconfirmed, LanIdentity::Want::BeforeRun,
        LanIdentity::Want::Always, LanIdentity::Want::Prove };
    active->askGateway(wants[int(when)], std::move(done));
}

bool DDNetworkInterfaceInfo::isCheckForACommandUnderWay() const
{
    for (DDNetworkInterface *i : m_interfaceList)
        if (i->lanIdentity().check() == LanIdentity::Check::ForCommand)
            return true;
    return false;
}

bool DDNetworkInterfaceInfo::isCheckingGateway()
{
    DDNetworkInterface *active = activeInterface();
    return active && active->lanIdentity().checkDecidesNetwork() && active->lanIdentity().needsCheck();
}

bool DDNetworkInterfaceInfo::isGatewayCheckUnderWay() const
{
    for (DDNetworkInterface *i : m_interfaceList)
        if (i->lanIdentity().isCheckUnderWay())
            return true;
    return false;
}

void DDNetworkInterfaceInfo::setGatewayChecksWanted(
    std::function<bool()> wanted, std::function<bool(const QString &, const QString &)> otherNetworkKnown)
{
    m_gatewayChecksWanted = std::move(wanted);
    m_otherNetworkKnown = std::move(otherNetworkKnown);
    for (DDNetworkInterface *i : std::as_const(m_interfaceList))
        applyGatewayPolicy(i);
}

void DDNetworkInterfaceInfo::applyGatewayPolicy(DDNetworkInterface *interface)
{
    QPointer<DDNetworkInterfaceInfo> self(this);
    QPointer<DDNetworkInterface> guarded(interface);
    interface->setGatewayPolicy(
        [self, guarded] {
            return self && guarded && self->m_gatewayChecksWanted && self->activeInterface() == guarded
                && self->m_gatewayChecksWanted();
        },
        [self](const QString &gateway, const QString &mac) {
            return self && self->m_otherNetworkKnown && self->m_otherNetworkKnown(gateway, mac);
        });
}

void DDNetworkInterfaceInfo::primaryInterfaceDidChange(const QVariant &userInfo)
{
    Q_UNUSED(userInfo);
    updatePrimaryInteface();
    hxLog(QStringLiteral("primaryInterfaceDidChange %1").arg(description()));
}

QString DDNetworkInterfaceInfo::interfaceTypeForLink(const QVariantMap &link, bool wireless)
{
    if (wireless)
        return QStringLiteral("Wi-Fi");
    const int hardwareType = link.value(QStringLiteral("HardwareType"), -1).toInt();
    const QString deviceType = link.value(QStringLiteral("DeviceType")).toString();
    if (deviceType == QLatin1String("wwan") || hardwareType == 519 /* ARPHRD_RAWIP */)
        return QStringLiteral("Modem");
    switch (hardwareType) {
    case ARPHRD_ETHER:
    case ARPHRD_EETHER:
    case ARPHRD_IEEE802:
        return QStringLiteral("Ethernet");
    case ARPHRD_IEEE1394:
        return QStringLiteral("FireWire");
    case ARPHRD_PPP:
    case ARPHRD_NONE: // tun, WireGuard
        return QStringLiteral("VPN");
    default:
        // Loopback, the tunnel drivers' fallback devices (sit0, tunl0, gre0, ...), CAN, ...
        return QString();
    }
}

DDNetworkInterface *DDNetworkInterfaceInfo::makeInterface(const QString &name)
{
    const bool wireless = m_dynamicStore->contains(DynamicStore::airportKey(name));
    const QVariant link = m_dynamicStore->value(DynamicStore::linkKey(name));
    const QString type = interfaceTypeForLink(link.toMap(), wireless);
    if (type.isNull())
        return nullptr;
    auto *interface = new DDNetworkInterface(this, name, type);
    applyGatewayPolicy(interface);
    return interface;
}

void DDNetworkInterfaceInfo::createInterfaceList()
{
    for (DDNetworkInterface *i : std::as_const(m_interfaceList))
        i->deleteLater();
    m_interfaceList.clear();
    if (!m_dynamicStore)
        return;
    // Without the list key there are no interfaces.
    const QVariantList names
        = m_dynamicStore->value(DynamicStore::interfaceListKey()).toMap().value(QStringLiteral("Interfaces")).toList();
    for (const QVariant &n : names)
        if (DDNetworkInterface *i = makeInterface(n.toString()))
            m_interfaceList.append(i);
}

void DDNetworkInterfaceInfo::interfaceListDidChange(const QVariant &userInfo)
{
    // Interfaces that appear after start join the list; vanished ones stay, inactive, and
    // come back to life when their name reappears.
    QList<DDNetworkInterface *> added;
    const QVariantList names = userInfo.toMap().value(QStringLiteral("Interfaces")).toList();
    for (const QVariant &n : names) {
        const QString name = n.toString();
        if (interfaceNamed(name))
            continue;
        if (DDNetworkInterface *i = makeInterface(name))
            added << i;
    }
    if (added.isEmpty())
        return;
    Q_EMIT valueWillChange(QStringLiteral("interfaceList"));
    m_interfaceList.append(added);
    Q_EMIT valueChanged(QStringLiteral("interfaceList"));
    updatePrimaryInteface();
}

QString DDNetworkInterfaceInfo::description()
{
    auto nameOf = [](DDNetworkInterface *i) { return i ? i->name() : QStringLiteral("(null)"); };
    return QStringLiteral(
        "(DDNetworkInterfaceInfo) - activeInterface: %1 - activeInterfaceWithGateway: %2 - number of interfaces: %3 - ")
        .arg(nameOf(activeInterface()), nameOf(activeInterfaceWithGateway()))
        .arg(m_interfaceList.size());
}

QVariant DDNetworkInterfaceInfo::valueForKey(const QString &key) const
{
    auto *self = const_cast<DDNetworkInterfaceInfo *>(this);
    auto object = [](QObject *o) { return o ? QVariant::fromValue<QObject *>(o) : QVariant(); };
    if (key == QLatin1String("anyNetworkIsAvailable"))
        return self->anyNetworkIsAvailable();
    if (key == QLatin1String("anyNetworkWithGatewayIsAvailable"))
        return self->anyNetworkWithGatewayIsAvailable();
    if (key == QLatin1String("activeInterface") || key == QLatin1String("primaryInterface"))
        return object(self->activeInterface());
    if (key == QLatin1String("activeInterfaceWithGateway"))
        return object(self->activeInterfaceWithGateway());
    if (key == QLatin1String("primaryInterfaceName")) {
        const QString name = self->primaryInterfaceName();
        return name.isNull() ? QVariant() : QVariant(name);
    }
    if (key == QLatin1String("interfaceList")) {
        QVariantList list;
        for (DDNetworkInterface *i : m_interfaceList)
            list << QVariant::fromValue<QObject *>(i);
        return list;
    }
    if (key == QLatin1String("description"))
        return self->description();
    return {};
}

bool DDNetworkInterfaceInfo::hasKey(const QString &key) const
{
    static const QStringList keys = { QStringLiteral("anyNetworkIsAvailable"),
        QStringLiteral("anyNetworkWithGatewayIsAvailable"), QStringLiteral("activeInterface"),
        QStringLiteral("primaryInterface"), QStringLiteral("activeInterfaceWithGateway"),
        QStringLiteral("primaryInterfaceName"), QStringLiteral("interfaceList"), QStringLiteral("description") };
    return keys.contains(key);
}
