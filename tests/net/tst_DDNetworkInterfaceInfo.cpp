#include "DynamicStoreTestAccess.h"
#include "FakeClock.h"
#include "HXLogTestAccess.h"
#include "SignalRecorder.h"
#include "StoreFixture.h"
#include "Waits.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/GatewayMemory.h"
#include "net/ping/MacFinder.h"
#include "platform/HXLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace {

const QString kAvailable = QStringLiteral("anyNetworkIsAvailable");
const QString kWithGateway = QStringLiteral("anyNetworkWithGatewayIsAvailable");

QStringList flagAnnouncements(int times = 1)
{
    QStringList one { QStringLiteral("will:") + kAvailable, QStringLiteral("will:") + kWithGateway,
        QStringLiteral("did:") + kAvailable, QStringLiteral("did:") + kWithGateway };
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << one;
    return out;
}

QString nameOf(DDNetworkInterface *i)
{
    return i ? i->name() : QString();
}

// eth0's service state without the gateway's MAC: the kernel forgot its neighbour entry.
void forgetGatewayEntry(StoreFixture &f)
{
    const QString key = DynamicStore::serviceStateKey(QStringLiteral("eth0"));
    QVariantMap service = f.store.value(key).toMap();
    service.remove(QStringLiteral("ARPResolvedHardwareAddress"));
    f.store.setValue(key, service);
}

// eth0's carrier lost and found again (the kernel drops the link's neighbour entries with it);
// `betweenReads`: both within one read of the kernel's state, so only the count tells.
void loseCarrier(StoreFixture &f, bool betweenReads)
{
    const QString key = DynamicStore::linkKey(QStringLiteral("eth0"));
    QVariantMap link = f.store.value(key).toMap();
    const qint64 changes = link.value(QStringLiteral("CarrierChanges")).toLongLong();
    if (!betweenReads) {
        link.insert(QStringLiteral("Active"), false);
        link.insert(QStringLiteral("CarrierChanges"), changes + 1);
        f.store.setValue(key, link);
        forgetGatewayEntry(f);
    }
    link.insert(QStringLiteral("Active"), true);
    link.insert(QStringLiteral("CarrierChanges"), changes + 2);
    f.store.setValue(key, link);
    forgetGatewayEntry(f);
}

// Collects log lines of the network layer while it lives.
struct LogCapture
{
    LogCapture()
    {
        HXLogTestAccess::setObserver([this](const QString &l) { lines << l; });
    }
    ~LogCapture() { HXLogTestAccess::setObserver(nullptr); }
    int count(const QString &start) const
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.startsWith(start) ? 1 : 0;
        return n;
    }
    QStringList lines;
};

} // namespace

class TestDDNetworkInterfaceInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void interfaceTypes_data()
    {
        QTest::addColumn<int>("hardwareType");
        QTest::addColumn<QString>("deviceType");
        QTest::addColumn<bool>("wireless");
        QTest::addColumn<QString>("type"); // null = no interface object
        QTest::newRow("ethernet") << ARPHRD_ETHER << "" << false << "Ethernet";
        QTest::newRow("bridge") << ARPHRD_ETHER << "bridge" << false << "Ethernet";
        QTest::newRow("wireless") << ARPHRD_ETHER << "wlan" << true << "Wi-Fi";
        QTest::newRow("monitor mode") << int(ARPHRD_IEEE80211_RADIOTAP) << "" << true << "Wi-Fi";
        QTest::newRow("firewire") << ARPHRD_IEEE1394 << "" << false << "FireWire";
        QTest::newRow("wwan") << ARPHRD_ETHER << "wwan" << false << "Modem";
        QTest::newRow("raw ip modem") << 519 << "" << false << "Modem";
        QTest::newRow("ppp") << ARPHRD_PPP << "" << false << "VPN";
        QTest::newRow("tun") << ARPHRD_NONE << "" << false << "VPN";
        QTest::newRow("loopback") << ARPHRD_LOOPBACK << "" << false << QString();
        QTest::newRow("sit0") << ARPHRD_SIT << "" << false << QString();
        QTest::newRow("ipip") << ARPHRD_TUNNEL << "" << false << QString();
        QTest::newRow("gre") << ARPHRD_IPGRE << "" << false << QString();
        QTest::newRow("can") << 280 << "" << false << QString();
        QTest::newRow("unknown") << -1 << "" << false << QString();
    }
    void interfaceTypes()
    {
        QFETCH(int, hardwareType);
        QFETCH(QString, deviceType);
        QFETCH(bool, wireless);
        QFETCH(QString, type);
        QVariantMap link { { QStringLiteral("HardwareType"), hardwareType } };
        if (!deviceType.isEmpty())
            link.insert(QStringLiteral("DeviceType"), deviceType);
        QCOMPARE(DDNetworkInterfaceInfo::interfaceTypeForLink(link, wireless), type);
        QCOMPARE(DDNetworkInterfaceInfo::interfaceTypeForLink(link, wireless).isNull(), type.isNull());
    }

    void listKeepsStoreOrderAndSkipsUnusable()
    {
        StoreFixture f;
        f.addInterface(QStringLiteral("lo"), true, ARPHRD_LOOPBACK);
        f.addInterface(QStringLiteral("wlp2s0"));
        f.store.setValue(DynamicStore::airportKey(QStringLiteral("wlp2s0")), {});
        f.addInterface(QStringLiteral("sit0"), false, ARPHRD_SIT);
        f.addInterface(QStringLiteral("enp3s0"));
        f.addInterface(QStringLiteral("wg0"), true, ARPHRD_NONE);
        DDNetworkInterfaceInfo info(&f.store);
        QStringList names, types;
        for (DDNetworkInterface *i : info.interfaceList()) {
            names << i->name();
            types << i->type();
        }
        QCOMPARE(names, QStringList({ "wlp2s0", "enp3s0", "wg0" }));
        QCOMPARE(types, QStringList({ "Wi-Fi", "Ethernet", "VPN" }));
        QVERIFY(info.isValid());
    }

    void activeInterfaceChoice_data()
    {
        // Interfaces: eth0, eth1, eth2; each "state" letter: A active with address and gateway
        // MAC, a active with address, l active without address, d down.
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("primary"); // null = no global state; "-" = global without primary
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("withGateway");
        QTest::newRow("primary by name") << "aAA"
                                         << "eth1"
                                         << "eth1"
                                         << "eth2";
        QTest::newRow("primary down: address and gateway first") << "aAd"
                                                                 << "eth2"
                                                                 << "eth1"
                                                                 << "eth1";
        QTest::newRow("primary down: address next") << "lad"
                                                    << "eth2"
                                                    << "eth1" << QString();
        QTest::newRow("primary down: active next") << "dld"
                                                   << "eth0"
                                                   << "eth1" << QString();
        QTest::newRow("nothing active") << "ddd"
                                        << "eth0" << QString() << QString();
        QTest::newRow("primary unknown") << "dAa"
                                         << "ppp0"
                                         << "eth1"
                                         << "eth1";
        QTest::newRow("no global state: fallback") << "laA" << QString() << "eth2"
                                                   << "eth2";
        QTest::newRow("no global state, no address") << "ldd" << QString() << "eth0" << QString();
        QTest::newRow("global without primary") << "AAA"
                                                << "-" << QString() << "eth2";
    }
    void activeInterfaceChoice()
    {
        QFETCH(QString, states);
        QFETCH(QString, primary);
        QFETCH(QString, active);
        QFETCH(QString, withGateway);
        StoreFixture f;
        for (int n = 0; n < states.size(); ++n) {
            const QString name = QStringLiteral("eth%1").arg(n);
            const QChar s = states.at(n);
            f.addInterface(name, s != QLatin1Char('d'));
            if (s == QLatin1Char('a') || s == QLatin1Char('A'))
                f.setIPv4(name, QStringLiteral("198.18.%1.2").arg(n));
            if (s == QLatin1Char('A'))
                f.setService(name, QStringLiteral("198.18.%1.1").arg(n),
                    QStringLiteral("02:18:00:00:%1:01").arg(n, 2, 10, QLatin1Char('0')));
        }
        if (primary == QLatin1String("-"))
            f.setGlobal(QString());
        else if (!primary.isNull())
            f.setGlobal(primary);
        LogCapture log;
        DDNetworkInterfaceInfo info(&f.store);
        QCOMPARE(nameOf(info.activeInterface()), active);
        QCOMPARE(info.primaryInterface(), info.activeInterface());
        QCOMPARE(nameOf(info.activeInterfaceWithGateway()), withGateway);
        QCOMPARE(info.anyNetworkIsAvailable(), !active.isNull());
        QCOMPARE(info.anyNetworkWithGatewayIsAvailable(), !withGateway.isNull());
        QCOMPARE(info.valueForKey(kAvailable).toBool(), !active.isNull());
        if (primary.isNull()) {
            QCOMPARE(info.primaryInterfaceName(), QString(""));
            QVERIFY(!info.primaryInterfaceName().isNull());
        } else if (primary == QLatin1String("-")) {
            QVERIFY(info.primaryInterfaceName().isNull());
        }
        QCOMPARE(log.count(QStringLiteral("Error updating primary service #7288")), primary.isNull() ? 1 : 0);
    }

    void fallbackIsChosenAgainOnEveryRead()
    {
        StoreFixture f;
        f.addConnected(QStringLiteral("eth0"), QStringLiteral("198.18.0.2"), QStringLiteral("198.18.0.1"),
            QStringLiteral("02:18:00:00:00:01"));
        f.addInterface(QStringLiteral("eth1"));
        f.setIPv4(QStringLiteral("eth1"), QStringLiteral("198.18.1.2"));
        f.setGlobal(QStringLiteral("eth9"));
        DDNetworkInterfaceInfo info(&f.store);
        QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("eth0"));
        // The gateway's MAC goes away: no event clears the caches, but the fallback is not cached.
        f.store.setValue(DynamicStore::serviceStateKey(QStringLiteral("eth0")),
            { { QStringLiteral("InterfaceName"), QStringLiteral("eth0") } });
        QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("eth0")); // still first with an address
        DynamicStoreTestAccess::removeValue(&f.store, DynamicStore::ipv4Key(QStringLiteral("eth0")));
        QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("eth1"));
    }

    void primaryByNameIsCachedUntilReset()
    {
        StoreFixture f;
        f.addTwoConnected();
        DDNetworkInterfaceInfo info(&f.store);
        QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("eth0"));
        QCOMPARE(nameOf(info.activeInterfaceWithGateway()), QStringLiteral("eth1")); // the later one
        // Address changes do not clear the caches; the cached object carries its new values.
        f.setIPv4(QStringLiteral("eth0"), QStringLiteral("198.18.0.7"));
        QCOMPARE(info.activeInterface()->hostIPv4Address(), QStringLiteral("198.18.0.7"));
        // A change of the global state does.
        f.setGlobal(QStringLiteral("eth1"));
        QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("eth1"));
    }

    void globalChangeAnnouncesOnceAndLogs()
    {
        StoreFixture f;
        f.addPrimaryConnected();
        DDNetworkInterfaceInfo info(&f.store);
        EventLog events;
        connect(&info, &DDNetworkInterfaceInfo::valueWillChange, this,
            [&](const QString &k) { events.add(QStringLiteral("will:") + k); });
        connect(&info, &DDNetworkInterfaceInfo::valueChanged, this, [&](const QString &k) {
            events.add(QStringLiteral("did:") + k);
            // Observers re-read the flags at the did-change.
            if (k == kAvailable)
                events.add(QStringLiteral("value:%1").arg(info.anyNetworkIsAvailable()));
        });
        LogCapture log;
        DynamicStoreTestAccess::removeValue(&f.store, DynamicStore::globalIPv4Key());
        QStringList expected = flagAnnouncements();
        expected.insert(3, QStringLiteral("value:1")); // the fallback still finds eth0
        QCOMPARE(events.events(), expected);
        QCOMPARE(log.count(QStringLiteral("primaryInterfaceDidChange (DDNetworkInterfaceInfo) - activeInterface: eth0 "
                                          "- activeInterfaceWithGateway: eth0 - number of interfaces: 1 - ")),
            1);
        QCOMPARE(log.count(QStringLiteral("Error updating primary service #7288")), 1);
        // The empty name stays cached: no new log line until the next reset.
        info.activeInterface();
        info.primaryInterfaceName();
        QCOMPARE(log.count(QStringLiteral("Error updating primary service #7288")), 1);
        events.clear();
        f.setGlobal(QString()); // global state without a primary interface
        QCOMPARE(events.events().mid(0, 3), flagAnnouncements().mid(0, 3));
        QCOMPARE(events.events().at(3), QStringLiteral("value:0"));
        QCOMPARE(log.count(QStringLiteral("primaryInterfaceDidChange")), 2);
        // Other keys do not touch the flags (this computer's address does: another LAN may be
        // behind it).
        events.clear();
        f.setIPv4(QStringLiteral("eth0"), QStringLiteral("198.18.0.2"), QStringLiteral("255.255.255.0"),
            QStringLiteral("198.18.0.255"));
        QVERIFY(events.events().isEmpty());
    }

    void isActiveChangeResetsTheChoice()
    {
        StoreFixture f;
        f.addTwoConnected();
        DDNetworkInterfaceInfo info(&f.store);
        QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("eth0"));
        QCOMPARE(nameOf(info.activeInterfaceWithGateway()), QStringLiteral("eth1"));
        EventLog events;
        recordAnnouncements(&info, events);
        f.setLink(QStringLiteral("eth1"), false);
        QCOMPARE(events.events(), flagAnnouncements());
        QCOMPARE(nameOf(info.activeInterfaceWithGateway()), QStringLiteral("eth0"));
        f.setLink(QStringLiteral("eth0"), false);
        QCOMPARE(nameOf(info.activeInterface()), QString());
        QVERIFY(!info.anyNetworkIsAvailable());
        QVERIFY(!info.anyNetworkWithGatewayIsAvailable());
    }

    // Which network is active hangs on the confirmed gateway: a change of its address, its MAC
    // or whether it is confirmed is announced once; a service value that leaves all three
    // as they were is not. An entry the kernel forgot changes none of them: the learnt
    // MAC stays, confirmed; that its entry is gone is announced once (what it said of other
    // networks holds no longer).
    void gatewayChangeIsAnnounced_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("gatewayMac");
        QTest::addColumn<QString>("expectedMac");
        QTest::addColumn<int>("announcements");
        QTest::newRow("entry gone") << "198.18.0.1" << QString() << "02:18:00:00:00:01" << 1;
        QTest::newRow("another gateway") << "198.18.0.1"
                                         << "02:18:00:00:00:09"
                                         << "02:18:00:00:00:09" << 1;
        QTest::newRow("new gateway address") << "198.18.0.254"
                                             << "02:18:00:00:00:01"
                                             << "02:18:00:00:00:01" << 1;
        QTest::newRow("new gateway address, no entry") << "198.18.0.254" << QString() << QString() << 1;
        QTest::newRow("unchanged") << "198.18.0.1"
                                   << "02:18:00:00:00:01"
                                   << "02:18:00:00:00:01" << 0;
    }
    void gatewayChangeIsAnnounced()
    {
        QFETCH(QString, gateway);
        QFETCH(QString, gatewayMac);
        QFETCH(QString, expectedMac);
        QFETCH(int, announcements);
        StoreFixture f;
        f.addPrimaryConnected();
        DDNetworkInterfaceInfo info(&f.store);
        QVERIFY(info.activeInterfaceWithGateway());
        EventLog events;
        recordAnnouncements(&info, events);
        // Rewritten with an extra value, as a rebuild after a neighbour event does.
        QVariantMap service = f.store.value(DynamicStore::serviceStateKey(QStringLiteral("eth0"))).toMap();
        service.insert(QStringLiteral("ARPResolvedIPAddress"), gateway);
        service.remove(QStringLiteral("ARPResolvedHardwareAddress"));
        if (!gatewayMac.isNull())
            service.insert(QStringLiteral("ARPResolvedHardwareAddress"), gatewayMac);
        service.insert(QStringLiteral("Router"), gateway);
        f.store.setValue(DynamicStore::serviceStateKey(QStringLiteral("eth0")), service);
        QCOMPARE(events.events(), flagAnnouncements(announcements));
        QCOMPARE(info.activeInterface()->gatewayMACAddress(), expectedMac);
        QCOMPARE(info.activeInterface()->isGatewayMACConfirmed(), !expectedMac.isNull());
        QCOMPARE(info.activeInterfaceWithGateway() != nullptr, !expectedMac.isNull());
        QCOMPARE(info.activeGatewayEntryIsNotCurrent(), gatewayMac.isNull() && !expectedMac.isNull());
    }

    // A kept MAC is checked by resolving the gateway: the answer confirms or replaces it,
    // silence forgets it; each is announced once.
    void resolutionDecidesAboutAKeptGateway_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("announcements");
        // The check's start, then what it found.
        QTest::newRow("same gateway") << "02:18:00:00:00:01" << 2;
        QTest::newRow("another gateway") << "02:18:00:00:00:09" << 2;
        QTest::newRow("no answer") << QString() << 2;
    }
    void resolutionDecidesAboutAKeptGateway()
    {
        QFETCH(QString, answer);
        QFETCH(int, announcements);
        StoreFixture f;
        f.addPrimaryConnected();
        DDNetworkInterfaceInfo info(&f.store);
        loseCarrier(f, false);
        QVERIFY(info.activeGatewayNeedsCheck());
        QStringList asked;
        DynamicStoreTestAccess::setNeighbourResolver(&f.store, [&](const QString &address) {
            asked << address;
            if (!answer.isNull())
                DynamicStoreTestAccess::setNeighbourHardwareAddress(&f.store, address, answer);
        });
        EventLog events;
        recordAnnouncements(&info, events);
        bool done = false;
        info.resolveActiveGateway([&] { done = true; });
        HX_TRY_VERIFY(done, 2000);
        QCOMPARE(asked, QStringList { QStringLiteral("198.18.0.1") });
        QCOMPARE(events.events(), flagAnnouncements(announcements));
        QCOMPARE(info.activeInterface()->gatewayMACAddress(), answer);
        QCOMPARE(info.activeGatewayNeedsCheck(), answer.isNull());

        // Confirmed: nothing is sent again.
        asked.clear();
        done = false;
        if (!answer.isNull()) {
            info.resolveActiveGateway([&] { done = true; });
            HX_TRY_VERIFY(done, 2000);
            QVERIFY(asked.isEmpty());
        }
    }

    // With checks wanted, the gateway is checked on its own whenever its identity may have
    // changed, and only then: at the start when it is not confirmed, and as soon as the link is
    // back after a lost carrier, another address, gateway or Wi-Fi network, or when the entry is
    // gone while another network is known at the gateway's address (it may be back). An expired
    // entry otherwise, or a confirmed gateway, sends nothing; nor does anything while checks are
    // not wanted.
    void gatewayIsCheckedWheneverItMayHaveChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<int>("checks");
        QTest::newRow("confirmed at the start") << "" << true << 0;
        QTest::newRow("recalled at the start") << "recalled" << true << 1;
        QTest::newRow("entry expired") << "expire" << true << 0;
        QTest::newRow("entry expired, another network known there") << "expire, other network" << true << 1;
        QTest::newRow("carrier lost and found") << "carrier" << true << 1;
        QTest::newRow("carrier lost and found between two reads") << "carrier, one read" << true << 1;
        QTest::newRow("another address of this computer") << "address" << true << 1;
        QTest::newRow("another Wi-Fi network") << "ssid" << true << 1;
        QTest::newRow("carrier lost and found, checks not wanted") << "carrier" << false << 0;
        QTest::newRow("recalled at the start, checks not wanted") << "recalled" << false << 0;
    }
    void gatewayIsCheckedWheneverItMayHaveChanged()
    {
        QFETCH(QString, change);
        QFETCH(bool, wanted);
        QFETCH(int, checks);
        FakeClock clock;
        QTemporaryDir dir;
        GatewayMemory::setFilePath(dir.filePath(QStringLiteral("Gateways.ini")));
        const QString eth0 = QStringLiteral("eth0");
        StoreFixture f;
        f.store.setValue(DynamicStore::airportKey(eth0), { { QStringLiteral("SSID_STR"), QStringLiteral("Lab A") } });
        f.addPrimaryConnected();
        if (change == QLatin1String("recalled")) {
            // An earlier run learnt it; the table holds nothing now.
            { DDNetworkInterfaceInfo earlier(&f.store); }
            forgetGatewayEntry(f);
        }
        DDNetworkInterfaceInfo info(&f.store);
        QStringList asked;
        DynamicStoreTestAccess::setNeighbourResolver(&f.store, [&](const QString &address) {
            asked << address;
            DynamicStoreTestAccess::setNeighbourHardwareAddress(&f.store, address, QStringLiteral("02:18:00:00:00:01"));
        });
        const bool otherNetwork = change.endsWith(QLatin1String("other network"));
        QStringList otherNetworkAsked;
        info.setGatewayChecksWanted([wanted] { return wanted; },
            [&](const QString &gateway, const QString &mac) {
                otherNetworkAsked << gateway + QLatin1Char(' ') + mac;
                return otherNetwork;
            });
        QTest::qWait(hx::test::waitMs(50));
        if (change.startsWith(QLatin1String("expire"))) {
            forgetGatewayEntry(f);
        } else if (change.startsWith(QLatin1String("carrier"))) {
            loseCarrier(f, change.endsWith(QLatin1String("one read")));
        } else if (change == QLatin1String("address")) {
            forgetGatewayEntry(f);
            f.setIPv4(eth0, QStringLiteral("198.18.0.3"), QStringLiteral("255.255.255.0"),
                QStringLiteral("198.18.0.255"));
        } else if (change == QLatin1String("ssid")) {
            forgetGatewayEntry(f);
            f.store.setValue(
                DynamicStore::airportKey(eth0), { { QStringLiteral("SSID_STR"), QStringLiteral("Lab B") } });
        }
        if (checks)
            HX_TRY_COMPARE(asked.size(), checks, 2000);
        // Answered: the gateway is confirmed, and nothing more is sent, however long it stays.
        QTest::qWait(hx::test::waitMs(50));
        clock.advanceSeconds(3600);
        QTest::qWait(hx::test::waitMs(50));
        QCOMPARE(asked.size(), checks);
        QCOMPARE(info.activeGatewayNeedsCheck(), !wanted);
        if (wanted && change.startsWith(QLatin1String("expire")))
            QVERIFY2(otherNetworkAsked.contains(QStringLiteral("198.18.0.1 02:18:00:00:00:01")),
                qPrintable(otherNetworkAsked.join(QLatin1Char(','))));
        GatewayMemory::setFilePath(QString());
    }

    // Another network known at the gateway's address: while the kernel does not hold the
    // gateway's entry as reachable (stale, or gone) a check could find the other network, so
    // Refresh stays a check and the gateway is checked on the back-off. Each check confirms
    // the gateway, and the kernel leaves its entry stale again after its reachable time: the
    // next check waits the next step, never one per entry the kernel leaves. Without another
    // network known nothing is sent.
    void anotherNetworksGatewayIsCheckedOnTheBackOff_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("otherNetwork");
        QTest::newRow("stale") << "stale" << true;
        QTest::newRow("gone") << "gone" << true;
        QTest::newRow("stale, no other network known") << "stale" << false;
    }
    void anotherNetworksGatewayIsCheckedOnTheBackOff()
    {
        QFETCH(QString, entry);
        QFETCH(bool, otherNetwork);
        FakeClock clock;
        StoreFixture f;
        f.addPrimaryConnected();
        const QString key = DynamicStore::serviceStateKey(QStringLiteral("eth0"));
        const auto setEntry = [&](const QString &state) {
            QVariantMap service = f.store.value(key).toMap();
            service.remove(QStringLiteral("ARPResolvedHardwareAddress"));
            service.remove(QStringLiteral("ARPResolvedReachable"));
            if (state != QLatin1String("gone")) {
                service.insert(QStringLiteral("ARPResolvedHardwareAddress"), QStringLiteral("02:18:00:00:00:01"));
                service.insert(QStringLiteral("ARPResolvedReachable"), state == QLatin1String("reachable"));
            }
            f.store.setValue(key, service);
        };
        setEntry(QStringLiteral("reachable"));
        DDNetworkInterfaceInfo info(&f.store);
        int asked = 0;
        // The gateway answers, and the kernel holds its entry as reachable again.
        DynamicStoreTestAccess::setNeighbourResolver(&f.store, [&](const QString &) {
            ++asked;
            setEntry(QStringLiteral("reachable"));
        });
        info.setGatewayChecksWanted([] { return true; }, [&](const QString &, const QString &) { return otherNetwork; });
        QTest::qWait(hx::test::waitMs(50));
        QVERIFY(!info.activeGatewayMayHaveChanged());
        const QList<int> waits { 0, 2, 5, 10, 30, 60, 120, 300, 300 };
        for (int i = 0; i < waits.size(); ++i) {
            // The reachable time passes.
            clock.advanceSeconds(30);
            setEntry(entry);
            QVERIFY(info.activeGatewayMayHaveChanged());
            if (!otherNetwork) {
                QTest::qWait(hx::test::waitMs(20));
                clock.advanceSeconds(300);
                QTest::qWait(hx::test::waitMs(20));
                QCOMPARE(asked, 0);
                setEntry(QStringLiteral("reachable"));
                continue;
            }
            if (waits.at(i) > 0) {
                HX_TRY_COMPARE(clock.nextDue(), clock.now().addSecs(waits.at(i)), 5000);
                clock.advance(waits.at(i) * 1000 - 100);
                QTest::qWait(hx::test::waitMs(20));
                QCOMPARE(asked, i);
                clock.advance(100);
            }
            HX_TRY_COMPARE(asked, i + 1, 2000);
            HX_TRY_VERIFY(!info.activeGatewayMayHaveChanged(), 2000);
            QVERIFY(info.activeInterface()->isGatewayMACConfirmed());
        }
        // Reachable: nothing, however long.
        const int before = asked;
        clock.advanceSeconds(3600);
        QTest::qWait(hx::test::waitMs(50));
        QCOMPARE(asked, before);
    }

    // A gateway that does not answer is tried again, seconds apart at first, then minutes; a
    // link change starts the back-off again, and an answer ends it. Only the first check, of
    // the MAC kept across the lost carrier, decides what looks online; the checks of a gateway
    // found silent do not.
    void silentGatewayIsTriedWithABackOff()
    {
        FakeClock clock;
        StoreFixture f;
        f.addPrimaryConnected();
        DDNetworkInterfaceInfo info(&f.store);
        bool answers = false;
        int asked = 0;
        QList<bool> deciding;
        DynamicStoreTestAccess::setNeighbourResolver(&f.store, [&](const QString &address) {
            deciding << info.isCheckingGateway();
            ++asked;
            DynamicStoreTestAccess::setNeighbourHardwareAddress(
                &f.store, address, answers ? QStringLiteral("02:18:00:00:00:01") : QString());
        });
        loseCarrier(f, false);
        info.setGatewayChecksWanted([] { return true; });
        HX_TRY_COMPARE(asked, 1, 2000);
        QVERIFY(info.activeInterface()->gatewayDidNotAnswer());
        // Each wait in turn: asked only once it has passed.
        const QList<int> waits { 2, 5, 10, 30, 60, 120, 300, 300 };
        for (int i = 0; i < waits.size(); ++i) {
            // The answer is handled on the main loop: wait until the next try is scheduled.
            HX_TRY_COMPARE(clock.nextDue(), clock.now().addSecs(waits.at(i)), 5000);
            clock.advance(waits.at(i) * 1000 - 100);
            QTest::qWait(hx::test::waitMs(20));
            QCOMPARE(asked, i + 1);
            clock.advance(100);
            HX_TRY_COMPARE(asked, i + 2, 2000);
        }
        QCOMPARE(deciding, QList<bool>({ true }) + QList<bool>(waits.size(), false));
        // Another carrier change: at once again.
        const int before = asked;
        loseCarrier(f, false);
        HX_TRY_COMPARE(asked, before + 1, 2000);
        // Its failure has set the next try.
        HX_TRY_COMPARE(clock.pendingCount(), 1, 2000);
        answers = true;
        clock.advance(2000);
        HX_TRY_VERIFY(info.activeInterface()->isGatewayMACConfirmed(), 2000);
        QVERIFY(!info.activeInterface()->gatewayDidNotAnswer());
        clock.advanceSeconds(3600);
        QTest::qWait(hx::test::waitMs(50));
        QCOMPARE(asked, before + 2);
    }

    // Before a run the table must hold a current entry for the gateway: a stale one is checked,
    // a current one is not; a waiting scan's try asks whatever the table holds. Checks asked
    // for while one is under way share it.
    void checksBeforeARunAndForAWaitingTry()
    {
        StoreFixture f;
        f.addPrimaryConnected();
        DDNetworkInterfaceInfo info(&f.store);
        int asked = 0;
        DynamicStoreTestAccess::setNeighbourResolver(&f.store, [&](const QString &address) {
            ++asked;
            DynamicStoreTestAccess::setNeighbourHardwareAddress(&f.store, address, QStringLiteral("02:18:00:00:00:01"));
        });
        using Check = DDNetworkInterfaceInfo::GatewayCheck;
        auto check = [&](Check when, int times = 1) {
            int done = 0;
            for (int i = 0; i < times; ++i)
                info.resolveActiveGateway([&] { ++done; }, when);
            HX_TRY_COMPARE(done, times, 2000);
        };
        QVERIFY(!info.activeGatewayNeedsCheckBeforeRun());
        check(Check::BeforeRun);
        QCOMPARE(asked, 0);
        DynamicStoreTestAccess::setNeighbourStale(&f.store, QStringLiteral("198.18.0.1"));
        QVERIFY(!info.activeGatewayNeedsCheck());
        QVERIFY(info.activeGatewayNeedsCheckBeforeRun());
        check(Check::IfUnconfirmed);
        QCOMPARE(asked, 0);
        check(Check::BeforeRun, 3);
        QCOMPARE(asked, 1);
        QVERIFY(!info.activeGatewayNeedsCheckBeforeRun());
        check(Check::Always);
        QCOMPARE(asked, 2);
        // A stale entry the check cannot make current is no answer.
        DynamicStoreTestAccess::setNeighbourResolver(&f.store, [&](const QString &) { ++asked; });
        DynamicStoreTestAccess::setNeighbourStale(&f.store, QStringLiteral("198.18.0.1"));
        check(Check::BeforeRun);
        QCOMPARE(asked, 3);
        QVERIFY(info.activeGatewayNeedsCheck());
        QVERIFY(info.activeInterface()->gatewayDidNotAnswer());
    }

    // A gateway seen on the link stays confirmed while the link stays: the kernel forgetting its
    // entry changes nothing; a lost carrier, another address of this computer, another gateway
    // address or another Wi-Fi network ends the confirmation, and another MAC in the table
    // takes its place. Each change that matters is announced through the list.
    void whatEndsTheConfirmation_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("mac");
        const QString gatewayMac = QStringLiteral("02:18:00:00:00:01");
        const QString otherMac = QStringLiteral("02:18:00:00:00:99");
        QTest::newRow("entry expired") << "expire" << true << gatewayMac;
        QTest::newRow("entry expired, the state read again") << "expire, reread" << true << gatewayMac;
        QTest::newRow("Wi-Fi state read again") << "same ssid" << true << gatewayMac;
        QTest::newRow("carrier lost and found") << "carrier" << false << gatewayMac;
        QTest::newRow("carrier lost and found between two reads") << "carrier, one read" << false << gatewayMac;
        QTest::newRow("link down") << "down" << false << gatewayMac;
        QTest::newRow("another address of this computer") << "address" << false << QString();
        QTest::newRow("another gateway address") << "gateway" << false << QString();
        QTest::newRow("another Wi-Fi network") << "ssid" << false << gatewayMac;
        QTest::newRow("another MAC in the table") << "other mac" << true << otherMac;
        QTest::newRow("the gateway silent") << "silent" << false << QString();
        QTest::newRow("the gateway silent, then another MAC") << "silent, other mac" << true << otherMac;
    }
    void whatEndsTheConfirmation()
    {
        QFETCH(QString, change);
        QFETCH(bool, confirmed);
        QFETCH(QString, mac);
        const QString eth0 = QStringLiteral("eth0");
        auto setSsid = [&](StoreFixture &f, const QString &ssid) {
            f.store.setValue(DynamicStore::airportKey(eth0), { { QStringLiteral("SSID_STR"), ssid } });
        };
        StoreFixture f;
        setSsid(f, QStringLiteral("Lab A"));
        f.addPrimaryConnected();
        DDNetworkInterfaceInfo info(&f.store);
        DDNetworkInterface *active = info.activeInterface();
        QVERIFY(active && active->isGatewayMACConfirmed());
        EventLog events;
        recordAnnouncements(&info, events);

        if (change.startsWith(QLatin1String("expire"))) {
            forgetGatewayEntry(f);
            if (change.endsWith(QLatin1String("reread")))
                f.setIPv4(eth0, QStringLiteral("198.18.0.2"), QStringLiteral("255.255.255.0"),
                    QStringLiteral("198.18.0.255"));
        } else if (change == QLatin1String("same ssid")) {
            forgetGatewayEntry(f);
            setSsid(f, QStringLiteral("Lab A"));
        } else if (change.startsWith(QLatin1String("carrier"))) {
            loseCarrier(f, change.endsWith(QLatin1String("one read")));
        } else if (change == QLatin1String("down")) {
            forgetGatewayEntry(f);
            f.setLink(eth0, false);
        } else if (change == QLatin1String("address")) {
            forgetGatewayEntry(f);
            f.setIPv4(eth0, QStringLiteral("198.18.0.3"), QStringLiteral("255.255.255.0"),
                QStringLiteral("198.18.0.255"));
        } else if (change == QLatin1String("gateway")) {
            f.setService(eth0, QStringLiteral("198.18.0.254"));
        } else if (change == QLatin1String("ssid")) {
            forgetGatewayEntry(f);
            setSsid(f, QStringLiteral("Lab B"));
        } else if (change.startsWith(QLatin1String("silent"))) {
            forgetGatewayEntry(f);
            DynamicStoreTestAccess::setNeighbourResolver(&f.store, [](const QString &) {});
            bool checked = false;
            info.resolveActiveGateway([&] { checked = true; }, DDNetworkInterfaceInfo::GatewayCheck::Always);
            HX_TRY_VERIFY(checked, 2000);
        }
        if (change.endsWith(QLatin1String("other mac")))
            f.setService(eth0, QStringLiteral("198.18.0.1"), QStringLiteral("02:18:00:00:00:99"));
        QCOMPARE(active->isGatewayMACConfirmed(), confirmed);
        QCOMPARE(active->gatewayMACAddress(), mac);
        // Confirmed without its entry: another network's gateway may be back.
        const bool entryGone = change.startsWith(QLatin1String("expire")) || change == QLatin1String("same ssid");
        QCOMPARE(active->isGatewayEntryGone(), entryGone);
        const bool changed = !confirmed || mac != QLatin1String("02:18:00:00:00:01") || entryGone;
        QCOMPARE(events.events().contains(QStringLiteral("did:anyNetworkIsAvailable")), changed);
        if (change != QLatin1String("down")) {
            QCOMPARE(info.activeGatewayNeedsCheck(), !confirmed);
            QCOMPARE(info.activeGatewayMayHaveChanged(), !confirmed || entryGone);
        }

        // The gateway answers (again): from then on, the table's entries are this LAN's.
        if (change == QLatin1String("down"))
            f.setLink(eth0, true);
        DDNetworkInterface *eth = info.interfaceNamed(eth0);
        f.setService(eth0, eth->gatewayIPv4Address(), mac.isNull() ? QStringLiteral("02:18:00:00:00:01") : mac);
        QVERIFY(eth->isGatewayMACConfirmed());
        QVERIFY(!eth->isGatewayEntryGone());
    }

    // A new address of the interface, or the default route gone, drops a kept MAC.
    void keptGatewayGoesWithTheAddressOrRoute()
    {
        for (const bool routeGone : { false, true }) {
            StoreFixture f;
            f.addPrimaryConnected();
            DDNetworkInterfaceInfo info(&f.store);
            forgetGatewayEntry(f);
            QCOMPARE(info.activeInterface()->gatewayMACAddress(), QStringLiteral("02:18:00:00:00:01"));
            if (routeGone) {
                DynamicStoreTestAccess::removeValue(&f.store, DynamicStore::serviceStateKey(QStringLiteral("eth0")));
            } else {
                QVariantMap ipv4 = f.store.value(DynamicStore::ipv4Key(QStringLiteral("eth0"))).toMap();
                ipv4.insert(QStringLiteral("Addresses"), QVariantList { QStringLiteral("198.18.0.77") });
                f.store.setValue(DynamicStore::ipv4Key(QStringLiteral("eth0")), ipv4);
            }
            QVERIFY2(info.activeInterface()->gatewayMACAddress().isNull(), routeGone ? "route gone" : "new address");
        }
    }

    // What was learnt is recalled by the next run for the same interface, address and gateway,
    // unconfirmed; a failed resolution forgets it for later runs too.
    void learntGatewayIsRememberedAcrossRuns()
    {
        QTemporaryDir dir;
        GatewayMemory::setFilePath(dir.filePath(QStringLiteral("Gateways.ini")));
        {
            StoreFixture f;
            f.addPrimaryConnected();
            DDNetworkInterfaceInfo info(&f.store);
            QVERIFY(info.activeInterface()->isGatewayMACConfirmed());
        }
        auto coldStart = [](StoreFixture &f) {
            f.addPrimaryConnected();
            forgetGatewayEntry(f);
        };
        GatewayMemory::setFilePath(dir.filePath(QStringLiteral("Gateways.ini"))); // read from the file
        {
            StoreFixture f;
            coldStart(f);
            DDNetworkInterfaceInfo info(&f.store);
            QCOMPARE(info.activeInterface()->gatewayMACAddress(), QStringLiteral("02:18:00:00:00:01"));
            QVERIFY(info.activeGatewayNeedsCheck());
            bool done = false;
            info.resolveActiveGateway([&] { done = true; });
            HX_TRY_VERIFY(done, 2000);
            QVERIFY(info.activeInterface()->gatewayMACAddress().isNull());
        }
        GatewayMemory::setFilePath(dir.filePath(QStringLiteral("Gateways.ini")));
        {
            StoreFixture f;
            coldStart(f);
            DDNetworkInterfaceInfo info(&f.store);
            QVERIFY(info.activeInterface()->gatewayMACAddress().isNull());
        }
        GatewayMemory::setFilePath(QString());
    }

    // The key is this computer's interface, its address there and the gateway's address: a run
    // that differs in any of them recalls nothing (another network may reuse the gateway's address).
    void rememberedGatewayIsKeyedByInterfaceAndBothAddresses_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("recalled");
        const QString eth0 = QStringLiteral("eth0"), host = QStringLiteral("198.18.0.2"),
                      gateway = QStringLiteral("198.18.0.1");
        QTest::newRow("the same") << eth0 << host << gateway << QStringLiteral("02:18:00:00:00:01");
        QTest::newRow("another address of this computer")
            << eth0 << QStringLiteral("198.18.0.3") << gateway << QString();
        QTest::newRow("another interface") << QStringLiteral("eth1") << host << gateway << QString();
        QTest::newRow("another gateway address") << eth0 << host << QStringLiteral("198.18.0.254") << QString();
    }
    void rememberedGatewayIsKeyedByInterfaceAndBothAddresses()
    {
        QFETCH(QString, interface);
        QFETCH(QString, address);
        QFETCH(QString, gateway);
        QFETCH(QString, recalled);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Gateways.ini"));
        GatewayMemory::setFilePath(path);
        {
            StoreFixture f;
            f.addPrimaryConnected();
            DDNetworkInterfaceInfo info(&f.store);
            QVERIFY(info.activeInterface()->isGatewayMACConfirmed());
        }
        GatewayMemory::setFilePath(path);
        StoreFixture f;
        f.addInterface(interface);
        f.setIPv4(interface, address);
        f.setService(interface, gateway); // a cold neighbour table
        f.setGlobal(interface);
        DDNetworkInterfaceInfo info(&f.store);
        QCOMPARE(nameOf(info.activeInterface()), interface);
        QCOMPARE(info.activeInterface()->gatewayMACAddress(), recalled);
        GatewayMemory::setFilePath(QString());
    }

    // Whatever the file holds, a start reads it quickly and strictly: only MACs, at most a
    // bounded part of it, never through a link; anything else is left out with one log line.
    // The next gateway learnt replaces the file (not a link's target) with the plain form.
    void hostileGatewayFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind"); // "file", "link", "fifo"
        QTest::addColumn<QString>("recalled");
        QTest::addColumn<int>("warnings");
        const QByteArray key = "eth0/198.18.0.2/198.18.0.1";
        QByteArray nested = "[Gateways]\neth9%7C198.18.9.2%7C198.18.9.1=";
        nested += QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\bQVariant").repeated(30000);
        QByteArray smallNested = "[Gateways]\neth0%7C198.18.0.2%7C198.18.0.1=02:18:00:00:00:0f\nx=";
        smallNested += QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\bQVariant").repeated(1000);
        QByteArray many = key + " 02:18:00:00:00:0e\n";
        for (int i = 0; i < 400000; ++i)
            many += "eth0/198.18." + QByteArray::number(i / 250 % 250) + '.' + QByteArray::number(i % 250)
                + "/198.18.0.1 02:18:00:00:00:02\n";
        QByteArray lateEntry;
        for (int i = 0; i < GatewayMemory::kMaxEntries; ++i)
            lateEntry += "eth1/198.18.1." + QByteArray::number(i) + "/198.18.1.254 02:18:00:00:00:02\n";
        lateEntry += key + " 02:18:00:00:00:0e\n";

        const QString file = QStringLiteral("file"), link = QStringLiteral("link"), fifo = QStringLiteral("fifo");
        QTest::newRow("plain") << key + " 02:18:00:00:00:0d\n" << file << QStringLiteral("02:18:00:00:00:0d") << 0;
        QTest::newRow("upper case") << key + " 02:18:00:00:AB:0D\n" << file << QStringLiteral("02:18:00:00:ab:0d") << 0;
        QTest::newRow("not a MAC") << key + " zz:not a mac\n" << file << QString() << 1;
        QTest::newRow("MAC with more") << key + " 02:18:00:00:00:0d:00\n" << file << QString() << 1;
        QTest::newRow("all-zero MAC") << key + " 00:00:00:00:00:00\n" << file << QString() << 1;
        QTest::newRow("key with a control character")
            << QByteArray("eth0\x01/198.18.0.2/198.18.0.1 02:18:00:00:00:0d\n") << file << QString() << 1;
        QTest::newRow("first of two entries for a key") << key + " 02:18:00:00:00:0d\n" + key + " 02:18:00:00:00:0c\n"
                                                        << file << QStringLiteral("02:18:00:00:00:0d") << 1;
        QTest::newRow("960 KB of nested variants") << nested << file << QString() << 1;
        QTest::newRow("nested variants beside an entry")
            << smallNested << file << QStringLiteral("02:18:00:00:00:0f") << 1;
        QTest::newRow("400,000 entries, the first kept") << many << file << QStringLiteral("02:18:00:00:00:0e") << 1;
        QTest::newRow("an entry past the bound") << lateEntry << file << QString() << 1;
        QTest::newRow("one megabyte line") << QByteArray(1 << 20, 'a') << file << QString() << 1;
        QTest::newRow("a link in place") << key + " 02:18:00:00:00:0d\n" << link << QString() << 1;
        QTest::newRow("a pipe in place") << QByteArray() << fifo << QString() << 1;
    }
    void hostileGatewayFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, recalled);
        QFETCH(int, warnings);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Gateways.ini"));
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        auto write = [](const QString &file, const QByteArray &bytes) {
            QFile out(file);
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        };
        if (kind == QLatin1String("file"))
            QVERIFY(write(path, content));
        if (kind == QLatin1String("link"))
            QVERIFY(write(target, content) && QFile::link(target, path));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        LogCapture log;
        GatewayMemory::setFilePath(path);
        QCOMPARE(log.count(QStringLiteral("WARNING: the remembered gateways file")), warnings);
        {
            StoreFixture f;
            f.addPrimaryConnected();
            forgetGatewayEntry(f);
            DDNetworkInterfaceInfo info(&f.store);
            QCOMPARE(info.activeInterface()->gatewayMACAddress(), recalled);
            QCOMPARE(info.activeInterface()->isGatewayMACConfirmed(), false);
            // The table answers again: learnt, and kept in a file of this run's own.
            f.setService(QStringLiteral("eth0"), QStringLiteral("198.18.0.1"), QStringLiteral("02:18:00:00:00:01"));
            QVERIFY(info.activeInterface()->isGatewayMACConfirmed());
        }
        const QFileInfo written(path);
        QVERIFY(written.isFile() && !written.isSymLink());
        QCOMPARE(written.permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("eth0/198.18.0.2/198.18.0.1 02:18:00:00:00:01\n"));
        QVERIFY(text.count('\n') <= GatewayMemory::kMaxEntries);
        if (kind == QLatin1String("link")) {
            QFile original(target);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(original.readAll(), content);
        }
        // What was written reads back as written, without a warning.
        GatewayMemory::setFilePath(path);
        QCOMPARE(log.count(QStringLiteral("WARNING: the remembered gateways file")), warnings);
        QCOMPARE(
            GatewayMemory::recall(QStringLiteral("eth0/198.18.0.2/198.18.0.1")), QStringLiteral("02:18:00:00:00:01"));
        GatewayMemory::setFilePath(QString());
    }

    // A file of the earlier settings form, as the settings class wrote it, is read and then
    // rewritten in the plain form.
    void earlierSettingsFileIsRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Gateways.ini"));
        {
            QSettings old(path, QSettings::IniFormat);
            old.beginGroup(QStringLiteral("Gateways"));
            old.setValue(QStringLiteral("eth0|198.18.0.2|198.18.0.1"), QStringLiteral("02:18:00:00:00:0a"));
            old.setValue(QStringLiteral("wlan0|198.18.5.2|198.18.5.1"), QStringLiteral("02:18:00:00:00:0b"));
        }
        LogCapture log;
        GatewayMemory::setFilePath(path);
        QCOMPARE(log.count(QStringLiteral("WARNING:")), 0);
        QCOMPARE(
            GatewayMemory::recall(QStringLiteral("eth0/198.18.0.2/198.18.0.1")), QStringLiteral("02:18:00:00:00:0a"));
        QCOMPARE(
            GatewayMemory::recall(QStringLiteral("wlan0/198.18.5.2/198.18.5.1")), QStringLiteral("02:18:00:00:00:0b"));
        GatewayMemory::remember(QStringLiteral("eth1/198.18.1.2/198.18.1.1"), QStringLiteral("02:18:00:00:00:0c"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 4); // and the empty rest after the last line
        QCOMPARE(lines.at(0), QByteArray("eth1/198.18.1.2/198.18.1.1 02:18:00:00:00:0c"));
        QVERIFY(lines.contains("eth0/198.18.0.2/198.18.0.1 02:18:00:00:00:0a"));
        GatewayMemory::setFilePath(QString());
    }

    // Any interface name the kernel allows comes back at the next start: none is taken for a
    // comment, a section or an escape.
    void rememberedGatewayKeysComeBack_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::newRow("starting with #") << QStringLiteral("#lab");
        QTest::newRow("a percent escape") << QStringLiteral("%23lab");
        QTest::newRow("the earlier form's section") << QStringLiteral("[Gateways]");
        QTest::newRow("a key=value look") << QStringLiteral("lab=1");
    }
    void rememberedGatewayKeysComeBack()
    {
        QFETCH(QString, interface);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Gateways.ini"));
        GatewayMemory::setFilePath(path);
        {
            StoreFixture f;
            f.addConnected(interface, QStringLiteral("198.18.0.2"), QStringLiteral("198.18.0.1"),
                QStringLiteral("02:18:00:00:00:07"));
            f.setGlobal(interface);
            DDNetworkInterfaceInfo info(&f.store);
            QCOMPARE(nameOf(info.activeInterface()), interface);
            QVERIFY(info.activeInterface()->isGatewayMACConfirmed());
        }
        LogCapture log;
        GatewayMemory::setFilePath(path); // the next start
        QCOMPARE(log.count(QStringLiteral("WARNING:")), 0);
        StoreFixture f;
        f.addInterface(interface);
        f.setIPv4(interface, QStringLiteral("198.18.0.2"));
        f.setService(interface, QStringLiteral("198.18.0.1")); // a cold neighbour table
        f.setGlobal(interface);
        DDNetworkInterfaceInfo info(&f.store);
        QCOMPARE(nameOf(info.activeInterface()), interface);
        QCOMPARE(info.activeInterface()->gatewayMACAddress(), QStringLiteral("02:18:00:00:00:07"));
        GatewayMemory::setFilePath(QString());
    }

    // A write killed before its rename leaves its temporary file beside the file; the next
    // write removes such files once they are a minute old and no live writer holds them, and
    // nothing else.
    void killedWritesLeaveNothingForGood()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        const QString path = folder.filePath(QStringLiteral("Gateways.ini"));
        // What killed writes left, and files beside them that only look alike.
        const struct
        {
            const char *name;
            int age; // seconds since its last change
            bool removed;
        } files[] = {
            { "Gateways.ini.aBcDeF", 120, true },
            { "Gateways.ini.QxwzLm", 120, true },
            { "Gateways.ini.Fresha", 0, false }, // its writer may be about to lock it
            { "Gateways.ini.locked", 120, false }, // its writer is alive, a minute into its write
            { "Gateways.ini.abcde", 120, false },
            { "Gateways.ini.abcdefg", 120, false },
            { "Gateways.ini.ab-def", 120, false },
            { "Gateways.ini.abc123", 120, false },
            { "Gateways.iniXabcdef", 120, false },
            { "Halvexo.ini.abcdef", 120, false },
        };
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList kept { QStringLiteral("Gateways.ini"), QStringLiteral("Gateways.ini.folder"),
            QStringLiteral("Gateways.ini.linked") };
        for (const auto &left : files) {
            QFile file(folder.filePath(QLatin1String(left.name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("eth0/198.18.0.2/198.18.0.1 02:18:0") > 0
                && file.flush());
            QVERIFY(file.setFileTime(now.addSecs(-left.age), QFileDevice::FileModificationTime));
            if (!left.removed)
                kept << QLatin1String(left.name);
        }
        QVERIFY(folder.mkdir(QStringLiteral("Gateways.ini.folder")));
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("Halvexo.ini.abcdef")),
            folder.filePath(QStringLiteral("Gateways.ini.linked"))));
        QFile held(folder.filePath(QStringLiteral("Gateways.ini.locked")));
        QVERIFY(held.open(QIODevice::ReadOnly));
        QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

        GatewayMemory::setFilePath(path);
        GatewayMemory::remember(QStringLiteral("eth0/198.18.0.2/198.18.0.1"), QStringLiteral("02:18:00:00:00:01"));
        kept.sort();
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name), kept);
        GatewayMemory::setFilePath(path);
        QCOMPARE(
            GatewayMemory::recall(QStringLiteral("eth0/198.18.0.2/198.18.0.1")), QStringLiteral("02:18:00:00:00:01"));
        GatewayMemory::setFilePath(QString());
    }

    // A folder in the file's place cannot be replaced: it is left alone, the log says that what
    // is learnt lasts for the run only, and it does.
    void aFolderInPlaceOfTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Gateways.ini"));
        QVERIFY(QDir().mkdir(path));
        LogCapture log;
        GatewayMemory::setFilePath(path);
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines.first().contains(QStringLiteral(" is a folder; it is not read, and gateways learnt in this "
                                                           "run are not kept after it")),
            qPrintable(log.lines.first()));
        {
            StoreFixture f;
            f.addPrimaryConnected();
            DDNetworkInterfaceInfo info(&f.store);
            QVERIFY(info.activeInterface()->isGatewayMACConfirmed());
        }
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(log.count(QStringLiteral("WARNING: the remembered gateways file ") + path
                     + QStringLiteral(" cannot be written: ")),
            1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("Gateways.ini") });
        // Within the run it is recalled.
        QCOMPARE(
            GatewayMemory::recall(QStringLiteral("eth0/198.18.0.2/198.18.0.1")), QStringLiteral("02:18:00:00:00:01"));
        GatewayMemory::setFilePath(QString());
    }

    // The file keeps the most recently learnt entries; one learnt again moves to the front.
    void rememberedGatewaysAreBounded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Gateways.ini"));
        GatewayMemory::setFilePath(path);
        auto key = [](int i) { return QStringLiteral("eth0/198.18.%1.%2/198.18.0.1").arg(i / 200).arg(i % 200 + 2); };
        const int learnt = GatewayMemory::kMaxEntries + 40;
        for (int i = 0; i < learnt; ++i)
            GatewayMemory::remember(key(i), QStringLiteral("02:18:00:00:00:01"));
        // The oldest kept one is learnt again, so the next new entry drops the one after it.
        const int oldestKept = learnt - GatewayMemory::kMaxEntries;
        GatewayMemory::remember(key(oldestKept), QStringLiteral("02:18:00:00:00:01"));
        GatewayMemory::remember(key(learnt), QStringLiteral("02:18:00:00:00:01"));
        GatewayMemory::setFilePath(path);
        QCOMPARE(GatewayMemory::recall(key(oldestKept - 1)), QString());
        QCOMPARE(GatewayMemory::recall(key(oldestKept)), QStringLiteral("02:18:00:00:00:01"));
        QCOMPARE(GatewayMemory::recall(key(oldestKept + 1)), QString());
        QCOMPARE(GatewayMemory::recall(key(learnt)), QStringLiteral("02:18:00:00:00:01"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QCOMPARE(text.count('\n'), GatewayMemory::kMaxEntries);
        QVERIFY(text.startsWith(key(learnt).toUtf8() + ' '));
        GatewayMemory::setFilePath(QString());
    }

    void interfacesComeAndGo()
    {
        StoreFixture f;
        f.addPrimaryConnected();
        DDNetworkInterfaceInfo info(&f.store);
        EventLog events;
        connect(&info, &DDNetworkInterfaceInfo::valueChanged, this, [&](const QString &k) { events.add(k); });

        // A new interface joins the list and, once primary, is the active one with its values current.
        DynamicStore::Values next = f.store.values();
        const QString usb = QStringLiteral("enx0218");
        next.insert(DynamicStore::linkKey(usb),
            { { QStringLiteral("Active"), true }, { QStringLiteral("HardwareType"), ARPHRD_ETHER } });
        next.insert(DynamicStore::ipv4Key(usb),
            { { QStringLiteral("Addresses"), QStringList { "198.18.1.2" } },
                { QStringLiteral("SubnetMasks"), QStringList { "255.255.255.0" } } });
        next.insert(DynamicStore::serviceSetupKey(usb), { { QStringLiteral("DeviceName"), usb } });
        next.insert(DynamicStore::serviceStateKey(usb),
            { { QStringLiteral("InterfaceName"), usb },
                { QStringLiteral("ARPResolvedIPAddress"), QStringLiteral("198.18.1.1") } });
        next.insert(
            DynamicStore::interfaceListKey(), { { QStringLiteral("Interfaces"), QStringList { "eth0", usb } } });
        next.insert(DynamicStore::globalIPv4Key(), { { QStringLiteral("PrimaryInterface"), usb } });
        QString activeAtAnnouncement;
        connect(&info, &DDNetworkInterfaceInfo::valueChanged, this, [&](const QString &k) {
            if (k == kAvailable && info.activeInterface())
                activeAtAnnouncement
                    = info.activeInterface()->name() + QLatin1Char(' ') + info.activeInterface()->hostIPv4Address();
        });
        f.store.setValues(next);
        QCOMPARE(info.interfaceList().size(), 2);
        QCOMPARE(nameOf(info.activeInterface()), usb);
        QCOMPARE(activeAtAnnouncement, usb + QStringLiteral(" 198.18.1.2"));
        QVERIFY(events.count(QStringLiteral("interfaceList")) == 1);

        // It vanishes: stays listed, emptied and inactive; the choice falls back.
        DDNetworkInterface *gone = info.interfaceNamed(usb);
        next.remove(DynamicStore::linkKey(usb));
        next.remove(DynamicStore::ipv4Key(usb));
        next.remove(DynamicStore::serviceStateKey(usb));
        next.remove(DynamicStore::serviceSetupKey(usb));
        next.insert(DynamicStore::interfaceListKey(), { { QStringLiteral("Interfaces"), QStringList { "eth0" } } });
        next.insert(DynamicStore::globalIPv4Key(), { { QStringLiteral("PrimaryInterface"), QStringLiteral("eth0") } });
        f.store.setValues(next);
        QCOMPARE(info.interfaceList().size(), 2);
        QVERIFY(!gone->isActive());
        QVERIFY(gone->hostIPv4Address().isNull());
        QVERIFY(gone->gatewayIPv4Address().isNull());
        QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("eth0"));

        // It comes back under the same name: the same object, alive again.
        next.insert(DynamicStore::linkKey(usb),
            { { QStringLiteral("Active"), true }, { QStringLiteral("HardwareType"), ARPHRD_ETHER } });
        next.insert(
            DynamicStore::interfaceListKey(), { { QStringLiteral("Interfaces"), QStringList { "eth0", usb } } });
        f.store.setValues(next);
        QCOMPARE(info.interfaceList().size(), 2);
        QVERIFY(gone->isActive());
    }

    void missingInterfaceListGivesNoInterfaces()
    {
        DynamicStore store;
        DDNetworkInterfaceInfo info(&store);
        QVERIFY(info.interfaceList().isEmpty());
        QVERIFY(!info.anyNetworkIsAvailable());
        QCOMPARE(info.description(),
            QStringLiteral("(DDNetworkInterfaceInfo) - activeInterface: (null) - activeInterfaceWithGateway: (null) - "
                           "number of interfaces: 0 - "));
    }

    void storeThatCannotNotify()
    {
        struct DeafStore : DynamicStore
        {
            bool canNotify() const override { return false; }
        } store;
        LogCapture log;
        DDNetworkInterfaceInfo info(&store);
        QVERIFY(!info.isValid());
        QVERIFY(log.count(QStringLiteral(
                    "-[IXSCNotificationManager setObservedKeys:regExes:] desired keys could not be observed."))
            >= 1);
    }

    void sharedInstanceIsOne()
    {
        // Made first from another thread, it still lives on the main thread.
        DDNetworkInterfaceInfo *b = nullptr;
        std::thread other([&] { b = DDNetworkInterfaceInfo::sharedInstance(); });
        other.join();
        DDNetworkInterfaceInfo *a = DDNetworkInterfaceInfo::sharedInstance();
        QCOMPARE(a, b);
        QCOMPARE(a->thread(), QCoreApplication::instance()->thread());
    }
};

QTEST_GUILESS_MAIN(TestDDNetworkInterfaceInfo)
#include "tst_DDNetworkInterfaceInfo.moc"
