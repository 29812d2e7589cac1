#include "net/lookup/NetBiosStatus.h"

#include <QTest>
#include <QtEndian>

Q_DECLARE_METATYPE(NetBiosStatus::Kind)

namespace {

// nmbd 4.17's answer to the status request of transaction 0x0360, as received.
const QByteArray nmbdAnswer = QByteArray::fromHex(
    "03608400000000010000000020434b414141414141414141414141414141414141414141414141414141414141000021"
    "00010000000000ad0746494c45534552564552202020202000040046494c45534552564552202020202003040046494c"
    "45534552564552202020202020040001025f5f4d5342524f5753455f5f020184004c414247524f555020202020202020"
    "0084004c414247524f5550202020202020201d04004c414247524f5550202020202020201e8400000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000");

QByteArray be16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

const QByteArray wildcardName = QByteArray(1, 32) + "CK" + QByteArray(30, 'A') + QByteArray(1, 0);

struct Name
{
    QByteArray name; // padded to 15 with blanks
    quint8 suffix = 0;
    bool group = false;
};

struct Response
{
    QList<Name> names;
    quint16 flags = 0x8400; // response, authoritative
    quint16 questions = 0;
    quint16 answers = 1;
    QByteArray rrName = wildcardName;
    quint16 type = 0x21;
    int lengthDelta = 0; // added to the true data length
    int cut = 0; // bytes dropped from the end
};

QByteArray build(const Response &r)
{
    QByteArray names;
    for (const Name &n : r.names) {
        names += n.name.leftJustified(15, ' ', true) + char(n.suffix);
        names += be16(n.group ? 0x8400 : 0x0400);
    }
    const QByteArray data = char(r.names.size()) + names + QByteArray(46, '\0');
    QByteArray packet = be16(0x1234) + be16(r.flags) + be16(r.questions) + be16(r.answers) + be16(0) + be16(0);
    for (int q = 0; q < r.questions; ++q)
        packet += wildcardName + be16(0x21) + be16(1);
    packet += r.rrName + be16(r.type) + be16(1) + QByteArray(4, '\0') + be16(quint16(data.size() + r.lengthDelta));
    packet += data;
    packet.chop(r.cut);
    return packet;
}

const Name nas { "NAS" };
const Name home { "HOME", 0, true };

} // namespace

class TestNetBiosStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The bytes nmblookup sends for the same query.
    void request()
    {
        QCOMPARE(NetBiosStatus::request(0x0360).toHex(),
            QByteArray("0360000000010000000000002043"
                       "4b414141414141414141414141414141414141414141414141414141414141000021"
                       "0001"));
        QCOMPARE(NetBiosStatus::responseId(NetBiosStatus::request(7)), std::nullopt);
        QCOMPARE(NetBiosStatus::responseId(nmbdAnswer), std::optional<quint16>(0x0360));
    }

    void parse_data()
    {
        using K = NetBiosStatus::Kind;
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<K>("kind");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("workgroup"); // "-" for none

        QTest::newRow("nmbd's answer") << nmbdAnswer << K::Found << "FILESERVER" << "LABGROUP";
        QTest::newRow("group first") << build({ { home, nas } }) << K::Found << "NAS" << "HOME";
        QTest::newRow("no workgroup") << build({ { nas } }) << K::Found << "NAS" << "-";
        QTest::newRow("name with a blank") << build({ { { "MY BOX" } } }) << K::Found << "MY BOX" << "-";
        QTest::newRow("padded with zero bytes")
            << build({ { { QByteArray("NAS") + QByteArray(12, '\0') } } }) << K::Found << "NAS" << "-";
        QTest::newRow("code page 850") << build({ { { "M\x9aLLER" } } }) << K::Found << QString::fromUtf8("MÜLLER")
                                       << "-";
        QTest::newRow("control characters removed")
            << build({ { { "N\x1b[2JAS\x07" } } }) << K::Found << "N[2JAS" << "-";
        QTest::newRow("question echoed") << build({ { nas }, 0x8400, 1 }) << K::Found << "NAS" << "-";
        QTest::newRow("compressed record name")
            << build({ { nas }, 0x8400, 1, 1, QByteArray("\xc0\x0c", 2) }) << K::Found << "NAS" << "-";
        QTest::newRow("only other suffixes") << build({ { { "NAS", 0x20 }, { "NAS", 0x03 } } }) << K::NoName << ""
                                             << "-";
        QTest::newRow("only a group") << build({ { home } }) << K::NoName << "" << "-";
        QTest::newRow("only blanks") << build({ { { "   " }, home } }) << K::NoName << "" << "-";
        // 0xFF is a no-break space in code page 850: it reads as blank.
        QTest::newRow("only 0xFF") << build({ { { QByteArray(15, '\xff') }, home } }) << K::NoName << "" << "-";
        QTest::newRow("0xFF around a name") << build({ { { "\xff\xffNAS\xff" } } }) << K::Found << "NAS" << "-";
        QTest::newRow("a workgroup of 0xFF")
            << build({ { { QByteArray(15, '\xff'), 0, true }, nas } }) << K::Found << "NAS" << "-";
        QTest::newRow("no names") << build({}) << K::NoName << "" << "-";
        QTest::newRow("negative response") << build({ { nas }, 0x8403 }).left(12) << K::NoName << "" << "-";

        QTest::newRow("names cut off") << build({ .names = { nas, home }, .cut = 46 + 10 }) << K::NotUnderstood << "" << "-";
        QTest::newRow("data length too short")
            << build({ .names = { nas, home }, .lengthDelta = -46 - 10 }) << K::NotUnderstood << "" << "-";
        QTest::newRow("record name runs off")
            << build({ .names = { nas }, .rrName = QByteArray(1, 32) + "CKAA" }).left(12 + 5) << K::NotUnderstood << ""
            << "-";
        QTest::newRow("not a status record") << build({ .names = { nas }, .type = 0x20 }) << K::NotUnderstood << "" << "-";
        QTest::newRow("no answer record") << build({ .names = { nas }, .answers = 0 }) << K::NotUnderstood << "" << "-";
        QTest::newRow("a request") << build({ { nas }, 0x0000 }) << K::NotUnderstood << "" << "-";
        QTest::newRow("another operation") << build({ { nas }, 0xa800 }) << K::NotUnderstood << "" << "-";
        QTest::newRow("header only") << nmbdAnswer.left(12) << K::NotUnderstood << "" << "-";
        QTest::newRow("short") << nmbdAnswer.left(11) << K::NotUnderstood << "" << "-";
        QTest::newRow("empty") << QByteArray() << K::NotUnderstood << "" << "-";
    }
    void parse()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(NetBiosStatus::Kind, kind);
        QFETCH(QString, server);
        QFETCH(QString, workgroup);
        const NetBiosStatus status = NetBiosStatus::parse(datagram);
        QCOMPARE(status.kind, kind);
        QCOMPARE(status.serverName, server);
        QCOMPARE(status.workgroup.value_or(QStringLiteral("-")), workgroup);
    }
};

QTEST_GUILESS_MAIN(TestNetBiosStatus)
#include "tst_NetBiosStatus.moc"
