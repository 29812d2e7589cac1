#include "NetBiosNameFinder.h"

#include "NetBiosStatus.h"

#include "net/ReceivedMessage.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <deque>
#include <unordered_map>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_deadlineMs = 1000;

struct LookUp
{
    in_addr address {};
    QVariant deviceId;
    WeakDelegate<NetBiosNameFinderDelegate> delegate;
};

void report(const LookUp &lookUp, const NetBiosStatus &status)
{
    if (status.kind == NetBiosStatus::Kind::NotUnderstood)
        return;
    MainThread::post([lookUp, status] {
        NetBiosNameFinderDelegate *delegate = lookUp.delegate.get();
        if (!delegate)
            return;
        if (status.kind == NetBiosStatus::Kind::Found)
            delegate->didRespondWithServerName(status.serverName, status.workgroup, lookUp.deviceId);
        else if (status.kind == NetBiosStatus::Kind::NoName)
            delegate->didFailToRespondWithNetBiosNameToHostWithObjectID(lookUp.deviceId);
        else
            delegate->netBiosLookUpGotNoAnswer(lookUp.deviceId);
    });
}

NetBiosStatus statusOf(NetBiosStatus::Kind kind)
{
    NetBiosStatus status;
    status.kind = kind;
    return status;
}

NetBiosStatus noName()
{
    return statusOf(NetBiosStatus::Kind::NoName);
}

NetBiosStatus noAnswer()
{
    return statusOf(NetBiosStatus::Kind::NoAnswer);
}

// The queries waiting for an answer, on one UDP socket of the main thread.
class StatusQueries : public QObject
{
public:
    using QObject::QObject;
    ~StatusQueries() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    static StatusQueries &instance()
    {
        static QPointer<StatusQueries> queries;
        if (!queries)
            queries = new StatusQueries(QCoreApplication::instance());
        return *queries;
    }

    void add(const LookUp &lookUp)
    {
        m_waiting.push_back(lookUp);
        startWaiting();
    }

private:
    struct Query
    {
        LookUp lookUp;
        int sent = 0;
        QTimer *timer = nullptr;
    };

    bool openSocket()
    {
        if (m_fd >= 0)
            return true;
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        // The ICMP errors a query meets (a host refusing the port) are read with the query they quote.
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
        return true;
    }

    void startWaiting()
    {
        while (int(m_pending.size()) < NetBiosNameFinder::maxConcurrentLookUps && !m_waiting.empty()) {
            const LookUp lookUp = m_waiting.front();
            m_waiting.pop_front();
            if (!openSocket()) {
                report(lookUp, noAnswer());
                continue;
            }
            while (m_pending.count(m_nextId))
                ++m_nextId;
            const quint16 id = m_nextId++;
            auto *timer = new QTimer(this);
            m_pending.emplace(id, Query { lookUp, 0, timer });
            // The deadline counts from the first send; resends share it evenly.
            timer->setInterval(qMax(1, g_deadlineMs / NetBiosNameFinder::tries));
            timer->setTimerType(Qt::PreciseTimer);
            connect(timer, &QTimer::timeout, this, [this, id] { tick(id); });
            timer->start();
            send(id);
        }
    }

    void send(quint16 id)
    {
        Query &query = m_pending.at(id);
        ++query.sent;
        const QByteArray packet = NetBiosStatus::request(id);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(NetBiosStatus::port);
        to.sin_addr = query.lookUp.address;
        // An ICMP error another query met fails the next send once, this datagram unsent; it
        // stays in the error queue for readErrors(). Any other failed send counts as a try.
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (::sendto(m_fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                    sizeof to)
                    >= 0
                || (errno != EINTR && errno != ECONNREFUSED && errno != EHOSTUNREACH && errno != ENETUNREACH))
                break;
        }
    }

    void tick(quint16 id)
    {
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        if (it->second.sent < NetBiosNameFinder::tries) {
            send(id);
            return;
        }
        // An answer may wait in the socket while a busy event loop comes to the timer first.
        readAvailable();
        if (m_pending.count(id))
            finish(id, noAnswer());
    }

    void readAvailable()
    {
        static char buffer[65536];
        // A pending ICMP error fails one read, once; the error queue says whose it was.
        for (int errors = 0; errors < 64;) {
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            const ssize_t size
                = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (size < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                if (errno != EINTR)
                    ++errors;
                continue;
            }
            const QByteArrayView datagram(buffer, size);
            const std::optional<quint16> id = NetBiosStatus::responseId(datagram);
            if (const auto it = id ? pendingFrom(*id, from) : m_pending.end(); it != m_pending.end())
                finish(*id, NetBiosStatus::parse(datagram));
        }
        readErrors();
    }

    // A host that refuses the port answers with an ICMP port unreachable quoting the query.
    void readErrors()
    {
        static QByteArray quoted(512, Qt::Uninitialized);
        for (;;) {
            ReceivedMessage message(quoted);
            const ssize_t size = message.receive(m_fd, MSG_ERRQUEUE);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            bool refused = false;
            for (cmsghdr *c = CMSG_FIRSTHDR(&message.header); c; c = CMSG_NXTHDR(&message.header, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                sock_extended_err error;
                std::memcpy(&error, CMSG_DATA(c), sizeof error);
                refused = error.ee_origin == SO_EE_ORIGIN_ICMP && error.ee_errno == ECONNREFUSED;
            }
            if (!refused || size < 2 || message.header.msg_namelen < sizeof message.from)
                continue;
            const quint16 id = qFromBigEndian<quint16>(quoted.constData());
            if (pendingFrom(id, message.from) != m_pending.end())
                finish(id, noName());
        }
    }

    // The query of this id, when it went to (or came from) that address.
    std::unordered_map<quint16, Query>::iterator pendingFrom(quint16 id, const sockaddr_in &peer)
    {
        auto it = m_pending.find(id);
        if (it == m_pending.end() || peer.sin_family != AF_INET
            || peer.sin_addr.s_addr != it->second.lookUp.address.s_addr)
            return m_pending.end();
        return it;
    }

    void finish(quint16 id, const NetBiosStatus &status)
    {
        auto it = m_pending.find(id);
        const LookUp lookUp = it->second.lookUp;
        // Its id may be given to the next query before the timer is gone.
        it->second.timer->stop();
        it->second.timer->deleteLater();
        m_pending.erase(it);
        report(lookUp, status);
        startWaiting();
    }

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::unordered_map<quint16, Query> m_pending;
    std::deque<LookUp> m_waiting;
    quint16 m_nextId = quint16(QRandomGenerator::global()->generate());
};

} // namespace

void NetBiosNameFinder::findCorrespondingNameToAddress(const QString &address, const QVariant &deviceId)
{
    LookUp lookUp { {}, deviceId, m_delegate };
    if (inet_pton(AF_INET, address.toLatin1().constData(), &lookUp.address) != 1) {
        report(lookUp, noAnswer());
        return;
    }
    StatusQueries::instance().add(lookUp);
}

int &NetBiosNameFinder::s_deadlineMs = g_deadlineMs;
