#include "DDNetworkInterface.h"

#include "DDNetworkInterfaceInfo.h"
#include "DynamicStore.h"
#include "GatewayMemory.h"
#include "IXSCNotificationManager.h"
#include "net/ping/MacFinder.h"
#include "platform/HXLog.h"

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

DDNetworkInterface::~DDNetworkInterface() = default;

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
    // Down, or its carrier lost and found again since the gateway answered (perhaps in an
    // instant between two reads): this may be another LAN, whose gateway is checked first.
    const bool wasConfirmed = m_gatewayMACConfirmed;
    if (!active || carrierChanges(dic.toMap()) != m_gatewayLearntCarrierChanges)
        m_gatewayMACConfirmed = false;
    if (wasConfirmed && !m_gatewayMACConfirmed)
        anotherNetworkMayBeBehindTheLink();
    if (active != m_isActive)
        setIsActive(active); // announces through the list
    else if (wasConfirmed != m_gatewayMACConfirmed && m_interfaceInfo && m_systemConfigNotificationManager)
        m_interfaceInfo->updatePrimaryInteface();
}

qint64 DDNetworkInterface::carrierChanges(const QVariantMap &link)
{
    bool ok = false;
    const qint64 count = link.value(QStringLiteral("CarrierChanges")).toLongLong(&ok);
    return ok ? count : -1;
}

void DDNetworkInterface::unconfirmGateway()
{
    if (!m_gatewayMACConfirmed)
        return;
    m_gatewayMACConfirmed = false;
    anotherNetworkMayBeBehindTheLink();
    if (m_interfaceInfo && m_systemConfigNotificationManager)
        m_interfaceInfo->updatePrimaryInteface();
}

void DDNetworkInterface::updateIPv4Status(const QVariant &dic)
{
    if (!dic.isValid()) {
        setHostIPv4Address(QString());
        setHostMACAddress(QString());
        setBroadcastIPv4Addresses(QString());
        setSubnetMask(QString());
        dropGatewayOfOtherAddress();
        return;
    }
    const QVariantMap map = dic.toMap();
    setHostIPv4Address(firstEntry(map, QStringLiteral("Addresses")));
    dropGatewayOfOtherAddress();
    // This computer's own MAC on the interface is the link's hardware address.
    QString mac;
    if (!m_hostIPv4Address.isNull())
        mac = textOrNull(linkStateDic().toMap().value(QStringLiteral("HardwareAddress")));
    setHostMACAddress(mac.isNull() ? QString() : mac.toLower());
    setBroadcastIPv4Addresses(firstEntry(map, QStringLiteral("BroadcastAddresses")));
    setSubnetMask(firstEntry(map, QStringLiteral("SubnetMasks")));
}

void DDNetworkInterface::updateServiceStatus(const QVariant &dic)
{
    const QString oldGateway = m_gatewayIPv4Address;
    const QString oldGatewayMac = m_gatewayMACAddress;
    const bool wasConfirmed = m_gatewayMACConfirmed;
    const bool entryWasGone = isGatewayEntryGone();
    const bool entryWasCurrent = isGatewayEntryCurrent();
    applyServiceStatus(dic);
    // The confirmed gateway decides which network is active: the list announces its state
    // again, so scans bound to networks are re-evaluated. Only on a real change, not per
    // neighbour event.
    if (m_interfaceInfo && m_systemConfigNotificationManager
        && (oldGateway != m_gatewayIPv4Address || oldGatewayMac != m_gatewayMACAddress
            || wasConfirmed != m_gatewayMACConfirmed || entryWasGone != isGatewayEntryGone()
            || entryWasCurrent != isGatewayEntryCurrent()))
        m_interfaceInfo->updatePrimaryInteface();
}

void DDNetworkInterface::applyServiceStatus(const QVariant &dic)
{
    if (!dic.isValid()) {
        // No default route through this interface: the gateway is gone.
        setGatewayIPv4Address(QString());
        forgetGateway();
    } else {
        const QVariantMap map = dic.toMap();
        setGatewayIPv4Address(textOrNull(map.value(QStringLiteral("ARPResolvedIPAddress"))));
        QString mac = textOrNull(map.value(QStringLiteral("ARPResolvedHardwareAddress")));
        if (mac.isNull() && !m_gatewayIPv4Address.isNull() && m_dynamicStore)
            mac = m_dynamicStore->neighbourHardwareAddress(m_gatewayIPv4Address);
        if (!mac.isNull()) {
            mac = mac.toLower();
            const QVariant reachable = map.value(QStringLiteral("ARPResolvedReachable"));
            const bool entryReachable = reachable.isValid()
                ? reachable.toBool()
                : (!m_dynamicStore || m_dynamicStore->neighbourIsCurrent(m_gatewayIPv4Address));
            const bool entryChanged = mac != m_entryMacInStore || entryReachable != m_entryReachableInStore
                || m_gatewayEntryGone || !m_gatewayMACConfirmed;
            m_entryMacInStore = mac;
            m_entryReachableInStore = entryReachable;
            learnGateway(mac);
            if (entryChanged)
                m_gatewayEntryCurrent = entryReachable;
        } else if (m_gatewayIPv4Address.isNull()) {
            forgetGateway();
        } else if (m_gatewayIPv4Address == m_gatewayLearntForAddress && m_hostIPv4Address == m_gatewayLearntOnHost
            && !m_gatewayMACAddress.isNull()) {
            // The entry expired or was flushed: the gateway has not changed, and what the link
            // confirmed stays confirmed; that another network's gateway is not here is no longer
            // known.
            m_gatewayEntryGone = true;
            m_entryMacInStore = QString();
        } else {
            // A gateway not seen on this interface since start: what an earlier run learnt for
            // the same interface, address and gateway, to be verified before it is relied on.
            forgetGateway();
            const QString remembered = GatewayMemory::recall(gatewayMemoryKey());
            if (!remembered.isNull()) {
                setGatewayMACAddress(remembered);
                m_gatewayLearntOnHost = m_hostIPv4Address;
                m_gatewayLearntForAddress = m_gatewayIPv4Address;
            }
        }
    }
}

void DDNetworkInterface::dropGatewayOfOtherAddress()
{
    // A MAC learnt for the interface's former address is not known to be this address's
    // gateway: the service state is read again, so the table's entry (seen on this link) or
    // what an earlier run learnt for this address, to be checked, takes its place.
    if (m_gatewayMACAddress.isNull() || m_hostIPv4Address == m_gatewayLearntOnHost)
        return;
    const QString oldGatewayMac = m_gatewayMACAddress;
    const bool wasConfirmed = m_gatewayMACConfirmed;
    forgetGateway();
    if (!m_interfaceInfo || !m_systemConfigNotificationManager)
        return;
    if (!m_serviceStateString.isNull() && m_dynamicStore)
        applyServiceStatus(m_dynamicStore->value(m_serviceStateString));
    if (oldGatewayMac != m_gatewayMACAddress || wasConfirmed != m_gatewayMACConfirmed)
        m_interfaceInfo->updatePrimaryInteface();
}

void DDNetworkInterface::learnGateway(const QString &mac)
{
    if ((!m_gatewayMACAddress.isNull() && m_gatewayMACAddress != mac)
        || (!m_lastConfirmedGatewayMAC.isNull() && m_lastConfirmedGatewayMAC != mac))
        anotherNetworkMayBeBehindTheLink();
    // The first confirmation after that: what the neighbour table learnt before may be the
    // other network's.
    if (std::exchange(m_anotherNetworkMayBeBehind, false))
        m_neighboursOfThisLanSinceMs = MacFinder::monotonicMs();
    m_lastConfirmedGatewayMAC = mac;
    setGatewayMACAddress(mac);
    m_gatewayMACConfirmed = true;
    m_gatewayEntryGone = false;
    m_gatewayLearntOnHost = m_hostIPv4Address;
    m_gatewayLearntForAddress = m_gatewayIPv4Address;
    m_gatewayLearntCarrierChanges = carrierChanges(linkStateDic().toMap());
    GatewayMemory::remember(gatewayMemoryKey(), mac);
}

void DDNetworkInterface::forgetGateway()
{
    if (!m_gatewayMACAddress.isNull())
        anotherNetworkMayBeBehindTheLink();
    setGatewayMACAddress(QString());
    m_gatewayMACConfirmed = false;
    m_gatewayEntryGone = false;
    m_gatewayEntryCurrent = false;
    m_entryMacInStore = QString();
    m_gatewayLearntOnHost = QString();
    m_gatewayLearntForAddress = QString();
}

bool DDNetworkInterface::gatewayDidNotAnswer() const
{
    return m_gatewayMACAddress.isNull() && !m_gatewayIPv4Address.isNull() && m_gatewaySilentOnLink == linkIdentity();
}

QString DDNetworkInterface::linkIdentity() const
{
    if (!m_isActive)
        return QString();
    return QStringList { m_name, QString::number(carrierChanges(linkStateDic().toMap())), m_hostIPv4Address,
        m_gatewayIPv4Address, m_gatewaySSID }
        .join(QLatin1Char('/'));
}

QString DDNetworkInterface::gatewayMemoryKey() const
{
    if (m_hostIPv4Address.isNull() || m_gatewayIPv4Address.isNull())
        return QString();
    return m_name + QLatin1Char('/') + m_hostIPv4Address + QLatin1Char('/') + m_gatewayIPv4Address;
}

void DDNetworkInterface::checkGatewayAfterResolution(const QString &answeredMac)
{
    if (m_gatewayIPv4Address.isNull())
        return;
    const QString oldGatewayMac = m_gatewayMACAddress;
    const bool wasConfirmed = m_gatewayMACConfirmed;
    const bool entryWasGone = isGatewayEntryGone();
    const bool entryWasCurrent = isGatewayEntryCurrent();
    // Only an entry the gateway answered for now: a stale one may be another LAN's.
    if (!answeredMac.isEmpty()) {
        learnGateway(answeredMac.toLower());
        m_gatewayEntryCurrent = true;
    } else {
        GatewayMemory::forget(gatewayMemoryKey());
        // The same gateway went silent: nothing else has been seen behind the link.
        const bool otherNetwork = m_anotherNetworkMayBeBehind;
        forgetGateway();
        m_anotherNetworkMayBeBehind = otherNetwork;
        m_gatewaySilentOnLink = linkIdentity();
    }
    if (m_interfaceInfo
        && (oldGatewayMac != m_gatewayMACAddress || wasConfirmed != m_gatewayMACConfirmed
            || entryWasGone != isGatewayEntryGone() || entryWasCurrent != isGatewayEntryCurrent()))
        m_interfaceInfo->updatePrimaryInteface();
}

void DDNetworkInterface::updateAirportStatus(const QVariant &dic)
{
    const QString ssid = dic.isValid() ? textOrNull(dic.toMap().value(QStringLiteral("SSID_STR"))) : QString();
    // Another Wi-Fi network may reuse the gateway's address.
    if (ssid != m_gatewaySSID)
        unconfirmGateway();
    setGatewaySSID(ssid);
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
            describe(m_hostMACAddress), describe(m_gatewayIPv4Address), describe(m_gatewayMACAddress),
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
        return text(m_gatewayMACAddress);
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
