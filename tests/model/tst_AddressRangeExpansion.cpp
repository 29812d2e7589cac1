#include "HXLogTestAccess.h"
#include "model/entities/AddressRangeExpansion.h"
#include "platform/HXLog.h"

#include <QTest>

class tst_AddressRangeExpansion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
    }
    void cleanupTestCase() { HXLogTestAccess::setObserver(nullptr); }
    void init() { m_log.clear(); }

    void walk_data()
    {
        QTest::addColumn<QVariant>("from");
        QTest::addColumn<QVariant>("to");
        QTest::addColumn<bool>("networkScan");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("remembered");

        QTest::newRow("custom three") << QVariant("10.0.0.1") << QVariant("10.0.0.3") << false << 3 << "10.0.0.1"
                                      << "10.0.0.3" << true;
        QTest::newRow("network three") << QVariant("10.0.0.1") << QVariant("10.0.0.3") << true << 1 << "10.0.0.2"
                                       << "10.0.0.2" << true;
        QTest::newRow("network two") << QVariant("10.0.0.1") << QVariant("10.0.0.2") << true << 0 << ""
                                     << "" << true;
        QTest::newRow("identical ends") << QVariant("10.0.0.1") << QVariant("10.0.0.1") << true << 0 << ""
                                        << "" << true;
        QTest::newRow("identical ends custom") << QVariant("10.0.0.1") << QVariant("10.0.0.1") << false << 0 << ""
                                               << "" << true;
        QTest::newRow("carry into third number")
            << QVariant("192.168.1.250") << QVariant("192.168.2.3") << false << 10 << "192.168.1.250"
            << "192.168.2.3" << true;
        QTest::newRow("network /24") << QVariant("192.168.1.0") << QVariant("192.168.1.255") << true << 254
                                     << "192.168.1.1"
                                     << "192.168.1.254" << true;
        QTest::newRow("whole /16 block") << QVariant("10.20.0.0") << QVariant("10.20.255.255") << false << 65536
                                         << "10.20.0.0"
                                         << "10.20.255.255" << true;
        QTest::newRow("network /16 block")
            << QVariant("10.20.0.0") << QVariant("10.20.255.255") << true << 65534 << "10.20.0.1"
            << "10.20.255.254" << true;
        QTest::newRow("second numbers differ") << QVariant("10.0.0.1") << QVariant("10.1.0.1") << false << 0 << ""
                                               << "" << true;
        QTest::newRow("first numbers differ") << QVariant("10.0.0.1") << QVariant("11.0.0.1") << false << 0 << ""
                                              << "" << true;
        QTest::newRow("larger than /16") << QVariant("10.0.0.0") << QVariant("10.255.255.255") << true << 0 << ""
                                         << "" << true;
        QTest::newRow("first number above 255") << QVariant("300.0.0.1") << QVariant("300.0.0.5") << false << 0 << ""
                                                << "" << true;
        QTest::newRow("second number above 255") << QVariant("10.256.0.1") << QVariant("10.256.0.3") << false << 0 << ""
                                                 << "" << true;
        QTest::newRow("third number above 255") << QVariant("10.0.256.1") << QVariant("10.0.256.3") << false << 0 << ""
                                                << "" << true;
        QTest::newRow("fourth number above 255 carries")
            << QVariant("10.0.0.300") << QVariant("10.0.1.2") << false << 3 << "10.0.1.0"
            << "10.0.1.2" << true;
        QTest::newRow("reversed ends") << QVariant("10.0.0.20") << QVariant("10.0.0.10") << false << 0 << ""
                                       << "" << true;
        QTest::newRow("reversed third number") << QVariant("10.0.5.1") << QVariant("10.0.4.1") << true << 0 << ""
                                               << "" << true;
        QTest::newRow("end never met (leading zero)")
            << QVariant("10.0.0.1") << QVariant("10.0.0.010") << false << 0 << ""
            << "" << true;
        QTest::newRow("end above 255") << QVariant("10.0.0.1") << QVariant("10.0.0.256") << false << 0 << ""
                                       << "" << true;
        QTest::newRow("sign in start") << QVariant("+10.0.0.1") << QVariant("10.0.0.2") << false << 2 << "10.0.0.1"
                                       << "10.0.0.2" << true;
        QTest::newRow("part not a number") << QVariant("10.0.x.1") << QVariant("10.0.0.5") << false << 0 << ""
                                           << "" << false;
        QTest::newRow("missing end") << QVariant("10.0.0.1") << QVariant() << false << 0 << ""
                                     << "" << false;
        QTest::newRow("end not a string") << QVariant("10.0.0.1") << QVariant(5) << false << 0 << ""
                                          << "" << false;
        QTest::newRow("part out of 16-bit range")
            << QVariant("10.0.0.40000") << QVariant("10.0.0.5") << false << 0 << ""
            << "" << false;
        QTest::newRow("huge negative start stays bounded")
            << QVariant("10.0.-32768.-32768") << QVariant("10.0.255.255") << false << 0 << ""
            << "" << true;
    }

    void walk()
    {
        QFETCH(QVariant, from);
        QFETCH(QVariant, to);
        QFETCH(bool, networkScan);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, remembered);

        const AddressRangeExpansion::Result result
            = AddressRangeExpansion::expand(from, to, QStringLiteral("SCAN-ID"), networkScan);
        QCOMPARE(result.targets.size(), count);
        QCOMPARE(result.remember, remembered);
        if (count > 0) {
            QCOMPARE(result.targets.first().ipAddress, first);
            QCOMPARE(result.targets.last().ipAddress, last);
        }
        for (const PingTarget &target : result.targets)
            QCOMPARE(target.scanIdentifier, QStringLiteral("SCAN-ID"));
        QVERIFY(m_log.isEmpty());
    }

    void ascendingWithoutGaps()
    {
        const auto result = AddressRangeExpansion::expand(
            QStringLiteral("192.168.1.250"), QStringLiteral("192.168.2.3"), QStringLiteral("X"), false);
        QStringList addresses;
        for (const PingTarget &t : result.targets)
            addresses << t.ipAddress;
        QCOMPARE(addresses,
            QStringList({ "192.168.1.250", "192.168.1.251", "192.168.1.252", "192.168.1.253", "192.168.1.254",
                "192.168.1.255", "192.168.2.0", "192.168.2.1", "192.168.2.2", "192.168.2.3" }));
    }

    void malformedEndsWarnEveryTime_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("three parts") << "10.0.0"
                                     << "10.0.0.5";
        QTest::newRow("end not an address") << "10.0.0.1"
                                            << "abc";
    }

    void malformedEndsWarnEveryTime()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        for (int i = 0; i < 2; ++i) {
            const auto result = AddressRangeExpansion::expand(from, to, QStringLiteral("X"), false);
            QVERIFY(result.targets.isEmpty());
            QVERIFY(!result.remember);
        }
        const QString line = QStringLiteral("WARNING: #344fd88) ") + from + QStringLiteral("\u00A0 and / or ") + to
            + QStringLiteral(" are not valid IP addresses");
        QCOMPARE(m_log, QStringList({ line, line }));
    }

    void pingTargetRecord()
    {
        const PingTarget target { QStringLiteral("10.0.0.1"), QStringLiteral("ID") };
        const QVariantMap map = target.toVariantMap();
        QCOMPARE(map.value(QStringLiteral("ipAddress")).toString(), QStringLiteral("10.0.0.1"));
        QCOMPARE(map.value(QStringLiteral("scanIdentifier")).toString(), QStringLiteral("ID"));
        QCOMPARE(map.size(), 2);
    }

private:
    QStringList m_log;
};

QTEST_GUILESS_MAIN(tst_AddressRangeExpansion)
#include "tst_AddressRangeExpansion.moc"
