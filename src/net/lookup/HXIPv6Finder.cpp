#include "HXIPv6Finder.h"

#include "platform/HXLog.h"
#include "platform/MainThread.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

const QRegularExpression &ipv6Pattern()
{
    // Eight groups, any form compressed with "::", optionally ending in a dotted IPv4 address.
    static const QRegularExpression pattern(QStringLiteral(
                                                R"(^\s*((([0-9A-Fa-f]{1,4}:){7}([0-9A-Fa-f]{1,4}|:))|(([0-9A-Fa-f]{1,4}:){6}(:[0-9A-Fa-f]{1,4}|((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){5}(((:[0-9A-Fa-f]{1,4}){1,2})|:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3})|:))|(([0-9A-Fa-f]{1,4}:){4}(((:[0-9A-Fa-f]{1,4}){1,3})|((:[0-9A-Fa-f]{1,4})?:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){3}(((:[0-9A-Fa-f]{1,4}){1,4})|((:[0-9A-Fa-f]{1,4}){0,2}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){2}(((:[0-9A-Fa-f]{1,4}){1,5})|((:[0-9A-Fa-f]{1,4}){0,3}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(([0-9A-Fa-f]{1,4}:){1}(((:[0-9A-Fa-f]{1,4}){1,6})|((:[0-9A-Fa-f]{1,4}){0,4}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:))|(:(((:[0-9A-Fa-f]{1,4}){1,7})|((:[0-9A-Fa-f]{1,4}){0,5}:((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}))|:)))\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

HXIPv6Finder::HXIPv6Finder() = default;

bool HXIPv6Finder::isIPv6AddressText(const QString &text)
{
    return ipv6Pattern().match(text).hasMatch();
}

QStringList HXIPv6Finder::addressesForHostname(const QString &hostname)
{
    const QByteArray name = hostname.toUtf8();
    if (name.isEmpty() || name.contains('\0'))
        return {};
    addrinfo hints {};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    addrinfo *results = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &results) != 0 || !results)
        return {};
    QStringList list;
    if (results->ai_canonname) {
        list.append(QString::fromUtf8(results->ai_canonname));
        QByteArray previous;
        for (const addrinfo *r = results; r; r = r->ai_next) {
            if (r->ai_family != AF_INET6 || !r->ai_addr)
                continue;
            char buffer[64];
            const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(r->ai_addr);
            if (!inet_ntop(AF_INET6, &sin6->sin6_addr, buffer, sizeof buffer)) {
                hxLog(QStringLiteral("inet_ntop failed for v6!"));
                continue;
            }
            // The resolver lists an address once per socket type.
            const QByteArray text(buffer);
            if (text == previous)
                continue;
            previous = text;
            list.append(QString::fromLatin1(text).toUpper());
        }
    }
    freeaddrinfo(results);
    return list;
}

void HXIPv6Finder::findIPv6AddressForHostnames(const QStringList &hostnames, const QVariant &hostObjectId)
{
    const WeakDelegate<HXIPv6FinderDelegate> delegate = m_delegate;
    m_queue.addOperation([hostnames, hostObjectId, delegate] {
        QStringList addresses;
        for (const QString &name : hostnames)
            for (const QString &text : addressesForHostname(name))
                if (isIPv6AddressText(text))
                    addresses.append(text);
        MainThread::post([addresses, hostObjectId, delegate] {
            if (HXIPv6FinderDelegate *d = delegate.get())
                d->didRespondWithIPv6Addresses(addresses, hostObjectId);
        });
    });
}
