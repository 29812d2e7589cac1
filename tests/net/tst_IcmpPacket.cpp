// The echo request and the checks applied to what ICMP sockets read, as byte tables.
#include "net/ping/DDSimpleMassivePing.h"
#include "net/ping/IcmpPacket.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"
#include "TestEnvironment.h"

#include <QTest>
#include <QtEndian>

#include <arpa/inet.h>
#include <linux/errqueue.h>

using namespace icmp;

Q_DECLARE_METATYPE(icmp::SocketKind)
Q_DECLARE_METATYPE(icmp::ReplyCheck)

namespace {

quint32 addr(const char *text)
{
    in_addr a;
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

const quint32 kTarget = addr("198.18.0.11");
const quint32 kOther = addr("198.18.0.12");

// An ICMP message with the checksum filled in.
QByteArray message(quint8 type, quint8 code, quint16 id, quint16 seq, const QByteArray &payload = QByteArray(56, 'x'))
{
    QByteArray m(8, '\0');
    m[0] = char(type);
    m[1] = char(code);
    qToBigEndian(id, m.data() + 4);
    qToBigEndian(seq, m.data() + 6);
    m += payload;
    qToBigEndian(internetChecksum(m), m.data() + 2);
    return m;
}

// A 20-byte IPv4 header (protocol ICMP) from `source` in front of `body`.
QByteArray ipv4(const QByteArray &body, quint32 source, quint8 protocol = 1, int headerLength = 20)
{
    QByteArray h(headerLength, '\0');
    h[0] = char(0x40 | (headerLength / 4));
    h[8] = 64;
    h[9] = char(protocol);
    memcpy(h.data() + 12, &source, 4);
    return h + body;
}

} // namespace

class tst_IcmpPacket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void echoRequestLayout_data()
    {
        QTest::addColumn<int>("sequence");
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("first") << 0 << QByteArray("99");
        QTest::newRow("hundredth") << 99 << QByteArray("0");
        QTest::newRow("wraps") << 100 << QByteArray("99");
        QTest::newRow("last") << 65535 << QByteArray("64");
    }
    void echoRequestLayout()
    {
        QFETCH(int, sequence);
        QFETCH(QByteArray, number);
        const QByteArray request = echoRequest(0xBEEF, quint16(sequence), defaultPayload(quint16(sequence)));
        QCOMPARE(request.size(), 64);
        QCOMPARE(quint8(request[0]), EchoRequest);
        QCOMPARE(quint8(request[1]), 0);
        QCOMPARE(identifierAt(request, 0), 0xBEEF);
        QCOMPARE(sequenceAt(request, 0), quint16(sequence));
        QCOMPARE(internetChecksum(request), 0); // sums to zero with its checksum
        const QByteArray expected = QByteArray(28 - number.size(), ' ') + number + " bottles of beer on the wall";
        QCOMPARE(request.mid(8), expected);
    }

    void checksumOfOddLength()
    {
        // RFC 1071 example words 0001 f203 f4f5 f6f7 -> sum ddf2, checksum 220d; odd byte padded.
        const uchar even[] = { 0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7 };
        QCOMPARE(internetChecksum(even, 8), 0x220d);
        const uchar odd[] = { 0x00, 0x01, 0xf2 };
        QCOMPARE(internetChecksum(odd, 3), quint16(~(0x0001 + 0xf200)));
    }

    void replyCheck_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<icmp::SocketKind>("kind");
        QTest::addColumn<quint32>("source");
        QTest::addColumn<icmp::ReplyCheck>("result");
        const auto D = SocketKind::Datagram;
        const auto R = SocketKind::Raw;
        const QByteArray reply = message(EchoReply, 0, 7, 4);
        QTest::newRow("ping socket reply") << reply << D << kTarget << ReplyCheck::Valid;
        QTest::newRow("ping socket, 7 bytes") << reply.left(7) << D << kTarget << ReplyCheck::NoIcmpMessage;
        QTest::newRow("ping socket, header only") << message(EchoReply, 0, 7, 4, {}) << D << kTarget << ReplyCheck::Valid;
        QTest::newRow("raw reply") << ipv4(reply, kTarget) << R << kTarget << ReplyCheck::Valid;
        QTest::newRow("raw, options in header") << ipv4(reply, kTarget, 1, 24) << R << kTarget << ReplyCheck::Valid;
        QTest::newRow("raw, 27 bytes") << ipv4(reply, kTarget).left(27) << R << kTarget << ReplyCheck::NoIcmpMessage;
        QTest::newRow("raw, header length leaves 7 bytes")
            << ipv4(reply, kTarget, 1, 60).left(67) << R << kTarget << ReplyCheck::NoIcmpMessage;
        QTest::newRow("raw, header length below 20")
            << [&] { QByteArray d = ipv4(reply, kTarget); d[0] = 0x44; return d; }() << R << kTarget
            << ReplyCheck::NoIcmpMessage;
        QTest::newRow("raw, bad checksum")
            << [&] { QByteArray d = ipv4(reply, kTarget); d[30] = char(d[30] ^ 1); return d; }() << R << kTarget
            << ReplyCheck::BadChecksum;
        QTest::newRow("raw, own request on loopback")
            << ipv4(message(EchoRequest, 0, 7, 4), kTarget) << R << kTarget << ReplyCheck::NotEchoReply;
        QTest::newRow("wrong type") << message(TimeExceeded, 0, 7, 4) << D << kTarget << ReplyCheck::NotEchoReply;
        QTest::newRow("wrong code") << message(EchoReply, 1, 7, 4) << D << kTarget << ReplyCheck::NotEchoReply;
        QTest::newRow("wrong identifier") << message(EchoReply, 0, 8, 4) << D << kTarget << ReplyCheck::WrongIdentifier;
        QTest::newRow("raw, wrong identifier")
            << ipv4(message(EchoReply, 0, 8, 4), kTarget) << R << kTarget << ReplyCheck::WrongIdentifier;
        QTest::newRow("sequence not yet sent") << message(EchoReply, 0, 7, 5) << D << kTarget << ReplyCheck::WrongSequence;
        QTest::newRow("sequence far ahead") << message(EchoReply, 0, 7, 900) << D << kTarget << ReplyCheck::WrongSequence;
        QTest::newRow("earlier request") << message(EchoReply, 0, 7, 0) << D << kTarget << ReplyCheck::Valid;
        QTest::newRow("foreign source") << reply << D << kOther << ReplyCheck::ForeignSource;
        QTest::newRow("raw, foreign source") << ipv4(reply, kOther) << R << kOther << ReplyCheck::ForeignSource;
    }
    void replyCheck()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(icmp::SocketKind, kind);
        QFETCH(quint32, source);
        QFETCH(icmp::ReplyCheck, result);
        const ReplyExpectation expected { kind, 7, 5, kTarget };
        QCOMPARE(checkEchoReply(datagram, source, expected), result);
    }

    // A socket handed on keeps counting: only the sequence numbers its present owner sent count.
    void sequenceWindow_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("sequence");
        QTest::addColumn<bool>("valid");
        QTest::newRow("earlier owner's request") << 3 << 5 << 2 << false;
        QTest::newRow("first own request") << 3 << 5 << 3 << true;
        QTest::newRow("last own request") << 3 << 5 << 4 << true;
        QTest::newRow("not yet sent") << 3 << 5 << 5 << false;
        QTest::newRow("nothing sent yet") << 5 << 5 << 4 << false;
        QTest::newRow("across the wrap, before it") << 65534 << 1 << 65535 << true;
        QTest::newRow("across the wrap, after it") << 65534 << 1 << 0 << true;
        QTest::newRow("across the wrap, earlier owner") << 65534 << 1 << 65533 << false;
        QTest::newRow("across the wrap, not yet sent") << 65534 << 1 << 1 << false;
    }
    void sequenceWindow()
    {
        QFETCH(int, first);
        QFETCH(int, next);
        QFETCH(int, sequence);
        QFETCH(bool, valid);
        for (const SocketKind kind : { SocketKind::Datagram, SocketKind::Raw }) {
            QByteArray datagram = message(EchoReply, 0, 7, quint16(sequence));
            if (kind == SocketKind::Raw)
                datagram = ipv4(datagram, kTarget);
            const ReplyExpectation expected { kind, 7, quint16(next), kTarget, quint16(first) };
            QCOMPARE(
                checkEchoReply(datagram, kTarget, expected), valid ? ReplyCheck::Valid : ReplyCheck::WrongSequence);
        }
    }

    void rawError_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("sequence");
        const quint32 router = addr("198.18.2.2");
        // Our request as a router quotes it: its IPv4 header, then the first 8 ICMP bytes.
        const QByteArray quoted = ipv4(message(EchoRequest, 0, 7, 3).left(8), addr("198.18.0.2"));
        auto error = [&](quint8 type, const QByteArray &q) { return ipv4(message(type, 0, 0, 0, q), router); };
        QTest::newRow("time exceeded") << error(TimeExceeded, quoted) << true << 3;
        QTest::newRow("unreachable") << error(DestinationUnreachable, quoted) << true << 3;
        QTest::newRow("echo reply is no error") << error(EchoReply, quoted) << false << 0;
        QTest::newRow("quote cut short") << error(TimeExceeded, quoted.left(27)) << false << 0;
        QTest::newRow("quote of another identifier")
            << error(TimeExceeded, ipv4(message(EchoRequest, 0, 8, 3).left(8), 0)) << false << 0;
        QTest::newRow("quote of a UDP packet")
            << error(TimeExceeded, ipv4(message(EchoRequest, 0, 7, 3).left(8), 0, 17)) << false << 0;
        QTest::newRow("quote of a reply")
            << error(TimeExceeded, ipv4(message(EchoReply, 0, 7, 3).left(8), 0)) << false << 0;
        QTest::newRow("outer header only") << ipv4(QByteArray(8, '\0'), router).left(27) << false << 0;
    }
    void rawError()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, valid);
        QFETCH(int, sequence);
        const ErrorAnswer answer = parseRawError(datagram, 7);
        QCOMPARE(answer.valid, valid);
        if (valid) {
            QCOMPARE(int(answer.sequenceNumber), sequence);
            QCOMPARE(answer.router, addr("198.18.2.2"));
        }
    }

    void queuedError_data()
    {
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("valid");
        const QByteArray ours = message(EchoRequest, 0, 7, 9);
        QTest::newRow("time exceeded") << int(SO_EE_ORIGIN_ICMP) << int(TimeExceeded) << ours << true;
        QTest::newRow("unreachable") << int(SO_EE_ORIGIN_ICMP) << int(DestinationUnreachable) << ours << true;
        QTest::newRow("local error") << int(SO_EE_ORIGIN_LOCAL) << int(TimeExceeded) << ours << false;
        QTest::newRow("other type") << int(SO_EE_ORIGIN_ICMP) << 12 << ours << false;
        QTest::newRow("truncated") << int(SO_EE_ORIGIN_ICMP) << int(TimeExceeded) << ours.left(7) << false;
        QTest::newRow("other identifier")
            << int(SO_EE_ORIGIN_ICMP) << int(TimeExceeded) << message(EchoRequest, 0, 8, 9) << false;
        QTest::newRow("not a request")
            << int(SO_EE_ORIGIN_ICMP) << int(TimeExceeded) << message(EchoReply, 0, 7, 9) << false;
    }
    void queuedError()
    {
        QFETCH(int, origin);
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(bool, valid);
        const ErrorAnswer answer = parseQueuedError(quint8(origin), quint8(type), 0, kOther, payload, 7);
        QCOMPARE(answer.valid, valid);
        if (valid) {
            QCOMPARE(answer.sequenceNumber, quint16(9));
            QCOMPARE(answer.router, kOther);
        }
    }

    void pauseTable_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("pause");
        QTest::newRow("1") << 1 << double(0.3f);
        QTest::newRow("20") << 20 << double(0.3f);
        QTest::newRow("21") << 21 << double(0.255f);
        QTest::newRow("100") << 100 << double(0.255f);
        QTest::newRow("101") << 101 << double(0.125f);
        QTest::newRow("200") << 200 << double(0.125f);
        QTest::newRow("201") << 201 << double(0.045f);
        QTest::newRow("260") << 260 << double(0.045f);
        QTest::newRow("261") << 261 << double(0.055f);
        QTest::newRow("500") << 500 << double(0.055f);
        QTest::newRow("501") << 501 << double(0.085f);
    }
    void pauseTable()
    {
        QFETCH(int, count);
        QFETCH(double, pause);
        QCOMPARE(DDSimpleMassivePing::pauseForCount(count), pause);
    }

    void zeroTimeoutReadsThePingTimeoutDefault()
    {
        TestEnvironment environment;
        RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Ada Example"));
        QCOMPARE(DDSimpleMassivePing(QVariant(), 0).timeoutInSec(), 1.7);
        QCOMPARE(DDSimpleMassivePing(QVariant(), 0.4).timeoutInSec(), 0.4);
        UserDefaults::standard()->setInteger(250, QStringLiteral("PingTimeout"));
        QCOMPARE(DDSimpleMassivePing(QVariant(), 0).timeoutInSec(), 0.25);
    }
};

QTEST_GUILESS_MAIN(tst_IcmpPacket)
#include "tst_IcmpPacket.moc"
