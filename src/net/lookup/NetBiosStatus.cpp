#include "NetBiosStatus.h"

#include "platform/UntrustedText.h"

#include <QtEndian>

namespace {

constexpr int headerSize = 12;
constexpr quint16 responseFlag = 0x8000;
constexpr quint16 opcodeMask = 0x7800; // 0: query
constexpr quint16 rcodeMask = 0x000f;
constexpr quint16 typeNbstat = 0x0021;
constexpr quint16 classIn = 0x0001;
constexpr int nodeNameSize = 18; // 15 name bytes, the suffix, 2 flag bytes
constexpr quint16 groupFlag = 0x8000;

// Names are in the sender's OEM code page; Windows and Samba default to 850.
constexpr char16_t cp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

quint16 word(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.data() + at);
}

// The 15 name bytes without their padding, decoded and cleaned; characters that read as blank
// (code page 850's 0xFF is a no-break space) do not start or end a name, so a name of nothing
// else is none.
QString nameText(QByteArrayView raw)
{
    qsizetype end = raw.size();
    while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0'))
        --end;
    QString text;
    for (qsizetype i = 0; i < end; ++i) {
        const auto byte = uchar(raw[i]);
        text += byte < 0x80 ? QChar(byte) : QChar(cp850High[byte - 0x80]);
    }
    return UntrustedText::clean(text).trimmed();
}

// The offset after the question or resource record name at `at` (labels ending in a zero
// length, or a compression pointer), or -1 when it runs past the datagram.
qsizetype skipName(QByteArrayView bytes, qsizetype at)
{
    while (at < bytes.size()) {
        const auto length = uchar(bytes[at]);
        if (length == 0)
            return at + 1;
        if ((length & 0xc0) == 0xc0)
            return at + 2 <= bytes.size() ? at + 2 : -1;
        if (length & 0xc0)
            return -1;
        at += 1 + length;
    }
    return -1;
}

} // namespace

QByteArray NetBiosStatus::request(quint16 transactionId)
{
    QByteArray packet(headerSize, '\0');
    qToBigEndian<quint16>(transactionId, packet.data());
    qToBigEndian<quint16>(1, packet.data() + 4); // one question
    // "*" and 15 zero bytes, each half-byte as 'A' + its value.
    packet += char(32);
    packet += "CK";
    packet += QByteArray(30, 'A');
    packet += '\0';
    char tail[4];
    qToBigEndian<quint16>(typeNbstat, tail);
    qToBigEndian<quint16>(classIn, tail + 2);
    packet.append(tail, 4);
    return packet;
}

std::optional<quint16> NetBiosStatus::responseId(QByteArrayView datagram)
{
    if (datagram.size() < headerSize)
        return std::nullopt;
    const quint16 flags = word(datagram, 2);
    if (!(flags & responseFlag) || (flags & opcodeMask))
        return std::nullopt;
    return word(datagram, 0);
}

NetBiosStatus NetBiosStatus::parse(QByteArrayView datagram)
{
    NetBiosStatus status;
    if (!responseId(datagram))
        return status;
    if (word(datagram, 2) & rcodeMask) {
        status.kind = Kind::NoName;
        return status;
    }
    if (word(datagram, 6) < 1) // no answer record
        return status;
    // Questions a responder echoes come before the answer.
    qsizetype at = headerSize;
    for (int q = word(datagram, 4); q > 0; --q) {
        at = skipName(datagram, at);
        if (at < 0 || at + 4 > datagram.size())
            return status;
        at += 4;
    }
    at = skipName(datagram, at);
    // Type, class, time to live, data length, number of names.
    if (at < 0 || at + 11 > datagram.size() || word(datagram, at) != typeNbstat)
        return status;
    const qsizetype dataEnd = at + 10 + word(datagram, at + 8);
    const int count = uchar(datagram[at + 10]);
    at += 11;
    if (dataEnd > datagram.size() || at + qsizetype(count) * nodeNameSize > dataEnd)
        return status;

    status.kind = Kind::NoName;
    for (int i = 0; i < count; ++i, at += nodeNameSize) {
        if (datagram[at + 15] != '\0')
            continue;
        const QString name = nameText(datagram.sliced(at, 15));
        if (name.isEmpty())
            continue;
        const bool group = word(datagram, at + 16) & groupFlag;
        if (!group && status.serverName.isEmpty())
            status.serverName = name;
        else if (group && !status.workgroup)
            status.workgroup = name;
    }
    if (!status.serverName.isEmpty())
        status.kind = Kind::Found;
    else
        status.workgroup.reset();
    return status;
}
