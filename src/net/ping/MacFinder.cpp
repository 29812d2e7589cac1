#include "MacFinder.h"

#include <QAtomicInteger>
#include <QByteArray>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

QAtomicInteger<quint32> s_sequence { 1 };

constexpr int kReceiveTimeoutMs = 1000;

QString macFromAttributes(const nlmsghdr *header, in_addr_t wanted, bool *matched, quint16 *state = nullptr)
{
    const auto *entry = static_cast<const ndmsg *>(NLMSG_DATA(header));
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)) || entry->ndm_family != AF_INET)
        return QString();
    int length = int(header->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    const uchar *lladdr = nullptr;
    int lladdrLength = 0;
    bool sameAddress = false;
    for (auto *attribute = reinterpret_cast<const rtattr *>(reinterpret_cast<const char *>(entry) + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == 4)
            sameAddress = memcmp(RTA_DATA(attribute), &wanted, 4) == 0;
        else if (attribute->rta_type == NDA_LLADDR) {
            lladdr = static_cast<const uchar *>(RTA_DATA(attribute));
            lladdrLength = int(RTA_PAYLOAD(attribute));
        }
    }
    if (!sameAddress)
        return QString();
    if (state)
        *state = entry->ndm_state;
    if (entry->ndm_state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NOARP))
        return QString();
    if (entry->ndm_state == NUD_NONE || !lladdr || lladdrLength != 6)
        return QString();
    *matched = true;
    static constexpr char digits[] = "0123456789abcdef";
    char text[17];
    for (int i = 0; i < 6; ++i) {
        text[i * 3] = digits[lladdr[i] >> 4];
        text[i * 3 + 1] = digits[lladdr[i] & 0xF];
        if (i < 5)
            text[i * 3 + 2] = ':';
    }
    return QString::fromLatin1(text, sizeof text);
}

// One rtnetlink socket per thread, opened at first use.
class NetlinkSocket
{
public:
    ~NetlinkSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open()
    {
        if (m_fd >= 0)
            return true;
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (m_fd < 0)
            return false;
        timeval timeout { kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_nl local {};
        local.nl_family = AF_NETLINK;
        socklen_t length = sizeof local;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        m_portId = local.nl_pid;
        return true;
    }

    // Sends a request and hands every message answering it (same sequence, our port) to
    // `handle` until the answer is complete: a single reply, an error, or the end of a dump.
    // `handle` returns false to stop early. False when the exchange failed.
    template<typename Handle>
    bool exchange(nlmsghdr *request, Handle &&handle)
    {
        if (!open())
            return false;
        const quint32 sequence = s_sequence.fetchAndAddRelaxed(1);
        request->nlmsg_seq = sequence;
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_fd, request, request->nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
            return reset();
        const bool dump = request->nlmsg_flags & NLM_F_DUMP;
        bool stopped = false;
        for (;;) {
            const ssize_t n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return reset();
            int remaining = int(n);
            for (auto *header = reinterpret_cast<const nlmsghdr *>(m_buffer); NLMSG_OK(header, remaining);
                 header = NLMSG_NEXT(header, remaining)) {
                // Late parts of an earlier, abandoned answer are skipped.
                if (header->nlmsg_seq != sequence || header->nlmsg_pid != m_portId)
                    continue;
                if (header->nlmsg_type == NLMSG_DONE)
                    return true;
                if (!stopped)
                    stopped = !handle(header);
                if (!dump || header->nlmsg_type == NLMSG_ERROR)
                    return true;
            }
        }
    }

private:
    bool reset()
    {
        // A socket left with unread parts of an answer is not reused.
        ::close(m_fd);
        m_fd = -1;
        return false;
    }

    int m_fd = -1;
    quint32 m_portId = 0;
    alignas(nlmsghdr) char m_buffer[32768];
};

thread_local NetlinkSocket t_socket;

template<typename Body>
struct Request
{
    nlmsghdr header;
    Body body;
    char attributes[64];
};

template<typename Body>
void addAttribute(Request<Body> &request, unsigned short type, const void *data, int length)
{
    auto *attribute = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = RTA_LENGTH(length);
    memcpy(RTA_DATA(attribute), data, size_t(length));
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// The interface the kernel would send to the address through, or 0.
int outputInterface(in_addr_t address)
{
    Request<rtmsg> request {};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.rtm_family = AF_INET;
    request.body.rtm_dst_len = 32;
    addAttribute(request, RTA_DST, &address, 4);
    int index = 0;
    t_socket.exchange(&request.header, [&](const nlmsghdr *header) {
        if (header->nlmsg_type != RTM_NEWROUTE)
            return false;
        int length = int(RTM_PAYLOAD(header));
        for (auto *a = RTM_RTA(static_cast<const rtmsg *>(NLMSG_DATA(header))); RTA_OK(a, length); a = RTA_NEXT(a, length))
            if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) == sizeof(int))
                memcpy(&index, RTA_DATA(a), sizeof(int));
        return false;
    });
    return index;
}

// A request for the entry of one address on one interface.
Request<ndmsg> neighbourRequest(in_addr_t address, int interfaceIndex)
{
    Request<ndmsg> request {};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.body.ndm_family = AF_INET;
    request.body.ndm_ifindex = interfaceIndex;
    addAttribute(request, NDA_DST, &address, 4);
    return request;
}

// The entry of one address on one interface; *supported is false when the kernel cannot
// answer single-entry requests.
QString neighbourEntry(in_addr_t address, int interfaceIndex, bool *supported, quint16 *state)
{
    Request<ndmsg> request = neighbourRequest(address, interfaceIndex);
    QString mac;
    *supported = t_socket.exchange(&request.header, [&](const nlmsghdr *header) {
        if (header->nlmsg_type == NLMSG_ERROR) {
            const int error = -static_cast<const nlmsgerr *>(NLMSG_DATA(header))->error;
            *supported = error != EINVAL && error != EOPNOTSUPP;
            return false;
        }
        bool matched = false;
        if (header->nlmsg_type == RTM_NEWNEIGH)
            mac = macFromAttributes(header, address, &matched, state);
        return false;
    }) && *supported;
    return mac;
}

// How long ago the entry in the kernel's answer was last confirmed, in milliseconds, or -1.
qint64 confirmedAgeMs(const nlmsghdr *header)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
        return -1;
    const auto *entry = static_cast<const ndmsg *>(NLMSG_DATA(header));
    int length = int(header->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    for (auto *attribute = reinterpret_cast<const rtattr *>(reinterpret_cast<const char *>(entry) + NLMSG_ALIGN(sizeof(ndmsg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type != NDA_CACHEINFO || RTA_PAYLOAD(attribute) < sizeof(nda_cacheinfo))
            continue;
        nda_cacheinfo info;
        memcpy(&info, RTA_DATA(attribute), sizeof info);
        // Clock ticks of USER_HZ.
        static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        return ticksPerSecond > 0 ? qint64(info.ndm_confirmed) * 1000 / ticksPerSecond : -1;
    }
    return -1;
}

// The first usable entry of the address in a dump of the whole table.
QString neighbourFromDump(in_addr_t address, quint16 *state)
{
    Request<ndmsg> request {};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.ndm_family = AF_INET;
    QString found;
    t_socket.exchange(&request.header, [&](const nlmsghdr *header) {
        if (header->nlmsg_type != RTM_NEWNEIGH)
            return header->nlmsg_type != NLMSG_ERROR;
        bool matched = false;
        quint16 entryState = 0;
        const QString mac = macFromAttributes(header, address, &matched, &entryState);
        if (entryState && (!*state || matched))
            *state = entryState;
        if (matched && !mac.contains(QLatin1String("00:00:00:00:00")))
            found = mac;
        return found.isNull();
    });
    return found;
}

} // namespace

QString MacFinder::ip2mac(const QString &ipv4)
{
    in_addr address;
    if (inet_pton(AF_INET, ipv4.toLatin1().constData(), &address) != 1)
        return QString();
    return ip2mac(address.s_addr);
}

QString MacFinder::ip2mac(quint32 ipv4)
{
    return neighbour(ipv4).mac;
}

MacFinder::Entry MacFinder::neighbour(const QString &ipv4)
{
    in_addr address;
    if (inet_pton(AF_INET, ipv4.toLatin1().constData(), &address) != 1)
        return {};
    return neighbour(address.s_addr);
}

MacFinder::Entry MacFinder::neighbour(quint32 ipv4)
{
    Entry entry;
    bool supported = true;
    if (const int index = outputInterface(ipv4))
        entry.mac = neighbourEntry(ipv4, index, &supported, &entry.state);
    if (!supported) {
        entry.state = 0;
        entry.mac = neighbourFromDump(ipv4, &entry.state);
    }
    if (entry.mac.contains(QLatin1String("00:00:00:00:00")))
        entry.mac = QString();
    return entry;
}

bool MacFinder::Entry::isCurrent() const
{
    // Confirmed by the neighbour within its reachable time, or set by hand.
    return !mac.isNull() && (state & (NUD_REACHABLE | NUD_PERMANENT));
}

bool MacFinder::Entry::hasFailed() const
{
    return state & NUD_FAILED;
}

MacFinder::ConfirmedEntry MacFinder::confirmedNeighbour(quint32 ipv4)
{
    ConfirmedEntry found;
    const int index = outputInterface(ipv4);
    if (!index)
        return found;
    Request<ndmsg> request = neighbourRequest(ipv4, index);
    const qint64 now = monotonicMs();
    t_socket.exchange(&request.header, [&](const nlmsghdr *header) {
        bool matched = false;
        if (header->nlmsg_type != RTM_NEWNEIGH)
            return false;
        found.entry.mac = macFromAttributes(header, ipv4, &matched, &found.entry.state);
        if (const qint64 age = confirmedAgeMs(header); age >= 0)
            found.confirmedAtMs = now - age;
        return false;
    });
    if (found.entry.mac.contains(QLatin1String("00:00:00:00:00")))
        found.entry.mac = QString();
    return found;
}

qint64 MacFinder::resolutionDecidedWithinMs(quint32 ipv4)
{
    char name[IF_NAMESIZE] = {};
    const int index = outputInterface(ipv4);
    const QString folder = QStringLiteral("/proc/sys/net/ipv4/neigh/%1/")
                               .arg(index && if_indextoname(unsigned(index), name) ? QString::fromLatin1(name)
                                                                                   : QStringLiteral("default"));
    const auto read = [&folder](const char *key, qint64 fallback) {
        QFile file(folder + QLatin1String(key));
        bool ok = false;
        const qint64 value = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong(&ok) : 0;
        return ok && value >= 0 ? value : fallback;
    };
    // The kernel's defaults where a value cannot be read.
    const qint64 firstProbeMs = read("delay_first_probe_time", 5) * 1000;
    const qint64 retransMs = read("retrans_time_ms", 1000);
    const qint64 probes = read("ucast_solicit", 3) + read("app_solicit", 0) + read("mcast_resolicit", 0);
    return firstProbeMs + probes * retransMs;
}

bool MacFinder::ConfirmedEntry::isSetByHand() const
{
    return entry.state & (NUD_PERMANENT | NUD_NOARP);
}

qint64 MacFinder::monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
