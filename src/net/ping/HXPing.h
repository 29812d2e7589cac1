#pragma once

#include "IcmpPacket.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>

class HXPing;
class QSocketNotifier;

// What an echo pinger reports; every method is optional. Errors are POSIX error numbers.
class HXPingDelegate
{
public:
    virtual ~HXPingDelegate() = default;
    // The socket is open and startDate() is set.
    virtual void simplePingDidStartWithAddress(HXPing *, const QByteArray & /*address*/) { }
    // The socket could not be opened; simplePingDidFailWithError follows.
    virtual void simplePingDidFailWithToStartWithAddress(HXPing *, const QByteArray & /*address*/) { }
    // The pinger has stopped itself after a start or receive failure.
    virtual void simplePingDidFailWithError(HXPing *, int /*error*/) { }
    virtual void simplePingDidSendPacket(HXPing *, const QByteArray & /*packet*/) { }
    virtual void simplePingDidFailToSendPacket(HXPing *, const QByteArray & /*packet*/, int /*error*/) { }
    // A valid echo reply, as read from the socket (with the IPv4 header on raw sockets).
    virtual void simplePingDidReceivePingResponsePacket(HXPing *, const QByteArray & /*packet*/) { }
    virtual void simplePingDidReceiveUnexpectedPacket(HXPing *, const QByteArray & /*packet*/) { }
};

// Watches the sockets of many pingers on one thread in place of a notifier per pinger: it
// calls readAvailable() when a watched socket may have data. A socket is watched from its
// start until it is closed or taken (takeSocket()); the watcher must not call into a pinger it
// no longer knows.
class HXPingSocketWatcher
{
public:
    virtual ~HXPingSocketWatcher() = default;
    // False: the pinger makes a notifier of its own.
    virtual bool watchSocket(HXPing *pinger, int fd) = 0;
};

// Sends ICMP echo requests to one IPv4 address and reads the replies. Belongs to the thread
// that calls start(): its socket notifier lives on that thread's event loop. The start and
// send reports are made synchronously; receive reports come from the event loop (or from the
// socket watcher's readAvailable() calls). A delegate must not delete the pinger inside a
// report (use deleteLater()).
//
// The socket is a ping socket (SOCK_DGRAM/IPPROTO_ICMP), or a raw socket when ping sockets are
// refused and the process may open raw ones. When neither is allowed, the start fails with
// EACCES and cannotPingReason() says how to allow unprivileged ping.
class HXPing : public QObject
{
    Q_OBJECT

public:
    // hostAddress: a socket address (sockaddr_in for IPv4). An empty address logs a warning; the
    // pinger is made all the same and start() does nothing.
    static HXPing *simplePingWithHostAddress(
        const QByteArray &hostAddress, const QString &scanIdentifier, QObject *parent = nullptr);
    HXPing(const QByteArray &hostAddress, const QString &scanIdentifier, QObject *parent = nullptr);
    ~HXPing() override;

    // Builds the socket address the sweep pings: AF_INET, port 100, the address; empty when
    // `ipv4` is not dotted IPv4 text.
    static QByteArray socketAddressFor(const QString &ipv4);
    // The numeric text of an IPv4 socket address, or an empty text.
    static QString addressText(const QByteArray &socketAddress);

    HXPingDelegate *delegate() const { return m_delegate; }
    void setDelegate(HXPingDelegate *delegate) { m_delegate = delegate; }
    // Set before start(); none: the pinger watches its socket with a notifier of its own.
    void setSocketWatcher(HXPingSocketWatcher *watcher) { m_watcher = watcher; }

    QByteArray hostAddress() const { return m_hostAddress; }
    QString scanIdentifier() const { return m_scanIdentifier; }
    // Random at creation; on a ping socket the kernel's identifier once started.
    quint16 identifier() const { return m_identifier; }
    quint16 nextSequenceNumber() const { return m_nextSequenceNumber; }
    // The sequence number of this pinger's first request: 0, or where the socket it was handed
    // left off. Replies count only for requests from here on.
    quint16 firstSequenceNumber() const { return m_firstSequenceNumber; }
    // When the socket was opened (wall clock), and the monotonic time since then.
    QDateTime startDate() const { return m_startDate; }
    qint64 nanosecondsSinceStart() const { return m_startTimer.isValid() ? m_startTimer.nsecsElapsed() : -1; }

    // An open ICMP socket handed from a pinger that is done to the next one (takeSocket()).
    struct Socket
    {
        int fd = -1;
        icmp::SocketKind kind = icmp::SocketKind::Datagram;
        quint16 identifier = 0; // a ping socket's kernel identifier
        quint16 nextSequenceNumber = 0; // where the next owner's requests start
    };

    void start() { start(Socket()); }
    // Starts on `socket`, which the pinger then owns, instead of opening one (none: opens one).
    // Its requests go on from the socket's sequence number, so a late reply to an earlier
    // owner's request counts for nobody, whatever its source (on a ping socket the identifier
    // stays the same).
    void start(Socket socket);
    // Hands the open socket over without closing it; the pinger then reads nothing more and is
    // as if stopped. A socket that failed is not handed over (fd -1).
    Socket takeSocket();
    // Sends one echo request; an empty payload sends the default text.
    void sendPingWithData(const QByteArray &data = QByteArray());
    // Closes the socket; the address stays set.
    void stop();
    // Reads what the socket holds and reports it (the notifier's or the watcher's read step).
    void readAvailable();

    // Opens an ICMP socket for IPv4: a ping socket, else a raw one. Returns the descriptor, or
    // -1 with the error number in *error.
    static int openIcmpSocket(icmp::SocketKind *kind, int *error);
    // The identifier the kernel gives the echo requests of a ping socket (its bound port).
    static quint16 kernelIdentifier(int fd);
    // Why ICMP sockets are refused here and how to allow them (for EACCES/EPERM start failures).
    static QString cannotPingReason();

private:
    friend struct HXPingTestAccess;

    void failWithError(int error);

    QByteArray m_hostAddress;
    QString m_scanIdentifier;
    HXPingDelegate *m_delegate = nullptr;
    HXPingSocketWatcher *m_watcher = nullptr;
    quint16 m_identifier = 0;
    quint16 m_nextSequenceNumber = 0;
    quint16 m_firstSequenceNumber = 0;
    int m_fd = -1;
    icmp::SocketKind m_kind = icmp::SocketKind::Datagram;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QDateTime m_startDate;
    QElapsedTimer m_startTimer;
};
