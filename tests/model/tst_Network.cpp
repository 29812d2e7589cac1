// Networks: find-or-create, names, MAC texts, the active network, the network scan of the
// active interface and the public-address look-up against a loopback server.

#include "ModelTestFixture.h"
#include "PlatformTestAccess.h"
#include "Waits.h"
#include "model/PublicIPAddressLookup.h"
#include "net/DDNetworkInterface.h"
#include "net/WifiClient.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Answers every HTTP request on loopback with a fixed response (or never, when silent).
class LoopbackHttpServer : public QObject
{
public:
    explicit LoopbackHttpServer(QByteArray response)
        : m_response(std::move(response))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++requests;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_requestText += socket->readAll();
                    if (!m_requestText.contains("\r\n\r\n") || m_response.isNull())
                        return;
                    socket->write(m_response);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_response;
    QByteArray m_requestText;
};

class FakeWifiClient : public WifiClient
{
public:
    bool isWireless(const QString &name) const override { return name == QLatin1String("eth0"); }
    QString ssid(const QString &) const override { return QStringLiteral("Cafe"); }
    QStringList interfaceNames() const override { return { QStringLiteral("eth0") }; }
};

QByteArray okResponse(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

class tst_Network : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelTestFixture> f;

    Network *findOrCreate(const QString &mac, const QString &ip = QStringLiteral("198.18.0.1"),
        std::optional<QString> networkIP = QStringLiteral("198.18.0.0"),
        std::optional<QString> broadcast = QStringLiteral("198.18.0.255"),
        std::optional<QString> mask = QStringLiteral("255.255.255.0"), std::optional<QString> name = std::nullopt)
    {
        return Network::findOrCreateNetwork(mac, ip, networkIP, broadcast, mask, name, f->context.get());
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<ModelTestFixture>();
        PublicIPAddressLookupTestAccess::setEndpoint(QUrl());
        PublicIPAddressLookupTestAccess::setTimeoutMs(10000);
    }
    void cleanup()
    {
        PublicIPAddressLookupTestAccess::setEndpoint(QUrl());
        f.reset();
    }

    void findOrCreate()
    {
        Network *created = findOrCreate(QStringLiteral("0A:1B:2C:3D:4E:5F"));
        QVERIFY(created);
        QCOMPARE(created->macAddress(), QStringLiteral("0a:1b:2c:3d:4e:5f"));
        QCOMPARE(created->ipAddress(), QStringLiteral("198.18.0.1"));
        QCOMPARE(created->networkIP(), QStringLiteral("198.18.0.0"));
        QCOMPARE(created->broadcastIP(), QStringLiteral("198.18.0.255"));
        QCOMPARE(created->subnetmask(), QStringLiteral("255.255.255.0"));
        QCOMPARE(created->comment(), QString(""));
        QCOMPARE(created->creationDate(), f->clock.now());

        // The same MAC in either case finds the one network; absent values keep the stored ones.
        Network *again = findOrCreate(QStringLiteral("0a:1b:2c:3d:4e:5f"), QStringLiteral("198.18.0.254"), std::nullopt,
            std::nullopt, std::nullopt);
        QCOMPARE(again, created);
        QCOMPARE(created->ipAddress(), QStringLiteral("198.18.0.254"));
        QCOMPARE(created->networkIP(), QStringLiteral("198.18.0.0"));
        QCOMPARE(created->subnetmask(), QStringLiteral("255.255.255.0"));
        QCOMPARE(f->context->countForFetch(FetchRequest(Network::entityName())), 1);

        again = findOrCreate(QStringLiteral("0a:1b:2c:3d:4e:5f"), QStringLiteral("198.18.0.1"), std::nullopt,
            std::nullopt, std::nullopt, QStringLiteral("Wifi"));
        QCOMPARE(again->name(), QStringLiteral("Wifi"));
        findOrCreate(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        QCOMPARE(again->name(), QStringLiteral("Wifi")); // an absent name leaves it

        // A MAC that would be a pattern finds nothing but itself.
        Network *other = findOrCreate(QStringLiteral("0a:1b:*"));
        QVERIFY(other && other != created);

        created->setPublicAddress(QStringLiteral("203.0.113.7"));
        created->setComment(QStringLiteral("upstairs"));
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Bound"));
        scan->addNetwork(created);
        const QDateTime createdAt = created->creationDate();
        f->reopenStore();
        QCOMPARE(f->context->countForFetch(FetchRequest(Network::entityName())), 2);
        FetchRequest request(Network::entityName());
        request.filter = predicateFilter(Predicate::parse(QStringLiteral("macAddress == %@"), { "0a:1b:2c:3d:4e:5f" }));
        Network *reloaded = f->context->fetch<Network>(request).value(0);
        QVERIFY(reloaded);
        QCOMPARE(reloaded->name(), QStringLiteral("Wifi"));
        QCOMPARE(reloaded->ipAddress(), QStringLiteral("198.18.0.1"));
        QCOMPARE(reloaded->broadcastIP(), QStringLiteral("198.18.0.255"));
        QCOMPARE(reloaded->publicAddress(), QStringLiteral("203.0.113.7"));
        QCOMPARE(reloaded->comment(), QStringLiteral("upstairs"));
        QCOMPARE(reloaded->creationDate(), createdAt);
        QCOMPARE(reloaded->scans().size(), 1);
        QCOMPARE(*reloaded->scans().first()->name(), QStringLiteral("Bound"));
    }

    void duplicatesAreRefused()
    {
        f->makeNetwork(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        f->makeNetwork(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        f->log.clear();
        QVERIFY(!findOrCreate(QStringLiteral("0a:1b:2c:3d:4e:5f")));
        QCOMPARE(f->log, QStringList({ "WARNING: #438JDUUD", "ERROR: #hP5tae" }));
    }

    void names()
    {
        Network *network = f->makeNetwork(QString());
        QCOMPARE(network->name(), QStringLiteral("Untitled Network"));
        network->setIpAddress(QStringLiteral("198.18.0.1"));
        QCOMPARE(network->name(), QStringLiteral("198.18.0.1"));
        network->setMacAddress(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        QCOMPARE(network->name(), QStringLiteral("0a:1b:2c:3d:4e:5f"));

        // The gateway's host (hosts store MACs in upper case) gives its name, kept from then on.
        Scan *scan = f->makeScan(ScanType::Custom);
        Device *gateway = f->makeHost(scan, QStringLiteral("198.18.0.1"), QStringLiteral("0A:1B:2C:3D:4E:5F"));
        gateway->setName(QStringLiteral("Router"));
        QCOMPARE(network->name(), QStringLiteral("Router"));
        gateway->setName(QStringLiteral("Renamed"));
        QCOMPARE(network->name(), QStringLiteral("Router"));
        network->setName(QString());
        QCOMPARE(network->name(), QStringLiteral("Renamed"));
    }

    void gatewayTypeTextIsNoName()
    {
        Network *network = f->makeNetwork(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        Device *gateway = f->makeHost(
            f->makeScan(ScanType::Custom), QStringLiteral("198.18.0.1"), QStringLiteral("0A:1B:2C:3D:4E:5F"));
        gateway->setName(QStringLiteral("__AUTO_TYPE_DEFAULT_GATEWAY"));
        QCOMPARE(network->name(), QStringLiteral("0a:1b:2c:3d:4e:5f"));
        gateway->setName(QStringLiteral("Default Gateway"));
        QCOMPARE(network->name(), QStringLiteral("0a:1b:2c:3d:4e:5f"));
    }

    void macFormatted_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("syntax");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << "0a:1b:2c:3d:4e:5f" << 1 << "0a:1b:2c:3d:4e:5f";
        QTest::newRow("2") << "0a:1b:2c:3d:4e:5f" << 2 << "0a-1b-2c-3d-4e-5f";
        QTest::newRow("3") << "0a:1b:2c:3d:4e:5f" << 3 << "0a1b.2c3d.4e5f";
        QTest::newRow("3 keeps case") << "0A:1B:2C:3D:4E:5F" << 3 << "0A1B.2C3D.4E5F";
        QTest::newRow("4") << "0A:1B:2C:3D:4E:5F" << 4 << "0a:1b:2c:3d:4e:5f";
        QTest::newRow("5") << "0A:1B:2C:3D:4E:5F" << 5 << "0a-1b-2c-3d-4e-5f";
        QTest::newRow("6") << "0A:1B:2C:3D:4E:5F" << 6 << "0a1b.2c3d.4e5f";
        QTest::newRow("9 acts as 1") << "0a:1b:2c:3d:4e:5f" << 9 << "0a:1b:2c:3d:4e:5f";
    }
    void macFormatted()
    {
        QFETCH(QString, stored);
        QFETCH(int, syntax);
        QFETCH(QString, text);
        UserDefaults::standard()->setInteger(syntax, QStringLiteral("MacAddressSyntax"));
        f->log.clear();
        Network *network = f->makeNetwork(stored);
        QCOMPARE(network->macFormatted(), text);
        QCOMPARE(f->log.contains(QStringLiteral("WARNING: #j8/8b8 - 9")), syntax == 9);
    }

    void macFormatFollowsTheDefault()
    {
        Network *network = f->makeNetwork(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        QCOMPARE(network->macFormatted(), QStringLiteral("0a:1b:2c:3d:4e:5f"));
        int announced = 0;
        network->observe(QStringLiteral("macFormatted"), this, [&] { ++announced; });
        int imageAnnounced = 0;
        network->observe(QStringLiteral("isActiveImage"), this, [&] { ++imageAnnounced; });
        UserDefaults::standard()->setInteger(3, QStringLiteral("MacAddressSyntax"));
        QCOMPARE(announced, 1);
        QCOMPARE(network->macFormatted(), QStringLiteral("0a1b.2c3d.4e5f"));
        UserDefaults::standard()->setBool(true, QStringLiteral("UseShapesToIndicateStatus"));
        QCOMPARE(imageAnnounced, 1);
        QVERIFY(f->makeNetwork(QString())->macFormatted().isNull());
    }

    void activeNetwork()
    {
        Network *active = f->makeNetwork(ModelTestFixture::gatewayMAC);
        Network *other = f->makeNetwork(QStringLiteral("aa:bb:cc:dd:ee:ff"));
        QVERIFY(active->isActive());
        QVERIFY(!other->isActive());
        QCOMPARE(active->hostIPv4Address(), QStringLiteral("198.18.0.10"));
        QVERIFY(other->hostIPv4Address().isNull());
        QCOMPARE(active->isActiveImageName(), QStringLiteral("NSStatusAvailable"));
        UserDefaults::standard()->setBool(true, QStringLiteral("UseShapesToIndicateStatus"));
        QCOMPARE(active->isActiveImageName(), QStringLiteral("NSStatusAvailableFlat"));
        QCOMPARE(other->isActiveImageName(), QStringLiteral("NSStatusUnavailableFlat"));
        f->setNetwork(false);
        f->processEvents();
        QVERIFY(!active->isActive());
    }

    void networkScanFollowsTheActiveInterface()
    {
        // Without a network scan bound to it, only the network is made.
        updateNetworkScanForActiveInterface(f->context.get());
        QCOMPARE(f->context->countForFetch(FetchRequest(Network::entityName())), 1);
        QCOMPARE(f->context->countForFetch(FetchRequest(Scan::entityName())), 0);
        Network *network = f->context->fetch<Network>(FetchRequest(Network::entityName())).first();
        QCOMPARE(network->macAddress(), ModelTestFixture::gatewayMAC);

        Scan *scan = f->makeScan(ScanType::NetworkScan, QStringLiteral("Wired"));
        scan->addNetwork(network);
        Scan *custom = f->makeScan(ScanType::Custom, QStringLiteral("Other"));
        custom->addNetwork(network);
        updateNetworkScanForActiveInterface(f->context.get());
        QCOMPARE(scan->IPFrom().toString(), QStringLiteral("198.18.0.0"));
        QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.18.0.255"));
        QCOMPARE(*scan->name(), QStringLiteral("Wired")); // a wired interface keeps the name
        QCOMPARE(scan->ipRange().size(), 254);
        QVERIFY(custom->IPFrom().isNull());

        // No interface: nothing changes.
        scan->setIPFrom(QStringLiteral("10.0.0.1"));
        f->setNetwork(false);
        f->processEvents();
        updateNetworkScanForActiveInterface(f->context.get());
        QCOMPARE(scan->IPFrom().toString(), QStringLiteral("10.0.0.1"));
    }

    // This computer's address moves to another subnet behind the same gateway, with or without
    // another prefix (DHCP renumbering, the link up throughout), and back: the network and its network
    // scan's range follow at once, without a run; a custom scan keeps its own range; hosts the
    // range no longer holds read as not in the current network.
    void rangeFollowsTheNetworkBothWays_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("inRange");
        QTest::newRow("another subnet") << "198.18.1.10" << 24 << "198.18.1.1" << "198.18.1.0" << "198.18.1.255"
                                        << QStringList { "198.18.1.7" };
        QTest::newRow("wider subnet") << "198.18.1.10" << 23 << "198.18.0.1" << "198.18.0.0" << "198.18.1.255"
                                      << QStringList { "198.18.0.7", "198.18.0.200", "198.18.1.7" };
        QTest::newRow("narrower subnet") << "198.18.0.130" << 25 << "198.18.0.129" << "198.18.0.128"
                                         << "198.18.0.255" << QStringList { "198.18.0.200" };
        QTest::newRow("prefix alone") << "198.18.0.10" << 25 << "198.18.0.1" << "198.18.0.0" << "198.18.0.127"
                                      << QStringList { "198.18.0.7" };
    }
    void rangeFollowsTheNetworkBothWays()
    {
        QFETCH(QString, address);
        QFETCH(int, prefix);
        QFETCH(QString, gateway);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, inRange);
        Network *network = findOrCreate(ModelTestFixture::gatewayMAC);
        Scan *scan = f->makeScan(ScanType::NetworkScan, QStringLiteral("Wired"));
        scan->addNetwork(network);
        Scan *custom = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.20"));
        custom->addNetwork(network);
        updateNetworkScanForActiveInterface(f->context.get());
        const QStringList addresses { "198.18.0.7", "198.18.0.200", "198.18.1.7" };
        QList<Device *> hosts;
        for (const QString &ip : addresses) {
            hosts << f->makeHost(scan, ip);
            hosts.last()->addPing(1.0);
        }
        const auto online = [&] {
            QStringList out;
            for (Device *host : hosts)
                if (host->statusText() == QLatin1String("online"))
                    out << host->ip();
            return out;
        };
        const auto range = [](Scan *s) { return s->IPFrom().toString() + QLatin1Char('-') + s->IPTo().toString(); };
        QCOMPARE(range(scan), QStringLiteral("198.18.0.0-198.18.0.255"));
        QCOMPARE(online(), QStringList({ "198.18.0.7", "198.18.0.200" }));

        const auto moveTo = [&](const QString &ip, int length, const QString &gatewayIP) {
            HandMadeNetwork::fill(f->networkState,
                HandMadeNetwork::Ethernet { ip, length, gatewayIP, ModelTestFixture::gatewayMAC, QString() });
            f->processEvents();
            // Another address of this computer: the gateway is checked again, as the application
            // does on its own, and answers at its MAC.
            bool checked = false;
            f->interfaceInfo->resolveActiveGateway([&] { checked = true; });
            HX_TRY_VERIFY(checked, 5000);
            QVERIFY(f->interfaceInfo->activeInterface()->isGatewayMACConfirmed());
            f->processEvents();
        };
        moveTo(address, prefix, gateway);
        QVERIFY(network->isActive());
        QCOMPARE(network->ipAddress(), gateway);
        QCOMPARE(network->networkIP(), from);
        QCOMPARE(network->broadcastIP(), to);
        QCOMPARE(network->subnetmask(), ipv4::toText(*ipv4::maskFromPrefixLength(prefix)));
        QCOMPARE(range(scan), from + QLatin1Char('-') + to);
        QCOMPARE(range(custom), QStringLiteral("198.18.0.1-198.18.0.20"));
        QCOMPARE(online(), inRange);
        QCOMPARE(f->context->countForFetch(FetchRequest(Network::entityName())), 1);

        moveTo(QStringLiteral("198.18.0.10"), 24, QStringLiteral("198.18.0.1"));
        QCOMPARE(network->ipAddress(), QStringLiteral("198.18.0.1"));
        QCOMPARE(range(scan), QStringLiteral("198.18.0.0-198.18.0.255"));
        QCOMPARE(online(), QStringList({ "198.18.0.7", "198.18.0.200" }));

        // A network that is not the active one keeps what it had.
        Network *other = findOrCreate(QStringLiteral("aa:bb:cc:dd:ee:ff"), QStringLiteral("198.18.0.1"),
            QStringLiteral("198.18.4.0"), QStringLiteral("198.18.4.255"), QStringLiteral("255.255.255.0"));
        Scan *otherScan = f->makeScan(ScanType::NetworkScan, QStringLiteral("Elsewhere"));
        otherScan->addNetwork(other);
        otherScan->setIPFrom(QStringLiteral("198.18.4.0"));
        otherScan->setIPTo(QStringLiteral("198.18.4.255"));
        moveTo(address, prefix, gateway);
        QCOMPARE(other->networkIP(), QStringLiteral("198.18.4.0"));
        QCOMPARE(range(otherScan), QStringLiteral("198.18.4.0-198.18.4.255"));

        // The network's record changed by a command (the new scan sheet's binding) moves its
        // network scan's range too.
        findOrCreate(QStringLiteral("aa:bb:cc:dd:ee:ff"), QStringLiteral("198.18.5.1"), QStringLiteral("198.18.5.0"),
            QStringLiteral("198.18.5.255"), QStringLiteral("255.255.255.0"));
        QCOMPARE(range(otherScan), QStringLiteral("198.18.5.0-198.18.5.255"));
    }

    void savedNetworkScanIsFound()
    {
        Scan *scan = f->makeScan(ScanType::NetworkScan, QStringLiteral("Wired"));
        scan->addNetwork(findOrCreate(
            ModelTestFixture::gatewayMAC, QStringLiteral("198.18.0.1"), std::nullopt, std::nullopt, std::nullopt));
        f->makeScan(ScanType::NetworkScan, QStringLiteral("Unbound"));
        f->reopenStore();
        updateNetworkScanForActiveInterface(f->context.get());
        const QList<Scan *> scans = f->context->fetch<Scan>(FetchRequest(Scan::entityName()));
        QCOMPARE(scans.size(), 2);
        for (Scan *s : scans) {
            const bool bound = s->name() == QStringLiteral("Wired");
            QCOMPARE(s->IPFrom().toString(), bound ? QStringLiteral("198.18.0.0") : QString());
        }
    }

    void networkScanTakesASubnetLargerThanABlock()
    {
        f->setNetwork(true, ModelTestFixture::gatewayMAC, QString(), 8);
        // Another prefix is another identity of the LAN: the gateway answers a check first.
        bool checked = false;
        f->interfaceInfo->resolveActiveGateway([&] { checked = true; });
        HX_TRY_VERIFY(checked, 5000);
        Scan *scan = f->makeScan(ScanType::NetworkScan, QStringLiteral("Wide"));
        scan->addNetwork(findOrCreate(ModelTestFixture::gatewayMAC));
        updateNetworkScanForActiveInterface(f->context.get());
        QCOMPARE(scan->IPFrom().toString(), QStringLiteral("198.0.0.0"));
        QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.255.255.255"));
        QVERIFY(scan->ipRange().isEmpty());
    }

    void networkScanTakesTheWifiName()
    {
        FakeWifiClient wifi;
        WifiClientTestAccess::setShared(&wifi);
        f->setNetwork(true, ModelTestFixture::gatewayMAC, QStringLiteral("Cafe"));
        f->remakeInterfaceInfo();
        Network *network = findOrCreate(ModelTestFixture::gatewayMAC);
        Scan *scan = f->makeScan(ScanType::NetworkScan, QStringLiteral("Wired"));
        scan->addNetwork(network);
        updateNetworkScanForActiveInterface(f->context.get());
        WifiClientTestAccess::setShared(nullptr);
        QCOMPARE(*scan->name(), QStringLiteral("Cafe"));
        QCOMPARE(network->name(), QStringLiteral("Cafe"));
        QCOMPARE(scan->ipRange().size(), 254);
    }

    void answerValidation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("address");
        QTest::newRow("plain") << QByteArray("203.0.113.7") << "203.0.113.7";
        QTest::newRow("whitespace around") << QByteArray(" \t203.0.113.7\r\n") << "203.0.113.7";
        QTest::newRow("not an address") << QByteArray("<html>hello</html>") << QString();
        QTest::newRow("IPv6") << QByteArray("2001:db8::1") << QString();
        QTest::newRow("octet above 255") << QByteArray("203.0.113.256") << QString();
        QTest::newRow("two addresses") << QByteArray("203.0.113.7 203.0.113.8") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("too long") << QByteArray(65, ' ') + "203.0.113.7" << QString();
    }
    void answerValidation()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, address);
        QCOMPARE(PublicIPAddressLookup::addressFromAnswer(body).value_or(QString()), address);
    }

    void publicAddressFromLoopback_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("expected"); // null: unchanged
        QTest::newRow("accepted") << okResponse(" 203.0.113.7\n") << "203.0.113.7";
        QTest::newRow("not an address") << okResponse("Service unavailable") << QString();
        QTest::newRow("server error") << QByteArray(
            "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
            "203.0.113.9") << QString();
        QTest::newRow("oversized") << okResponse(QByteArray(4096, '1')) << QString();
    }
    void publicAddressFromLoopback()
    {
        QFETCH(QByteArray, response);
        QFETCH(QString, expected);
        LoopbackHttpServer server(response);
        PublicIPAddressLookupTestAccess::setEndpoint(server.url());
        Network *network = findOrCreate(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        network->setPublicAddress(QStringLiteral("198.51.100.1"));
        f->log.clear();
        const QString wanted = expected.isNull() ? QStringLiteral("198.51.100.1") : expected;
        if (expected.isNull()) {
            QVERIFY(QTest::qWaitFor([&] { return !f->log.filter(QStringLiteral("ERROR: #we4qf0ßDC - ")).isEmpty(); },
                hx::test::waitMs(5000)));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return network->publicAddress() == wanted; }, hx::test::waitMs(5000)));
        }
        QCOMPARE(network->publicAddress(), wanted);
        QCOMPARE(server.requests, 1);
    }

    void publicAddressTimesOut()
    {
        LoopbackHttpServer silent { QByteArray() };
        PublicIPAddressLookupTestAccess::setEndpoint(silent.url());
        PublicIPAddressLookupTestAccess::setTimeoutMs(300);
        Network *network = findOrCreate(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        QVERIFY(QTest::qWaitFor(
            [&] { return !f->log.filter(QStringLiteral("ERROR: #we4qf0ßDC - ")).isEmpty(); }, hx::test::waitMs(5000)));
        QVERIFY(network->publicAddress().isEmpty());
    }

    void publicAddressUnreachable()
    {
        // The test environment points the service at a closed loopback port.
        QCOMPARE(PublicIPAddressLookup::endpoint().host(), QStringLiteral("127.0.0.1"));
        findOrCreate(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        QVERIFY(QTest::qWaitFor(
            [&] { return f->log.filter(QStringLiteral("ERROR: #we4qf0ßDC - ")).size() == 1; }, hx::test::waitMs(5000)));
    }
};

QTEST_MAIN(tst_Network)
#include "tst_Network.moc"
