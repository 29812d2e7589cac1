#include "NeighbourCheck.h"

#include "ping/HXPing.h"
#include "ping/IcmpPacket.h"
#include "ping/MacFinder.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <arpa/inet.h>
#include <cerrno>
#include <linux/errqueue.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Wakes the wait whenever the kernel changes a neighbour entry.
int openNeighbourEvents()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl local {};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_NEIGH;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void drain(int fd)
{
    char buffer[8192];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) { }
}

void setTimeToLiveOne(int fd)
{
    const int ttl = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
}

// A UDP socket connected to the discard port of the target, reporting ICMP errors with the
// address that sent them.
int openDatagramSocket(const sockaddr_in &target)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    setTimeToLiveOne(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the socket's error queue; true when an ICMP error from `from` is among it.
bool readErrors(int fd, in_addr_t from)
{
    bool fromTarget = false;
    for (;;) {
        char data[256];
        char control[512];
        iovec io { data, sizeof data };
        msghdr message {};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
            break;
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                continue;
            const auto *error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
            if (error->ee_origin != SO_EE_ORIGIN_ICMP)
                continue;
            const auto *offender = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(error));
            if (offender->sin_family == AF_INET && offender->sin_addr.s_addr == from)
                fromTarget = true;
        }
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    return fromTarget;
}

// An echo request on the application's kind of ICMP socket, and its reply.
struct Echo
{
    Descriptor socket;
    icmp::SocketKind kind = icmp::SocketKind::Datagram;
    quint16 identifier = 0;
    quint16 sequence = 0;

    explicit Echo(int fd, icmp::SocketKind kind)
        : socket(fd)
        , kind(kind)
    {
        if (fd < 0)
            return;
        setTimeToLiveOne(fd);
        identifier = kind == icmp::SocketKind::Datagram ? HXPing::kernelIdentifier(fd)
                                                        : quint16(QRandomGenerator::global()->generate());
        sequence = quint16(QRandomGenerator::global()->generate());
    }

    void send(const sockaddr_in &target) const
    {
        if (!socket.isOpen())
            return;
        const QByteArray request = icmp::echoRequest(identifier, sequence, icmp::defaultPayload(sequence));
        ::sendto(socket.get(), request.constData(), size_t(request.size()), MSG_DONTWAIT,
            reinterpret_cast<const sockaddr *>(&target), sizeof target);
    }

    bool readReplies(in_addr_t from) const
    {
        if (!socket.isOpen())
            return false;
        bool replied = false;
        for (;;) {
            char buffer[1500];
            sockaddr_in source {};
            socklen_t length = sizeof source;
            const ssize_t n = ::recvfrom(
                socket.get(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&source), &length);
            if (n < 0)
                break;
            icmp::ReplyExpectation expected;
            expected.kind = kind;
            expected.identifier = identifier;
            expected.firstSequenceNumber = sequence;
            expected.nextSequenceNumber = quint16(sequence + 1);
            expected.target = from;
            if (icmp::checkEchoReply(QByteArray(buffer, int(n)), source.sin_addr.s_addr, expected)
                == icmp::ReplyCheck::Valid)
                replied = true;
        }
        // Errors (a router's time exceeded) prove nothing; they are only taken off the queue.
        readErrors(socket.get(), INADDR_NONE);
        return replied;
    }
};

int openEchoSocket(icmp::SocketKind *kind)
{
    int error = 0;
    return HXPing::openIcmpSocket(kind, &error);
}

} // namespace

NeighbourCheck NeighbourCheck::run(const QString &ipv4, int timeoutMs)
{
    NeighbourCheck check;
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(9); // discard
    if (inet_pton(AF_INET, ipv4.toLatin1().constData(), &target.sin_addr) != 1)
        return check;
    const in_addr_t address = target.sin_addr.s_addr;
    QElapsedTimer clock;
    clock.start();
    // Listening before the first read: no change of the entry goes unseen.
    const Descriptor events(openNeighbourEvents());
    MacFinder::Entry entry = MacFinder::neighbour(ipv4);
    if (entry.isCurrent()) {
        check.mac = entry.mac;
        check.answer = Answer::Table;
        return check;
    }

    const Descriptor datagram(openDatagramSocket(target));
    icmp::SocketKind kind = icmp::SocketKind::Datagram;
    const int echoFd = openEchoSocket(&kind);
    const Echo echo(echoFd, kind);
    // The MAC the datagrams go to at once: a stale entry's (the kernel sends through it while
    // it probes). A missing or failed entry is resolved first; its answer is a current entry.
    QString sentThrough = entry.mac;
    bool answeredThrough = false;
    // The entry our own broadcast ask made has been seen (INCOMPLETE).
    bool askSeen = false;
    const auto send = [&] {
        const char byte = 0;
        if (datagram.isOpen())
            ::send(datagram.get(), &byte, 1, MSG_DONTWAIT);
        if (!sentThrough.isNull())
            echo.send(target);
        ++check.datagrams;
    };
    send();
    bool broadcastAsked = sentThrough.isNull();
    while (clock.elapsed() < timeoutMs) {
        pollfd watched[3];
        nfds_t count = 0;
        for (int fd : { datagram.get(), echo.socket.get(), events.get() })
            if (fd >= 0)
                watched[count++] = pollfd { fd, POLLIN, 0 };
        // The table is read again now and then in case a notification was lost.
        ::poll(watched, count, int(qBound(qint64(1), timeoutMs - clock.elapsed(), qint64(100))));
        bool answered = datagram.isOpen() && readErrors(datagram.get(), address);
        answered = echo.readReplies(address) || answered;
        if (events.isOpen())
            drain(events.get());
        answeredThrough = answeredThrough || (answered && !sentThrough.isNull());

        entry = MacFinder::neighbour(ipv4);
        if (entry.isCurrent()) {
            check.mac = entry.mac;
            check.answer = Answer::Table;
            return check;
        }
        if (answeredThrough && entry.mac == sentThrough) {
            check.mac = entry.mac;
            check.answer = Answer::Reply;
            return check;
        }
        if (!entry.mac.isNull() && entry.mac != sentThrough && !sentThrough.isNull()) {
            // Another MAC announced meanwhile: what answered the last send is unknown, and the
            // kernel does not probe an entry nothing sends to.
            if (check.datagrams == 3)
                break;
            sentThrough = entry.mac;
            answeredThrough = false;
            send();
            continue;
        }
        const bool flushed = entry.state == 0;
        if (!flushed && !entry.hasFailed()) {
            askSeen = askSeen || sentThrough.isNull();
            continue;
        }
        // The stale MAC did not answer the kernel's probe: one broadcast resolution. A
        // resolution of our own that failed is the answer, whether the kernel keeps the failed
        // entry or drops it at once; an entry flushed before it was seen is asked again.
        if ((broadcastAsked && (!flushed || askSeen)) || check.datagrams == 3)
            break;
        broadcastAsked = true;
        sentThrough = QString();
        answeredThrough = false;
        askSeen = false;
        send();
    }
    return check;
}
