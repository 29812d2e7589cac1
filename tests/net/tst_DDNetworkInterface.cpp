#include "DynamicStoreTestAccess.h"
#include "SignalRecorder.h"
#include "StoreFixture.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/InterfaceTypeToImageTransformer.h"

#include <QTest>

namespace {

QStringList announced(const QStringList &keys)
{
    QStringList out;
    for (const QString &k : keys)
        out << QStringLiteral("will:") + k;
    for (const QString &k : keys)
        out << QStringLiteral("did:") + k;
    return out;
}

} // namespace

class TestDDNetworkInterface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void networkAddressAndRange_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("broadcast");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("range");
        QTest::newRow("/24") << "192.168.1.37"
                             << "255.255.255.0"
                             << "192.168.1.255"
                             << "192.168.1.0"
                             << "192.168.1.0 - 192.168.1.255";
        QTest::newRow("/32 without broadcast") << "198.18.3.1"
                                               << "255.255.255.255" << QString() << "198.18.3.1"
                                               << "";
        QTest::newRow("/31 store broadcast") << "198.18.4.7"
                                             << "255.255.255.254"
                                             << "198.18.4.7"
                                             << "198.18.4.6"
                                             << "198.18.4.6 - 198.18.4.7";
        QTest::newRow("/20") << "198.18.77.200"
                             << "255.255.240.0"
                             << "198.18.79.255"
                             << "198.18.64.0"
                             << "198.18.64.0 - 198.18.79.255";
        QTest::newRow("no mask") << "198.18.0.2" << QString() << "198.18.0.255" << QString() << "";
        QTest::newRow("three parts") << "198.18.0"
                                     << "255.255.255.0"
                                     << "198.18.0.255" << QString() << "";
    }
    void networkAddressAndRange()
    {
        QFETCH(QString, host);
        QFETCH(QString, mask);
        QFETCH(QString, broadcast);
        QFETCH(QString, network);
        QFETCH(QString, range);
        StoreFixture f;
        f.addInterface(QStringLiteral("eth0"));
        f.setIPv4(QStringLiteral("eth0"), host, mask, broadcast);
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("eth0"));
        QVERIFY(i);
        QCOMPARE(i->hostIPv4Address(), host);
        QCOMPARE(i->subnetMask(), mask);
        QCOMPARE(i->broadcastIPv4Addresses(), broadcast);
        QCOMPARE(i->networkIPv4Address(), network);
        QCOMPARE(i->networkIPv4Address().isNull(), network.isNull());
        QCOMPARE(i->ipv4Range(), range);
        QVERIFY(!i->ipv4Range().isNull());
    }

    void bitTexts_data()
    {
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("bits");
        QTest::newRow("0") << "0"
                           << "00000000";
        QTest::newRow("5") << "5"
                           << "00000101";
        QTest::newRow("255") << "255"
                             << "11111111";
        QTest::newRow("256 wraps") << "256"
                                   << "00000000";
        QTest::newRow("300") << "300"
                             << "00101100";
        QTest::newRow("empty") << ""
                               << "00000000";
        QTest::newRow("letters") << "abc"
                                 << "00000000";
        QTest::newRow("leading digits") << "12abc"
                                        << "00001100";
        QTest::newRow("blank first") << " 7"
                                     << "00000111";
        QTest::newRow("negative") << "-1"
                                  << "11111111";
        QTest::newRow("huge") << "99999999999999999999"
                              << "11111111";
    }
    void bitTexts()
    {
        QFETCH(QString, decimal);
        QFETCH(QString, bits);
        QCOMPARE(DDNetworkInterface::decimalToBinary(decimal), bits);
        const QString back = DDNetworkInterface::binaryToDecimal(bits);
        QCOMPARE(DDNetworkInterface::decimalToBinary(back), bits);
    }

    void binaryToDecimal()
    {
        QCOMPARE(DDNetworkInterface::binaryToDecimal(QStringLiteral("00000101")), QStringLiteral("5"));
        QCOMPARE(DDNetworkInterface::binaryToDecimal(QStringLiteral("11111111")), QStringLiteral("255"));
        QCOMPARE(DDNetworkInterface::binaryToDecimal(QStringLiteral("10000000")), QStringLiteral("128"));
    }

    void writesAnnounceTheirKeys()
    {
        StoreFixture f;
        f.addInterface(QStringLiteral("eth0"));
        f.setIPv4(QStringLiteral("eth0"), QStringLiteral("198.18.0.2"), QStringLiteral("255.255.255.0"),
            QStringLiteral("198.18.0.255"));
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("eth0"));
        QCOMPARE(i->networkIPv4Address(), QStringLiteral("198.18.0.0")); // cached now
        EventLog log;
        recordAnnouncements(i, log);
        // Announced at the write, and the cache is gone by the did-change.
        QString seenAtDidChange;
        connect(i, &DDNetworkInterface::valueChanged, this, [&](const QString &k) {
            if (k == QLatin1String("networkIPv4Address"))
                seenAtDidChange = i->networkIPv4Address();
        });
        i->setHostIPv4Address(QStringLiteral("198.18.1.2"));
        QCOMPARE(log.events(), announced({ "hostIPv4Address", "networkIPv4Address", "ipv4Range" }));
        QCOMPARE(seenAtDidChange, QStringLiteral("198.18.1.0"));
        log.clear();
        i->setSubnetMask(QStringLiteral("255.255.0.0"));
        QCOMPARE(log.events(), announced({ "subnetMask", "networkIPv4Address", "ipv4Range" }));
        QCOMPARE(i->networkIPv4Address(), QStringLiteral("198.18.0.0"));
        log.clear();
        i->setBroadcastIPv4Addresses(QStringLiteral("198.18.255.255"));
        QCOMPARE(log.events(), announced({ "broadcastIPv4Addresses", "ipv4Range" }));
        QCOMPARE(i->ipv4Range(), QStringLiteral("198.18.0.0 - 198.18.255.255"));
        log.clear();
        i->setGatewaySSID(QStringLiteral("Lab"));
        QCOMPARE(log.events(), announced({ "gatewaySSID", "detailedName" }));
        log.clear();
        i->setUserDefinedName(QStringLiteral("Desk"));
        QCOMPARE(log.events(), announced({ "userDefinedName", "detailedName" }));
        log.clear();
        // Plain properties announce nothing; an equal write still announces.
        i->setHostMACAddress(QStringLiteral("02:00:00:00:00:09"));
        QVERIFY(log.events().isEmpty());
        i->setUserDefinedName(QStringLiteral("Desk"));
        QCOMPARE(log.events(), announced({ "userDefinedName", "detailedName" }));
    }

    void ipv4NotificationUpdatesInOrder()
    {
        StoreFixture f;
        f.addInterface(QStringLiteral("eth0"));
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("eth0"));
        EventLog log;
        recordAnnouncements(i, log);
        f.setIPv4(QStringLiteral("eth0"), QStringLiteral("198.18.0.2"), QStringLiteral("255.255.255.0"),
            QStringLiteral("198.18.0.255"));
        QCOMPARE(log.events(),
            announced({ "hostIPv4Address", "networkIPv4Address", "ipv4Range" })
                + announced({ "broadcastIPv4Addresses", "ipv4Range" })
                + announced({ "subnetMask", "networkIPv4Address", "ipv4Range" }));
        QCOMPARE(i->hostMACAddress(), QStringLiteral("02:18:00:00:00:02"));
        QCOMPARE(i->ipv4Range(), QStringLiteral("198.18.0.0 - 198.18.0.255"));

        // The key removed: everything of it none.
        log.clear();
        DynamicStoreTestAccess::removeValue(&f.store, DynamicStore::ipv4Key(QStringLiteral("eth0")));
        QVERIFY(i->hostIPv4Address().isNull());
        QVERIFY(i->hostMACAddress().isNull());
        QVERIFY(i->subnetMask().isNull());
        QVERIFY(i->broadcastIPv4Addresses().isNull());
        QVERIFY(i->networkIPv4Address().isNull());
        QCOMPARE(i->ipv4Range(), QString(""));
        QCOMPARE(log.count(QStringLiteral("did:ipv4Range")), 3);

        // Missing list entries read as none.
        f.store.setValue(DynamicStore::ipv4Key(QStringLiteral("eth0")),
            { { QStringLiteral("Addresses"), QStringList { "198.18.0.9" } } });
        QCOMPARE(i->hostIPv4Address(), QStringLiteral("198.18.0.9"));
        QVERIFY(i->subnetMask().isNull());
        QVERIFY(i->broadcastIPv4Addresses().isNull());
    }

    void linkState()
    {
        StoreFixture f;
        f.addInterface(QStringLiteral("eth0"), false);
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("eth0"));
        QVERIFY(!i->isActive());
        EventLog log;
        recordAnnouncements(i, log);
        recordAnnouncements(&info, log);
        f.setLink(QStringLiteral("eth0"), true);
        QVERIFY(i->isActive());
        // The change, then the list re-announces its flags.
        QCOMPARE(log.events(),
            announced({ "isActive" }) + announced({ "anyNetworkIsAvailable", "anyNetworkWithGatewayIsAvailable" }));
        log.clear();
        f.setLink(QStringLiteral("eth0"), true, ARPHRD_ETHER, QStringLiteral("02:18:00:00:00:03")); // same activity
        QVERIFY(log.events().isEmpty());
        // A Link value without "Active" is inactive.
        f.store.setValue(
            DynamicStore::linkKey(QStringLiteral("eth0")), { { QStringLiteral("HardwareType"), ARPHRD_ETHER } });
        QVERIFY(!i->isActive());
        f.setLink(QStringLiteral("eth0"), true);
        QVERIFY(i->isActive());
        // The link vanished: no longer active.
        DynamicStoreTestAccess::removeValue(&f.store, DynamicStore::linkKey(QStringLiteral("eth0")));
        QVERIFY(!i->isActive());
    }

    void gateway()
    {
        StoreFixture f;
        f.addInterface(QStringLiteral("eth0"));
        f.setIPv4(QStringLiteral("eth0"), QStringLiteral("198.18.0.2"));
        f.setService(QStringLiteral("eth0"), QStringLiteral("198.18.0.1"), QStringLiteral("02:18:00:00:00:01"));
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("eth0"));
        QCOMPARE(i->serviceStateString(), DynamicStore::serviceStateKey(QStringLiteral("eth0")));
        QCOMPARE(i->gatewayIPv4Address(), QStringLiteral("198.18.0.1"));
        QCOMPARE(i->gatewayMACAddress(), QStringLiteral("02:18:00:00:00:01"));

        // Known by address only: the neighbour table, in lower case, or none.
        f.setService(QStringLiteral("eth0"), QStringLiteral("198.18.0.254"));
        QCOMPARE(i->gatewayIPv4Address(), QStringLiteral("198.18.0.254"));
        QVERIFY(i->gatewayMACAddress().isNull());
        DynamicStoreTestAccess::setNeighbourHardwareAddress(
            &f.store, QStringLiteral("198.18.0.254"), QStringLiteral("02:AB:00:00:00:FE"));
        DynamicStoreTestAccess::removeValue(&f.store, DynamicStore::serviceStateKey(QStringLiteral("eth0")));
        QVERIFY(i->gatewayIPv4Address().isNull());
        QVERIFY(i->gatewayMACAddress().isNull());
        f.setService(QStringLiteral("eth0"), QStringLiteral("198.18.0.254"));
        QCOMPARE(i->gatewayMACAddress(), QStringLiteral("02:ab:00:00:00:fe"));
    }

    void serviceSetUpWithoutStateIsFollowed()
    {
        // Only the service setup exists at creation; its state appears later.
        StoreFixture f;
        f.addInterface(QStringLiteral("eth0"), true, ARPHRD_ETHER, QStringLiteral("02:18:00:00:00:02"),
            QStringLiteral("Desk port"));
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("eth0"));
        QCOMPARE(i->userDefinedName(), QStringLiteral("Desk port"));
        QCOMPARE(i->detailedName(), QStringLiteral("Desk port"));
        QCOMPARE(i->serviceStateString(), DynamicStore::serviceStateKey(QStringLiteral("eth0")));
        QVERIFY(i->gatewayIPv4Address().isNull());
        f.setService(QStringLiteral("eth0"), QStringLiteral("198.18.0.1"), QStringLiteral("02:18:00:00:00:01"));
        QCOMPARE(i->gatewayMACAddress(), QStringLiteral("02:18:00:00:00:01"));
        // The name is read once, at creation.
        f.store.setValue(DynamicStore::serviceSetupKey(QStringLiteral("eth0")),
            { { QStringLiteral("DeviceName"), QStringLiteral("eth0") } });
        QCOMPARE(i->userDefinedName(), QStringLiteral("Desk port"));
    }

    void noServiceAtAll()
    {
        StoreFixture f;
        f.addInterface(QStringLiteral("eth0"));
        DynamicStoreTestAccess::removeValue(&f.store, DynamicStore::serviceSetupKey(QStringLiteral("eth0")));
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("eth0"));
        QVERIFY(i->serviceStateString().isNull());
        f.setService(QStringLiteral("other"), QStringLiteral("198.18.0.1"), QStringLiteral("02:18:00:00:00:01"));
        QVERIFY(i->gatewayIPv4Address().isNull());
        QCOMPARE(i->detailedName(), QStringLiteral("Ethernet"));
    }

    void wifiName()
    {
        StoreFixture f;
        f.addInterface(QStringLiteral("wlan0"));
        f.store.setValue(DynamicStore::airportKey(QStringLiteral("wlan0")),
            { { QStringLiteral("SSID_STR"), QStringLiteral("Lab Net") } });
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("wlan0"));
        QCOMPARE(i->type(), QStringLiteral("Wi-Fi"));
        QCOMPARE(i->gatewaySSID(), QStringLiteral("Lab Net"));
        QCOMPARE(i->detailedName(), QStringLiteral("Lab Net"));
        EventLog log;
        recordAnnouncements(i, log);
        f.store.setValue(DynamicStore::airportKey(QStringLiteral("wlan0")), {});
        QVERIFY(i->gatewaySSID().isNull());
        QCOMPARE(i->detailedName(), QStringLiteral("Wi-Fi"));
        QCOMPARE(log.events(), announced({ "gatewaySSID", "detailedName" }));
    }

    void typeImages_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QString>("icon");
        QTest::newRow("Ethernet") << QVariant(QStringLiteral("Ethernet")) << "network-wired";
        QTest::newRow("Wi-Fi") << QVariant(QStringLiteral("Wi-Fi")) << "network-wireless";
        QTest::newRow("FireWire") << QVariant(QStringLiteral("FireWire")) << "network-wired";
        QTest::newRow("Modem") << QVariant(QStringLiteral("Modem")) << "modem";
        QTest::newRow("VPN") << QVariant(QStringLiteral("VPN")) << "network-vpn";
        QTest::newRow("none") << QVariant() << "network-wired";
        QTest::newRow("other text") << QVariant(QStringLiteral("wifi")) << "network-wired";
        QTest::newRow("number") << QVariant(3) << "network-wired";
    }
    void typeImages()
    {
        QFETCH(QVariant, type);
        QFETCH(QString, icon);
        QCOMPARE(InterfaceTypeToImageTransformer::transformedValue(type), icon);
    }

    void descriptionAndKeyValueCoding()
    {
        StoreFixture f;
        f.addInterface(QStringLiteral("eth0"));
        f.setIPv4(QStringLiteral("eth0"), QStringLiteral("198.18.0.2"), QStringLiteral("255.255.255.0"),
            QStringLiteral("198.18.0.255"));
        f.setService(QStringLiteral("eth0"), QStringLiteral("198.18.0.1"));
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("eth0"));
        QCOMPARE(i->description(),
            QStringLiteral(
                "Interface eth0:\n\tactive = 1\n\ttype = Ethernet\n\thost address = 198.18.0.2\n\thost interface "
                "address = "
                "02:18:00:00:00:02\n\tgateway address = 198.18.0.1\n\tgateway interface address = (null)\n\tnetwork "
                "address = 198.18.0.0\n\tbroadcast address = 198.18.0.255\n\tsubnet = 255.255.255.0"));
        QCOMPARE(i->valueForKey(QStringLiteral("ipv4Range")).toString(), QStringLiteral("198.18.0.0 - 198.18.0.255"));
        QCOMPARE(i->valueForKey(QStringLiteral("isActive")).toBool(), true);
        QVERIFY(!i->valueForKey(QStringLiteral("gatewayMACAddress")).isValid());
        QVERIFY(i->hasKey(QStringLiteral("detailedName")));
        QVERIFY(!i->hasKey(QStringLiteral("nonsense")));
    }
};

QTEST_GUILESS_MAIN(TestDDNetworkInterface)
#include "tst_DDNetworkInterface.moc"
