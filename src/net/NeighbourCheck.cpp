#include "NeighbourCheck.h"

#include "ping/HXPing.h"
#include "ping/IcmpPacket.h"
#include "ping/MacFinder.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <arpa/inet.h>
#include <cerrno>
#include <linux/errqueue.h>
#include <linux/neighbour.h>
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
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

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

// Echo requests on the application's kind of ICMP socket, one sequence number per send, and
// their replies.
struct Echo
{
    Descriptor socket;
    icmp::SocketKind kind = icmp::SocketKind::Datagram;
    quint16 identifier = 0;
    quint16 firstSequence = 0; // that of send 1

    explicit Echo(int fd, icmp::SocketKind kind)
        : socket(fd)
        , kind(kind)
    {
        if (fd < 0)
            return;
        setTimeToLiveOne(fd);
        identifier = kind == icmp::SocketKind::Datagram ? HXPing::kernelIdentifier(fd)
                                                        : quint16(QRandomGenerator::global()->generate());
        firstSequence = quint16(QRandomGenerator::global()->generate());
    }

    quint16 sequenceOf(int number) const { return quint16(firstSequence + number - 1); }

    void send(const sockaddr_in &target, int number) const
    {
        if (!socket.isOpen())
            return;
        const quint16 sequence = sequenceOf(number);
        const QByteArray request = icmp::echoRequest(identifier, sequence, icmp::defaultPayload(sequence));
        ::sendto(socket.get(), request.constData(), size_t(request.size()), MSG_DONTWAIT,
            reinterpret_cast<const sockaddr *>(&target), sizeof target);
    }

    // Adds the sends (numbered 1..sends) whose request `from` answered.
    void readReplies(in_addr_t from, int sends, QList<int> *answered) const
    {
        if (!socket.isOpen())
            return;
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
            expected.target = from;
            const QByteArray reply(buffer, int(n));
            for (int number = 1; number <= sends; ++number) {
                expected.firstSequenceNumber = sequenceOf(number);
                expected.nextSequenceNumber = quint16(expected.firstSequenceNumber + 1);
                if (icmp::checkEchoReply(reply, source.sin_addr.s_addr, expected) == icmp::ReplyCheck::Valid)
                    *answered << number;
            }
        }
        // Errors (a router's time exceeded) prove nothing; they are only taken off the queue.
        readErrors(socket.get(), INADDR_NONE);
    }
};

int openEchoSocket(icmp::SocketKind *kind)
{
    int error = 0;
    return HXPing::openIcmpSocket(kind, &error);
}

} // namespace

NeighbourCheck::Steps::Step NeighbourCheck::Steps::start(const MacFinder::Entry &entry)
{
    if (entry.isCurrent() && !(m_prove && (entry.state & NUD_REACHABLE)))
        return done(entry.mac, Answer::Table);
    if (entry.isCurrent()) {
        Step step = send(entry.mac);
        m_sentWhileReachable = true;
        return step;
    }
    // A stale entry's MAC gets the datagrams at once (the kernel sends through it while it
    // probes); a missing or failed entry is resolved first, and its answer is a current entry.
    m_broadcastAsked = entry.mac.isNull();
    return send(entry.mac);
}

NeighbourCheck::Steps::Step NeighbourCheck::Steps::next(
    const QList<int> &answeredSends, const MacFinder::Entry &entry, bool confirmedSinceStart)
{
    // Answers to earlier sends went through a MAC the entry may have left.
    if (!m_sentThrough.isNull() && answeredSends.contains(m_result.datagrams))
        m_answeredThrough = true;
    if (m_answeredThrough && entry.mac == m_sentThrough)
        return done(entry.mac, Answer::Reply);
    // To be proven, the MAC the datagrams went to must be confirmed again; another MAC the
    // kernel holds as reachable was confirmed since.
    const bool unproven = m_prove && (entry.state & NUD_REACHABLE) && entry.mac == m_sentThrough
        && !m_sentThrough.isNull() && !confirmedSinceStart;
    if (entry.isCurrent() && !unproven)
        return done(entry.mac, Answer::Table);
    if (unproven)
        return {};
    if (std::exchange(m_sentWhileReachable, false) && !entry.mac.isNull() && entry.mac == m_sentThrough
        && !entry.hasFailed() && m_result.datagrams < kMaxDatagrams)
        return send(entry.mac); // the kernel probes a stale entry it sends through
    if (!entry.mac.isNull() && entry.mac != m_sentThrough && !m_sentThrough.isNull()) {
        // Another MAC announced meanwhile: what answered the last send is unknown, and the
        // kernel does not probe an entry nothing sends to.
        if (m_result.datagrams == kMaxDatagrams)
            return done(QString(), Answer::None);
        return send(entry.mac);
    }
    const bool flushed = entry.state == 0;
    if (!flushed && !entry.hasFailed()) {
        m_askSeen = m_askSeen || m_sentThrough.isNull();
        return {};
    }
    // The stale MAC did not answer the kernel's probe: one broadcast resolution. A resolution
    // of our own that failed is the answer, whether the kernel keeps the failed entry or drops
    // it at once; an entry flushed before it was seen is asked again.
    if ((m_broadcastAsked && (!flushed || m_askSeen)) || m_result.datagrams == kMaxDatagrams)
        return done(QString(), Answer::None);
    m_broadcastAsked = true;
    m_askSeen = false;
    return send(QString());
}

NeighbourCheck::Steps::Step NeighbourCheck::Steps::send(const QString &through)
{
    m_sentThrough = through;
    m_answeredThrough = false;
    ++m_result.datagrams;
    return { Step::Action::Send, through };
}

NeighbourCheck::Steps::Step NeighbourCheck::Steps::done(const QString &mac, Answer answer)
{
    m_result.mac = mac;
    m_result.answer = answer;
    return { Step::Action::Done, QString() };
}

NeighbourCheck NeighbourCheck::run(const QString &ipv4, int timeoutMs, bool prove)
{
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(9); // discard
    if (inet_pton(AF_INET, ipv4.toLatin1().constData(), &target.sin_addr) != 1)
        return {};
    const in_addr_t address = target.sin_addr.s_addr;
    QElapsedTimer clock;
    clock.start();
    // Listening before the first read: no change of the entry goes unseen.
    const Descriptor events(openNeighbourEvents());
    Steps steps(prove);
    const qint64 startedMs = MacFinder::monotonicMs();
    Steps::Step step = steps.start(MacFinder::neighbour(ipv4));
    if (step.action == Steps::Step::Action::Done)
        return steps.result();

    // Socket i carries send i + 1 and stays open to the end: an answer to an earlier send
    // cannot reach a later send's socket through a reused port.
    Descriptor datagrams[Steps::kMaxDatagrams];
    icmp::SocketKind kind = icmp::SocketKind::Datagram;
    const int echoFd = openEchoSocket(&kind);
    const Echo echo(echoFd, kind);
    for (;;) {
        const int sends = steps.result().datagrams;
        if (step.action == Steps::Step::Action::Send) {
            Descriptor &datagram = datagrams[sends - 1];
            datagram.reset(openDatagramSocket(target));
            const char byte = 0;
            if (datagram.isOpen())
                ::send(datagram.get(), &byte, 1, MSG_DONTWAIT);
            if (!step.through.isNull())
                echo.send(target, sends);
        }
        if (step.action == Steps::Step::Action::Done || clock.elapsed() >= timeoutMs)
            break;
        pollfd watched[Steps::kMaxDatagrams + 2];
        nfds_t count = 0;
        for (const Descriptor &d : datagrams)
            if (d.isOpen())
                watched[count++] = pollfd { d.get(), POLLIN, 0 };
        for (int fd : { echo.socket.get(), events.get() })
            if (fd >= 0)
                watched[count++] = pollfd { fd, POLLIN, 0 };
        // The table is read again now and then in case a notification was lost.
        ::poll(watched, count, int(qBound(qint64(1), timeoutMs - clock.elapsed(), qint64(100))));
        QList<int> answered;
        for (int i = 0; i < sends; ++i)
            if (datagrams[i].isOpen() && readErrors(datagrams[i].get(), address))
                answered << i + 1;
        echo.readReplies(address, sends, &answered);
        if (events.isOpen())
            drain(events.get());
        if (prove) {
            const MacFinder::ConfirmedEntry entry = MacFinder::confirmedNeighbour(address);
            // The kernel's ages count in ticks of 10 ms.
            step = steps.next(answered, entry.entry, entry.confirmedAtMs > startedMs + 20);
        } else {
            step = steps.next(answered, MacFinder::neighbour(ipv4));
        }
    }
    return steps.result();
}
