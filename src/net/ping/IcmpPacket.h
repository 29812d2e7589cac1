#pragma once

#include <QByteArray>
#include <QtGlobal>

// ICMP echo messages and the checks applied to what an ICMP socket reads. Pure functions over
// bytes, so every check can be driven by tables and fuzzed.
//
// Linux gives two kinds of ICMP socket: a ping socket (SOCK_DGRAM/IPPROTO_ICMP) reads the ICMP
// message alone, the kernel sets the identifier to the socket's port, checks the checksum and
// hands over only replies to that identifier; a raw socket reads whole IPv4 datagrams, header
// included, of every ICMP message the host receives. Addresses are IPv4 in network order.
namespace icmp {

enum class SocketKind { Datagram, Raw };

constexpr quint8 EchoReply = 0;
constexpr quint8 DestinationUnreachable = 3;
constexpr quint8 EchoRequest = 8;
constexpr quint8 TimeExceeded = 11;
constexpr int HeaderSize = 8;

// RFC 1071 checksum as a number; the message stores it in network order.
quint16 internetChecksum(const uchar *data, qsizetype length);
inline quint16 internetChecksum(const QByteArray &bytes)
{
    return internetChecksum(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
}

// The 56-byte default payload: "%28zd bottles of beer on the wall" with 99 - (sequence mod 100).
QByteArray defaultPayload(quint16 sequenceNumber);
// Type 8, code 0, identifier, sequence (network order), the payload, the checksum filled in.
QByteArray echoRequest(quint16 identifier, quint16 sequenceNumber, const QByteArray &payload);

// Offset of the ICMP message in a datagram read from the socket, or -1 when it holds none: a
// raw datagram needs at least 28 bytes and its IPv4 header (at least 20 bytes) plus 8.
int icmpOffset(const QByteArray &datagram, SocketKind kind);

// Identifier and sequence number of the ICMP message at `offset` (which must hold 8 bytes).
quint16 identifierAt(const QByteArray &datagram, int offset);
quint16 sequenceAt(const QByteArray &datagram, int offset);

enum class ReplyCheck {
    Valid,
    NoIcmpMessage,
    BadChecksum,
    NotEchoReply, // type or code
    WrongIdentifier,
    WrongSequence,
    ForeignSource,
};

// What a reply must match.
struct ReplyExpectation
{
    SocketKind kind = SocketKind::Datagram;
    quint16 identifier = 0;
    // Replies to requests already sent have a smaller sequence number.
    quint16 nextSequenceNumber = 0;
    // The address the echo went to.
    quint32 target = 0;
    // The first sequence number of this sender: a socket handed on keeps counting, so replies to
    // the requests its earlier owners sent fall outside [first, next) (taken modulo 2^16).
    quint16 firstSequenceNumber = 0;
};

// Checks in order: an ICMP message; the checksum (raw sockets; ping sockets get only messages
// the kernel has checked); type 0 and code 0; the identifier; the sequence number is in
// [firstSequenceNumber, nextSequenceNumber); the source address (`source`, as recvfrom gave
// it) is the target.
ReplyCheck checkEchoReply(const QByteArray &datagram, quint32 source, const ReplyExpectation &expected);

// An ICMP error about one of our echo requests: which router sent it and which request it
// answers.
struct ErrorAnswer
{
    bool valid = false;
    quint8 type = 0;
    quint8 code = 0;
    quint32 router = 0;
    quint16 identifier = 0;
    quint16 sequenceNumber = 0;
};

// A raw datagram: IPv4 header, ICMP time exceeded or destination unreachable, then the
// original IPv4 header and at least the 8 bytes of our echo request header. Valid only when
// the quoted packet is an ICMP echo request with our identifier.
ErrorAnswer parseRawError(const QByteArray &datagram, quint16 identifier);

// A message from a ping socket's error queue (IP_RECVERR): the extended error's origin, type
// and code, the offender address, and the bytes read, which are our own echo request as sent.
// Valid only for ICMP-originated time exceeded or destination unreachable errors quoting an
// echo request with our identifier.
ErrorAnswer parseQueuedError(
    quint8 origin, quint8 type, quint8 code, quint32 offender, const QByteArray &payload, quint16 identifier);

} // namespace icmp
