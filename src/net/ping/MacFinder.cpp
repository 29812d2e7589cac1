#include "MacFinder.h"

#include <QAtomicInteger>
#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QAtomicInteger<quint32> s_sequence { 1 };

constexpr int kReceiveTimeoutMs = 1000;

QString macFromAttributes(const nlmsghdr *header, in_addr_t wanted, bool *matched)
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
    if (entry->ndm_state & (NUD_INCOMPLETE | NUD_FAILED | NUD_NOARP))
        return QString();
    if (entry->ndm_state == NUD_NONE || !lladdr || lladdrLength != 6)
        return QString();
    *matched = true;
    return QString::asprintf("%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x", lladdr[0], lladdr[1], lladdr[2], lladdr[3],
        lladdr[4], lladdr[5]);
}

} // namespace

QString MacFinder::ip2mac(const QString &ipv4)
{
    in_addr address;
    if (inet_pton(AF_INET, ipv4.toLatin1().constData(), &address) != 1)
        return QString();
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return QString();
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    timeval timeout { kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    socklen_t localLength = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0)
        return QString();

    struct
    {
        nlmsghdr header;
        ndmsg entry;
    } request {};
    const quint32 sequence = s_sequence.fetchAndAddRelaxed(1);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.entry.ndm_family = AF_INET;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return QString();

    // Read the dump to its end; only messages that answer this request count.
    QByteArray buffer(32768, Qt::Uninitialized);
    QString found;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), size_t(buffer.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QString();
        int remaining = int(n);
        for (auto *header = reinterpret_cast<const nlmsghdr *>(buffer.constData()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != sequence || header->nlmsg_pid != local.nl_pid)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return found;
            if (header->nlmsg_type == NLMSG_ERROR)
                return QString();
            if (header->nlmsg_type != RTM_NEWNEIGH || !found.isNull())
                continue;
            bool matched = false;
            const QString mac = macFromAttributes(header, address.s_addr, &matched);
            if (matched && !mac.contains(QLatin1String("00:00:00:00:00")))
                found = mac;
        }
    }
}
