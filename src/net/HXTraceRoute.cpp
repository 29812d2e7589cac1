#include "HXTraceRoute.h"

#include "net/ReceivedMessage.h"
#include "net/ping/HXPing.h"
#include "platform/HXLog.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kCopiesPerProbe = 3;
constexpr int kReadsPerActivation = 64;

timespec realtimeNow()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// The kernel's time of arrival of a received message (SO_TIMESTAMPNS), else the moment it
// was read.
timespec arrivalTime(msghdr &message)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp {};
            memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            return stamp;
        }
    return realtimeNow();
}

double millisecondsBetween(const timespec &from, const timespec &to)
{
    return double(to.tv_sec - from.tv_sec) * 1e3 + double(to.tv_nsec - from.tv_nsec) / 1e6;
}

QString ipv4Text(quint32 address)
{
    char text[INET_ADDRSTRLEN];
    in_addr a { address };
    return QString::fromLatin1(inet_ntop(AF_INET, &a, text, sizeof text) ? text : "?");
}

} // namespace

HXTraceRoute::HXTraceRoute(const QString &hostName, QObject *parent)
    : QObject(parent)
    , m_hostName(hostName)
{
}

HXTraceRoute::~HXTraceRoute()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    if (m_fd >= 0)
        ::close(m_fd);
}

void HXTraceRoute::setDelegate(HXTraceRouteDelegate *delegate)
{
    m_delegate = delegate;
    QObject *object = dynamic_cast<QObject *>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
}

void HXTraceRoute::post(Report report)
{
    // Each report goes to the delegate set when it is made.
    QPointer<HXTraceRoute> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, report = std::move(report), delegate = m_delegate, guard = m_delegateObject,
            isObject = m_delegateIsObject] {
            if (self && delegate && (!isObject || guard))
                report(self, delegate);
        },
        Qt::QueuedConnection);
}

void HXTraceRoute::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_hostName.isEmpty()) {
        stop();
        return;
    }
    in_addr numeric;
    if (inet_pton(AF_INET, m_hostName.toLatin1().constData(), &numeric) == 1) {
        startWithAddress(numeric.s_addr);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(m_hostName, this, [this](const QHostInfo &info) {
        m_lookupId = -1;
        for (const QHostAddress &address : info.addresses()) {
            bool isIPv4 = false;
            const quint32 value = address.toIPv4Address(&isIPv4);
            if (isIPv4) {
                startWithAddress(htonl(value));
                return;
            }
        }
        // Unresolved, or IPv6 only: no hop can be read.
        stop();
    });
}

void HXTraceRoute::startWithAddress(quint32 address)
{
    if (m_finished)
        return;
    m_target = address;
    m_ipAddress = ipv4Text(address);
    int error = 0;
    m_fd = HXPing::openIcmpSocket(&m_kind, &error);
    if (m_fd < 0) {
        if (error == EACCES || error == EPERM)
            hxLog(QStringLiteral("ERROR: ") + HXPing::cannotPingReason());
        stop();
        return;
    }
    // Answers are timed by their arrival, not by when the event loop gets to them.
    const int stamp = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &stamp, sizeof stamp);
    if (m_kind == icmp::SocketKind::Datagram) {
        m_identifier = HXPing::kernelIdentifier(m_fd);
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    } else {
        m_identifier = quint16(QRandomGenerator::global()->generate());
        icmp_filter filter { ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED)) };
        ::setsockopt(m_fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readStep(); });
    m_sendTimer = new QTimer(this);
    m_sendTimer->setSingleShot(true);
    connect(m_sendTimer, &QTimer::timeout, this, [this] {
        // A probe whose request never left reports nothing.
        if (m_packetCountPerTTL == 0 && m_probeSent) {
            const int sequence = m_sendSequence;
            post([sequence](HXTraceRoute *t, HXTraceRouteDelegate *d) { d->traceRouteFaildToRespond(t, sequence); });
        }
        nextProbe();
    });
    m_currentTTL = 1;
    probe();
}

void HXTraceRoute::probe()
{
    m_packetCountPerTTL = 0;
    m_icmpSrcAddress.clear();
    const int ttl = m_currentTTL;
    ::setsockopt(m_fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    const quint16 sequence = m_nextSequenceNumber++;
    const QByteArray packet = icmp::echoRequest(m_identifier, sequence, icmp::defaultPayload(sequence));
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = m_target;
    ssize_t sent = -1;
    const timespec sendTime = realtimeNow();
    for (int copy = 0; copy < kCopiesPerProbe; ++copy)
        sent = ::sendto(m_fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr *>(&target),
            sizeof target);
    // A failed send keeps the previous probe's values; the probe ends by its timer.
    m_probeSent = sent == packet.size();
    if (m_probeSent) {
        m_sendSequence = sequence;
        m_sendTime = sendTime;
        m_startDate.start();
    }
    m_sendTimer->start(int(m_probeTimeout * 1000.0));
}

void HXTraceRoute::nextProbe()
{
    if (m_finished)
        return;
    ++m_currentTTL;
    if (m_currentTTL > m_maxTTL) {
        stop();
        return;
    }
    probe();
}

void HXTraceRoute::readStep()
{
    thread_local QByteArray buffer(65535, Qt::Uninitialized);
    for (int i = 0; i < kReadsPerActivation && m_fd >= 0 && !m_finished; ++i) {
        // The error queue first: reading it also clears the socket's pending error.
        if (m_kind == icmp::SocketKind::Datagram) {
            ReceivedMessage message(buffer);
            const ssize_t n = message.receive(m_fd, MSG_ERRQUEUE | MSG_DONTWAIT);
            if (n >= 0) {
                for (cmsghdr *c = CMSG_FIRSTHDR(&message.header); c; c = CMSG_NXTHDR(&message.header, c)) {
                    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                        continue;
                    const auto *error = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
                    const auto *offender = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(error));
                    const quint32 router = offender->sin_family == AF_INET ? offender->sin_addr.s_addr : 0;
                    handleAnswer(icmp::parseQueuedError(error->ee_origin, error->ee_type, error->ee_code, router,
                                     QByteArray(buffer.constData(), n), m_identifier),
                        arrivalTime(message.header));
                }
                continue;
            }
        }
        ReceivedMessage message(buffer);
        const ssize_t n = message.receive(m_fd, MSG_DONTWAIT);
        const sockaddr_in &source = message.from;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            // The pending error of a queued ICMP message; the queue holds the message itself.
            if (m_kind == icmp::SocketKind::Datagram && errno != EBADF)
                continue;
            stop();
            return;
        }
        if (n == 0) {
            stop();
            return;
        }
        const QByteArray datagram(buffer.constData(), n);
        const icmp::ReplyExpectation expected { m_kind, m_identifier, m_nextSequenceNumber, m_target };
        if (icmp::checkEchoReply(datagram, source.sin_addr.s_addr, expected) == icmp::ReplyCheck::Valid) {
            handleEchoReply(icmp::sequenceAt(datagram, icmp::icmpOffset(datagram, m_kind)), arrivalTime(message.header));
        } else if (m_kind == icmp::SocketKind::Raw) {
            handleAnswer(icmp::parseRawError(datagram, m_identifier), arrivalTime(message.header));
        }
    }
}

double HXTraceRoute::responseTime(const timespec &arrival) const
{
    const double milliseconds = millisecondsBetween(m_sendTime, arrival);
    // A wall clock that stepped between the two gives the monotonic time to the read instead.
    if (milliseconds < 0 || milliseconds > double(m_startDate.elapsed()) + 1000.0)
        return double(m_startDate.nsecsElapsed()) / 1e6;
    return milliseconds;
}

void HXTraceRoute::handleAnswer(const icmp::ErrorAnswer &answer, const timespec &arrival)
{
    // Only answers to the current probe count; late ones for earlier probes are dropped.
    if (!answer.valid || int(answer.sequenceNumber) != m_sendSequence || m_finished)
        return;
    const double milliseconds = responseTime(arrival);
    const QString router = ipv4Text(answer.router);
    if (++m_packetCountPerTTL == 1) {
        m_icmpSrcAddress = router;
        const int sequence = m_sendSequence;
        post([router, sequence, milliseconds](HXTraceRoute *t, HXTraceRouteDelegate *d) {
            d->traceRouteDidRespond(t, router, sequence, milliseconds);
        });
    }
    if (m_packetCountPerTTL >= kCopiesPerProbe) {
        m_sendTimer->stop();
        nextProbe();
    }
}

void HXTraceRoute::handleEchoReply(quint16 sequenceNumber, const timespec &arrival)
{
    // A late reply to an earlier probe neither ends the trace nor stops the probe timer.
    if (int(sequenceNumber) != m_sendSequence)
        return;
    m_sendTimer->stop();
    const double milliseconds = responseTime(arrival);
    const QString host = m_ipAddress;
    const int sequence = m_sendSequence;
    post([host, sequence, milliseconds](HXTraceRoute *t, HXTraceRouteDelegate *d) {
        d->traceRouteDidRespond(t, host, sequence, milliseconds);
    });
    stop();
}

void HXTraceRoute::stop()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_sendTimer)
        m_sendTimer->stop();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    post([](HXTraceRoute *t, HXTraceRouteDelegate *d) { d->didFinishScanForTraceRoute(t); });
    // The delegate and the host stay readable until the reports queued so far are delivered.
    QPointer<HXTraceRoute> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
            if (!self)
                return;
            self->setDelegate(nullptr);
            self->m_hostObjectID = QVariant();
        },
        Qt::QueuedConnection);
}
