#include "net/IPv4Address.h"
#include "net/NetworkStateSnapshot.h"

#include <QTest>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

namespace {

using S = NetworkStateSnapshot;

quint32 a(const char *text)
{
    return *ipv4::fromText(QString::fromLatin1(text));
}

S::Link ether(int index, const char *name, bool up = true)
{
    S::Link l;
    l.index = index;
    l.name = QString::fromLatin1(name);
    l.flags = up ? (IFF_UP | IFF_RUNNING | IFF_BROADCAST) : IFF_BROADCAST;
    l.hardwareType = ARPHRD_ETHER;
    l.hardwareAddress = QByteArray::fromHex("021800000002");
    return l;
}

S::Address address(int index, const char *local, int prefix, const char *broadcast = nullptr, bool secondary = false)
{
    S::Address addr;
    addr.index = index;
    addr.local = a(local);
    addr.prefixLength = prefix;
    if (broadcast)
        addr.broadcast = a(broadcast);
    addr.secondary = secondary;
    return addr;
}

S::Route defaultRoute(
    int index, quint32 metric, const char *gateway = nullptr, int table = RT_TABLE_MAIN, int type = RTN_UNICAST)
{
    S::Route r;
    r.index = index;
    r.metric = metric;
    r.table = table;
    r.type = type;
    if (gateway)
        r.gateway = a(gateway);
    return r;
}

S::Neighbour neighbour(int index, const char *ip, const char *macHex, int state)
{
    return S::Neighbour { index, a(ip), QByteArray::fromHex(macHex), state };
}

QVariantMap valueAt(const S &s, const QString &key)
{
    return s.storeValues().value(key);
}

} // namespace

class TestNetworkStateSnapshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void primaryIsTheLowestMetricDefaultRoute_data()
    {
        QTest::addColumn<QList<S::Route>>("routes");
        QTest::addColumn<QString>("primary"); // empty = no global state
        QTest::addColumn<QString>("router");
        QTest::newRow("none") << QList<S::Route> {} << ""
                              << "";
        QTest::newRow("one") << QList<S::Route> { defaultRoute(3, 100, "198.18.1.1") } << "eth1"
                             << "198.18.1.1";
        QTest::newRow("lower metric wins")
            << QList<S::Route> { defaultRoute(2, 600, "198.18.0.1"), defaultRoute(3, 100, "198.18.1.1") } << "eth1"
            << "198.18.1.1";
        QTest::newRow("tie: lower index")
            << QList<S::Route> { defaultRoute(3, 100, "198.18.1.1"), defaultRoute(2, 100, "198.18.0.1") } << "eth0"
            << "198.18.0.1";
        QTest::newRow("other table ignored")
            << QList<S::Route> { defaultRoute(2, 600, "198.18.0.1"), defaultRoute(3, 0, "198.18.1.1", 100) } << "eth0"
            << "198.18.0.1";
        QTest::newRow("blackhole ignored") << QList<S::Route> { defaultRoute(2, 600, "198.18.0.1"),
            defaultRoute(3, 0, nullptr, RT_TABLE_MAIN, RTN_BLACKHOLE) }
                                           << "eth0"
                                           << "198.18.0.1";
        QTest::newRow("device route") << QList<S::Route> { defaultRoute(4, 50) } << "tun0"
                                      << "";
        QTest::newRow("vanished device") << QList<S::Route> { defaultRoute(9, 0, "198.18.9.1"),
            defaultRoute(2, 10, "198.18.0.1") }
                                         << "eth0"
                                         << "198.18.0.1";
    }
    void primaryIsTheLowestMetricDefaultRoute()
    {
        QFETCH(QList<S::Route>, routes);
        QFETCH(QString, primary);
        QFETCH(QString, router);
        S s;
        S::Link tun;
        tun.index = 4;
        tun.name = QStringLiteral("tun0");
        tun.flags = IFF_UP | IFF_RUNNING | IFF_POINTOPOINT;
        tun.hardwareType = ARPHRD_NONE;
        s.links = { ether(2, "eth0"), ether(3, "eth1"), tun };
        s.routes = routes;
        S::Route specific = defaultRoute(3, 0, "198.18.1.1");
        specific.dstLength = 24; // not a default route
        s.routes << specific;
        const auto values = s.storeValues();
        if (primary.isEmpty()) {
            QVERIFY(!values.contains(DynamicStore::globalIPv4Key()));
            return;
        }
        const QVariantMap global = values.value(DynamicStore::globalIPv4Key());
        QCOMPARE(global.value(QStringLiteral("PrimaryInterface")).toString(), primary);
        QCOMPARE(global.value(QStringLiteral("PrimaryService")).toString(), primary);
        QCOMPARE(global.value(QStringLiteral("Router")).toString(), router);
    }

    void gatewayMacFromNeighbours_data()
    {
        QTest::addColumn<QList<S::Neighbour>>("neighbours");
        QTest::addColumn<QString>("mac");
        const int reachable = NUD_REACHABLE;
        QTest::newRow("none") << QList<S::Neighbour> {} << QString();
        QTest::newRow("reachable") << QList<S::Neighbour> { neighbour(2, "198.18.0.1", "02AABBCCDDEE", reachable) }
                                   << "02:aa:bb:cc:dd:ee";
        QTest::newRow("stale") << QList<S::Neighbour> { neighbour(2, "198.18.0.1", "020000000001", NUD_STALE) }
                               << "02:00:00:00:00:01";
        QTest::newRow("permanent") << QList<S::Neighbour> { neighbour(2, "198.18.0.1", "020000000001", NUD_PERMANENT) }
                                   << "02:00:00:00:00:01";
        QTest::newRow("incomplete") << QList<S::Neighbour> { neighbour(2, "198.18.0.1", "", NUD_INCOMPLETE) }
                                    << QString();
        QTest::newRow("failed") << QList<S::Neighbour> { neighbour(2, "198.18.0.1", "020000000001", NUD_FAILED) }
                                << QString();
        QTest::newRow("zero mac") << QList<S::Neighbour> { neighbour(2, "198.18.0.1", "000000000000", reachable) }
                                  << QString();
        QTest::newRow("short mac") << QList<S::Neighbour> { neighbour(2, "198.18.0.1", "0200", reachable) }
                                   << QString();
        QTest::newRow("other address") << QList<S::Neighbour> { neighbour(2, "198.18.0.9", "020000000009", reachable) }
                                       << QString();
        QTest::newRow("own device first") << QList<S::Neighbour> {
            neighbour(3, "198.18.0.1", "020000000003", reachable), neighbour(2, "198.18.0.1", "020000000002", reachable)
        } << "02:00:00:00:00:02";
    }
    void gatewayMacFromNeighbours()
    {
        QFETCH(QList<S::Neighbour>, neighbours);
        QFETCH(QString, mac);
        S s;
        s.links = { ether(2, "eth0"), ether(3, "eth1") };
        s.addresses = { address(2, "198.18.0.2", 24, "198.18.0.255") };
        s.routes = { defaultRoute(2, 0, "198.18.0.1") };
        s.neighbours = neighbours;
        const QVariantMap service = valueAt(s, DynamicStore::serviceStateKey(QStringLiteral("eth0")));
        QCOMPARE(service.value(QStringLiteral("ARPResolvedIPAddress")).toString(), QStringLiteral("198.18.0.1"));
        QCOMPARE(service.value(QStringLiteral("Router")).toString(), QStringLiteral("198.18.0.1"));
        QCOMPARE(service.value(QStringLiteral("ARPResolvedHardwareAddress")).toString(), mac);
        QCOMPARE(service.contains(QStringLiteral("ARPResolvedHardwareAddress")), !mac.isNull());
        QCOMPARE(s.neighbourHardwareAddress(a("198.18.0.1"), 2), mac);
    }

    void interfaceAndAddressKeys()
    {
        S s;
        S::Link lo;
        lo.index = 1;
        lo.name = QStringLiteral("lo");
        lo.flags = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;
        lo.hardwareType = ARPHRD_LOOPBACK;
        lo.hardwareAddress = QByteArray(6, '\0');
        S::Link ptp;
        ptp.index = 7;
        ptp.name = QStringLiteral("tun0");
        ptp.flags = IFF_UP | IFF_RUNNING | IFF_POINTOPOINT;
        ptp.hardwareType = ARPHRD_NONE;
        S::Link wlan = ether(5, "wlan0", false);
        wlan.wireless = true;
        wlan.ssid = QStringLiteral("Lab Net");
        wlan.alias = QStringLiteral("Office radio");
        S::Link bare = ether(6, "eth9");
        s.links = { ptp, ether(2, "eth0"), lo, wlan, bare };
        S::Address peer = address(7, "198.18.3.1", 32);
        peer.peer = a("198.18.3.2");
        s.addresses = { address(2, "198.18.0.3", 24, "198.18.0.255", true),
            address(2, "198.18.0.2", 24, "198.18.0.255"), address(2, "198.18.5.2", 30), peer };
        const auto values = s.storeValues();

        // Interfaces by index; every one gets Link and setup keys.
        QCOMPARE(values.value(DynamicStore::interfaceListKey()).value(QStringLiteral("Interfaces")).toStringList(),
            QStringList({ "lo", "eth0", "wlan0", "eth9", "tun0" }));
        QCOMPARE(values.value(DynamicStore::setupGlobalIPv4Key()).value(QStringLiteral("ServiceOrder")).toStringList(),
            QStringList({ "lo", "eth0", "wlan0", "eth9", "tun0" }));
        const QVariantMap link = values.value(DynamicStore::linkKey(QStringLiteral("eth0")));
        QCOMPARE(link.value(QStringLiteral("Active")).toBool(), true);
        QCOMPARE(link.value(QStringLiteral("HardwareType")).toInt(), ARPHRD_ETHER);
        QCOMPARE(link.value(QStringLiteral("HardwareAddress")).toString(), QStringLiteral("02:18:00:00:00:02"));
        QVERIFY(!values.value(DynamicStore::linkKey(QStringLiteral("lo"))).contains(QStringLiteral("HardwareAddress")));
        QCOMPARE(values.value(DynamicStore::linkKey(QStringLiteral("wlan0"))).value(QStringLiteral("Active")).toBool(),
            false);
        QCOMPARE(
            values.value(DynamicStore::linkKey(QStringLiteral("tun0"))).value(QStringLiteral("PointToPoint")).toBool(),
            true);

        // Primary address first; masks and broadcast in step.
        const QVariantMap ipv4 = values.value(DynamicStore::ipv4Key(QStringLiteral("eth0")));
        QCOMPARE(ipv4.value(QStringLiteral("Addresses")).toStringList(),
            QStringList({ "198.18.0.2", "198.18.5.2", "198.18.0.3" }));
        QCOMPARE(ipv4.value(QStringLiteral("SubnetMasks")).toStringList(),
            QStringList({ "255.255.255.0", "255.255.255.252", "255.255.255.0" }));
        QCOMPARE(
            ipv4.value(QStringLiteral("BroadcastAddresses")).toStringList().value(0), QStringLiteral("198.18.0.255"));

        // Point-to-point: peer, no broadcast.
        const QVariantMap tun = values.value(DynamicStore::ipv4Key(QStringLiteral("tun0")));
        QCOMPARE(tun.value(QStringLiteral("Addresses")).toStringList(), QStringList({ "198.18.3.1" }));
        QCOMPARE(tun.value(QStringLiteral("SubnetMasks")).toStringList(), QStringList({ "255.255.255.255" }));
        QCOMPARE(tun.value(QStringLiteral("DestAddresses")).toStringList(), QStringList({ "198.18.3.2" }));
        QVERIFY(!tun.contains(QStringLiteral("BroadcastAddresses")));

        // No IPv4: neither IPv4 nor service state, the setup is there.
        QVERIFY(!values.contains(DynamicStore::ipv4Key(QStringLiteral("eth9"))));
        QVERIFY(!values.contains(DynamicStore::serviceStateKey(QStringLiteral("eth9"))));
        QCOMPARE(values.value(DynamicStore::serviceSetupKey(QStringLiteral("eth9")))
                     .value(QStringLiteral("DeviceName"))
                     .toString(),
            QStringLiteral("eth9"));

        // Wireless: the AirPort key with the network name; the alias as the service's name.
        QCOMPARE(values.value(DynamicStore::airportKey(QStringLiteral("wlan0")))
                     .value(QStringLiteral("SSID_STR"))
                     .toString(),
            QStringLiteral("Lab Net"));
        QVERIFY(!values.contains(DynamicStore::airportKey(QStringLiteral("eth0"))));
        QCOMPARE(values.value(DynamicStore::serviceSetupKey(QStringLiteral("wlan0")))
                     .value(QStringLiteral("UserDefinedName"))
                     .toString(),
            QStringLiteral("Office radio"));
        QVERIFY(!values.value(DynamicStore::serviceSetupKey(QStringLiteral("eth0")))
                     .contains(QStringLiteral("UserDefinedName")));

        // Without a default route there is no global state and the service has no router.
        QVERIFY(!values.contains(DynamicStore::globalIPv4Key()));
        QVERIFY(
            !values.value(DynamicStore::serviceStateKey(QStringLiteral("eth0"))).contains(QStringLiteral("Router")));
    }

    void broadcastAddress_data()
    {
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("kernelBroadcast");
        QTest::addColumn<bool>("broadcastLink");
        QTest::addColumn<bool>("peer");
        QTest::addColumn<QString>("expected"); // null: no BroadcastAddresses
        QTest::newRow("the kernel's") << 24 << "198.18.0.127" << true << false << "198.18.0.127";
        QTest::newRow("none given, /24") << 24 << QString() << true << false << "198.18.0.255";
        QTest::newRow("none given, /16") << 16 << QString() << true << false << "198.18.255.255";
        QTest::newRow("none given, /30") << 30 << QString() << true << false << "198.18.0.3";
        QTest::newRow("/31") << 31 << QString() << true << false << QString();
        QTest::newRow("/32") << 32 << QString() << true << false << QString();
        QTest::newRow("point-to-point") << 24 << QString() << true << true << QString();
        QTest::newRow("link without broadcast") << 24 << QString() << false << false << QString();
    }
    void broadcastAddress()
    {
        QFETCH(int, prefix);
        QFETCH(QString, kernelBroadcast);
        QFETCH(bool, broadcastLink);
        QFETCH(bool, peer);
        QFETCH(QString, expected);
        S s;
        S::Link link = ether(2, "eth0");
        if (!broadcastLink)
            link.flags &= ~IFF_BROADCAST;
        s.links = { link };
        S::Address addr = address(2, "198.18.0.2", prefix);
        if (!kernelBroadcast.isNull())
            addr.broadcast = a(kernelBroadcast.toLatin1().constData());
        if (peer)
            addr.peer = a("198.18.3.2");
        s.addresses = { addr };
        s.routes = { defaultRoute(2, 0, "198.18.0.1") };
        const QVariantMap ipv4 = valueAt(s, DynamicStore::ipv4Key(QStringLiteral("eth0")));
        QCOMPARE(ipv4.contains(QStringLiteral("BroadcastAddresses")), !expected.isNull());
        QCOMPARE(ipv4.value(QStringLiteral("BroadcastAddresses")).toStringList().value(0), expected);
    }

    void changedKeysComeInOrder()
    {
        DynamicStore store;
        QList<QStringList> batches;
        connect(&store, &DynamicStore::keysChanged, this, [&](const QStringList &k) { batches << k; });
        S s;
        s.links = { ether(2, "eth0") };
        s.addresses = { address(2, "198.18.0.2", 24, "198.18.0.255") };
        s.routes = { defaultRoute(2, 0, "198.18.0.1") };
        store.setValues(s.storeValues());
        QCOMPARE(batches.size(), 1);
        const QStringList keys = batches.first();
        QCOMPARE(keys.first(), DynamicStore::interfaceListKey());
        QCOMPARE(keys.last(), DynamicStore::globalIPv4Key());
        QVERIFY(keys.indexOf(DynamicStore::linkKey(QStringLiteral("eth0")))
            < keys.indexOf(DynamicStore::serviceStateKey(QStringLiteral("eth0"))));

        store.setValues(s.storeValues()); // nothing changed: nothing announced
        QCOMPARE(batches.size(), 1);
        s.neighbours = { neighbour(2, "198.18.0.1", "020000000001", NUD_REACHABLE) };
        store.setValues(s.storeValues());
        QCOMPARE(batches.size(), 2);
        QCOMPARE(batches.last(), QStringList { DynamicStore::serviceStateKey(QStringLiteral("eth0")) });
        s.links.clear();
        s.addresses.clear();
        store.setValues(s.storeValues());
        QVERIFY(batches.last().contains(DynamicStore::linkKey(QStringLiteral("eth0"))));
        QVERIFY(batches.last().contains(DynamicStore::globalIPv4Key()));
        QVERIFY(!store.value(DynamicStore::linkKey(QStringLiteral("eth0"))).isValid());
    }
};

QTEST_APPLESS_MAIN(TestNetworkStateSnapshot)
#include "tst_NetworkStateSnapshot.moc"
