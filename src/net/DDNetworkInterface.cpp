#include "DDNetworkInterface.h"

#include "DDNetworkInterfaceInfo.h"
#include "DynamicStore.h"
#include "GatewayMemory.h"
#include "IXSCNotificationManager.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"

#include <QPointer>
#include <limits>
#include <utility>

namespace {

QString firstEntry(const QVariantMap &dic, const QString &key)
{
    const QVariant v = dic.value(key);
    const QVariantList list = v.toList();
    if (list.isEmpty())
        return {};
    const QString s = list.first().toString();
    return s.isNull() ? QString() : s;
}

QString textOrNull(const QVariant &v)
{
    if (!v.isValid() || v.isNull() || (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray))
        return {};
    return v.toString();
}

QString describe(const QString &s)
{
    return s.isNull() ? QStringLiteral("(null)") : s;
}

} // namespace

DDNetworkInterface::DDNetworkInterface(DDNetworkInterfaceInfo *interfaceInfo, const QString &name, const QString &type)
    : QObject(interfaceInfo)
{
    // Identity, owner and the store it reads.
    m_dynamicStore = interfaceInfo ? interfaceInfo->dynamicStore() : nullptr;
    m_name = name;
    m_type = type;
    m_isActive = false;
    m_interfaceInfo = interfaceInfo;
    // The current state of the link, its addresses, its Wi-Fi and its service (the gateway,
    // confirmed on this Wi-Fi network).
    updateLinkStatus(linkStateDic());
    updateIPv4Status(ipv4StateDic());
    updateAirportStatus(airportStateDic());
    updateServiceStatus(serviceStateDic());
    // Then follows the interface's keys.
    m_systemConfigNotificationManager = new IXSCNotificationManager(m_dynamicStore, this);
    m_systemConfigNotificationManager->addObserver(
        linkStateString(), this, [this](const QVariant &v) { linkStatusDidChange(v); });
    m_systemConfigNotificationManager->addObserver(
        ipv4StateString(), this, [this](const QVariant &v) { ipv4StatusDidChange(v); });
    m_systemConfigNotificationManager->addObserver(
        airportStateString(), this, [this](const QVariant &v) { airportStatusDidChange(v); });
    if (!m_serviceStateString.isNull())
        m_systemConfigNotificationManager->addObserver(
            m_serviceStateString, this, [this](const QVariant &v) { serviceStatusDidChange(v); });
    hxLog(description());
}

DDNetworkInterface::~DDNetworkInterface()
{
    Clock::cancel(m_backOffShot);
}

void DDNetworkInterface::announce(const QStringList &keys, const std::function<void()> &write)
{
    for (const QString &k : keys)
        Q_EMIT valueWillChange(k);
    write();
    for (const QString &k : keys)
        Q_EMIT valueChanged(k);
}

void DDNetworkInterface::setIsActive(bool active)
{
    if (active == m_isActive)
        return;
    announce({ QStringLiteral("isActive") }, [&] { m_isActive = active; });
    if (m_interfaceInfo)
        m_interfaceInfo->updatePrimaryInteface();
}

void DDNetworkInterface::setHostIPv4Address(const QString &address)
{
    announce(
        { QStringLiteral("hostIPv4Address"), QStringLiteral("networkIPv4Address"), QStringLiteral("ipv4Range") }, [&] {
            m_hostIPv4Address = address;
            m_networkIPv4Address = QString();
        });
}

void DDNetworkInterface::setSubnetMask(const QString &mask)
{
    announce({ QStringLiteral("subnetMask"), QStringLiteral("networkIPv4Address"), QStringLiteral("ipv4Range") }, [&] {
        m_subnetMask = mask;
        m_networkIPv4Address = QString();
    });
}

void DDNetworkInterface::setBroadcastIPv4Addresses(const QString &address)
{
    announce({ QStringLiteral("broadcastIPv4Addresses"), QStringLiteral("ipv4Range") },
        [&] { m_broadcastIPv4Addresses = address; });
}

void DDNetworkInterface::setGatewaySSID(const QString &ssid)
{
    announce({ QStringLiteral("gatewaySSID"), QStringLiteral("detailedName") }, [&] { m_gatewaySSID = ssid; });
}

void DDNetworkInterface::setUserDefinedName(const QString &name)
{
    announce({ QStringLiteral("userDefinedName"), QStringLiteral("detailedName") }, [&] { m_userDefinedName = name; });
}

QString DDNetworkInterface::networkIPv4Address()
{
    if (!m_networkIPv4Address.isNull())
        return m_networkIPv4Address;
    if (m_hostIPv4Address.isNull() || m_subnetMask.isNull())
        return m_networkIPv4Address = QString();
    const QStringList host = m_hostIPv4Address.split(QLatin1Char('.'));
    const QStringList mask = m_subnetMask.split(QLatin1Char('.'));
    // Anything but four parts has no network address.
    if (host.size() < 4 || mask.size() < 4)
        return QString();
    QStringList octets;
    for (int i = 0; i < 4; ++i) {
        const QString h = decimalToBinary(host.at(i));
        const QString m = decimalToBinary(mask.at(i));
        QString bits(8, QLatin1Char('0'));
        for (int b = 0; b < 8; ++b)
            if (h.at(b) == QLatin1Char('1') && m.at(b) == QLatin1Char('1'))
                bits[b] = QLatin1Char('1');
        octets << binaryToDecimal(bits);
    }
    m_networkIPv4Address = octets.join(QLatin1Char('.'));
    return m_networkIPv4Address;
}

QString DDNetworkInterface::ipv4Range()
{
    const QString network = networkIPv4Address();
    if (network.isNull() || m_broadcastIPv4Addresses.isNull())
        return QStringLiteral("");
    return QStringLiteral("%1 - %2").arg(network, m_broadcastIPv4Addresses);
}

QString DDNetworkInterface::detailedName() const
{
    if (!m_gatewaySSID.isNull())
        return m_gatewaySSID;
    if (!m_userDefinedName.isNull())
        return m_userDefinedName;
    return m_type;
}

QString DDNetworkInterface::linkStateString() const
{
    return DynamicStore::linkKey(m_name);
}
QString DDNetworkInterface::ipv4StateString() const
{
    return DynamicStore::ipv4Key(m_name);
}
QString DDNetworkInterface::airportStateString() const
{
    return DynamicStore::airportKey(m_name);
}

QVariant DDNetworkInterface::linkStateDic() const
{
    return m_dynamicStore ? m_dynamicStore->value(linkStateString()) : QVariant();
}
QVariant DDNetworkInterface::ipv4StateDic() const
{
    return m_dynamicStore ? m_dynamicStore->value(ipv4StateString()) : QVariant();
}
QVariant DDNetworkInterface::airportStateDic() const
{
    return m_dynamicStore ? m_dynamicStore->value(airportStateString()) : QVariant();
}

QVariant DDNetworkInterface::serviceStateDic()
{
    if (!m_dynamicStore)
        return {};
    const QVariantList order = m_dynamicStore->value(DynamicStore::setupGlobalIPv4Key())
                                   .toMap()
                                   .value(QStringLiteral("ServiceOrder"))
                                   .toList();
    for (const QVariant &idValue : order) {
        const QString id = idValue.toString();
        const QString stateKey = DynamicStore::serviceStateKey(id);
        const QVariant state = m_dynamicStore->value(stateKey);
        const QVariantMap setup = m_dynamicStore->value(DynamicStore::serviceSetupKey(id)).toMap();
        if (state.toMap().value(QStringLiteral("InterfaceName")).toString() == m_name && !m_name.isEmpty()) {
            setUserDefinedName(textOrNull(setup.value(QStringLiteral("UserDefinedName"))));
            setServiceStateString(stateKey);
            return state;
        }
        if (setup.value(QStringLiteral("DeviceName")).toString() == m_name && !m_name.isEmpty()) {
            // Configured for this interface, without IPv4 state now.
            setUserDefinedName(textOrNull(setup.value(QStringLiteral("UserDefinedName"))));
            setServiceStateString(stateKey);
            return {};
        }
    }
    return {};
}

void DDNetworkInterface::setServiceStateString(const QString &key)
{
    const bool first = m_serviceStateString.isNull();
    m_serviceStateString = key;
    // Found while the constructor reads the first state: there is no manager yet, and the
    // constructor starts the observation once it has made one.
    if (first && m_systemConfigNotificationManager)
        m_systemConfigNotificationManager->addObserver(
            key, this, [this](const QVariant &v) { serviceStatusDidChange(v); });
}

void DDNetworkInterface::updateLinkStatus(const QVariant &dic)
{
    // A link that is gone carries no network.
    const bool active = dic.isValid() && dic.toMap().value(QStringLiteral("Active")).toBool();
    const bool changed = active != m_isActive;
    // One announcement through the list for the flag and what it does to the gateway's verdict.
    m_deferAnnouncement = true;
    if (changed)
        announce({ QStringLiteral("isActive") }, [&] { m_isActive = active; });
    syncLan();
    m_deferAnnouncement = false;
    const bool verdictChanged = std::exchange(m_announcementDeferred, false) && m_systemConfigNotificationManager;
    if ((changed || verdictChanged) && m_interfaceInfo)
        m_interfaceInfo->updatePrimaryInteface();
}

qint64 DDNetworkInterface::carrierChanges(const QVariantMap &link)
{
    bool ok = false;
    const qint64 count = link.value(QStringLiteral("CarrierChanges")).toLongLong(&ok);
    return ok ? count : -1;
}

void DDNetworkInterface::updateIPv4Status(const QVariant &dic)
{
    if (!dic.isValid()) {
        setHostIPv4Address(QString());
        setHostMACAddress(QString());
        setBroadcastIPv4Addresses(QString());
        setSubnetMask(QString());
        syncLan();
        return;
    }
    const QVariantMap map = dic.toMap();
    setHostIPv4Address(firstEntry(map, QStringLiteral("Addresses")));
    // This computer's own MAC on the interface is the link's hardware address.
    QString mac;
    if (!m_hostIPv4Address.isNull())
        mac = textOrNull(linkStateDic().toMap().value(QStringLiteral("HardwareAddress")));
    setHostMACAddress(mac.isNull() ? QString() : mac.toLower());
    setBroadcastIPv4Addresses(firstEntry(map, QStringLiteral("BroadcastAddresses")));
    setSubnetMask(firstEntry(map, QStringLiteral("SubnetMasks")));
    syncLan();
}

void DDNetworkInterface::updateServiceStatus(const QVariant &dic)
{
    m_entry = LanIdentity::Entry::Gone;
    m_entryMac = QString();
    if (!dic.isValid()) {
        // No default route through this interface: the gateway is gone.
        m_gatewayIPv4Address = QString();
    } else {
        const QVariantMap map = dic.toMap();
        m_gatewayIPv4Address = textOrNull(map.value(QStringLiteral("ARPResolvedIPAddress")));
        QString mac = textOrNull(map.value(QStringLiteral("ARPResolvedHardwareAddress")));
        if (mac.isNull() && !m_gatewayIPv4Address.isNull() && m_dynamicStore)
            mac = m_dynamicStore->neighbourHardwareAddress(m_gatewayIPv4Address);
        if (!mac.isNull()) {
            // The store tells a reachable entry from one that is not (stale, delayed, probed).
            const QVariant reachable = map.value(QStringLiteral("ARPResolvedReachable"));
            const bool entryReachable = reachable.isValid()
                ? reachable.toBool()
                : (!m_dynamicStore || m_dynamicStore->neighbourIsCurrent(m_gatewayIPv4Address));
            m_entry = entryReachable ? LanIdentity::Entry::Reachable : LanIdentity::Entry::Stale;
            m_entryMac = mac.toLower();
        }
    }
    syncLan();
}

void DDNetworkInterface::syncLan()
{
    LanIdentity::Link link;
    link.up = m_isActive;
    link.carrierChanges = carrierChanges(linkStateDic().toMap());
    link.host = m_hostIPv4Address;
    link.mask = m_subnetMask;
    link.gateway = m_gatewayIPv4Address;
    link.ssid = m_gatewaySSID;
    if (!(link == m_lan.link()))
        m_lan.setLink(link, GatewayMemory::recall(gatewayMemoryKey(link)));
    m_lan.setEntry(m_entry, m_entryMac);
    carryOut();
}

void DDNetworkInterface::carryOut()
{
    // An answer or an announcement may feed the machine again: its effects are carried out here
    // too, in order.
    if (m_carrying)
        return;
    QPointer<DDNetworkInterface> self(this);
    m_carrying = true;
    for (int pass = 0; pass < 64; ++pass) {
        LanIdentity::Effects e = m_lan.takeEffects();
        const bool nothing = !e.rememberMac && !e.forgetMac && !e.announce && !e.reconsiderSoon && e.timerMs == -2
            && !e.startCheck && e.answerNow.isEmpty() && e.answerSoon.isEmpty();
        if (nothing)
            break;
        const QString key = gatewayMemoryKey(m_lan.link());
        if (e.rememberMac && !m_lan.mac().isEmpty())
            GatewayMemory::remember(key, m_lan.mac());
        if (e.forgetMac)
            GatewayMemory::forget(key);
        if (e.timerMs != -2) {
            Clock::cancel(m_backOffShot);
            m_backOffShot = 0;
        }
        if (e.timerMs >= 0)
            m_backOffShot = Clock::singleShot(e.timerMs, this, [this] {
                m_backOffShot = 0;
                m_lan.timerFired();
                carryOut();
            });
        if (e.startCheck)
            runCheck(m_lan.checkId(), e.prove);
        if (e.reconsiderSoon)
            reconsiderGatewayChecks();
        // The announcement comes before the answers, so that what scans read of a check is its
        // end.
        if (e.announce && m_deferAnnouncement)
            m_announcementDeferred = true;
        else if (e.announce && m_interfaceInfo && m_systemConfigNotificationManager)
            m_interfaceInfo->updatePrimaryInteface();
        if (!self)
            return;
        for (const quint64 id : std::as_const(e.answerNow))
            if (std::function<void()> done = m_commands.take(id)) {
                done();
                if (!self)
                    return;
            }
        for (const quint64 id : std::as_const(e.answerSoon))
            if (std::function<void()> done = m_commands.take(id))
                QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
    }
    m_carrying = false;
}

void DDNetworkInterface::reconsiderGatewayChecks()
{
    // Once per pass of the event loop: a burst of link events makes one check.
    if (m_reconsiderQueued)
        return;
    m_reconsiderQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reconsiderQueued = false;
            m_lan.reconsider();
            carryOut();
        },
        Qt::QueuedConnection);
}

void DDNetworkInterface::askGateway(LanIdentity::Want want, std::function<void()> done)
{
    const bool entryCurrent = m_dynamicStore && !m_gatewayIPv4Address.isNull()
        && m_dynamicStore->neighbourIsCurrent(m_gatewayIPv4Address);
    const quint64 id = m_lan.ask(want, entryCurrent);
    if (done)
        m_commands.insert(id, std::move(done));
    carryOut();
}

void DDNetworkInterface::runCheck(quint64 checkId, bool prove)
{
    const QString gateway = m_lan.link().gateway;
    if (!m_dynamicStore || gateway.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, checkId] {
                m_lan.checkEnded(checkId, QString());
                carryOut();
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_lan.check() == LanIdentity::Check::Automatic)
        hxLog(QStringLiteral("Checking the gateway %1 on %2").arg(gateway, m_name));
    QPointer<DDNetworkInterface> self(this);
    // A proof may wait for the kernel to leave the entry's reachable time (45 s at most by
    // default), then for its probe and a broadcast ask.
    const int timeoutMs = prove ? 65000 : 10000;
    m_dynamicStore->resolveNeighbour(
        gateway, timeoutMs,
        [self, checkId](const QString &answeredMac) {
            if (!self)
                return;
            self->m_lan.checkEnded(checkId, answeredMac);
            self->carryOut();
        },
        prove);
}

QString DDNetworkInterface::linkIdentity() const
{
    const QString link = m_lan.link().text();
    return link.isEmpty() ? QString() : m_name + QLatin1Char('/') + link;
}

QString DDNetworkInterface::gatewayMemoryKey(const LanIdentity::Link &link) const
{
    if (link.host.isEmpty() || link.gateway.isEmpty())
        return QString();
    return m_name + QLatin1Char('/') + link.host + QLatin1Char('/') + link.gateway;
}

void DDNetworkInterface::updateAirportStatus(const QVariant &dic)
{
    const QString ssid = dic.isValid() ? textOrNull(dic.toMap().value(QStringLiteral("SSID_STR"))) : QString();
    setGatewaySSID(ssid);
    syncLan();
}

QString DDNetworkInterface::decimalToBinary(const QString &decimal)
{
    // The leading integer (blanks, an optional sign, digits), its low 8 bits.
    qint64 value = 0;
    int i = 0;
    const int n = decimal.size();
    while (i < n
        && (decimal.at(i) == QLatin1Char(' ') || decimal.at(i) == QLatin1Char('\t')
            || decimal.at(i) == QLatin1Char('\n')))
        ++i;
    bool negative = false;
    if (i < n && (decimal.at(i) == QLatin1Char('+') || decimal.at(i) == QLatin1Char('-')))
        negative = decimal.at(i++) == QLatin1Char('-');
    for (; i < n && decimal.at(i).isDigit() && decimal.at(i).unicode() < 128; ++i)
        value = qMin<qint64>(value * 10 + (decimal.at(i).unicode() - '0'), qint64(1) << 40);
    if (negative)
        value = -value;
    value = qBound(qint64(std::numeric_limits<qint32>::min()), value, qint64(std::numeric_limits<qint32>::max()));
    const quint8 low = quint8(quint32(qint32(value)) & 0xffu);
    QString bits(8, QLatin1Char('0'));
    for (int b = 0; b < 8; ++b)
        if (low & (0x80u >> b))
            bits[b] = QLatin1Char('1');
    return bits;
}

QString DDNetworkInterface::binaryToDecimal(const QString &binary)
{
    quint64 value = 0;
    for (QChar c : binary)
        value = (value << 1) | (c == QLatin1Char('1') ? 1u : 0u);
    return QString::number(value);
}

QString DDNetworkInterface::description()
{
    return QStringLiteral(
        "Interface %1:\n\tactive = %2\n\ttype = %3\n\thost address = %4\n\thost interface address = %5"
        "\n\tgateway address = %6\n\tgateway interface address = %7\n\tnetwork address = %8"
        "\n\tbroadcast address = %9\n\tsubnet = %10")
        .arg(describe(m_name), QString::number(m_isActive ? 1 : 0), describe(m_type), describe(m_hostIPv4Address),
            describe(m_hostMACAddress), describe(m_gatewayIPv4Address), describe(m_lan.mac().isEmpty() ? QString() : m_lan.mac()),
            describe(networkIPv4Address()), describe(m_broadcastIPv4Addresses))
        .arg(describe(m_subnetMask));
}

QVariant DDNetworkInterface::valueForKey(const QString &key) const
{
    auto text = [](const QString &s) { return s.isNull() ? QVariant() : QVariant(s); };
    auto *self = const_cast<DDNetworkInterface *>(this);
    if (key == QLatin1String("name"))
        return text(m_name);
    if (key == QLatin1String("type"))
        return text(m_type);
    if (key == QLatin1String("isActive"))
        return m_isActive;
    if (key == QLatin1String("hostIPv4Address"))
        return text(m_hostIPv4Address);
    if (key == QLatin1String("hostMACAddress"))
        return text(m_hostMACAddress);
    if (key == QLatin1String("subnetMask"))
        return text(m_subnetMask);
    if (key == QLatin1String("broadcastIPv4Addresses"))
        return text(m_broadcastIPv4Addresses);
    if (key == QLatin1String("gatewayIPv4Address"))
        return text(m_gatewayIPv4Address);
    if (key == QLatin1String("gatewayMACAddress"))
        return text(m_lan.mac().isEmpty() ? QString() : m_lan.mac());
    if (key == QLatin1String("gatewaySSID"))
        return text(m_gatewaySSID);
    if (key == QLatin1String("userDefinedName"))
        return text(m_userDefinedName);
    if (key == QLatin1String("networkIPv4Address"))
        return text(self->networkIPv4Address());
    if (key == QLatin1String("ipv4Range"))
        return self->ipv4Range();
    if (key == QLatin1String("detailedName"))
        return text(detailedName());
    if (key == QLatin1String("serviceStateString"))
        return text(m_serviceStateString);
    if (key == QLatin1String("description"))
        return self->description();
    if (key == QLatin1String("interfaceInfo"))
        return m_interfaceInfo ? QVariant::fromValue<QObject *>(m_interfaceInfo) : QVariant();
    return {};
}

bool DDNetworkInterface::hasKey(const QString &key) const
{
    static const QStringList keys = { QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("isActive"),
        QStringLiteral("hostIPv4Address"), QStringLiteral("hostMACAddress"), QStringLiteral("subnetMask"),
        QStringLiteral("broadcastIPv4Addresses"), QStringLiteral("gatewayIPv4Address"),
        QStringLiteral("gatewayMACAddress"), QStringLiteral("gatewaySSID"), QStringLiteral("userDefinedName"),
        QStringLiteral("networkIPv4Address"), QStringLiteral("ipv4Range"), QStringLiteral("detailedName"),
        QStringLiteral("serviceStateString"), QStringLiteral("description"), QStringLiteral("interfaceInfo") };
    return keys.contains(key);
}
