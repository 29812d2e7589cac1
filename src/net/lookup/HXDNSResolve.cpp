#include "HXDNSResolve.h"

#include "platform/HXLog.h"
#include "platform/MainThread.h"
#include "platform/UntrustedText.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace {

// One resolver state per thread, read afresh for every look-up so a changed resolv.conf (a new
// network) applies.
struct ThreadResolver
{
    struct __res_state state;
    bool open = false;

    ~ThreadResolver() { close(); }
    res_state reopen()
    {
        close();
        std::memset(&state, 0, sizeof state);
        if (res_ninit(&state) != 0)
            return nullptr;
        open = true;
        return &state;
    }
    void close()
    {
        if (open)
            res_nclose(&state);
        open = false;
    }
};

thread_local ThreadResolver t_resolver;

// "4.3.2.1.in-addr.arpa" / the nibble form under "ip6.arpa"; empty for a text that is no address.
QByteArray reverseName(const QString &text, sockaddr_storage *address, socklen_t *addressLength)
{
    const QByteArray ascii = text.trimmed().toLatin1();
    std::memset(address, 0, sizeof *address);
    in_addr v4 {};
    in6_addr v6 {};
    if (inet_pton(AF_INET, ascii.constData(), &v4) == 1) {
        auto *sin = reinterpret_cast<sockaddr_in *>(address);
        sin->sin_family = AF_INET;
        sin->sin_addr = v4;
        *addressLength = sizeof(sockaddr_in);
        const auto *b = reinterpret_cast<const unsigned char *>(&v4);
        return QStringLiteral("%1.%2.%3.%4.in-addr.arpa").arg(b[3]).arg(b[2]).arg(b[1]).arg(b[0]).toLatin1();
    }
    if (inet_pton(AF_INET6, ascii.constData(), &v6) == 1) {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(address);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_addr = v6;
        *addressLength = sizeof(sockaddr_in6);
        QByteArray name;
        static const char hex[] = "0123456789abcdef";
        for (int i = 15; i >= 0; --i) {
            name += hex[v6.s6_addr[i] & 0xf];
            name += '.';
            name += hex[v6.s6_addr[i] >> 4];
            name += '.';
        }
        return name + "ip6.arpa";
    }
    return {};
}

QString cleanName(const char *name)
{
    QString text = UntrustedText::cleanUtf8(name);
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

HXDNSResolve::HXDNSResolve(const QString &ipAddress, const QVariant &hostId, const QVariant &scanId)
    : m_ipAddress(ipAddress)
    , m_hostId(hostId)
    , m_scanId(scanId)
{
}

QStringList HXDNSResolve::ptrNamesInAnswer(const unsigned char *answer, int length)
{
    QStringList names;
    ns_msg message;
    if (!answer || length <= 0 || ns_initparse(answer, length, &message) < 0)
        return names;
    const int count = ns_msg_count(message, ns_s_an);
    int dropped = 0;
    for (int i = 0; i < count; ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) < 0)
            break;
        if (ns_rr_type(record) != ns_t_ptr || ns_rr_class(record) != ns_c_in)
            continue;
        char name[NS_MAXDNAME];
        if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(record), name, sizeof name) < 0)
            continue;
        const QString text = cleanName(name);
        if (text.isEmpty() || names.contains(text))
            continue;
        if (names.size() == maxNamesPerHost) {
            ++dropped;
            continue;
        }
        names.append(text);
    }
    if (dropped > 0)
        hxLog(QStringLiteral("WARNING: a reverse DNS answer holds %1 names more than the %2 kept for a host")
                  .arg(dropped)
                  .arg(maxNamesPerHost));
    return names;
}

QStringList HXDNSResolve::lookUpNames(const QString &ipAddress, Outcome *outcome)
{
    Outcome ignored;
    Outcome &result = outcome ? *outcome : ignored;
    result = Outcome::NoAnswer;
    sockaddr_storage address;
    socklen_t addressLength = 0;
    const QByteArray reverse = reverseName(ipAddress, &address, &addressLength);
    if (reverse.isEmpty())
        return {};

    QStringList names;
    // Only the server saying so (NXDOMAIN, NOERROR without PTR) means there is no name; a
    // time-out, SERVFAIL or REFUSED says nothing.
    bool serverSaysNoName = false;
    if (res_state state = t_resolver.reopen()) {
        // The largest answer a TCP retry can carry.
        auto answer = std::make_unique<unsigned char[]>(65536);
        const int length = res_nquery(state, reverse.constData(), ns_c_in, ns_t_ptr, answer.get(), 65536);
        if (length > 0)
            names = ptrNamesInAnswer(answer.get(), qMin(length, 65536));
        serverSaysNoName = length > 0 || state->res_h_errno == HOST_NOT_FOUND || state->res_h_errno == NO_DATA;
    }
    result = serverSaysNoName ? Outcome::NoName : Outcome::NoAnswer;
    if (!names.isEmpty()) {
        result = Outcome::Names;
        return names;
    }

    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&address), addressLength, host, sizeof host, nullptr, 0,
            NI_NAMEREQD)
        == 0) {
        const QString text = cleanName(host);
        if (!text.isEmpty()) {
            names.append(text);
            result = Outcome::Names;
        }
    }
    return names;
}

void HXDNSResolve::resolveNames()
{
    m_names = lookUpNames(m_ipAddress, &m_outcome);
    MainThread::runAndWait([this] {
        HXDNSResolveDelegate *delegate = m_delegate.get();
        if (!delegate)
            return;
        if (!m_names.isEmpty())
            delegate->dnsNamesResolved(m_names, m_ipAddress, m_hostId, m_scanId);
        else if (m_outcome == Outcome::NoName)
            delegate->dnsResolveFailed(m_hostId, m_scanId);
        else
            delegate->dnsResolveGotNoAnswer(m_hostId, m_scanId);
    });
}
