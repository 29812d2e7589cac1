// ICMP reply and error checks: any datagram is either refused or accepted with every
// property the check promises; an echo request we build is always a valid message.
// Input: byte 0 picks the socket kind and the parameters, the rest is the datagram.
#include "net/ping/IcmpPacket.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    using namespace icmp;
    const uint8_t control = data[0];
    const QByteArray datagram(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const SocketKind kind = (control & 1) ? SocketKind::Raw : SocketKind::Datagram;
    const quint16 identifier = quint16(0x0700 | (control >> 4));
    const quint16 next = quint16((control >> 1) & 7);
    const quint32 target = 0x0B0012C6; // 198.18.0.11 in network order
    const quint32 source = (control & 0x80) ? target : 0x0C0012C6;

    const ReplyCheck check = checkEchoReply(datagram, source, { kind, identifier, next, target });
    const int offset = icmpOffset(datagram, kind);
    if (check == ReplyCheck::Valid) {
        require(offset >= 0 && datagram.size() >= offset + HeaderSize, "valid reply has a header");
        require(quint8(datagram[offset]) == EchoReply && datagram[offset + 1] == 0, "valid reply is type 0 code 0");
        require(identifierAt(datagram, offset) == identifier, "valid reply has our identifier");
        require(sequenceAt(datagram, offset) < next, "valid reply answers a sent request");
        require(source == target, "valid reply comes from the target");
        if (kind == SocketKind::Raw)
            require(internetChecksum(reinterpret_cast<const uchar *>(datagram.constData()) + offset,
                        datagram.size() - offset)
                    == 0,
                "valid raw reply has a correct checksum");
    }
    if (offset < 0)
        require(check == ReplyCheck::NoIcmpMessage, "no message, no other verdict");

    const ErrorAnswer raw = parseRawError(datagram, identifier);
    if (raw.valid) {
        require(raw.identifier == identifier, "raw error quotes our identifier");
        require(raw.type == TimeExceeded || raw.type == DestinationUnreachable, "raw error type");
        require(datagram.size() >= 20 + 8 + 20 + 8, "raw error holds both headers");
    }
    const ErrorAnswer queued = parseQueuedError(2, control & 0x40 ? TimeExceeded : EchoReply, 0, target, datagram, identifier);
    if (queued.valid)
        require(datagram.size() >= 8 && queued.type == TimeExceeded, "queued error shape");

    // A request built from the input is a well-formed message that sums to zero.
    const QByteArray request = echoRequest(identifier, next, datagram.left(1024));
    require(request.size() == HeaderSize + qMin(datagram.size(), qsizetype(1024)), "request size");
    require(internetChecksum(request) == 0, "request checksum");
    return 0;
}
