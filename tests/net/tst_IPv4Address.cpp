#include "net/IPv4Address.h"

#include <QTest>

using namespace ipv4;

class TestIPv4Address : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textToInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint32>("value");
        QTest::newRow("zero") << "0.0.0.0" << true << 0u;
        QTest::newRow("all ones") << "255.255.255.255" << true << 0xffffffffu;
        QTest::newRow("lab") << "198.18.0.11" << true << 0xc612000bu;
        QTest::newRow("leading zeros") << "010.001.000.001" << true << 0x0a010001u;
        QTest::newRow("octet 256") << "192.168.1.256" << false << 0u;
        QTest::newRow("three parts") << "10.0.0" << false << 0u;
        QTest::newRow("five parts") << "1.2.3.4.5" << false << 0u;
        QTest::newRow("empty part") << "1..3.4" << false << 0u;
        QTest::newRow("sign") << "+1.2.3.4" << false << 0u;
        QTest::newRow("blank") << " 1.2.3.4" << false << 0u;
        QTest::newRow("letters") << "1.2.3.x" << false << 0u;
        QTest::newRow("four digits") << "1.2.3.0004" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
        QTest::newRow("unicode digit") << QString::fromUtf8("1.2.3.\u0664") << false << 0u;
    }
    void textToInteger()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(quint32, value);
        const auto parsed = fromText(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(*parsed, value);
            QCOMPARE(fromText(toText(value)), parsed);
        }
    }

    void masks_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("prefixLength"); // -1 = not a mask
        QTest::newRow("/0") << "0.0.0.0" << 0;
        QTest::newRow("/1") << "128.0.0.0" << 1;
        QTest::newRow("/8") << "255.0.0.0" << 8;
        QTest::newRow("/23") << "255.255.254.0" << 23;
        QTest::newRow("/24") << "255.255.255.0" << 24;
        QTest::newRow("/31") << "255.255.255.254" << 31;
        QTest::newRow("/32") << "255.255.255.255" << 32;
        QTest::newRow("hole") << "255.0.255.0" << -1;
        QTest::newRow("low bit") << "0.0.0.1" << -1;
        QTest::newRow("inverted") << "0.0.0.255" << -1;
        QTest::newRow("not an address") << "255.255.255" << -1;
    }
    void masks()
    {
        QFETCH(QString, mask);
        QFETCH(int, prefixLength);
        QCOMPARE(isValidMask(mask), prefixLength >= 0);
        if (prefixLength < 0)
            return;
        const quint32 value = *fromText(mask);
        QCOMPARE(prefixLengthFromMask(value), std::optional<int>(prefixLength));
        QCOMPARE(maskFromPrefixLength(prefixLength), std::optional<quint32>(value));
    }

    void prefixLengthsOutOfRange()
    {
        QVERIFY(!maskFromPrefixLength(-1));
        QVERIFY(!maskFromPrefixLength(33));
        QVERIFY(!prefixLengthFromMask(0xff00ff00u));
    }

    void subnets_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("broadcast");
        QTest::newRow("/24") << "192.168.1.37"
                             << "255.255.255.0"
                             << "192.168.1.0"
                             << "192.168.1.255";
        QTest::newRow("/15 lab") << "198.19.200.1"
                                 << "255.254.0.0"
                                 << "198.18.0.0"
                                 << "198.19.255.255";
        QTest::newRow("/30") << "10.0.0.6"
                             << "255.255.255.252"
                             << "10.0.0.4"
                             << "10.0.0.7";
        QTest::newRow("/31") << "10.0.0.7"
                             << "255.255.255.254"
                             << "10.0.0.6"
                             << "10.0.0.7";
        QTest::newRow("/32") << "10.0.0.7"
                             << "255.255.255.255"
                             << "10.0.0.7"
                             << "10.0.0.7";
        QTest::newRow("/0") << "1.2.3.4"
                            << "0.0.0.0"
                            << "0.0.0.0"
                            << "255.255.255.255";
    }
    void subnets()
    {
        QFETCH(QString, address);
        QFETCH(QString, mask);
        QFETCH(QString, network);
        QFETCH(QString, broadcast);
        const auto s = subnet(address, mask);
        QVERIFY(s);
        QCOMPARE(toText(s->network), network);
        QCOMPARE(toText(s->broadcast()), broadcast);
        QCOMPARE(toText(networkAddress(*fromText(address), *fromText(mask))), network);
        QCOMPARE(toText(broadcastAddress(*fromText(address), *fromText(mask))), broadcast);
        QVERIFY(s->contains(*fromText(address)));
    }

    void badSubnets()
    {
        QVERIFY(!subnet(QStringLiteral("10.0.0.1"), QStringLiteral("255.0.255.0")));
        QVERIFY(!subnet(QStringLiteral("10.0.0"), QStringLiteral("255.0.0.0")));
        QVERIFY(!subnet(QStringLiteral("198.18.0.1"), QStringLiteral("255.255.255.0"))
                     ->contains(*fromText(QStringLiteral("198.18.1.1"))));
    }

};

QTEST_APPLESS_MAIN(TestIPv4Address)
#include "tst_IPv4Address.moc"
