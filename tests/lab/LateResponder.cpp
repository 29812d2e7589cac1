#include "LateResponder.h"

#include "NetworkLab.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>
#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kLifetimeMs = 60000;

in_addr ipv4(const QString &text)
{
    in_addr address {};
    inet_pton(AF_INET, text.toLatin1().constData(), &address);
    return address;
}

struct Reply
{
    QByteArray message;
    in_addr to {};
    in_addr from {};
};

// Sends from `reply.from`, which need not be the address the socket would choose.
bool send(int fd, const Reply &reply)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr = reply.to;
    iovec data { const_cast<char *>(reply.message.constData()), size_t(reply.message.size()) };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] {};
    msghdr message {};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info {};
    info.ipi_spec_dst = reply.from;
    memcpy(CMSG_DATA(header), &info, sizeof info);
    return ::sendmsg(fd, &message, 0) == reply.message.size();
}

void setChecksum(QByteArray *message)
{
    (*message)[2] = (*message)[3] = 0;
    quint32 sum = 0;
    for (qsizetype i = 0; i < message->size(); i += 2)
        sum += quint32(quint8(message->at(i))) << 8 | (i + 1 < message->size() ? quint8(message->at(i + 1)) : 0);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    (*message)[2] = char(~sum >> 8);
    (*message)[3] = char(~sum);
}

QString destination(const unsigned char *ipHeader)
{
    char text[INET_ADDRSTRLEN] {};
    inet_ntop(AF_INET, ipHeader + 16, text, sizeof text);
    return QString::fromLatin1(text);
}

int openSocket(int type, int protocol)
{
    return ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
}

} // namespace

LateResponder::LateResponder(const QString &ns)
    : m_ns(ns)
{
}

LateResponder::~LateResponder()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LateResponder::answer(const QString &address, const QList<Answer> &answers)
{
    if (!m_addresses.contains(address))
        m_addresses << address;
    for (const Answer &a : answers)
        if (!a.from.isEmpty() && !m_addresses.contains(a.from))
            m_addresses << a.from;
    m_answers[address] << answers;
}

void LateResponder::answerDiscard(const QString &address, const QList<Answer> &answers)
{
    answer(address);
    m_discardAnswers[address] << answers;
}

bool LateResponder::start(QString *error)
{
    QString output;
    QTemporaryFile batch;
    bool ok = batch.open();
    for (const QString &address : std::as_const(m_addresses))
        batch.write(QStringLiteral("addr replace %1/32 dev eth0\n").arg(address).toLatin1());
    ok = ok && batch.flush()
        && NetworkLab::run(
               { QStringLiteral("ip"), QStringLiteral("-n"), m_ns, QStringLiteral("-batch"), batch.fileName() },
               &output)
            == 0;
    ok = ok
        && NetworkLab::exec(m_ns,
               { QStringLiteral("sysctl"), QStringLiteral("-qw"), QStringLiteral("net.ipv4.icmp_echo_ignore_all=1") },
               &output)
            == 0;
    if (ok) {
        m_thread = std::thread([this] {
            if (!NetworkLab::runInNamespace(m_ns, [this] { serve(); }))
                m_listening = -1;
        });
        QElapsedTimer clock;
        clock.start();
        while (m_listening == 0 && clock.elapsed() < 5000)
            QThread::msleep(5);
        ok = m_listening == 1;
        if (!ok)
            output = QStringLiteral("the responder's socket does not listen in ") + m_ns;
    }
    if (error)
        *error = output.trimmed();
    return ok;
}

QStringList LateResponder::asked() const
{
    QMutexLocker locker(&m_mutex);
    return m_asked;
}

void LateResponder::serve()
{
    const int fd = openSocket(SOCK_RAW, IPPROTO_ICMP);
    // The datagrams to the discard port as they came (with their IP header, which an error
    // quotes), and a socket bound to the port so that the kernel takes them without an error.
    const bool discarding = !m_discardAnswers.isEmpty();
    const int datagrams = discarding ? openSocket(SOCK_RAW, IPPROTO_UDP) : -1;
    const int discard = discarding ? openSocket(SOCK_DGRAM, 0) : -1;
    sockaddr_in port {};
    port.sin_family = AF_INET;
    port.sin_port = htons(9);
    const bool bound = discard >= 0 && ::bind(discard, reinterpret_cast<sockaddr *>(&port), sizeof port) == 0;
    const auto closeAll = [&] {
        for (int open : { fd, datagrams, discard })
            if (open >= 0)
                ::close(open);
    };
    if (fd < 0 || (discarding && (datagrams < 0 || !bound))) {
        closeAll();
        m_listening = -1;
        return;
    }
    icmp_filter filter { ~(1U << ICMP_ECHO) };
    ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    m_listening = 1;

    struct Due
    {
        qint64 at = 0;
        Reply reply;
    };
    struct Pending
    {
        QString after;
        int delayMs = 0;
        bool held = false;
        Reply reply;
    };
    std::vector<Due> due;
    QList<Pending> waiting; // for a request to another address
    QList<Pending> held; // for release()
    bool released = false;
    QSet<QString> seen;
    QElapsedTimer clock;
    clock.start();
    const auto queue = [&](const Pending &p) {
        if (p.held && !released)
            held << p;
        else
            due.push_back({ clock.elapsed() + p.delayMs, p.reply });
    };
    // A request to `asked` came from `source`: its answers, each `message` from its address.
    const auto requested
        = [&](const QString &asked, const QList<Answer> &answers, const QByteArray &message, in_addr source) {
              seen.insert(asked);
              for (const Answer &a : answers) {
                  const Pending p { a.afterRequestTo, a.delayMs, a.held,
                      { message, source, ipv4(a.from.isEmpty() ? asked : a.from) } };
                  if (a.afterRequestTo.isEmpty() || seen.contains(a.afterRequestTo))
                      queue(p);
                  else
                      waiting << p;
              }
              for (auto it = waiting.begin(); it != waiting.end();) {
                  if (it->after != asked) {
                      ++it;
                      continue;
                  }
                  queue(*it);
                  it = waiting.erase(it);
              }
          };
    while (!m_stop && clock.elapsed() < kLifetimeMs) {
        if (m_released && !released) {
            released = true;
            for (const Pending &p : std::as_const(held))
                queue(p);
            held.clear();
        }
        int waitMs = 20;
        for (auto it = due.begin(); it != due.end();) {
            const qint64 now = clock.elapsed();
            if (it->at > now) {
                waitMs = int(qMin<qint64>(waitMs, it->at - now));
                ++it;
                continue;
            }
            if (send(fd, it->reply))
                ++m_replies;
            it = due.erase(it);
        }
        pollfd watched[3] { { fd, POLLIN, 0 }, { datagrams, POLLIN, 0 }, { discard, POLLIN, 0 } };
        if (::poll(watched, 3, waitMs) <= 0)
            continue;
        unsigned char packet[1500];
        if (watched[2].revents)
            ::recv(discard, packet, sizeof packet, MSG_DONTWAIT);
        if (watched[1].revents) {
            const ssize_t n = ::recv(datagrams, packet, sizeof packet, MSG_DONTWAIT);
            const int header = n > 0 ? (packet[0] & 0x0f) * 4 : 0;
            const QString asked = n >= header + 8 ? destination(packet) : QString();
            if (m_discardAnswers.contains(asked) && packet[header + 2] == 0 && packet[header + 3] == 9) {
                ++m_datagrams;
                in_addr source;
                memcpy(&source, packet + 12, 4);
                // Port unreachable, quoting the datagram's IP header and the first 8 bytes after it.
                QByteArray message(8, 0);
                message[0] = char(ICMP_DEST_UNREACH);
                message[1] = char(ICMP_PORT_UNREACH);
                message.append(reinterpret_cast<const char *>(packet), header + 8);
                setChecksum(&message);
                requested(asked, m_discardAnswers.value(asked), message, source);
            }
        }
        if (!watched[0].revents)
            continue;
        sockaddr_in source {};
        socklen_t length = sizeof source;
        const ssize_t n = ::recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&source), &length);
        const int header = n > 0 ? (packet[0] & 0x0f) * 4 : 0;
        if (n < header + 8 || packet[header] != ICMP_ECHO)
            continue;
        const QString asked = destination(packet);
        ++m_requests;
        {
            QMutexLocker locker(&m_mutex);
            m_asked << asked;
        }
        // The request turned into its reply.
        QByteArray message(reinterpret_cast<const char *>(packet + header), qsizetype(n - header));
        message[0] = char(ICMP_ECHOREPLY);
        setChecksum(&message);
        requested(asked, m_answers.value(asked), message, source.sin_addr);
    }
    closeAll();
}
