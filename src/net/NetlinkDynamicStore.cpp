#include "NetlinkDynamicStore.h"

#include "IPv4Address.h"
#include "NeighbourCheck.h"
#include "WifiClient.h"
#include "ping/MacFinder.h"
#include "platform/HXLog.h"
#include "platform/MainThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/neighbour.h>
#include <sys/socket.h>
#include <unistd.h>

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

template <typename Fn> void forEachObject(struct nl_cache *cache, Fn fn)
{
    for (struct nl_object *o = cache ? nl_cache_get_first(cache) : nullptr; o; o = nl_cache_get_next(o))
        fn(o);
}

} // namespace

NetlinkDynamicStore::NetlinkDynamicStore(QObject *parent)
    : DynamicStore(parent)
{
}

NetlinkDynamicStore::~NetlinkDynamicStore()
{
    close();
}

void NetlinkDynamicStore::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    delete m_routeNotifier;
    m_routeNotifier = nullptr;
    if (m_manager)
        nl_cache_mngr_free(m_manager); // frees its caches and its own socket
    m_manager = nullptr;
    m_links = m_addresses = m_neighbours = nullptr;
    m_socket = nullptr;
    for (struct nl_sock **sock : { &m_syncSocket, &m_routeSocket }) {
        if (*sock)
            nl_socket_free(*sock);
        *sock = nullptr;
    }
    m_routes.clear();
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
    const struct
    {
        const char *name;
        struct nl_cache **cache;
    } caches[] = { { "route/link", &m_links }, { "route/addr", &m_addresses }, { "route/neigh", &m_neighbours } };
    for (const auto &c : caches)
        if ((err = nl_cache_mngr_add(m_manager, c.name, &NetlinkDynamicStore::objectChanged, this, c.cache)) < 0)
            return fail(c.name, err);

    m_syncSocket = nl_socket_alloc();
    if (!m_syncSocket)
        return fail("netlink socket", -NLE_NOMEM);
    if ((err = nl_connect(m_syncSocket, NETLINK_ROUTE)) < 0)
        return fail("netlink socket", err);

    m_routeSocket = nl_socket_alloc();
    if (!m_routeSocket)
        return fail("netlink route socket", -NLE_NOMEM);
    nl_socket_disable_seq_check(m_routeSocket);
    if ((err = nl_connect(m_routeSocket, NETLINK_ROUTE)) < 0 || (err = nl_socket_set_nonblocking(m_routeSocket)) < 0
        || (err = nl_socket_add_membership(m_routeSocket, RTNLGRP_IPV4_ROUTE)) < 0)
        return fail("netlink route socket", err);
    if (!dumpRoutes())
        return fail("route dump", -NLE_FAILURE);

    // Room for bursts (many neighbours at once); the kernel drops what does not fit and we
    // re-read everything then.
    const int fd = nl_cache_mngr_get_fd(m_manager);
    const int bufferSize = 4 * 1024 * 1024;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferSize, sizeof bufferSize) < 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);

    // A thread without an event loop (a plain worker making the shared instance before it
    // moves to the main thread) cannot watch sockets: watching starts once the object is on a
    // thread that runs events. The kernel keeps what arrives meanwhile.
    if (QThread::currentThread()->eventDispatcher())
        watchSockets();
    else
        QMetaObject::invokeMethod(this, &NetlinkDynamicStore::watchSockets, Qt::QueuedConnection);
    forEachObject(m_links, [this](struct nl_object *o) {
        m_linksToRecheck.insert(rtnl_link_get_ifindex(reinterpret_cast<struct rtnl_link *>(o)));
    });
    rebuild();
    return true;
}

void NetlinkDynamicStore::watchSockets()
{
    if (!m_manager || m_notifier)
        return;
    m_notifier = new QSocketNotifier(nl_cache_mngr_get_fd(m_manager), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetlinkDynamicStore::readNotifications);
    m_routeNotifier = new QSocketNotifier(nl_socket_get_fd(m_routeSocket), QSocketNotifier::Read, this);
    connect(m_routeNotifier, &QSocketNotifier::activated, this, &NetlinkDynamicStore::readRouteNotifications);
    // Whatever arrived before is read now.
    readNotifications();
    readRouteNotifications();
}

void NetlinkDynamicStore::objectChanged(struct nl_cache *, struct nl_object *object, int, void *data)
{
    auto *self = static_cast<NetlinkDynamicStore *>(data);
    if (!object)
        return;
    const QByteArray type(nl_object_get_type(object));
    if (type == "route/link") {
        self->m_linksToRecheck.insert(rtnl_link_get_ifindex(reinterpret_cast<struct rtnl_link *>(object)));
        self->m_rereadRoutes = self->m_rereadNeighbours = true;
    } else if (type == "route/addr") {
        self->m_rereadRoutes = true;
    }
}

void NetlinkDynamicStore::readNotifications()
{
    if (!m_manager)
        return;
    const int err = nl_cache_mngr_data_ready(m_manager);
    if (err < 0) {
        // Usually an overflow of the socket buffer: notifications were lost.
        hxLog(QStringLiteral("WARNING: netlink notifications lost (%1); reading the network state again")
                  .arg(QString::fromLocal8Bit(nl_geterror(err))));
        resynchronize();
        return;
    }
    finishBatch();
}

static int ignoreMessage(struct nl_msg *, void *)
{
    return NL_OK;
}

// A copy of the socket's callbacks with its own handler for valid messages.
static struct nl_cb *callbacksWith(struct nl_sock *sock, nl_recvmsg_msg_cb_t handler, void *arg)
{
    struct nl_cb *own = nl_socket_get_cb(sock); // a reference of ours
    struct nl_cb *cb = nl_cb_clone(own);
    nl_cb_put(own);
    if (cb)
        nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, handler, arg);
    return cb;
}

void NetlinkDynamicStore::readRouteNotifications()
{
    // Only a cue: the routes are dumped afresh.
    if (struct nl_cb *cb = callbacksWith(m_routeSocket, ignoreMessage, nullptr)) {
        while (nl_recvmsgs(m_routeSocket, cb) > 0) { }
        nl_cb_put(cb);
    }
    m_rereadRoutes = true;
    finishBatch();
}

void NetlinkDynamicStore::finishBatch()
{
    // The kernel drops IPv4 routes (and neighbours) of a link that goes down or loses its
    // addresses without telling: read them again after such changes too.
    if (m_rereadRoutes)
        dumpRoutes();
    if (m_rereadNeighbours && m_neighbours)
        nl_cache_refill(m_syncSocket, m_neighbours);
    m_rereadRoutes = m_rereadNeighbours = false;
    rebuild();
}

static int collectRoute(struct nl_msg *msg, void *arg)
{
    auto *routes = static_cast<QList<NetworkStateSnapshot::Route> *>(arg);
    struct nlmsghdr *header = nlmsg_hdr(msg);
    if (header->nlmsg_type != RTM_NEWROUTE)
        return NL_OK;
    auto *rtm = static_cast<struct rtmsg *>(nlmsg_data(header));
    struct nlattr *tb[RTA_MAX + 1];
    if (rtm->rtm_family != AF_INET || nlmsg_parse(header, sizeof(struct rtmsg), tb, RTA_MAX, nullptr) < 0)
        return NL_OK;
    auto u32 = [](struct nlattr *a) -> std::optional<quint32> {
        if (!a || nla_len(a) < 4)
            return std::nullopt;
        return nla_get_u32(a);
    };
    auto address = [](struct nlattr *a) -> std::optional<quint32> {
        if (!a || nla_len(a) != 4)
            return std::nullopt;
        quint32 networkOrder;
        memcpy(&networkOrder, nla_data(a), 4);
        return ntohl(networkOrder);
    };
    NetworkStateSnapshot::Route r;
    r.table = int(u32(tb[RTA_TABLE]).value_or(rtm->rtm_table));
    r.type = rtm->rtm_type;
    r.dstLength = rtm->rtm_dst_len;
    r.dst = address(tb[RTA_DST]).value_or(0);
    r.metric = u32(tb[RTA_PRIORITY]).value_or(0);
    r.index = int(u32(tb[RTA_OIF]).value_or(0));
    r.gateway = address(tb[RTA_GATEWAY]);
    if (tb[RTA_MULTIPATH] && nla_len(tb[RTA_MULTIPATH]) >= int(sizeof(struct rtnexthop))) {
        // The first next hop of a multipath route.
        auto *nh = static_cast<struct rtnexthop *>(nla_data(tb[RTA_MULTIPATH]));
        if (nh->rtnh_len >= sizeof(struct rtnexthop) && nh->rtnh_len <= nla_len(tb[RTA_MULTIPATH])) {
            r.index = nh->rtnh_ifindex;
            struct nlattr *nhtb[RTA_MAX + 1];
            if (nla_parse(nhtb, RTA_MAX, reinterpret_cast<struct nlattr *>(RTNH_DATA(nh)),
                    int(nh->rtnh_len - RTNH_LENGTH(0)), nullptr)
                == 0)
                r.gateway = address(nhtb[RTA_GATEWAY]);
        }
    }
    routes->append(r);
    return NL_OK;
}

bool NetlinkDynamicStore::dumpRoutes()
{
    struct rtmsg request = {};
    request.rtm_family = AF_INET;
    if (nl_send_simple(m_syncSocket, RTM_GETROUTE, NLM_F_DUMP, &request, sizeof request) < 0)
        return false;
    QList<NetworkStateSnapshot::Route> routes;
    struct nl_cb *cb = callbacksWith(m_syncSocket, collectRoute, &routes);
    if (!cb)
        return false;
    const int err = nl_recvmsgs(m_syncSocket, cb);
    nl_cb_put(cb);
    if (err < 0)
        return false;
    m_routes = routes;
    return true;
}

void NetlinkDynamicStore::resynchronize()
{
    if (!m_manager)
        return;
    for (struct nl_cache *cache : { m_links, m_addresses, m_neighbours })
        if (cache)
            nl_cache_refill(m_syncSocket, cache);
    dumpRoutes();
    forEachObject(m_links, [this](struct nl_object *o) {
        m_linksToRecheck.insert(rtnl_link_get_ifindex(reinterpret_cast<struct rtnl_link *>(o)));
    });
    m_rereadRoutes = m_rereadNeighbours = false;
    rebuild();
}

NetworkStateSnapshot NetlinkDynamicStore::snapshot() const
{
    return m_snapshot;
}

void NetlinkDynamicStore::rebuild()
{
    NetworkStateSnapshot s;
    // One record per interface. libnl files bridge devices under AF_BRIDGE; bridge ports get
    // extra AF_BRIDGE records that can outlive the port, so those are left out.
    QMap<int, struct rtnl_link *> linksByIndex;
    forEachObject(m_links, [&](struct nl_object *o) {
        auto *link = reinterpret_cast<struct rtnl_link *>(o);
        const char *kind = rtnl_link_get_type(link);
        const bool bridge = rtnl_link_get_family(link) == AF_BRIDGE && kind && qstrcmp(kind, "bridge") == 0;
        if (rtnl_link_get_family(link) == AF_UNSPEC || bridge)
            linksByIndex.insert(rtnl_link_get_ifindex(link), link);
    });
    QSet<int> present;
    for (struct rtnl_link *link : std::as_const(linksByIndex)) {
        NetworkStateSnapshot::Link l;
        l.index = rtnl_link_get_ifindex(link);
        l.name = QString::fromUtf8(rtnl_link_get_name(link));
        l.flags = rtnl_link_get_flags(link);
        l.hardwareType = int(rtnl_link_get_arptype(link));
        if (const char *kind = rtnl_link_get_type(link))
            l.kind = QString::fromUtf8(kind);
        l.hardwareAddress = bytesOf(rtnl_link_get_addr(link));
        uint32_t carrierChanges = 0;
        if (rtnl_link_get_carrier_changes(link, &carrierChanges) == 0)
            l.carrierChanges = carrierChanges;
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
    }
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

    s.routes = m_routes;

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

bool NetlinkDynamicStore::neighbourIsCurrent(const QString &ipv4Address) const
{
    const MacFinder::Entry entry = MacFinder::neighbour(ipv4Address);
    if (entry.isCurrent())
        return true;
    // The kernel itself sends through an unconfirmed entry this long before it probes it.
    static constexpr qint64 kAnswerHoldsMs = 5000;
    const auto answer = m_answers.constFind(ipv4Address);
    return answer != m_answers.cend() && !entry.mac.isNull() && entry.mac == answer->mac
        && !answer->at.hasExpired(kAnswerHoldsMs);
}

void NetlinkDynamicStore::rereadNeighbours()
{
    if (!m_manager || !m_neighbours)
        return;
    nl_cache_refill(m_syncSocket, m_neighbours);
    rebuild();
}

void NetlinkDynamicStore::resolveNeighbour(
    const QString &ipv4Address, int timeoutMs, NeighbourResolved done, bool prove)
{
    const auto address = ipv4::fromText(ipv4Address);
    QPointer<NetlinkDynamicStore> self(this);
    auto finish = [self, done = std::move(done)](const QString &answeredMac) {
        if (!self)
            return;
        self->rereadNeighbours();
        if (done)
            done(answeredMac);
    };
    if (!address) {
        QMetaObject::invokeMethod(this, [finish] { finish(QString()); }, Qt::QueuedConnection);
        return;
    }
    // The worker joins no namespace of its own: it runs in the process's, as this store does.
    QThreadPool::globalInstance()->start([self, ipv4Address, timeoutMs, finish, prove] {
        const NeighbourCheck check = NeighbourCheck::run(ipv4Address, timeoutMs, prove);
        QElapsedTimer answeredAt;
        answeredAt.start();
        MainThread::post([self, finish, ipv4Address, check, answeredAt] {
            if (self && check.answer == NeighbourCheck::Answer::Reply)
                self->m_answers.insert(ipv4Address, { check.mac, answeredAt });
            finish(check.mac);
        });
    });
}
