// Service links are made only from IP literals and valid host names; the address test and
// the numeric comparison of the address range.

#include "ui/inspector/InspectorSupport.h"

#include <QTest>

class tst_InspectorSupport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serviceLink_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url"); // empty: no link
        QTest::newRow("IPv4") << "ssh" << "192.168.1.20" << "ssh://192.168.1.20";
        QTest::newRow("IPv6 in brackets") << "http" << "fe80::1" << "http://[fe80::1]";
        QTest::newRow("IPv6 canonical") << "ssh" << "2001:DB8:0:0::7" << "ssh://[2001:db8::7]";
        QTest::newRow("host name") << "afp" << "my-mac.local" << "afp://my-mac.local";
        QTest::newRow("trailing dot") << "http" << "printer.lan." << "http://printer.lan.";
        QTest::newRow("option-like name") << "ssh" << "-oProxyCommand=touch /tmp/x" << "";
        QTest::newRow("option-like label") << "ssh" << "-oProxyCommand=x" << "";
        QTest::newRow("label starting with hyphen") << "ssh" << "a.-b.lan" << "";
        QTest::newRow("user part") << "ssh" << "root@evil.lan" << "";
        QTest::newRow("path and query") << "http" << "evil.lan/x?y" << "";
        QTest::newRow("port") << "http" << "evil.lan:22" << "";
        QTest::newRow("space (short mDNS form)") << "ssh" << "My Mac" << "";
        QTest::newRow("scoped IPv6") << "ssh" << "fe80::1%eth0" << "";
        QTest::newRow("empty") << "ssh" << "" << "";
        QTest::newRow("label of 64") << "ssh" << QString(64, QLatin1Char('a')) << "";
        QTest::newRow("bad scheme") << "ss h" << "10.0.0.1" << "";
        QTest::newRow("scheme with colon") << "javascript:alert(1)//" << "10.0.0.1" << "";
        QTest::newRow("empty scheme") << "" << "10.0.0.1" << "";
    }
    void serviceLink()
    {
        QFETCH(QString, service);
        QFETCH(QString, address);
        QFETCH(QString, url);
        const std::optional<QUrl> link = inspector::serviceLink(service, address);
        QCOMPARE(link ? link->toString() : QString(), url);
    }

    void ipv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.20" << true;
        QTest::newRow("leading zeros") << "010.000.000.001" << true;
        QTest::newRow("256") << "192.168.1.256" << false;
        QTest::newRow("three parts") << "192.168.1" << false;
        QTest::newRow("leading blank") << " 192.168.1.20" << false;
        QTest::newRow("trailing newline") << "192.168.1.20\n" << false;
        QTest::newRow("four digits") << "1000.1.1.1" << false;
        QTest::newRow("name") << "host1.lab" << false;
    }
    void ipv4()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(inspector::isIPv4Address(text), valid);
    }

    void numericCompare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("9 before 10") << "10.0.0.9" << "10.0.0.10" << -1;
        QTest::newRow("equal") << "10.0.0.1" << "10.0.0.1" << 0;
        QTest::newRow("across a /16") << "10.1.255.255" << "10.2.0.0" << -1;
        QTest::newRow("leading zeros equal") << "10.0.0.010" << "10.0.0.10" << 0;
        QTest::newRow("later") << "10.0.1.0" << "10.0.0.200" << 1;
        QTest::newRow("prefix") << "10.0.0.1" << "10.0.0.1.5" << -1;
    }
    void numericCompare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(inspector::numericCompare(a, b), order);
        QCOMPARE(inspector::numericCompare(b, a), -order);
    }
};

QTEST_GUILESS_MAIN(tst_InspectorSupport)
#include "tst_InspectorSupport.moc"
