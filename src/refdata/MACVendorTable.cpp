#include "refdata/MACVendorTable.h"

#include <QtEndian>
#include <algorithm>

namespace {

constexpr char kMagic[8] = { 'H', 'X', 'O', 'U', 'I', 0, 0, 1 };
constexpr qsizetype kHeaderSize = 16;

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool isHex(QStringView digits)
{
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return hexValue(c) >= 0; });
}

// Hexadecimal value of a whole text of 1..maxDigits (at most 4) digits, or -1.
int hexGroup(QStringView group, qsizetype maxDigits)
{
    Q_ASSERT(maxDigits <= 4);
    if (group.isEmpty() || group.size() > maxDigits)
        return -1;
    int value = 0;
    for (QChar c : group) {
        const int d = hexValue(c);
        if (d < 0)
            return -1;
        value = value << 4 | d;
    }
    return value;
}

} // namespace

std::optional<MACVendorTable> MACVendorTable::fromData(const QByteArray &data)
{
    if (data.size() < kHeaderSize || memcmp(data.constData(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint64 count = qFromLittleEndian<quint32>(bytes + 8);
    const quint64 poolSize = qFromLittleEndian<quint32>(bytes + 12);
    if (quint64(kHeaderSize) + count * 10 + poolSize != quint64(data.size()))
        return std::nullopt;

    MACVendorTable table;
    table.m_data = data;
    table.m_count = qsizetype(count);
    bytes = reinterpret_cast<const uchar *>(table.m_data.constData());
    table.m_prefixes = bytes + kHeaderSize;
    table.m_offsets = table.m_prefixes + count * 4;
    table.m_lengths = table.m_offsets + count * 4;
    table.m_pool = reinterpret_cast<const char *>(table.m_lengths + count * 2);
    table.m_poolSize = quint32(poolSize);

    // Lookups rely on ascending prefixes and names inside the pool: check once.
    qint64 previous = -1;
    for (qsizetype i = 0; i < table.m_count; ++i) {
        const quint32 prefix = table.prefixAt(i);
        const quint64 offset = qFromLittleEndian<quint32>(table.m_offsets + i * 4);
        const quint64 length = qFromLittleEndian<quint16>(table.m_lengths + i * 2);
        if (prefix > 0xFFFFFF || qint64(prefix) <= previous || offset + length > poolSize)
            return std::nullopt;
        previous = prefix;
    }
    return table;
}

qint64 MACVendorTable::prefixFromKey(QStringView key)
{
    if (key.size() != 8 || key[2] != u':' || key[5] != u':')
        return -1;
    qint64 prefix = 0;
    for (qsizetype i : { 0, 1, 3, 4, 6, 7 }) {
        const int v = hexValue(key[i]);
        if (v < 0)
            return -1;
        prefix = prefix << 4 | v;
    }
    return prefix;
}

QString MACVendorTable::prefixOfMAC(QStringView mac)
{
    mac = mac.trimmed();
    int bytes[3];
    const qsizetype colon = mac.indexOf(u':');
    const qsizetype dash = mac.indexOf(u'-');
    if (colon >= 0 || dash >= 0) {
        // "00:1a:2b:..", "00-1A-2B-..", also with one-digit groups ("0:1a:2b:..").
        if (colon >= 0 && dash >= 0)
            return {};
        const QList<QStringView> groups = mac.split(colon >= 0 ? u':' : u'-');
        if (groups.size() < 3 || groups.size() > 8)
            return {};
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const int value = hexGroup(groups.at(i), 2);
            if (value < 0)
                return {};
            if (i < 3)
                bytes[i] = value;
        }
    } else {
        // "001a.2b3c.4d5e" (groups of four digits) or "001a2b3c4d5e"; six digits name a prefix alone.
        QString digits;
        if (mac.contains(u'.')) {
            const QList<QStringView> groups = mac.split(u'.');
            if (groups.size() < 2 || groups.size() > 4)
                return {};
            for (QStringView group : groups) {
                if (group.size() != 4 || hexGroup(group, 4) < 0)
                    return {};
                digits += group;
            }
        } else {
            if ((mac.size() != 6 && mac.size() != 12 && mac.size() != 16) || !isHex(mac))
                return {};
            digits = mac.toString();
        }
        for (int i = 0; i < 3; ++i)
            bytes[i] = hexGroup(QStringView(digits).sliced(i * 2, 2), 2);
    }
    return QString::asprintf("%02X:%02X:%02X", bytes[0], bytes[1], bytes[2]);
}

quint32 MACVendorTable::prefixAt(qsizetype i) const
{
    return qFromLittleEndian<quint32>(m_prefixes + i * 4);
}

QString MACVendorTable::nameAt(qsizetype i) const
{
    const quint32 offset = qFromLittleEndian<quint32>(m_offsets + i * 4);
    const quint16 length = qFromLittleEndian<quint16>(m_lengths + i * 2);
    return QString::fromUtf8(m_pool + offset, length);
}

qsizetype MACVendorTable::indexOf(quint32 prefix) const
{
    qsizetype low = 0, high = m_count;
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        const quint32 value = prefixAt(mid);
        if (value == prefix)
            return mid;
        if (value < prefix)
            low = mid + 1;
        else
            high = mid;
    }
    return -1;
}

qsizetype MACVendorTable::indexOf(QStringView key) const
{
    const qint64 prefix = prefixFromKey(key);
    return prefix < 0 ? -1 : indexOf(quint32(prefix));
}

QString MACVendorTable::value(QStringView prefix) const
{
    const qsizetype i = indexOf(prefix);
    return i < 0 ? QString() : nameAt(i);
}

QString MACVendorTable::value(quint32 prefix) const
{
    const qsizetype i = indexOf(prefix);
    return i < 0 ? QString() : nameAt(i);
}

QStringList MACVendorTable::keys() const
{
    QStringList keys;
    keys.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i) {
        const quint32 p = prefixAt(i);
        keys.append(QStringLiteral("%1:%2:%3")
                        .arg(p >> 16, 2, 16, QLatin1Char('0'))
                        .arg(p >> 8 & 0xFF, 2, 16, QLatin1Char('0'))
                        .arg(p & 0xFF, 2, 16, QLatin1Char('0'))
                        .toUpper());
    }
    return keys;
}

QStringList MACVendorTable::values() const
{
    QStringList values;
    values.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i)
        values.append(nameAt(i));
    return values;
}
