#include "NetworkStateSnapshot.h"

#include "IPv4Address.h"

#include <algorithm>
#include <linux/if.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

const NetworkStateSnapshot::Link *NetworkStateSnapshot::link(int index) const
{
    for (const Link &l : links)
        if (l.index == index)
            return &l;
    return nullptr;
}

std::optional<NetworkStateSnapshot::Route> NetworkStateSnapshot::defaultRoute(int index) const
{
    std::optional<Route> best;
    for (const Route &r : routes) {
        if (r.dstLength != 0 || r.table != RT_TABLE_MAIN || r.type != RTN_UNICAST || !link(r.index))
            continue;
        if (index > 0 && r.index != index)
            continue;
        if (!best || r.metric < best->metric || (r.metric == best->metric && r.index < best->index))
            best = r;
    }
    return best;
}

QString NetworkStateSnapshot::macText(const QByteArray &hardwareAddress)
{
    if (hardwareAddress.size() != 6 || hardwareAddress == QByteArray(6, '\0'))
        return {};
    return QString::fromLatin1(hardwareAddress.toHex(':'));
}

QString NetworkStateSnapshot::neighbourHardwareAddress(quint32 address, int index) const
{
    QString any;
    for (const Neighbour &n : neighbours) {
        if (n.address != address || (n.state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NOARP)) || n.state == NUD_NONE)
            continue;
        const QString mac = macText(n.hardwareAddress);
        if (mac.isNull())
            continue;
        if (index <= 0 || n.index == index)
            return mac;
        if (any.isNull())
            any = mac;
    }
    return any;
}

bool NetworkStateSnapshot::neighbourIsReachable(quint32 address, int index) const
{
    const QString mac = neighbourHardwareAddress(address, index);
    for (const Neighbour &n : neighbours)
        if (n.address == address && macText(n.hardwareAddress) == mac && (index <= 0 || n.index == index))
            return n.state & (NUD_REACHABLE | NUD_PERMANENT);
    return false;
}

std::optional<quint32> NetworkStateSnapshot::broadcastOf(const Address &address, const Link &link)
{
    if (address.broadcast)
        return address.broadcast;
    // An address added without "brd" has none in the kernel: the subnet's last address, on a
    // broadcast link and where the subnet has room for one (not /31, /32 or point-to-point).
    if (address.peer || !(link.flags & IFF_BROADCAST) || address.prefixLength > 30 || address.prefixLength < 0)
        return std::nullopt;
    const auto mask = ipv4::maskFromPrefixLength(address.prefixLength);
    if (!mask)
        return std::nullopt;
    return ipv4::broadcastAddress(address.local, *mask);
}

DynamicStore::Values NetworkStateSnapshot::storeValues() const
{
    DynamicStore::Values values;
    QList<Link> sorted = links;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Link &a, const Link &b) { return a.index < b.index; });

    QVariantList names;
    for (const Link &l : sorted)
        names << l.name;
    values.insert(DynamicStore::interfaceListKey(), { { QStringLiteral("Interfaces"), names } });
    values.insert(DynamicStore::setupGlobalIPv4Key(), { { QStringLiteral("ServiceOrder"), names } });

    for (const Link &l : sorted) {
        QVariantMap linkValue {
            { QStringLiteral("Active"), (l.flags & IFF_UP) && (l.flags & IFF_RUNNING) },
            { QStringLiteral("HardwareType"), l.hardwareType },
            { QStringLiteral("PointToPoint"), bool(l.flags & IFF_POINTOPOINT) },
            { QStringLiteral("Index"), l.index },
            { QStringLiteral("CarrierChanges"), l.carrierChanges },
        };
        if (!l.deviceType.isEmpty())
            linkValue.insert(QStringLiteral("DeviceType"), l.deviceType);
        if (!l.kind.isEmpty())
            linkValue.insert(QStringLiteral("Kind"), l.kind);
        const QString mac = macText(l.hardwareAddress);
        if (!mac.isNull())
            linkValue.insert(QStringLiteral("HardwareAddress"), mac);
        values.insert(DynamicStore::linkKey(l.name), linkValue);

        if (l.wireless) {
            QVariantMap airport;
            if (!l.ssid.isNull())
                airport.insert(QStringLiteral("SSID_STR"), l.ssid);
            values.insert(DynamicStore::airportKey(l.name), airport);
        }

        QVariantMap setup { { QStringLiteral("DeviceName"), l.name } };
        if (!l.alias.isEmpty())
            setup.insert(QStringLiteral("UserDefinedName"), l.alias);
        values.insert(DynamicStore::serviceSetupKey(l.name), setup);

        // Primary addresses first, each group in the kernel's order.
        QList<Address> own;
        for (const Address &a : addresses)
            if (a.index == l.index)
                own << a;
        std::stable_sort(
            own.begin(), own.end(), [](const Address &a, const Address &b) { return !a.secondary && b.secondary; });
        if (own.isEmpty())
            continue;
        QVariantList addrs, masks, broadcasts, peers;
        for (const Address &a : own) {
            addrs << ipv4::toText(a.local);
            masks << ipv4::toText(ipv4::maskFromPrefixLength(a.prefixLength).value_or(0xffffffffu));
            if (const auto broadcast = broadcastOf(a, l))
                broadcasts << ipv4::toText(*broadcast);
            if (a.peer)
                peers << ipv4::toText(*a.peer);
        }
        QVariantMap ipv4Value { { QStringLiteral("Addresses"), addrs }, { QStringLiteral("SubnetMasks"), masks } };
        // The first broadcast entry must belong to the first address.
        if (broadcastOf(own.first(), l))
            ipv4Value.insert(QStringLiteral("BroadcastAddresses"), broadcasts);
        if (!peers.isEmpty())
            ipv4Value.insert(QStringLiteral("DestAddresses"), peers);
        values.insert(DynamicStore::ipv4Key(l.name), ipv4Value);

        QVariantMap service { { QStringLiteral("InterfaceName"), l.name }, { QStringLiteral("Addresses"), addrs },
            { QStringLiteral("SubnetMasks"), masks } };
        if (const auto route = defaultRoute(l.index); route && route->gateway) {
            const QString gateway = ipv4::toText(*route->gateway);
            service.insert(QStringLiteral("Router"), gateway);
            service.insert(QStringLiteral("ARPResolvedIPAddress"), gateway);
            const QString gatewayMac = neighbourHardwareAddress(*route->gateway, l.index);
            if (!gatewayMac.isNull()) {
                service.insert(QStringLiteral("ARPResolvedHardwareAddress"), gatewayMac);
                // Whether the kernel holds that MAC as confirmed now: a stale, delayed or
                // probed entry may still name another LAN's gateway.
                service.insert(QStringLiteral("ARPResolvedReachable"), neighbourIsReachable(*route->gateway, l.index));
            }
        }
        values.insert(DynamicStore::serviceStateKey(l.name), service);
    }

    if (const auto route = defaultRoute()) {
        const Link *l = link(route->index);
        QVariantMap global { { QStringLiteral("PrimaryInterface"), l->name },
            { QStringLiteral("PrimaryService"), l->name } };
        if (route->gateway)
            global.insert(QStringLiteral("Router"), ipv4::toText(*route->gateway));
        values.insert(DynamicStore::globalIPv4Key(), global);
    }
    return values;
}
