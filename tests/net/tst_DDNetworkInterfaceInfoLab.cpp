// The interface list against a real network namespace: the test body runs inside a lab's
// scanner namespace (198.18.0.2 on br0, default route via the gateway 198.18.0.1) and
// changes its links, addresses, routes and neighbours with `ip`.
#include "HXLogTestAccess.h"
#include "LabTestMain.h"
#include "LateResponder.h"
#include "PlatformTestAccess.h"
#include "SetupSkip.h"
#include "StoreFixture.h"
#include "Waits.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/NeighbourCheck.h"
#include "net/NetlinkDynamicStore.h"
#include "net/WifiClient.h"
#include "platform/HXLog.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

NetworkLab *lab()
{
    return NetworkLab::current();
}

// `ip -n <scanner> args...`; fails the test when ip does.
#define IP(...)                                                                                                        \
    do {                                                                                                               \
        QString ipOutput_;                                                                                             \
        const QStringList ipArgs_ = QString(__VA_ARGS__).split(QLatin1Char(' '), Qt::SkipEmptyParts);                  \
        QVERIFY2(NetworkLab::ip(lab()->scannerNamespace(), ipArgs_, &ipOutput_) == 0,                                  \
            qPrintable(ipArgs_.join(QLatin1Char(' ')) + QStringLiteral(": ") + ipOutput_));                            \
    } while (0)

void ipQuiet(const QString &args)
{
    NetworkLab::ip(lab()->scannerNamespace(), args.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

QString nameOf(DDNetworkInterface *i)
{
    return i ? i->name() : QString();
}

// Announcements of the list, checked for shape: flag pairs and list pairs, never interleaved.
struct Announcements
{
    explicit Announcements(DDNetworkInterfaceInfo *info) { recordAnnouncements(info, log); }
    // Every flag announcement is the four-step group; "interfaceList" comes as a pair.
    bool wellFormed(QString *why) const
    {
        const QStringList e = log.events();
        const QStringList group { "will:anyNetworkIsAvailable", "will:anyNetworkWithGatewayIsAvailable",
            "did:anyNetworkIsAvailable", "did:anyNetworkWithGatewayIsAvailable" };
        for (int i = 0; i < e.size();) {
            if (e.mid(i, 4) == group)
                i += 4;
            else if (e.mid(i, 2) == QStringList { "will:interfaceList", "did:interfaceList" })
                i += 2;
            else {
                *why = QStringLiteral("at %1: %2").arg(i).arg(e.mid(i, 4).join(QLatin1Char(' ')));
                return false;
            }
        }
        return true;
    }
    int flagChanges() const { return log.count(QStringLiteral("did:anyNetworkIsAvailable")); }
    EventLog log;
};

#define VERIFY_WELL_FORMED(a)                                                                                          \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        QVERIFY2((a).wellFormed(&why_), qPrintable(why_));                                                             \
    } while (0)

// A Wi-Fi client that calls chosen interfaces wireless.
struct FakeWifi : WifiClient
{
    QHash<QString, QString> ssids; // interface -> SSID (null: wireless, not associated)
    bool isWireless(const QString &name) const override { return ssids.contains(name); }
    QString ssid(const QString &name) const override { return ssids.value(name); }
    QStringList interfaceNames() const override { return ssids.keys(); }
};

const int kWait = 5000;

} // namespace

class TestDDNetworkInterfaceInfoLab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(lab());
        // Never the root namespace: this process must be inside the lab's scanner namespace.
        QString out;
        NetworkLab::run({ QStringLiteral("ip"), QStringLiteral("-4"), QStringLiteral("addr"), QStringLiteral("show"),
                            QStringLiteral("br0") },
            &out);
        QVERIFY2(out.contains(QLatin1String("198.18.0.2/24")), qPrintable(out));
    }

    // Every test starts from the lab's own state.
    void init()
    {
        ipQuiet(QStringLiteral("link del side0"));
        ipQuiet(QStringLiteral("link set br0 up"));
        lab()->setScannerCarrier(true);
        ipQuiet(QStringLiteral("addr flush dev br0"));
        ipQuiet(QStringLiteral("addr add 198.18.0.2/24 broadcast 198.18.0.255 dev br0"));
        ipQuiet(QStringLiteral("route flush default"));
        ipQuiet(QStringLiteral("route add default via 198.18.0.1 dev br0"));
        ipQuiet(QStringLiteral("neigh flush dev br0 nud all"));
        ipQuiet(QStringLiteral("neigh replace 198.18.0.201 lladdr 02:18:00:00:00:c9 nud permanent dev br0"));
    }

    void readsTheNamespace()
    {
        DDNetworkInterfaceInfo info;
        QVERIFY2(info.isValid(), qPrintable(info.errorString()));
        QCOMPARE(info.primaryInterfaceName(), QStringLiteral("br0"));
        DDNetworkInterface *br0 = info.activeInterface();
        QVERIFY(br0);
        QCOMPARE(br0->name(), QStringLiteral("br0"));
        QCOMPARE(br0->type(), QStringLiteral("Ethernet"));
        QVERIFY(br0->isActive());
        QCOMPARE(br0->hostIPv4Address(), NetworkLab::scannerAddress());
        QCOMPARE(br0->hostMACAddress(), NetworkLab::scannerMac());
        QCOMPARE(br0->subnetMask(), QStringLiteral("255.255.255.0"));
        QCOMPARE(br0->broadcastIPv4Addresses(), QStringLiteral("198.18.0.255"));
        QCOMPARE(br0->networkIPv4Address(), QStringLiteral("198.18.0.0"));
        QCOMPARE(br0->ipv4Range(), QStringLiteral("198.18.0.0 - 198.18.0.255"));
        QCOMPARE(br0->gatewayIPv4Address(), NetworkLab::gatewayAddress());
        QCOMPARE(br0->detailedName(), QStringLiteral("Ethernet"));

        // Interfaces without IPv4 (the bridge ports) are listed, active and address-less.
        DDNetworkInterface *port = info.interfaceNamed(QStringLiteral("vh1"));
        QVERIFY(port);
        QCOMPARE(port->type(), QStringLiteral("Ethernet"));
        QVERIFY(port->isActive());
        QVERIFY(port->hostIPv4Address().isNull());
        QVERIFY(port->networkIPv4Address().isNull());
        QCOMPARE(port->ipv4Range(), QString(""));
        QVERIFY(!info.interfaceNamed(QStringLiteral("lo")));

        // The gateway's MAC arrives with its neighbour entry.
        Announcements a(&info);
        QVERIFY(br0->gatewayMACAddress().isNull());
        NetworkLab::ping(NetworkLab::gatewayAddress(), 0);
        QVERIFY(QTest::qWaitFor([&] { return !br0->gatewayMACAddress().isNull(); }, hx::test::waitMs(kWait)));
        QCOMPARE(br0->gatewayMACAddress(), NetworkLab::gatewayMac());
        QCOMPARE(nameOf(info.activeInterfaceWithGateway()), QStringLiteral("br0"));
        QVERIFY(info.anyNetworkWithGatewayIsAvailable());
        VERIFY_WELL_FORMED(a);
    }

    void addressChanges()
    {
        DDNetworkInterfaceInfo info;
        DDNetworkInterface *br0 = info.interfaceNamed(QStringLiteral("br0"));
        EventLog keys;
        connect(br0, &DDNetworkInterface::valueChanged, this, [&](const QString &k) { keys.add(k); });
        QCOMPARE(br0->networkIPv4Address(), QStringLiteral("198.18.0.0"));

        // A secondary address changes nothing of what is shown.
        IP("addr add 198.18.0.77/24 dev br0");
        IP("addr add 198.18.0.130/25 broadcast 198.18.0.255 dev br0");
        // The kernel has told its listeners before `ip` returns; they read it as it comes, with
        // no timer of their own: a quiet time shows what they made of it.
        QTest::qWait(hx::test::quietMs(100));
        QCOMPARE(br0->hostIPv4Address(), NetworkLab::scannerAddress());

        // A new primary address with another mask.
        IP("addr flush dev br0");
        IP("addr add 198.18.0.140/25 broadcast 198.18.0.255 dev br0");
        QVERIFY(QTest::qWaitFor(
            [&] { return br0->hostIPv4Address() == QLatin1String("198.18.0.140"); }, hx::test::waitMs(kWait)));
        QCOMPARE(br0->subnetMask(), QStringLiteral("255.255.255.128"));
        QCOMPARE(br0->networkIPv4Address(), QStringLiteral("198.18.0.128"));
        QCOMPARE(br0->ipv4Range(), QStringLiteral("198.18.0.128 - 198.18.0.255"));
        QVERIFY(keys.count(QStringLiteral("networkIPv4Address")) >= 2);
        QVERIFY(keys.count(QStringLiteral("ipv4Range")) >= 3);

        // The flush took the default route: the fallback still finds the bridge.
        QVERIFY(
            QTest::qWaitFor([&] { return info.primaryInterfaceName() == QLatin1String(""); }, hx::test::waitMs(kWait)));
        QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("br0"));
        QVERIFY(br0->gatewayIPv4Address().isNull());

        // All IPv4 gone.
        IP("addr flush dev br0");
        QVERIFY(QTest::qWaitFor([&] { return br0->hostIPv4Address().isNull(); }, hx::test::waitMs(kWait)));
        QVERIFY(br0->subnetMask().isNull());
        QVERIFY(br0->broadcastIPv4Addresses().isNull());
        QCOMPARE(br0->ipv4Range(), QString(""));
    }

    void severalDefaultRoutes()
    {
        // A second LAN port: a veth pair inside the scanner namespace.
        IP("link add side0 address 02:18:00:00:05:02 type veth peer name side0p");
        IP("addr add 198.18.5.2/24 broadcast 198.18.5.255 dev side0");
        IP("link set side0p up");
        IP("link set side0 up");
        IP("route replace default via 198.18.0.1 dev br0 metric 100");
        IP("route del default via 198.18.0.1 dev br0 metric 0");
        DDNetworkInterfaceInfo info;
        QCOMPARE(info.primaryInterfaceName(), QStringLiteral("br0"));
        Announcements a(&info);
        QStringList logLines;
        HXLogTestAccess::setObserver([&](const QString &l) { logLines << l; });
        auto primaryIs = [&](const char *name) {
            return QTest::qWaitFor(
                [&] { return nameOf(info.activeInterface()) == QLatin1String(name); }, hx::test::waitMs(kWait));
        };

        // A lower metric wins.
        IP("route add default via 198.18.5.1 dev side0 metric 50");
        QVERIFY(primaryIs("side0"));
        QCOMPARE(info.interfaceNamed(QStringLiteral("side0"))->gatewayIPv4Address(), QStringLiteral("198.18.5.1"));
        QCOMPARE(info.interfaceNamed(QStringLiteral("br0"))->gatewayIPv4Address(), NetworkLab::gatewayAddress());
        // Equal metrics: the lower interface index (br0 is older).
        IP("route del default via 198.18.5.1 dev side0 metric 50");
        IP("route append default via 198.18.5.1 dev side0 metric 100");
        QVERIFY(primaryIs("br0"));
        // The better route goes: the other takes over.
        IP("route del default via 198.18.0.1 dev br0 metric 100");
        QVERIFY(primaryIs("side0"));
        HXLogTestAccess::setObserver(nullptr);

        VERIFY_WELL_FORMED(a);
        QVERIFY(a.flagChanges() >= 3);
        int changes = 0;
        for (const QString &l : logLines)
            changes
                += l.startsWith(QLatin1String("primaryInterfaceDidChange (DDNetworkInterfaceInfo) - activeInterface: "))
                ? 1
                : 0;
        QCOMPARE(changes, 3); // one per change of the primary interface
    }

    void gatewayThatNeverAnswers()
    {
        IP("route replace default via 198.18.0.250 dev br0");
        DDNetworkInterfaceInfo info;
        DDNetworkInterface *br0 = info.interfaceNamed(QStringLiteral("br0"));
        QCOMPARE(br0->gatewayIPv4Address(), QStringLiteral("198.18.0.250"));
        NetworkLab::ping(QStringLiteral("198.18.0.250"), 0);
        QString out;
        // The kernel tries and gives up (INCOMPLETE, then FAILED); the MAC stays none.
        QVERIFY(QTest::qWaitFor(
            [&] {
                NetworkLab::run({ QStringLiteral("ip"), QStringLiteral("neigh"), QStringLiteral("show"),
                                    QStringLiteral("198.18.0.250") },
                    &out);
                return out.contains(QLatin1String("INCOMPLETE")) || out.contains(QLatin1String("FAILED"));
            },
            hx::test::waitMs(kWait)));
        QTest::qWait(hx::test::quietMs(200));
        QVERIFY(br0->gatewayMACAddress().isNull());
        QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("br0"));
        QVERIFY(!info.activeInterfaceWithGateway());
        QVERIFY(info.anyNetworkIsAvailable());
        QVERIFY(!info.anyNetworkWithGatewayIsAvailable());

        // A silent host's permanent entry reads like any other neighbour.
        IP("route replace default via 198.18.0.201 dev br0");
        QVERIFY(QTest::qWaitFor(
            [&] { return br0->gatewayMACAddress() == NetworkLab::silentHostMac(1); }, hx::test::waitMs(kWait)));
        QCOMPARE(nameOf(info.activeInterfaceWithGateway()), QStringLiteral("br0"));
    }

    void linkDownAndUp()
    {
        DDNetworkInterfaceInfo info;
        DDNetworkInterface *br0 = info.interfaceNamed(QStringLiteral("br0"));
        Announcements a(&info);
        IP("link set br0 down");
        QVERIFY(QTest::qWaitFor([&] { return !br0->isActive(); }, hx::test::waitMs(kWait)));
        // br0 is down; the bridge ports are still up, without addresses.
        QVERIFY(QTest::qWaitFor(
            [&] { return nameOf(info.activeInterface()) != QLatin1String("br0"); }, hx::test::waitMs(kWait)));
        QVERIFY(info.activeInterface() == nullptr || info.activeInterface()->hostIPv4Address().isNull());
        IP("link set br0 up");
        IP("route replace default via 198.18.0.1 dev br0");
        QVERIFY(QTest::qWaitFor(
            [&] { return nameOf(info.activeInterface()) == QLatin1String("br0"); }, hx::test::waitMs(kWait)));
        VERIFY_WELL_FORMED(a);
    }

    // The kernel's own state: an entry deleted (as on expiry) keeps the gateway confirmed; a
    // carrier lost and found again needs a check, which the gateway answers.
    // An expired entry keeps the gateway confirmed; the carrier lost and found needs a check,
    // also when both happen while the main thread is busy (only the kernel's count of carrier
    // changes tells then).
    void carrierLossNeedsACheckButExpiryDoesNot_data()
    {
        QTest::addColumn<bool>("betweenReads");
        QTest::newRow("carrier lost, then found") << false;
        QTest::newRow("lost and found between two reads") << true;
    }
    void carrierLossNeedsACheckButExpiryDoesNot()
    {
        QFETCH(bool, betweenReads);
        DDNetworkInterfaceInfo info;
        DDNetworkInterface *br0 = info.interfaceNamed(QStringLiteral("br0"));
        NetworkLab::ping(NetworkLab::gatewayAddress(), 0);
        QVERIFY(QTest::qWaitFor([&] { return br0->isGatewayMACConfirmed(); }, hx::test::waitMs(kWait)));
        IP("neigh flush dev br0");
        QVERIFY(QTest::qWaitFor(
            [&] { return info.dynamicStore()->neighbourHardwareAddress(NetworkLab::gatewayAddress()).isNull(); },
            hx::test::waitMs(kWait)));
        QTest::qWait(hx::test::quietMs(100));
        QVERIFY(br0->isGatewayMACConfirmed());
        QVERIFY(!info.activeGatewayNeedsCheck());

        QString error;
        const auto carrierChanges = [&] {
            return info.dynamicStore()
                ->value(DynamicStore::linkKey(QStringLiteral("br0")))
                .toMap()
                .value(QStringLiteral("CarrierChanges"))
                .toLongLong();
        };
        const qint64 changes = carrierChanges();
        QVERIFY2(lab()->setScannerCarrier(false, {}, &error), qPrintable(error));
        if (!betweenReads)
            QVERIFY(QTest::qWaitFor([&] { return !br0->isActive(); }, hx::test::waitMs(kWait)));
        QVERIFY2(lab()->setScannerCarrier(true, {}, &error), qPrintable(error));
        QVERIFY(QTest::qWaitFor(
            [&] { return carrierChanges() >= changes + 2 && nameOf(info.activeInterface()) == QLatin1String("br0"); },
            hx::test::waitMs(kWait)));
        QVERIFY(!br0->isGatewayMACConfirmed());
        QCOMPARE(br0->gatewayMACAddress(), NetworkLab::gatewayMac());
        QVERIFY(info.activeGatewayNeedsCheck());
        bool done = false;
        info.resolveActiveGateway([&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, hx::test::waitMs(kWait)));
        QVERIFY(br0->isGatewayMACConfirmed());
    }

    // A check asked for before a run finds a gateway that changed its MAC behind a link that
    // stayed up; a stale entry with the old MAC is probed, and its failure leads to the new one.
    void checkBeforeARunFindsAnotherGateway()
    {
        DDNetworkInterfaceInfo info;
        DDNetworkInterface *br0 = info.interfaceNamed(QStringLiteral("br0"));
        NetworkLab::ping(NetworkLab::gatewayAddress(), 0);
        QVERIFY(QTest::qWaitFor([&] { return br0->isGatewayMACConfirmed(); }, hx::test::waitMs(kWait)));
        QVERIFY(!info.activeGatewayNeedsCheckBeforeRun());
        const QString other = QStringLiteral("02:18:00:00:00:99");
        QCOMPARE(NetworkLab::ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "address", other }), 0);
        // The kernel's entry as it is after a while without traffic.
        IP("neigh change 198.18.0.1 dev br0 lladdr 02:18:00:00:00:01 nud stale");
        QVERIFY(QTest::qWaitFor([&] { return info.activeGatewayNeedsCheckBeforeRun(); }, hx::test::waitMs(kWait)));
        QVERIFY(br0->isGatewayMACConfirmed());
        bool done = false;
        info.resolveActiveGateway([&] { done = true; }, DDNetworkInterfaceInfo::GatewayCheck::BeforeRun);
        QVERIFY(QTest::qWaitFor([&] { return done; }, hx::test::waitMs(30000)));
        QCOMPARE(br0->gatewayMACAddress(), other);
        QVERIFY(br0->isGatewayMACConfirmed());
        QVERIFY(!info.activeGatewayNeedsCheckBeforeRun());
        QCOMPARE(NetworkLab::ip(lab()->gatewayNamespace(),
                     { "link", "set", "dev", "eth0", "address", NetworkLab::gatewayMac() }),
            0);
        IP("neigh flush dev br0");
    }

    // What a check of the gateway takes as its answer, for each state of the kernel's entry.
    // An entry the kernel still sends through but no longer holds as confirmed is taken at the
    // gateway's first answer (an echo reply or the ICMP error its datagram draws), without
    // waiting for the kernel's probe; a router that forwards for the gateway's address is not
    // taken for it, and a silent gateway is asked once.
    void checkTakesTheFirstAnswer_data()
    {
        QTest::addColumn<QString>("entry"); // ip neigh, in the scanner
        QTest::addColumn<QString>("gateway"); // what the gateway does unlike the lab's
        QTest::addColumn<int>("answer"); // NeighbourCheck::Answer
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("datagrams");
        QTest::addColumn<int>("withinMs");
        const QString gw = NetworkLab::gatewayMac();
        const auto table = int(NeighbourCheck::Answer::Table);
        const auto reply = int(NeighbourCheck::Answer::Reply);
        const auto none = int(NeighbourCheck::Answer::None);
        const QString reachable = QStringLiteral("replace 198.18.0.1 dev br0 lladdr %1 nud reachable").arg(gw);
        const QString stale = QStringLiteral("replace 198.18.0.1 dev br0 lladdr %1 nud stale").arg(gw);
        const QString absent = QStringLiteral("flush dev br0");
        QTest::newRow("reachable") << reachable << QString() << table << gw << 0 << 1000;
        QTest::newRow("stale") << stale << QString() << reply << gw << 1 << 1000;
        QTest::newRow("stale, no echo replies") << stale << "no echo" << reply << gw << 1 << 1000;
        QTest::newRow("stale, discard port open") << stale << "discard" << reply << gw << 1 << 1000;
        QTest::newRow("absent") << absent << QString() << table << gw << 1 << 1000;
        // The old MAC is probed by the kernel, fails, and the broadcast finds host 1.
        QTest::newRow("stale, forwarded by the old gateway")
            << stale << "forwards" << table << NetworkLab::hostMac(1) << 2 << 9000;
        QTest::newRow("absent, silent") << absent << "silent" << none << QString() << 1 << 9000;
        // As kernels that drop a failed entry at once: the ask's entry goes, and that is its end.
        QTest::newRow("absent, silent, the entry dropped") << absent << "silent, dropped" << none << QString() << 1 << 9000;
    }
    void checkTakesTheFirstAnswer()
    {
        QFETCH(QString, entry);
        QFETCH(QString, gateway);
        QFETCH(int, answer);
        QFETCH(QString, mac);
        QFETCH(int, datagrams);
        QFETCH(int, withinMs);
        const QString gwNs = lab()->gatewayNamespace();
        const QString h1 = lab()->hostNamespace(1);
        int discard = -1;
        const auto restore = qScopeGuard([&] {
            if (discard >= 0)
                ::close(discard);
            NetworkLab::exec(gwNs, { "sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=0" });
            NetworkLab::ip(gwNs, { "link", "set", "dev", "eth0", "arp", "on" });
            NetworkLab::ip(gwNs, { "addr", "replace", "198.18.0.1/24", "dev", "eth0" });
            NetworkLab::ip(gwNs, { "addr", "del", "198.18.0.250/24", "dev", "eth0" });
            NetworkLab::ip(h1, { "addr", "del", "198.18.0.1/32", "dev", "eth0" });
            NetworkLab::ip(h1, { "neigh", "del", "198.18.0.2", "dev", "eth0" });
            NetworkLab::exec(lab()->scannerNamespace(),
                { "sysctl", "-qw", "net.ipv4.neigh.br0.delay_first_probe_time=5" });
            ipQuiet(QStringLiteral("neigh flush dev br0"));
        });
        if (gateway == QLatin1String("forwards")) {
            // Another router now holds the address; the old one, still on the LAN under
            // another address, forwards what reaches its MAC. The new one knows this computer
            // already, so nothing it sends first shows its MAC.
            QCOMPARE(NetworkLab::ip(gwNs, { "addr", "del", "198.18.0.1/24", "dev", "eth0" }), 0);
            QCOMPARE(NetworkLab::ip(gwNs, { "addr", "add", "198.18.0.250/24", "dev", "eth0" }), 0);
            QCOMPARE(NetworkLab::ip(h1, { "addr", "add", "198.18.0.1/32", "dev", "eth0" }), 0);
            QCOMPARE(NetworkLab::ip(h1,
                         { "neigh", "replace", "198.18.0.2", "dev", "eth0", "lladdr", NetworkLab::scannerMac(),
                             "nud", "permanent" }),
                0);
            // The kernel's probe comes sooner.
            QCOMPARE(NetworkLab::exec(lab()->scannerNamespace(),
                         { "sysctl", "-qw", "net.ipv4.neigh.br0.delay_first_probe_time=1" }),
                0);
        } else if (gateway.startsWith(QLatin1String("silent"))) {
            QCOMPARE(NetworkLab::ip(gwNs, { "link", "set", "dev", "eth0", "arp", "off" }), 0);
        } else if (gateway == QLatin1String("no echo")) {
            QCOMPARE(NetworkLab::exec(gwNs, { "sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=1" }), 0);
        } else if (gateway == QLatin1String("discard")) {
            // A datagram to the discard port draws no error.
            QVERIFY(NetworkLab::runInNamespace(gwNs, [&] {
                discard = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in local {};
                local.sin_family = AF_INET;
                local.sin_port = htons(9);
                if (::bind(discard, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
                    ::close(discard);
                    discard = -1;
                }
            }));
            QVERIFY(discard >= 0);
        }
        ipQuiet(QStringLiteral("neigh flush dev br0"));
        IP(QStringLiteral("neigh ") + entry);

        std::atomic<bool> done = false;
        NeighbourCheck check;
        std::thread worker([&] {
            check = NeighbourCheck::run(NetworkLab::gatewayAddress(), 10000);
            done = true;
        });
        // Well before the kernel's ask (3 s) ends.
        if (gateway.endsWith(QLatin1String("dropped")))
            QTimer::singleShot(1500, [] { ipQuiet(QStringLiteral("neigh del 198.18.0.1 dev br0")); });
        const bool inTime = QTest::qWaitFor([&] { return done.load(); }, hx::test::waitMs(withinMs));
        worker.join();
        QVERIFY2(inTime, "no answer in time");
        QCOMPARE(int(check.answer), answer);
        QCOMPARE(check.mac, mac);
        QCOMPARE(check.datagrams, datagrams);
    }

    // A late answer to the datagrams sent through a stale entry's MAC does not confirm the MAC
    // the entry moved to meanwhile. Host 1 (A) holds the address and answers the first send only
    // when the test lets it, once the check has sent again through host 2 (B), which holds the
    // address too but answers nothing, not even ARP for it. The kernel's resolution decides.
    void aLateAnswerConfirmsOnlyTheMacItCameThrough_data()
    {
        QTest::addColumn<bool>("echo"); // A answers the echo request, else the datagram (port unreachable)
        QTest::newRow("echo reply") << true;
        QTest::newRow("port unreachable") << false;
    }
    void aLateAnswerConfirmsOnlyTheMacItCameThrough()
    {
        QFETCH(bool, echo);
        const QString address = QStringLiteral("198.18.0.60");
        const QString hostA = lab()->hostNamespace(1);
        const QString hostB = lab()->hostNamespace(2);
        std::atomic<bool> done = false;
        NeighbourCheck check;
        std::thread worker;
        const auto restore = qScopeGuard([&] {
            if (worker.joinable())
                worker.join();
            for (const QString &ns : { hostA, hostB }) {
                NetworkLab::exec(ns, { "sysctl", "-qw", "net.ipv4.icmp_echo_ignore_all=0" });
                NetworkLab::ip(ns, { "addr", "del", address + "/32", "dev", "eth0" });
            }
            NetworkLab::exec(hostB, { "sysctl", "-qw", "net.ipv4.conf.eth0.arp_ignore=0" });
            NetworkLab::ip(hostA, { "neigh", "del", NetworkLab::scannerAddress(), "dev", "eth0" });
            ipQuiet(QStringLiteral("neigh flush dev br0"));
        });
        // A knows this computer already: no ARP request of its own shows its MAC for the address.
        QCOMPARE(NetworkLab::ip(hostA,
                     { "neigh", "replace", NetworkLab::scannerAddress(), "dev", "eth0", "lladdr",
                         NetworkLab::scannerMac(), "nud", "permanent" }),
            0);
        QCOMPARE(NetworkLab::exec(hostB, { "sysctl", "-qw", "net.ipv4.conf.eth0.arp_ignore=8" }), 0);
        LateResponder a(hostA);
        LateResponder b(hostB);
        const QList<LateResponder::Answer> held { { .held = true } };
        a.answer(address, echo ? held : QList<LateResponder::Answer>());
        a.answerDiscard(address, echo ? QList<LateResponder::Answer>() : held);
        b.answerDiscard(address);
        QString error;
        QVERIFY2(a.start(&error), qPrintable(error));
        QVERIFY2(b.start(&error), qPrintable(error));
        const auto entryThrough = [&](const QString &mac) {
            IP(QStringLiteral("neigh replace %1 dev br0 lladdr %2 nud stale").arg(address, mac));
        };
        const auto sawASend = [](const LateResponder &host) {
            return host.requestsSeen() >= 1 && host.datagramsSeen() >= 1;
        };
        entryThrough(NetworkLab::hostMac(1));
        if (QTest::currentTestFailed())
            return;
        worker = std::thread([&] {
            check = NeighbourCheck::run(address, 20000);
            done = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return sawASend(a); }, hx::test::waitMs(kWait)));
        entryThrough(NetworkLab::hostMac(2));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return sawASend(b); }, hx::test::waitMs(kWait)));
        QVERIFY(!done);
        a.release();
        QVERIFY(QTest::qWaitFor([&] { return a.repliesSent() >= 1; }, hx::test::waitMs(kWait)));
        // B's probe by the kernel fails (5 s first-probe delay, 3 s of probes), A answers the
        // broadcast ask.
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, hx::test::waitMs(30000)));
        worker.join();
        QVERIFY2(check.mac != NetworkLab::hostMac(2), qPrintable(check.mac));
        QCOMPARE(check.mac, NetworkLab::hostMac(1));
        QCOMPARE(int(check.answer), int(NeighbourCheck::Answer::Table));
        QCOMPARE(check.datagrams, 3);
    }

    // A check answered through an unconfirmed entry counts as a current entry for a moment (the
    // kernel's own delay before it probes, 5 s): the run that asked for it does not check again.
    // Later, however long the kernel waits to probe, a run checks again.
    void anAnswerThroughAStaleEntryHoldsForTheRun()
    {
        const auto restore = qScopeGuard([] {
            NetworkLab::exec(lab()->scannerNamespace(),
                { "sysctl", "-qw", "net.ipv4.neigh.br0.delay_first_probe_time=5" });
        });
        QCOMPARE(NetworkLab::exec(lab()->scannerNamespace(),
                     { "sysctl", "-qw", "net.ipv4.neigh.br0.delay_first_probe_time=60" }),
            0);
        DDNetworkInterfaceInfo info;
        DDNetworkInterface *br0 = info.interfaceNamed(QStringLiteral("br0"));
        NetworkLab::ping(NetworkLab::gatewayAddress(), 0);
        QVERIFY(QTest::qWaitFor([&] { return br0->isGatewayMACConfirmed(); }, hx::test::waitMs(kWait)));
        IP("neigh change 198.18.0.1 dev br0 lladdr 02:18:00:00:00:01 nud stale");
        QVERIFY(QTest::qWaitFor([&] { return info.activeGatewayNeedsCheckBeforeRun(); }, hx::test::waitMs(kWait)));
        bool done = false;
        info.resolveActiveGateway([&] { done = true; }, DDNetworkInterfaceInfo::GatewayCheck::BeforeRun);
        QVERIFY(QTest::qWaitFor([&] { return done; }, hx::test::waitMs(1000)));
        QCOMPARE(br0->gatewayMACAddress(), NetworkLab::gatewayMac());
        QVERIFY(br0->isGatewayMACConfirmed());
        QVERIFY(!info.activeGatewayNeedsCheckBeforeRun());
        QElapsedTimer answered;
        answered.start();
        // The kernel has not confirmed it itself.
        QString entry;
        NetworkLab::ip(lab()->scannerNamespace(), { "neigh", "show", NetworkLab::gatewayAddress() }, &entry);
        QVERIFY2(!entry.contains(QLatin1String("REACHABLE")), qPrintable(entry));
        QVERIFY(QTest::qWaitFor([&] { return info.activeGatewayNeedsCheckBeforeRun(); }, hx::test::waitMs(20000)));
        QVERIFY2(answered.elapsed() >= 4000, qPrintable(QString::number(answered.elapsed())));
        // The entry still holds the MAC, unconfirmed, and would for most of a minute.
        NetworkLab::ip(lab()->scannerNamespace(), { "neigh", "show", NetworkLab::gatewayAddress() }, &entry);
        QVERIFY2(entry.contains(NetworkLab::gatewayMac()) && !entry.contains(QLatin1String("REACHABLE")),
            qPrintable(entry));
        IP("neigh flush dev br0");
    }

    void pointToPointLink()
    {
        // A tun device held open by this process: a real point-to-point link with carrier.
        const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (tun < 0)
            HX_SKIP_WITHOUT_SETUP("no /dev/net/tun");
        ifreq request = {};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        qstrncpy(request.ifr_name, "hxtun0", IFNAMSIZ);
        QVERIFY(ioctl(tun, TUNSETIFF, &request) == 0);
        DDNetworkInterfaceInfo info;
        Announcements a(&info);
        IP("addr add 198.18.3.1 peer 198.18.3.2/32 dev hxtun0");
        IP("link set hxtun0 up");
        QVERIFY(QTest::qWaitFor(
            [&] { return info.interfaceNamed(QStringLiteral("hxtun0")) != nullptr; }, hx::test::waitMs(kWait)));
        DDNetworkInterface *ptp = info.interfaceNamed(QStringLiteral("hxtun0"));
        QCOMPARE(ptp->type(), QStringLiteral("VPN"));
        QVERIFY(
            QTest::qWaitFor([&] { return ptp->isActive() && ptp->hostIPv4Address() == QLatin1String("198.18.3.1"); },
                hx::test::waitMs(kWait)));
        QCOMPARE(ptp->subnetMask(), QStringLiteral("255.255.255.255"));
        QVERIFY(ptp->broadcastIPv4Addresses().isNull());
        QCOMPARE(ptp->networkIPv4Address(), QStringLiteral("198.18.3.1"));
        QCOMPARE(ptp->ipv4Range(), QString(""));
        QVERIFY(ptp->hostMACAddress().isNull());

        // A device route through it becomes primary: no gateway there.
        IP("route add default via 198.18.0.1 dev br0 metric 10");
        IP("route del default via 198.18.0.1 dev br0 metric 0");
        IP("route add default dev hxtun0 metric 0");
        QVERIFY(QTest::qWaitFor(
            [&] { return nameOf(info.activeInterface()) == QLatin1String("hxtun0"); }, hx::test::waitMs(kWait)));
        QVERIFY(ptp->gatewayIPv4Address().isNull());

        // Closing the device makes it vanish: inactive, emptied, and the bridge takes over.
        close(tun);
        QVERIFY(QTest::qWaitFor([&] { return !ptp->isActive(); }, hx::test::waitMs(kWait)));
        QVERIFY(QTest::qWaitFor(
            [&] { return nameOf(info.activeInterface()) == QLatin1String("br0"); }, hx::test::waitMs(kWait)));
        QVERIFY(ptp->hostIPv4Address().isNull());
        QVERIFY(info.interfaceList().contains(ptp));
        VERIFY_WELL_FORMED(a);
    }

    void interfacesComeAndGo()
    {
        DDNetworkInterfaceInfo info;
        Announcements a(&info);
        const int before = info.interfaceList().size();
        for (int round = 0; round < 5; ++round) {
            QString error;
            QVERIFY2(lab()->addHost(3, &error), qPrintable(error));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    DDNetworkInterface *i = info.interfaceNamed(QStringLiteral("vh3"));
                    return i && i->isActive();
                },
                hx::test::waitMs(kWait)));
            QVERIFY2(lab()->removeHost(3, &error), qPrintable(error));
            QVERIFY(QTest::qWaitFor(
                [&] { return !info.interfaceNamed(QStringLiteral("vh3"))->isActive(); }, hx::test::waitMs(kWait)));
            QCOMPARE(nameOf(info.activeInterface()), QStringLiteral("br0"));
        }
        // One object for the name, however often it came and went.
        QCOMPARE(info.interfaceList().size(), before + 1);
        QCOMPARE(a.log.count(QStringLiteral("did:interfaceList")), 1);
        VERIFY_WELL_FORMED(a);
    }

    void wifiAndUserDefinedName()
    {
        FakeWifi wifi;
        wifi.ssids.insert(QStringLiteral("vh2"), QStringLiteral("Lab Wi-Fi"));
        WifiClientTestAccess::setShared(&wifi);
        IP("link set br0 alias Lab-LAN");
        {
            DDNetworkInterfaceInfo info;
            DDNetworkInterface *w = info.interfaceNamed(QStringLiteral("vh2"));
            QVERIFY(w);
            QCOMPARE(w->type(), QStringLiteral("Wi-Fi"));
            QCOMPARE(w->gatewaySSID(), QStringLiteral("Lab Wi-Fi"));
            QCOMPARE(w->detailedName(), QStringLiteral("Lab Wi-Fi"));
            QCOMPARE(info.interfaceNamed(QStringLiteral("br0"))->userDefinedName(), QStringLiteral("Lab-LAN"));
            QCOMPARE(info.interfaceNamed(QStringLiteral("br0"))->detailedName(), QStringLiteral("Lab-LAN"));
            // A new association shows up with the link's next change.
            wifi.ssids.insert(QStringLiteral("vh2"), QStringLiteral("Other Net"));
            IP("link set vh2 down");
            IP("link set vh2 up");
            QVERIFY(QTest::qWaitFor(
                [&] { return w->gatewaySSID() == QLatin1String("Other Net"); }, hx::test::waitMs(kWait)));
            wifi.ssids.insert(QStringLiteral("vh2"), QString());
            IP("link set vh2 down");
            QVERIFY(QTest::qWaitFor([&] { return w->gatewaySSID().isNull(); }, hx::test::waitMs(kWait)));
            QCOMPARE(w->detailedName(), QStringLiteral("Wi-Fi"));
            IP("link set vh2 up");
        }
        WifiClientTestAccess::setShared(nullptr);
        ipQuiet(QStringLiteral("link set br0 alias"));
    }

    // The shared instance, made first on a plain worker thread, follows changes on the main one.
    void sharedInstanceFromAWorker()
    {
        DDNetworkInterfaceInfo *shared = nullptr;
        std::thread worker([&] { shared = DDNetworkInterfaceInfo::sharedInstance(); });
        worker.join();
        QCOMPARE(shared->thread(), QCoreApplication::instance()->thread());
        QVERIFY(shared->isValid());
        DDNetworkInterface *port = shared->interfaceNamed(QStringLiteral("vh1"));
        QVERIFY(port && port->isActive());
        IP("link set vh1 down");
        QVERIFY(QTest::qWaitFor([&] { return !port->isActive(); }, hx::test::waitMs(kWait)));
        IP("link set vh1 up");
        QVERIFY(QTest::qWaitFor([&] { return port->isActive(); }, hx::test::waitMs(kWait)));
        QCOMPARE(nameOf(shared->activeInterface()), QStringLiteral("br0"));
    }

    void systemWifiClientFindsNoWirelessHere()
    {
        Nl80211WifiClient client;
        QVERIFY(!client.isWireless(QStringLiteral("br0")));
        QVERIFY(client.ssid(QStringLiteral("br0")).isNull());
        QVERIFY(client.interfaceNames().isEmpty());
        QVERIFY(client.defaultSSID().isNull());
    }

    void manyNeighboursAtOnce()
    {
        DDNetworkInterfaceInfo info;
        DDNetworkInterface *br0 = info.interfaceNamed(QStringLiteral("br0"));
        // A burst of 250 entries, then the gateway's: the state stays in step.
        QString batch;
        for (int i = 1; i <= 250; ++i)
            batch += QStringLiteral("neigh replace 198.18.4.%1 lladdr 02:18:00:00:04:%2 nud permanent dev br0\n")
                         .arg(i)
                         .arg(i, 2, 16, QLatin1Char('0'));
        batch += QStringLiteral("neigh replace 198.18.0.1 lladdr 02:18:00:00:00:01 nud permanent dev br0\n");
        IP("addr add 198.18.4.2/24 dev br0");
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(batch.toLatin1());
        file.flush();
        IP(QStringLiteral("-batch ") + file.fileName());
        QVERIFY(QTest::qWaitFor(
            [&] { return br0->gatewayMACAddress() == NetworkLab::gatewayMac(); }, hx::test::waitMs(kWait)));
        QCOMPARE(nameOf(info.activeInterfaceWithGateway()), QStringLiteral("br0"));
        // Reading everything again (what an overflow of the socket leads to) finds the same.
        auto *store = qobject_cast<NetlinkDynamicStore *>(info.dynamicStore());
        QVERIFY(store);
        QTest::qWait(hx::test::waitMs(100));
        const DynamicStore::Values before = store->values();
        QSignalSpy changes(store, &DynamicStore::keysChanged);
        store->resynchronize();
        QCOMPARE(changes.count(), 0);
        QCOMPARE(store->values(), before);
        QCOMPARE(store->snapshot().neighbours.size() >= 251, true);
    }
};

HALVEXO_LAB_TEST_MAIN(TestDDNetworkInterfaceInfoLab, { .hosts = 2, .silentHosts = 1 })
#include "tst_DDNetworkInterfaceInfoLab.moc"
