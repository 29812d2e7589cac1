#include "HostStoreFixture.h"
#include "model/entities/DNS.h"

#include <QSignalSpy>

// The display name of a host: the user's name, else the automatic name from its name
// sources in the order of the preferences, else its type and address.
class tst_DeviceNaming : public QObject
{
    Q_OBJECT

private:
    static int countChanges(const QSignalSpy &spy, const QString &key)
    {
        return HostStoreFixture::changedKeys(spy).count(key);
    }

    static void addDNSName(HostStoreFixture &f, Device *host, const QVariant &name)
    {
        auto *record = f.context->insert<DNS>();
        record->setName(name);
        host->addToMany(QStringLiteral("dnsNames"), record);
    }

private Q_SLOTS:
    void automaticNameFollowsServiceOrder_data()
    {
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("second");
        QTest::addColumn<bool>("hasDNS");
        QTest::addColumn<bool>("hasMDNS");
        QTest::addColumn<bool>("hasNetBIOS");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("expected"); // "<none>": no name at all

        const QVariant dns(QStringLiteral("DNS")), mdns(QStringLiteral("mDNS")), nb(QStringLiteral("NetBIOS"));
        QTest::newRow("DNS,mDNS all") << dns << mdns << true << true << true << ""
                                      << "10.0.0.7"
                                      << "printer.home";
        QTest::newRow("DNS,mDNS no DNS") << dns << mdns << false << true << true << ""
                                         << "10.0.0.7"
                                         << "Printer.local";
        QTest::newRow("DNS,NetBIOS no DNS") << dns << nb << false << true << true << ""
                                            << "10.0.0.7"
                                            << "PRINTER";
        QTest::newRow("mDNS,DNS all") << mdns << dns << true << true << true << ""
                                      << "10.0.0.7"
                                      << "Printer.local";
        QTest::newRow("mDNS,DNS no mDNS") << mdns << dns << true << false << true << ""
                                          << "10.0.0.7"
                                          << "printer.home";
        QTest::newRow("mDNS,NetBIOS only DNS") << mdns << nb << true << false << false << ""
                                               << "10.0.0.7"
                                               << "printer.home";
        QTest::newRow("NetBIOS,DNS all") << nb << dns << true << true << true << ""
                                         << "10.0.0.7"
                                         << "PRINTER";
        QTest::newRow("NetBIOS,DNS no NetBIOS") << nb << dns << true << true << false << ""
                                                << "10.0.0.7"
                                                << "printer.home";
        QTest::newRow("NetBIOS,mDNS only DNS") << nb << mdns << true << false << false << ""
                                               << "10.0.0.7"
                                               << "printer.home";
        QTest::newRow("no names: type") << dns << mdns << false << false << false << "Router"
                                        << "10.0.0.7"
                                        << "Router";
        QTest::newRow("gateway type key") << dns << mdns << false << false << false << "__AUTO_TYPE_DEFAULT_GATEWAY"
                                          << "10.0.0.1"
                                          << "Default Gateway";
        QTest::newRow("no names no type: address") << dns << mdns << false << false << false << ""
                                                   << "10.0.0.7"
                                                   << "10.0.0.7";
        QTest::newRow("nothing: empty") << dns << mdns << false << false << false << ""
                                        << ""
                                        << "";
        QTest::newRow("same service twice") << dns << dns << true << true << true << ""
                                            << "10.0.0.7"
                                            << "<none>";
        QTest::newRow("unknown service") << dns << QVariant(QStringLiteral("WINS")) << true << true << true << ""
                                         << "10.0.0.7"
                                         << "<none>";
    }

    void automaticNameFollowsServiceOrder()
    {
        QFETCH(QVariant, first);
        QFETCH(QVariant, second);
        QFETCH(bool, hasDNS);
        QFETCH(bool, hasMDNS);
        QFETCH(bool, hasNetBIOS);
        QFETCH(QString, type);
        QFETCH(QString, ip);
        QFETCH(QString, expected);

        HostStoreFixture f;
        f.setDefault(QStringLiteral("FirstServiceForName"), first);
        f.setDefault(QStringLiteral("SecondServiceForName"), second);
        Device *host = f.newHost(f.newScan(), ip.isEmpty() ? QString() : ip);
        if (hasDNS)
            addDNSName(f, host, QStringLiteral("printer.home"));
        if (hasMDNS)
            host->setBonjourName(QStringLiteral("Printer.local"));
        if (hasNetBIOS)
            host->setNetbiosName(QStringLiteral("PRINTER"));
        if (!type.isEmpty())
            host->setType(type);
        host->resetAutomaticName();

        if (expected == QLatin1String("<none>")) {
            QVERIFY(host->name().isNull());
            QVERIFY(!host->valueForKey(QStringLiteral("name")).isValid());
        } else {
            QCOMPARE(host->name(), expected);
            QVERIFY(!host->name().isNull());
            QCOMPARE(host->valueForKey(QStringLiteral("name")).toString(), expected);
        }
    }

    void storedNameWinsAndClearingItBringsBackTheAutomaticName()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        host->setBonjourName(QStringLiteral("Printer.local"));
        QCOMPARE(host->name(), QStringLiteral("Printer.local"));

        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->setName(QStringLiteral("Office printer"));
        QCOMPARE(countChanges(spy, QStringLiteral("name")), 1);
        QCOMPARE(host->name(), QStringLiteral("Office printer"));
        f.setDefault(QStringLiteral("FirstServiceForName"), QStringLiteral("NetBIOS"));
        f.setDefault(QStringLiteral("UseAutomaticName"), false);
        QCOMPARE(host->name(), QStringLiteral("Office printer"));

        f.setDefault(QStringLiteral("UseAutomaticName"), true);
        host->setName(QString());
        QCOMPARE(host->name(), QStringLiteral("Printer.local"));
        QVERIFY(host->primitiveValue(QStringLiteral("name")).isNull());
    }

    void withoutAutomaticNamesTheAddressIsTheName()
    {
        HostStoreFixture f;
        f.setDefault(QStringLiteral("UseAutomaticName"), false);
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        host->setBonjourName(QStringLiteral("Printer.local"));
        QCOMPARE(host->name(), QStringLiteral("10.0.0.7"));
        // The address changes; resetting is off while automatic names are off: the cache stays.
        host->setIp(QStringLiteral("10.0.0.8"));
        QCOMPARE(host->name(), QStringLiteral("10.0.0.7"));
        // A change of the setting empties the cache whatever its value.
        f.setDefault(QStringLiteral("ShowShortMDNSName"), true);
        QCOMPARE(host->name(), QStringLiteral("10.0.0.8"));
    }

    void shortMDNSName()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        host->setBonjourName(QStringLiteral("Office-iMac.local"));
        QCOMPARE(host->bonjourName(), QStringLiteral("Office-iMac.local"));

        QSignalSpy spy(host, &ManagedObject::valueChanged);
        f.setDefault(QStringLiteral("ShowShortMDNSName"), true);
        QCOMPARE(countChanges(spy, QStringLiteral("name")), 1);
        QCOMPARE(host->name(), QStringLiteral("Office iMac"));
        QCOMPARE(host->bonjourName(), QStringLiteral("Office iMac"));
        QCOMPARE(countChanges(spy, QStringLiteral("mDNSShortName")), 1);
        QCOMPARE(host->valueForKey(QStringLiteral("mDNSShortName")).toString(), QStringLiteral("Office iMac"));

        // A new mDNS name drops the short form and the automatic name.
        host->setBonjourName(QStringLiteral("Lab-Mac-mini.local"));
        QCOMPARE(host->name(), QStringLiteral("Lab Mac mini"));
        // Case-sensitive removal: ".LOCAL" stays.
        host->setBonjourName(QStringLiteral("Box.LOCAL"));
        QCOMPARE(host->bonjourName(), QStringLiteral("Box.LOCAL"));
    }

    void nameSourcesResetTheCachedName_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("ip") << "ip";
        QTest::newRow("bonjourName") << "bonjourName";
        QTest::newRow("netbiosName") << "netbiosName";
        QTest::newRow("dns names") << "dns";
        QTest::newRow("FirstServiceForName") << "FirstServiceForName";
        QTest::newRow("SecondServiceForName") << "SecondServiceForName";
    }

    void nameSourcesResetTheCachedName()
    {
        QFETCH(QString, what);
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        QCOMPARE(host->name(), QStringLiteral("10.0.0.7"));
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        if (what == QLatin1String("ip"))
            host->setIp(QStringLiteral("10.0.0.9"));
        else if (what == QLatin1String("bonjourName"))
            host->setBonjourName(QStringLiteral("Box.local"));
        else if (what == QLatin1String("netbiosName"))
            host->setNetbiosName(QStringLiteral("BOX"));
        else if (what == QLatin1String("dns"))
            host->updateDNSNames({ QStringLiteral("box.home") });
        else if (what == QLatin1String("FirstServiceForName"))
            f.setDefault(what, QStringLiteral("NetBIOS"));
        else
            f.setDefault(what, QStringLiteral("NetBIOS"));
        QVERIFY(countChanges(spy, QStringLiteral("name")) >= 1);
        QVERIFY(host->name() != QStringLiteral("10.0.0.7") || what.endsWith(QLatin1String("ForName")));

        // A NetBIOS domain is no name source.
        spy.clear();
        host->setNetBiosDomain(QStringLiteral("WORKGROUP"));
        QCOMPARE(countChanges(spy, QStringLiteral("name")), 0);
    }

    void emptyNameIsCachedAndInvalidPairIsRecomputed()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan());
        QCOMPARE(host->name(), QString(QLatin1String("")));
        QVERIFY(!host->name().isNull());
        // Cached: a later type does not show until a reset.
        host->setPrimitiveValue(QStringLiteral("type"), QStringLiteral("Router"));
        QCOMPARE(host->name(), QString(QLatin1String("")));

        f.setDefault(QStringLiteral("SecondServiceForName"), QStringLiteral("DNS"));
        f.setDefault(QStringLiteral("FirstServiceForName"), QStringLiteral("DNS"));
        QVERIFY(host->name().isNull());
        f.setDefault(QStringLiteral("SecondServiceForName"), QStringLiteral("mDNS"));
        QCOMPARE(host->name(), QStringLiteral("Router"));
    }

    void onlyTheFirstDNSRecordCounts()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        addDNSName(f, host, QVariant());
        host->setBonjourName(QStringLiteral("Box.local"));
        QCOMPARE(host->name(), QStringLiteral("Box.local"));
    }
};

QTEST_MAIN(tst_DeviceNaming)
#include "tst_DeviceNaming.moc"
