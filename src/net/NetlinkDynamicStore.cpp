#include "NetlinkDynamicStore.h"

#include "IPv4Address.h"
#include "NetLog.h"
#include "WifiClient.h"

#include <QFile>
#include <QSocketNotifier>

#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace {

std::optional<quint32> ipv4Of(struct nl_addr *addr)
{
    if (!addr || nl_addr_get_family(addr) != AF_INET || nl_addr_get_len(addr) != 4)
        return std::nullopt;
    quint32 networkOrder;
    memcpy(&networkOrder, nl_addr_get_binary_addr(addr), 4);
    return ntohl(networkOrder);
}

QByteArray bytesOf(struct nl_addr *addr)
{
    if (!addr)
        return {};
    return QByteArray(static_cast<const char *>(nl_addr_get_binary_addr(addr)), int(nl_addr_get_len(addr)));
}

QString deviceTypeOf(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    QFile uevent(QStringLiteral("/sys/class/net/%1/uevent").arg(name));
    if (!uevent.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : uevent.readAll().split('\n'))
        if (line.startsWith("DEVTYPE="))
            return QString::fromLatin1(line.mid(8));
    return {};
}

template<typename Fn>
void forEachObject(struct nl_cache *cache, Fn fn)
{
    for (struct nl_object *o = cache ? nl_cache_get_first(cache) : nullptr; o; o = nl_cache_get_next(o))
        fn(o);
}

} // namespace

NetlinkDynamicStore::NetlinkDynamicStore(QObject *parent) : DynamicStore(parent) {}

NetlinkDynamicStore::~NetlinkDynamicStore() { close(); }

void NetlinkDynamicStore::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_manager)
        nl_cache_mngr_free(m_manager); // frees its caches and its own socket
    m_manager = nullptr;
    m_links = m_addresses = m_routes = m_neighbours = nullptr;
    m_socket = nullptr;
    if (m_syncSocket)
        nl_socket_free(m_syncSocket);
    m_syncSocket = nullptr;
}

bool NetlinkDynamicStore::open(QString *error)
{
    close();
    auto fail = [&](const char *what, int err) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(nl_geterror(err)));
        close();
        return false;
    };
    int err = nl_cache_mngr_alloc(nullptr, NETLINK_ROUTE, 0, &m_manager);
    if (err < 0) {
        m_manager = nullptr;
        return fail("netlink notification socket", err);
    }
    const struct {
        const char *name;
        struct nl_cache **cache;
    } caches[] = {{"route/link", &m_links}, {"route/addr", &m_addresses}, {"route/route", &m_routes}, {"route/neigh", &m_neighbours}};
    for (const auto &c : caches)
        if ((err = nl_cache_mngr_add(m_manager, c.name, &NetlinkDynamicStore::objectChanged, this, c.cache)) < 0)
            return fail(c.name, err);

    m_syncSocket = nl_socket_alloc();
    if (!m_syncSocket)
        return fail("netlink socket", -NLE_NOMEM);
    if ((err = nl_connect(m_syncSocket, NETLINK_ROUTE)) < 0)
        return fail("netlink socket", err);

    // Room for bursts (many neighbours at once); the kernel drops what does not fit and we
    // re-read everything then.
    const int fd = nl_cache_mngr_get_fd(m_manager);
    const int bufferSize = 4 * 1024 * 1024;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize) < 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);

    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetlinkDynamicStore::readNotifications);
    forEachObject(m_links, [this](struct nl_object *o) { m_linksToRecheck.insert(rtnl_link_get_ifindex(reinterpret_cast<struct rtnl_link *>(o))); });
    rebuild();
    return true;
}

void NetlinkDynamicStore::objectChanged(struct nl_cache *, struct nl_object *object, int, void *data)
{
    auto *self = static_cast<NetlinkDynamicStore *>(data);
    if (object && QByteArray(nl_object_get_type(object)) == "route/link")
        self->m_linksToRecheck.insert(rtnl_link_get_ifindex(reinterpret_cast<struct rtnl_link *>(object)));
}

void NetlinkDynamicStore::readNotifications()
{
    if (!m_manager)
        return;
    const int err = nl_cache_mngr_data_ready(m_manager);
    if (err < 0) {
        // Usually an overflow of the socket buffer: notifications were lost.
        netlog::write(QStringLiteral("WARNING: netlink notifications lost (%1); reading the network state again")
                          .arg(QString::fromLocal8Bit(nl_geterror(err))));
        resynchronize();
        return;
    }
    rebuild();
}

void NetlinkDynamicStore::resynchronize()
{
    if (!m_manager)
        return;
    for (struct nl_cache *cache : {m_links, m_addresses, m_routes, m_neighbours})
        if (cache)
            nl_cache_refill(m_syncSocket, cache);
    forEachObject(m_links, [this](struct nl_object *o) { m_linksToRecheck.insert(rtnl_link_get_ifindex(reinterpret_cast<struct rtnl_link *>(o))); });
    rebuild();
}

NetworkStateSnapshot NetlinkDynamicStore::snapshot() const { return m_snapshot; }

void NetlinkDynamicStore::rebuild()
{
    NetworkStateSnapshot s;
    QSet<int> present;
    forEachObject(m_links, [&](struct nl_object *o) {
        auto *link = reinterpret_cast<struct rtnl_link *>(o);
        if (rtnl_link_get_family(link) != AF_UNSPEC) // bridge port records
            return;
        NetworkStateSnapshot::Link l;
        l.index = rtnl_link_get_ifindex(link);
        l.name = QString::fromUtf8(rtnl_link_get_name(link));
        l.flags = rtnl_link_get_flags(link);
        l.hardwareType = int(rtnl_link_get_arptype(link));
        if (const char *kind = rtnl_link_get_type(link))
            l.kind = QString::fromUtf8(kind);
        l.hardwareAddress = bytesOf(rtnl_link_get_addr(link));
        if (const char *alias = rtnl_link_get_ifalias(link))
            l.alias = QString::fromUtf8(alias);
        present.insert(l.index);
        auto extras = m_extras.find(l.index);
        if (extras == m_extras.end() || extras->name != l.name || m_linksToRecheck.contains(l.index)) {
            LinkExtras e;
            e.name = l.name;
            e.deviceType = deviceTypeOf(l.name);
            e.wireless = WifiClient::shared()->isWireless(l.name);
            if (e.wireless)
                e.ssid = WifiClient::shared()->ssid(l.name);
            extras = m_extras.insert(l.index, e);
        }
        l.deviceType = extras->deviceType;
        l.wireless = extras->wireless;
        l.ssid = extras->ssid;
        s.links << l;
    });
    m_linksToRecheck.clear();
    for (auto it = m_extras.begin(); it != m_extras.end();)
        it = present.contains(it.key()) ? std::next(it) : m_extras.erase(it);

    forEachObject(m_addresses, [&](struct nl_object *o) {
        auto *addr = reinterpret_cast<struct rtnl_addr *>(o);
        if (rtnl_addr_get_family(addr) != AF_INET)
            return;
        const auto local = ipv4Of(rtnl_addr_get_local(addr));
        if (!local)
            return;
        NetworkStateSnapshot::Address a;
        a.index = rtnl_addr_get_ifindex(addr);
        a.local = *local;
        a.peer = ipv4Of(rtnl_addr_get_peer(addr));
        if (a.peer == a.local)
            a.peer.reset();
        a.prefixLength = rtnl_addr_get_prefixlen(addr);
        a.broadcast = ipv4Of(rtnl_addr_get_broadcast(addr));
        a.secondary = rtnl_addr_get_flags(addr) & IFA_F_SECONDARY;
        s.addresses << a;
    });

    forEachObject(m_routes, [&](struct nl_object *o) {
        auto *route = reinterpret_cast<struct rtnl_route *>(o);
        if (rtnl_route_get_family(route) != AF_INET)
            return;
        NetworkStateSnapshot::Route r;
        r.table = int(rtnl_route_get_table(route));
        r.type = rtnl_route_get_type(route);
        struct nl_addr *dst = rtnl_route_get_dst(route);
        r.dstLength = dst ? int(nl_addr_get_prefixlen(dst)) : 0;
        r.dst = ipv4Of(dst).value_or(0);
        r.metric = rtnl_route_get_priority(route);
        if (rtnl_route_get_nnexthops(route) > 0) {
            struct rtnl_nexthop *nh = rtnl_route_nexthop_n(route, 0);
            r.index = rtnl_route_nh_get_ifindex(nh);
            r.gateway = ipv4Of(rtnl_route_nh_get_gateway(nh));
        }
        s.routes << r;
    });

    forEachObject(m_neighbours, [&](struct nl_object *o) {
        auto *neigh = reinterpret_cast<struct rtnl_neigh *>(o);
        if (rtnl_neigh_get_family(neigh) != AF_INET)
            return;
        const auto address = ipv4Of(rtnl_neigh_get_dst(neigh));
        if (!address)
            return;
        NetworkStateSnapshot::Neighbour n;
        n.index = rtnl_neigh_get_ifindex(neigh);
        n.address = *address;
        n.hardwareAddress = bytesOf(rtnl_neigh_get_lladdr(neigh));
        n.state = rtnl_neigh_get_state(neigh);
        s.neighbours << n;
    });

    m_snapshot = s;
    setValues(s.storeValues());
}

QString NetlinkDynamicStore::neighbourHardwareAddress(const QString &ipv4Address) const
{
    const auto address = ipv4::fromText(ipv4Address);
    return address ? m_snapshot.neighbourHardwareAddress(*address) : QString();
}
