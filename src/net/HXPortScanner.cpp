#include "HXPortScanner.h"

#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QPointer>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

OperationQueue *g_queue = nullptr;

using SteadyClock = std::chrono::steady_clock;

// Waits for a non-blocking connect until the deadline; true when it succeeded.
bool waitForConnect(int fd, SteadyClock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0)
            return false;
        timespec timeout { time_t(left.count() / 1000000), long(left.count() % 1000000) * 1000 };
        pollfd pfd { fd, POLLOUT, 0 };
        const int ready = ppoll(&pfd, 1, &timeout, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

} // namespace

HXPortScanner::HXPortScanner(const QString &ipAddress, qint64 timeoutInMicroSec, qint32 firstPort, qint32 lastPort,
    const QVariant &hostObjectId, const QVariant &scanObjectId, QObject *parent)
    : QObject(parent)
    , m_currentPort(firstPort)
    , m_ipAddress(ipAddress)
    , m_timeoutInMicroSec(connectTimeout(timeoutInMicroSec))
    , m_firstPort(firstPort)
    , m_lastPort(lastPort)
    , m_hostObjectId(hostObjectId)
    , m_scanObjectId(scanObjectId)
{
}

HXPortScanner::HXPortScanner(const QString &ipAddress, qint64 timeoutInMicroSec, const QList<qint32> &portList,
    const QVariant &hostObjectId, const QVariant &scanObjectId, QObject *parent)
    : QObject(parent)
    , m_portList(portList)
    , m_ipAddress(ipAddress)
    , m_timeoutInMicroSec(connectTimeout(timeoutInMicroSec))
    , m_hostObjectId(hostObjectId)
    , m_scanObjectId(scanObjectId)
{
    m_currentPort = m_firstPort;
}

qint64 HXPortScanner::connectTimeout(qint64 t)
{
    if (t < 0)
        t = 0;
    const qint64 timeout = t > INT_MAX ? qint64(INT_MAX) : t + t / 2 + 100000;
    return qMin<qint64>(timeout, INT_MAX);
}

void HXPortScanner::setOperationQueue(OperationQueue *queue)
{
    g_queue = queue;
}

OperationQueue *HXPortScanner::operationQueue()
{
    if (g_queue)
        return g_queue;
    // Never destroyed: probes still waiting for the main thread at exit must not be waited for.
    static OperationQueue *shared = new OperationQueue(5);
    return shared;
}

HXPortScannerOptionalDelegate *HXPortScanner::optionalDelegate() const
{
    return dynamic_cast<HXPortScannerOptionalDelegate *>(m_delegate.get());
}

std::optional<qint32> HXPortScanner::takeNextPort()
{
    if (m_portList) {
        if (m_nextPortListIndex < m_portList->size())
            return m_portList->at(m_nextPortListIndex++);
        return std::nullopt;
    }
    // 64-bit cursor: a range ending at the largest port number still ends.
    if (m_currentPort <= m_lastPort)
        return qint32(m_currentPort++);
    return std::nullopt;
}

void HXPortScanner::scanNextPort()
{
    if (m_finished)
        return;
    const std::optional<qint32> port = takeNextPort();
    if (!port || m_scanHasBeenStopped) {
        finish();
        return;
    }
    QPointer<HXPortScanner> self(this);
    if (HXPortScannerOptionalDelegate *optional = optionalDelegate())
        optional->portScannerWillProbePort(*port, m_ipAddress, m_scanObjectId);
    if (!self)
        return;
    const QString address = m_ipAddress;
    const qint64 timeout = m_timeoutInMicroSec;
    const qint32 number = *port;
    operationQueue()->addOperation([self, address, number, timeout] {
        double responseTimeMs = 0;
        bool timedOut = false;
        const bool open = probePort(address, number, timeout, &responseTimeMs, &timedOut);
        // The operation ends after the main thread has taken the result and queued the next probe.
        MainThread::runAndWait([&] {
            if (self)
                self->probeDone(number, open, responseTimeMs, timedOut);
        });
    });
}

void HXPortScanner::probeDone(qint32 port, bool open, double responseTimeMs, bool timedOut)
{
    m_lastProbeTimedOut = timedOut;
    QPointer<HXPortScanner> self(this);
    if (HXPortScannerDelegate *delegate = m_delegate.get()) {
        if (open)
            delegate->portScannerFoundOpenPort(this, port, m_ipAddress, m_hostObjectId, m_scanObjectId, responseTimeMs);
        else
            delegate->portScannerFoundClosedPort(this, port, m_ipAddress, m_hostObjectId, m_scanObjectId);
    }
    if (self)
        scanNextPort();
}

void HXPortScanner::finish()
{
    m_finished = true;
    QPointer<HXPortScanner> self(this);
    if (HXPortScannerOptionalDelegate *optional = optionalDelegate())
        optional->portScannerDidFinish(m_hostObjectId, m_scanObjectId);
    if (self && !parent())
        deleteLater();
}

void HXPortScanner::stopScan()
{
    m_scanHasBeenStopped = true;
    if (HXPortScannerOptionalDelegate *optional = optionalDelegate())
        optional->portScannerDidStop(m_hostObjectId);
}

bool HXPortScanner::probePort(
    const QString &address, qint32 port, qint64 timeoutMicroSec, double *responseTimeMs, bool *timedOut)
{
    if (timedOut)
        *timedOut = false;
    const auto start = SteadyClock::now();
    if (port < 1 || port > 65535)
        return false;
    const QByteArray host = address.trimmed().toUtf8();
    const QByteArray service = QByteArray::number(port);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *results = nullptr;
    if (host.isEmpty() || host.contains('\0') || getaddrinfo(host.constData(), service.constData(), &hints, &results) != 0)
        return false;

    const auto deadline = SteadyClock::now() + std::chrono::microseconds(qMax<qint64>(0, timeoutMicroSec));
    bool connected = false;
    for (const addrinfo *r = results; r && !connected && SteadyClock::now() < deadline; r = r->ai_next) {
        const int fd = socket(r->ai_family, r->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, r->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, r->ai_addr, r->ai_addrlen) == 0)
            connected = true;
        else if (errno == EINPROGRESS)
            connected = waitForConnect(fd, deadline);
        if (connected && responseTimeMs)
            *responseTimeMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        ::close(fd);
    }
    freeaddrinfo(results);
    if (!connected && timedOut)
        *timedOut = SteadyClock::now() >= deadline;
    return connected;
}
