#include "IcmpPacket.h"

#include <QtEndian>
#include <cstdio>
#include <linux/errqueue.h>

namespace icmp {

namespace {

quint8 byteAt(const QByteArray &bytes, int offset)
{
    return quint8(bytes.at(offset));
}

quint16 be16At(const QByteArray &bytes, int offset)
{
    return quint16(byteAt(bytes, offset) << 8 | byteAt(bytes, offset + 1));
}

quint32 ipv4SourceOf(const QByteArray &datagram, int headerOffset)
{
    quint32 address;
    memcpy(&address, datagram.constData() + headerOffset + 12, 4);
    return address;
}

// Header length of the IPv4 header at `offset`, or -1 when it does not fit.
int ipv4HeaderLength(const QByteArray &datagram, int offset)
{
    if (datagram.size() < offset + 20)
        return -1;
    const int length = (byteAt(datagram, offset) & 0x0F) * 4;
    if (length < 20 || datagram.size() < offset + length)
        return -1;
    return length;
}

bool isErrorType(quint8 type)
{
    return type == TimeExceeded || type == DestinationUnreachable;
}

} // namespace

quint16 internetChecksum(const uchar *data, qsizetype length)
{
    quint32 sum = 0;
    qsizetype i = 0;
    for (; i + 1 < length; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (i < length)
        sum += quint32(data[i]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

QByteArray defaultPayload(quint16 sequenceNumber)
{
    char text[64];
    const int n = snprintf(text, sizeof text, "%28d bottles of beer on the wall", 99 - int(sequenceNumber % 100));
    return QByteArray(text, n);
}

QByteArray echoRequest(quint16 identifier, quint16 sequenceNumber, const QByteArray &payload)
{
    QByteArray message(HeaderSize, '\0');
    message[0] = char(EchoRequest);
    qToBigEndian(identifier, message.data() + 4);
    qToBigEndian(sequenceNumber, message.data() + 6);
    message += payload;
    qToBigEndian(internetChecksum(message), message.data() + 2);
    return message;
}

int icmpOffset(const QByteArray &datagram, SocketKind kind)
{
    if (kind == SocketKind::Datagram)
        return datagram.size() >= HeaderSize ? 0 : -1;
    if (datagram.size() < 28)
        return -1;
    const int offset = ipv4HeaderLength(datagram, 0);
    if (offset < 0 || datagram.size() < offset + HeaderSize)
        return -1;
    return offset;
}

quint16 identifierAt(const QByteArray &datagram, int offset)
{
    return be16At(datagram, offset + 4);
}

quint16 sequenceAt(const QByteArray &datagram, int offset)
{
    return be16At(datagram, offset + 6);
}

ReplyCheck checkEchoReply(const QByteArray &datagram, quint32 source, const ReplyExpectation &expected)
{
    const int offset = icmpOffset(datagram, expected.kind);
    if (offset < 0)
        return ReplyCheck::NoIcmpMessage;
    if (expected.kind == SocketKind::Raw) {
        // A correct checksum sums, stored field included, to zero.
        const auto *message = reinterpret_cast<const uchar *>(datagram.constData()) + offset;
        if (internetChecksum(message, datagram.size() - offset) != 0)
            return ReplyCheck::BadChecksum;
    }
    if (byteAt(datagram, offset) != EchoReply || byteAt(datagram, offset + 1) != 0)
        return ReplyCheck::NotEchoReply;
    if (identifierAt(datagram, offset) != expected.identifier)
        return ReplyCheck::WrongIdentifier;
    const quint16 sent = quint16(expected.nextSequenceNumber - expected.firstSequenceNumber);
    if (quint16(sequenceAt(datagram, offset) - expected.firstSequenceNumber) >= sent)
        return ReplyCheck::WrongSequence;
    if (source != expected.target)
        return ReplyCheck::ForeignSource;
    return ReplyCheck::Valid;
}

ErrorAnswer parseRawError(const QByteArray &datagram, quint16 identifier)
{
    ErrorAnswer answer;
    const int outer = icmpOffset(datagram, SocketKind::Raw);
    if (outer < 0 || !isErrorType(byteAt(datagram, outer)))
        return answer;
    const int quoted = outer + HeaderSize;
    const int quotedLength = ipv4HeaderLength(datagram, quoted);
    if (quotedLength < 0 || byteAt(datagram, quoted + 9) != 1 /* ICMP */)
        return answer;
    const int request = quoted + quotedLength;
    if (datagram.size() < request + HeaderSize || byteAt(datagram, request) != EchoRequest
        || identifierAt(datagram, request) != identifier)
        return answer;
    answer.valid = true;
    answer.type = byteAt(datagram, outer);
    answer.code = byteAt(datagram, outer + 1);
    answer.router = ipv4SourceOf(datagram, 0);
    answer.identifier = identifier;
    answer.sequenceNumber = sequenceAt(datagram, request);
    return answer;
}

ErrorAnswer parseQueuedError(
    quint8 origin, quint8 type, quint8 code, quint32 offender, const QByteArray &payload, quint16 identifier)
{
    ErrorAnswer answer;
    if (origin != SO_EE_ORIGIN_ICMP || !isErrorType(type) || payload.size() < HeaderSize
        || byteAt(payload, 0) != EchoRequest || identifierAt(payload, 0) != identifier)
        return answer;
    answer.valid = true;
    answer.type = type;
    answer.code = code;
    answer.router = offender;
    answer.identifier = identifier;
    answer.sequenceNumber = sequenceAt(payload, 0);
    return answer;
}

} // namespace icmp
