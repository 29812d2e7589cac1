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
    Clock::cancel(m_backOffShot);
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
    ++m_announcements;
    Q_EMIT valueChanged(available);
    Q_EMIT valueChanged(withGateway);
    if (m_gatewayChecksWanted)
        considerGatewayCheck();
}

bool DDNetworkInterfaceInfo::activeGatewayNeedsCheck()
{
    DDNetworkInterface *active = activeInterface();
    return m_dynamicStore && active && !active->gatewayIPv4Address().isNull() && !active->isGatewayMACConfirmed();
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
    return m_dynamicStore && active && !active->gatewayIPv4Address().isNull() && active->isGatewayMACConfirmed()
        && !active->isGatewayEntryCurrent();
}

bool DDNetworkInterfaceInfo::anotherNetworkKnownAtActiveGateway()
{
    DDNetworkInterface *active = activeInterface();
    return m_dynamicStore && active && !active->gatewayIPv4Address().isNull() && m_otherNetworkKnown
        && m_otherNetworkKnown(active->gatewayIPv4Address(), active->gatewayMACAddress());
}

bool DDNetworkInterfaceInfo::automaticGatewayCheckNeeded()
{
    if (!m_gatewayChecksWanted || !m_gatewayChecksWanted())
        return false;
    if (activeGatewayNeedsCheck())
        return true;
    return activeGatewayEntryIsNotCurrent() && anotherNetworkKnownAtActiveGateway();
}

void DDNetworkInterfaceInfo::resolveActiveGateway(std::function<void()> done, GatewayCheck when)
{
    DDNetworkInterface *active = activeInterface();
    const bool hasGateway = active && m_dynamicStore && !active->gatewayIPv4Address().isNull();
    const bool needed = when == GatewayCheck::Always || when == GatewayCheck::Prove ? hasGateway
        : when == GatewayCheck::BeforeRun                                          ? activeGatewayNeedsCheckBeforeRun()
                                                                                   : activeGatewayMayHaveChanged();
    if (!needed && !m_checkInFlight) {
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                if (done)
                    done();
            },
            Qt::QueuedConnection);
        return;
    }
    const bool forACommand = done || when == GatewayCheck::Prove;
    if (m_checkInFlight) {
        // A proof asked for during a check that takes a current entry as it is follows it.
        if (when == GatewayCheck::Prove && !m_checkProves) {
            m_proofWaiters << std::move(done);
        } else {
            m_checkWaiters << std::move(done);
        }
        if (forACommand && !m_checkForACommand) {
            m_checkForACommand = true;
            updatePrimaryInteface();
        }
        return;
    }
    m_checkWaiters << std::move(done);
    startCheck(when == GatewayCheck::Prove, forACommand);
}

void DDNetworkInterfaceInfo::startCheck(bool prove, bool forACommand)
{
    DDNetworkInterface *active = activeInterface();
    if (!active || !m_dynamicStore || active->gatewayIPv4Address().isNull()) {
        QMetaObject::invokeMethod(this, [this] { gatewayCheckEnded(); }, Qt::QueuedConnection);
        m_checkInFlight = true;
        return;
    }
    m_checkInFlight = true;
    m_checkProves = prove;
    m_checkForACommand = forACommand;
    QPointer<DDNetworkInterface> guardedActive(active);
    const QString gateway = active->gatewayIPv4Address();
    m_checkedLink = active->linkIdentity();
    // While the answer decides whether the gateway's kept (or remembered) MAC still holds,
    // scans keep what they showed. A gateway found silent has none: nothing looked online.
    if (activeGatewayNeedsCheck() && !active->gatewayMACAddress().isNull())
        m_checkDecidesNetwork = true;
    if (m_checkDecidesNetwork || m_checkForACommand)
        updatePrimaryInteface();
    QPointer<DDNetworkInterfaceInfo> self(this);
    // A proof may wait for the kernel to leave the entry's reachable time (45 s at most by
    // default), then for its probe and a broadcast ask.
    const int timeoutMs = prove ? 65000 : 10000;
    m_dynamicStore->resolveNeighbour(
        gateway, timeoutMs,
        [self, guardedActive, gateway](const QString &answeredMac) {
            if (!self)
                return;
            // Still the same gateway: its answer, or its silence, decides, and its announcement
            // ends the wait; an answer that changes nothing is announced here.
            // A command's check is announced at its end too (scans it may bring online said
            // "Checking…"), once.
            const bool decided = std::exchange(self->m_checkDecidesNetwork, false);
            const bool forACommand = std::exchange(self->m_checkForACommand, false);
            const quint64 announcements = self->m_announcements;
            if (guardedActive && guardedActive->gatewayIPv4Address() == gateway)
                guardedActive->checkGatewayAfterResolution(answeredMac);
            self->gatewayCheckEnded((decided || forACommand) && self->m_announcements == announcements);
        },
        prove);
}

void DDNetworkInterfaceInfo::gatewayCheckEnded(bool announce)
{
    m_checkInFlight = false;
    m_checkForACommand = false;
    m_checkProves = false;
    // The announcement comes after the flags, so that what scans read of the check is its end.
    if (announce)
        updatePrimaryInteface();
    const QList<std::function<void()>> waiters = std::exchange(m_checkWaiters, {});
    // Each automatic check on the link it was made for takes the back-off a step further: the
    // next waits longer, whether the gateway answered or not (a link or a gateway MAC that
    // changed meanwhile starts it again).
    DDNetworkInterface *active = activeInterface();
    if (std::exchange(m_checkedAutomatically, false) && active && active->linkIdentity() == m_checkedLink)
        m_backOffStep = qMin(m_backOffStep + 1, 7);
    if (!m_proofWaiters.isEmpty() && !m_checkInFlight) {
        m_checkWaiters = std::exchange(m_proofWaiters, {});
        startCheck(true, true);
    }
    for (const std::function<void()> &done : waiters)
        if (done)
            done();
    considerGatewayCheck();
}

void DDNetworkInterfaceInfo::setGatewayChecksWanted(
    std::function<bool()> wanted, std::function<bool(const QString &, const QString &)> otherNetworkKnown)
{
    m_gatewayChecksWanted = std::move(wanted);
    m_otherNetworkKnown = std::move(otherNetworkKnown);
    m_backOffLink = QString();
    considerGatewayCheck();
}

void DDNetworkInterfaceInfo::considerGatewayCheck()
{
    // Once per pass of the event loop: a burst of link events makes one check.
    if (m_considerQueued)
        return;
    m_considerQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_considerQueued = false;
            DDNetworkInterface *active = activeInterface();
            const bool needed = automaticGatewayCheckNeeded();
            const QString link = active ? active->linkIdentity() : QString();
            // The MAC the gateway was last confirmed with: a gateway that goes silent keeps
            // its back-off, another MAC is another network and starts it again.
            const QString mac = active && active->isGatewayMACConfirmed() ? active->gatewayMACAddress() : m_backOffMac;
            if (link != m_backOffLink || mac != m_backOffMac) {
                Clock::cancel(m_backOffShot);
                m_backOffShot = 0;
                m_backOffStep = 0;
                m_backOffLink = link;
                m_backOffMac = mac;
            }
            if (!needed) {
                // Nothing to check now (the entry is current again): the step stays for the
                // next time the entry leaves its reachable time.
                Clock::cancel(m_backOffShot);
                m_backOffShot = 0;
                return;
            }
            if (m_checkInFlight || m_backOffShot)
                return;
            static constexpr int backOffMs[] = { 0, 2000, 5000, 10000, 30000, 60000, 120000, 300000 };
            const int wait = backOffMs[m_backOffStep];
            if (wait == 0) {
                runAutomaticGatewayCheck();
                return;
            }
            m_backOffShot = Clock::singleShot(wait, this, [this] {
                m_backOffShot = 0;
                runAutomaticGatewayCheck();
            });
        },
        Qt::QueuedConnection);
}

void DDNetworkInterfaceInfo::runAutomaticGatewayCheck()
{
    if (!automaticGatewayCheckNeeded() || m_checkInFlight)
        return;
    hxLog(QStringLiteral("Checking the gateway %1 on %2")
              .arg(activeInterface()->gatewayIPv4Address(), activeInterface()->name()));
    m_checkedAutomatically = true;
    resolveActiveGateway({}, GatewayCheck::IfUnconfirmed);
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
    return new DDNetworkInterface(this, name, type);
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
