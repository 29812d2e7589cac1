#include "IPv4Address.h"

#include <QStringList>

namespace ipv4 {

std::optional<quint32> fromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString &p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return std::nullopt;
        int octet = 0;
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            octet = octet * 10 + (c.unicode() - '0');
        }
        if (octet > 255)
            return std::nullopt;
        value = (value << 8) | quint32(octet);
    }
    return value;
}

QString toText(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xff)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

bool isValidMask(quint32 mask)
{
    // Contiguous ones from the top: the inverted mask plus one is a power of two (or zero).
    const quint32 inverted = ~mask;
    return (inverted & (inverted + 1)) == 0;
}

bool isValidMask(const QString &text)
{
    const auto mask = fromText(text);
    return mask && isValidMask(*mask);
}

std::optional<quint32> maskFromPrefixLength(int prefixLength)
{
    if (prefixLength < 0 || prefixLength > 32)
        return std::nullopt;
    return prefixLength == 0 ? 0u : quint32(0xffffffffu << (32 - prefixLength));
}

std::optional<int> prefixLengthFromMask(quint32 mask)
{
    if (!isValidMask(mask))
        return std::nullopt;
    int length = 0;
    while (length < 32 && (mask & (0x80000000u >> length)))
        ++length;
    return length;
}

quint32 networkAddress(quint32 address, quint32 mask)
{
    return address & mask;
}
quint32 broadcastAddress(quint32 address, quint32 mask)
{
    return address | ~mask;
}

std::optional<Subnet> subnet(quint32 address, quint32 mask)
{
    if (!isValidMask(mask))
        return std::nullopt;
    return Subnet { address & mask, mask };
}

std::optional<Subnet> subnet(const QString &address, const QString &mask)
{
    const auto a = fromText(address);
    const auto m = fromText(mask);
    if (!a || !m)
        return std::nullopt;
    return subnet(*a, *m);
}

} // namespace ipv4
