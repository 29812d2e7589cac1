#pragma once

// A scan of the lab's network with the real engine: a store in a private data folder, the
// interface list of the scanner namespace, and the lab's services the follow-up probes ask
// (dnsmasq with PTR records in host 1, nmbd in host 3, an avahi daemon for the scanner and one
// publishing a web service in host 4, TCP listeners in hosts 5 and 6). Used by the end-to-end
// test and the engine benchmark; both run inside the scanner namespace (LabTestMain.h).

#include "AvahiSite.h"
#include "FakeClock.h"
#include "FixtureProcess.h"
#include "NetworkLab.h"
#include "NmbdSite.h"
#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
#include "Waits.h"
#include "engine/HXScanController.h"
#include "model/InterfaceInfoProvider.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/dnssd/HXMDNSServiceListBrowser.h"
#include "net/lookup/NetBiosNameFinder.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class ScanLab
{
public:
    class Engine : public HXScanController
    {
    public:
        Engine() = default;
    };

    static inline const QString vendorMAC = QStringLiteral("00:1B:63:84:45:E6"); // host 7

    TestEnvironment environment;
    std::unique_ptr<FakeClock> clock;
    QTemporaryDir dir;
    std::unique_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<AvahiSite> scannerAvahi, hostAvahi;
    FixtureProcess dns, web;
    NmbdSite nmbd;
    QList<int> listeners;

    ~ScanLab()
    {
        ScanEngine::install(nullptr);
        engine.reset();
        context.reset();
        coordinator.reset();
        for (int fd : listeners)
            ::close(fd);
    }

    // Everything but the store; false (with the reason) when a service does not come up.
    bool startServices(QString *why)
    {
        NetworkLab *lab = NetworkLab::current();
        if (!lab || !dir.isValid())
            return fail(why, QStringLiteral("no lab"));
        const QString d = dir.path();

        // Host 7 gets a MAC of a known maker; the scanner forgets what it knew of it.
        NetworkLab::ip(lab->hostNamespace(7), { "link", "set", "eth0", "address", vendorMAC.toLower() });
        NetworkLab::ip(lab->scannerNamespace(), { "neigh", "del", NetworkLab::hostAddress(7), "dev", "br0" });

        // Reverse names: two in DNS for host 2, one for host 1; the rest come from the hosts file.
        if (!dns.start(QStringLiteral("ip"),
                { "netns", "exec", lab->hostNamespace(1), "dnsmasq", "-k", "--conf-file=/dev/null", "--no-resolv",
                    "--no-hosts", "--listen-address=" + NetworkLab::hostAddress(1), "--bind-interfaces",
                    "--pid-file=", "-u", "root", "--log-facility=-",
                    "--ptr-record=11.0.18.198.in-addr.arpa,nas.lab",
                    "--ptr-record=12.0.18.198.in-addr.arpa,printer.lab",
                    "--ptr-record=12.0.18.198.in-addr.arpa,printer-alias.lab" },
                QStringLiteral("cleared cache")))
            return fail(why, QStringLiteral("dnsmasq: ") + dns.output());
        QFile conf(QStringLiteral("/etc/netns/%1/resolv.conf").arg(lab->scannerNamespace()));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(why, QStringLiteral("resolv.conf"));
        conf.write("nameserver " + NetworkLab::hostAddress(1).toLatin1() + "\noptions timeout:1 attempts:1\n");
        conf.close();

        // NetBIOS in host 3.
        if (!nmbd.start(d + "/smb", lab->hostNamespace(3), NetworkLab::hostAddress(3), QStringLiteral("FILESERVER"),
                QStringLiteral("LABGROUP"), why))
            return false;
        if (!NmbdSite::waitForNames(NetworkLab::hostAddress(3)))
            return fail(why, QStringLiteral("nmbd gives no names"));

        // DNS-SD: the scanner's daemon on a private system bus, a web service published by host 4.
        QDir().mkpath(QStringLiteral("/run/avahi-daemon"));
        scannerAvahi = std::make_unique<AvahiSite>(d + "/avahi-scanner", "scanner", "br0");
        hostAvahi = std::make_unique<AvahiSite>(d + "/avahi-host", "webbox", "eth0", lab->hostNamespace(4));
        if (!scannerAvahi->startBus() || !hostAvahi->startBus())
            return fail(why, QStringLiteral("dbus-daemon"));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", scannerAvahi->busAddress().toUtf8());
        if (!scannerAvahi->startDaemon() || !hostAvahi->startDaemon())
            return fail(why, QStringLiteral("avahi-daemon: ") + scannerAvahi->output() + hostAvahi->output());
        if (!hostAvahi->publish(web, { "Lab Web", "_http._tcp", "8080" }))
            return fail(why, QStringLiteral("avahi-publish"));

        // Open ports: 22 and 80 in host 5, 80 in host 6.
        for (const auto &[host, port] : QList<QPair<int, int>> { { 5, 22 }, { 5, 80 }, { 6, 80 } }) {
            int fd = -1;
            NetworkLab::runInNamespace(lab->hostNamespace(host), [&fd, port = port] {
                fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const int on = 1;
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                sockaddr_in address {};
                address.sin_family = AF_INET;
                address.sin_port = htons(quint16(port));
                address.sin_addr.s_addr = htonl(INADDR_ANY);
                if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
                    ::close(fd);
                    fd = -1;
                }
            });
            if (fd < 0)
                return fail(why, QStringLiteral("listener"));
            listeners << fd;
        }
        return true;
    }

    // The store, the defaults and the engine; the clock is fake when `fakeClock`.
    void openStore(bool fakeClock)
    {
        if (fakeClock)
            clock = std::make_unique<FakeClock>();
        UserDefaultsTestAccess::resetStandard();
        RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Tester"));
        UserDefaults::standard()->setObject(
            QVariantMap { { QStringLiteral("22"), QStringLiteral("ssh") }, { QStringLiteral("80"), QStringLiteral("http") } },
            QStringLiteral("PortList"));
        QDir().mkpath(environment.appDataDir());
        coordinator = std::make_unique<PersistentStoreCoordinator>(halvexoManagedObjectModel());
        coordinator->addSqliteStore(storePath());
        context = std::make_unique<ManagedObjectContext>(coordinator.get());
        engine = std::make_unique<Engine>();
        engine->setManagedObjectContext(context.get());
        ScanEngine::install(engine.get());
    }

    QString storePath() const { return environment.appDataDir() + QStringLiteral("/Halvexo.sqlite"); }

    // The network scan of the lab's network, every probe on.
    Scan *makeNetworkScan(const QString &name = QStringLiteral("Lab"))
    {
        // The gateway's MAC names the network: the scanner learns it from a first packet.
        NetworkLab::ping(NetworkLab::gatewayAddress());
        DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
        if (!QTest::qWaitFor(
                [info] { return info->activeInterface() && !info->activeInterface()->gatewayMACAddress().isNull(); },
                hx::test::waitMs(5000)))
            return nullptr;
        updateNetworkScanForActiveInterface(context.get());
        FetchRequest request(Network::entityName());
        request.filter = predicateFilter(
            Predicate::parse(QStringLiteral("macAddress ==[c] %@"), { NetworkLab::gatewayMac() }));
        Network *network = context->fetch<Network>(request).value(0);
        if (!network)
            return nullptr;
        Scan *scan = context->insert<Scan>();
        scan->setType(ScanType::NetworkScan);
        scan->setName(name);
        scan->addNetwork(network);
        updateNetworkScanForActiveInterface(context.get());
        scan->setTimeout(1000);
        scan->setIncludeCashedHosts(true);
        scan->setLookForDNSNames(true);
        scan->setLookForMDNSName(true);
        scan->setLookForNetBIOSName(true);
        scan->setLookForOpenPorts(true);
        scan->setLookForIPv6(true);
        return scan;
    }

    // Waits until the local DNS-SD browser knows host 4's web service.
    bool waitForWebService(int timeoutMs = 15000)
    {
        return QTest::qWaitFor(
            [this] {
                return engine->mdnsLocalServiceListBrowser()->hostForAddress(NetworkLab::hostAddress(4)).has_value();
            },
            hx::test::waitMs(timeoutMs));
    }

private:
    static bool fail(QString *why, const QString &text)
    {
        if (why)
            *why = text;
        return false;
    }
};
