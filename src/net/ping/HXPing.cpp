#include "HXPing.h"

#include "platform/HXLog.h"

#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMaxDatagram = 65535;
// Datagrams read per notifier activation before the event loop gets a turn again.
constexpr int kReadsPerActivation = 64;

} // namespace

HXPing *HXPing::simplePingWithHostAddress(const QByteArray &hostAddress, const QString &scanIdentifier, QObject *parent)
{
    return new HXPing(hostAddress, scanIdentifier, parent);
}

HXPing::HXPing(const QByteArray &hostAddress, const QString &scanIdentifier, QObject *parent)
    : QObject(parent)
    , m_hostAddress(hostAddress)
    , m_scanIdentifier(scanIdentifier)
    , m_identifier(quint16(QRandomGenerator::global()->generate()))
{
    if (hostAddress.isEmpty())
        hxLog(QStringLiteral("WARNING: #d249j93 - (null)"));
}

HXPing::~HXPing()
{
    stop();
}

QByteArray HXPing::socketAddressFor(const QString &ipv4)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(100);
    if (inet_pton(AF_INET, ipv4.toLatin1().constData(), &address.sin_addr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(&address), sizeof address);
}

QString HXPing::addressText(const QByteArray &socketAddress)
{
    if (socketAddress.size() < qsizetype(sizeof(sockaddr_in)))
        return QString();
    sockaddr_in address;
    memcpy(&address, socketAddress.constData(), sizeof address);
    if (address.sin_family != AF_INET)
        return QString();
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

int HXPing::openIcmpSocket(icmp::SocketKind *kind, int *error)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        // Bind to let the kernel choose the identifier now, so replies can be checked against it.
        // (A chosen one may be shared: the kernel lets two ping sockets bind one identifier and
        // then hands replies to only one of them.)
        sockaddr_in local {};
        local.sin_family = AF_INET;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            *error = errno;
            ::close(fd);
            return -1;
        }
        *kind = icmp::SocketKind::Datagram;
        return fd;
    }
    const int datagramError = errno;
    if (datagramError != EACCES && datagramError != EPERM) {
        *error = datagramError;
        return -1;
    }
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        *error = errno == EPERM ? datagramError : errno;
        return -1;
    }
    *kind = icmp::SocketKind::Raw;
    return fd;
}

quint16 HXPing::kernelIdentifier(int fd)
{
    sockaddr_in local {};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

QString HXPing::cannotPingReason()
{
    return QStringLiteral(
        "ICMP sockets are not allowed for this user: neither a ping socket nor a raw socket could be "
        "opened, so no host can answer an echo request. Allow unprivileged ping for your group with "
        "'sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"' (make it permanent in /etc/sysctl.d), "
        "or give the program CAP_NET_RAW.");
}

void HXPing::start(Socket socket)
{
    if (m_hostAddress.isEmpty()) {
        if (socket.fd >= 0)
            ::close(socket.fd);
        return;
    }
    int error = 0;
    sockaddr_in address {};
    if (m_hostAddress.size() >= qsizetype(sizeof(sa_family_t)))
        memcpy(&address, m_hostAddress.constData(), qMin(m_hostAddress.size(), qsizetype(sizeof address)));
    stop();
    if (m_hostAddress.size() < qsizetype(sizeof address) || address.sin_family != AF_INET) {
        error = EPROTONOSUPPORT;
        if (socket.fd >= 0)
            ::close(socket.fd);
    } else if (socket.fd >= 0) {
        m_fd = socket.fd;
        m_kind = socket.kind;
        m_nextSequenceNumber = m_firstSequenceNumber = socket.nextSequenceNumber;
    } else {
        m_firstSequenceNumber = 0;
        m_fd = openIcmpSocket(&m_kind, &error);
    }
    if (m_fd < 0) {
        if (m_delegate)
            m_delegate->simplePingDidFailWithToStartWithAddress(this, m_hostAddress);
        failWithError(error);
        return;
    }
    if (m_kind == icmp::SocketKind::Datagram) {
        m_identifier = socket.fd >= 0 ? socket.identifier : kernelIdentifier(m_fd);
    } else if (socket.fd < 0) {
        // A raw socket sees every ICMP message of the host: let only echo replies through.
        icmp_filter filter { ~(1U << ICMP_ECHOREPLY) };
        ::setsockopt(m_fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    if (!m_watcher || !m_watcher->watchSocket(this, m_fd)) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readAvailable(); });
    }
    m_startDate = QDateTime::currentDateTimeUtc();
    m_startTimer.start();
    if (m_delegate)
        m_delegate->simplePingDidStartWithAddress(this, m_hostAddress);
}

void HXPing::sendPingWithData(const QByteArray &data)
{
    const QByteArray payload = data.isEmpty() ? icmp::defaultPayload(m_nextSequenceNumber) : data;
    const QByteArray packet = icmp::echoRequest(m_identifier, m_nextSequenceNumber, payload);
    int error = 0;
    if (m_fd < 0) {
        error = EBADF;
    } else {
        const ssize_t sent = ::sendto(m_fd, packet.constData(), size_t(packet.size()), 0,
            reinterpret_cast<const sockaddr *>(m_hostAddress.constData()), socklen_t(sizeof(sockaddr_in)));
        if (sent < 0)
            error = errno ? errno : ENOBUFS;
        else if (sent < packet.size())
            error = ENOBUFS;
    }
    if (m_delegate) {
        if (error)
            m_delegate->simplePingDidFailToSendPacket(this, packet, error);
        else
            m_delegate->simplePingDidSendPacket(this, packet);
    }
    ++m_nextSequenceNumber;
}

void HXPing::stop()
{
    // stop() may run inside the notifier's own activation: the disabled notifier stays until
    // the next start() or the pinger's end.
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

HXPing::Socket HXPing::takeSocket()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    const Socket socket { m_fd, m_kind, m_identifier, m_nextSequenceNumber };
    m_fd = -1;
    return socket;
}

void HXPing::failWithError(int error)
{
    stop();
    if (m_delegate)
        m_delegate->simplePingDidFailWithError(this, error);
}

void HXPing::readAvailable()
{
    thread_local QByteArray buffer(kMaxDatagram, Qt::Uninitialized);
    sockaddr_in target;
    memcpy(&target, m_hostAddress.constData(), sizeof target);
    for (int i = 0; i < kReadsPerActivation && m_fd >= 0; ++i) {
        sockaddr_in source {};
        socklen_t sourceLength = sizeof source;
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
            reinterpret_cast<sockaddr *>(&source), &sourceLength);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            failWithError(n < 0 && errno ? errno : EPIPE);
            return;
        }
        const QByteArray datagram(buffer.constData(), n);
        const icmp::ReplyExpectation expected { m_kind, m_identifier, m_nextSequenceNumber, target.sin_addr.s_addr,
            m_firstSequenceNumber };
        const bool valid = icmp::checkEchoReply(datagram, source.sin_addr.s_addr, expected) == icmp::ReplyCheck::Valid;
        if (!m_delegate)
            continue;
        if (valid)
            m_delegate->simplePingDidReceivePingResponsePacket(this, datagram);
        else
            m_delegate->simplePingDidReceiveUnexpectedPacket(this, datagram);
    }
}
