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
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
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
    struct Waiting
    {
        QString after;
        int delayMs = 0;
        Reply reply;
    };
    std::vector<Due> due;
    QList<Waiting> waiting;
    QSet<QString> seen;
    QElapsedTimer clock;
    clock.start();
    while (!m_stop && clock.elapsed() < kLifetimeMs) {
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
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, waitMs) <= 0)
            continue;
        unsigned char packet[1500];
        sockaddr_in source {};
        socklen_t length = sizeof source;
        const ssize_t n = ::recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&source), &length);
        const int header = n > 0 ? (packet[0] & 0x0f) * 4 : 0;
        if (n < header + 8 || packet[header] != ICMP_ECHO)
            continue;
        in_addr target;
        memcpy(&target, packet + 16, 4);
        char text[INET_ADDRSTRLEN] {};
        inet_ntop(AF_INET, &target, text, sizeof text);
        const QString asked = QString::fromLatin1(text);
        ++m_requests;
        {
            QMutexLocker locker(&m_mutex);
            m_asked << asked;
        }
        seen.insert(asked);

        // The request turned into its reply: type 0, the checksum moved by the type's change.
        QByteArray message(reinterpret_cast<const char *>(packet + header), qsizetype(n - header));
        message[0] = char(ICMP_ECHOREPLY);
        quint32 sum = (quint32(quint8(message[2])) << 8 | quint8(message[3])) + (ICMP_ECHO << 8);
        sum = (sum & 0xffff) + (sum >> 16);
        message[2] = char(sum >> 8);
        message[3] = char(sum);

        const qint64 now = clock.elapsed();
        for (const Answer &a : m_answers.value(asked)) {
            const Reply reply { message, source.sin_addr, a.from.isEmpty() ? target : ipv4(a.from) };
            if (a.afterRequestTo.isEmpty() || seen.contains(a.afterRequestTo))
                due.push_back({ now + a.delayMs, reply });
            else
                waiting << Waiting { a.afterRequestTo, a.delayMs, reply };
        }
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (it->after != asked) {
                ++it;
                continue;
            }
            due.push_back({ now + it->delayMs, it->reply });
            it = waiting.erase(it);
        }
    }
    ::close(fd);
}
