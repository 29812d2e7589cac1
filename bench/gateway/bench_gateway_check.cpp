// The gateway check in a lab, the application running in the scanner namespace with a custom
// scan of 198.18.0.1-2 bound to the lab's network:
//  - Refresh's start: Ctrl+R in the main window to the gateway's first ping recorded (the
//    gateway is the first address of the range), with the kernel's entry for the gateway
//    REACHABLE (no check) and STALE (as 30-60 s after the last traffic to it: a check), and the
//    check alone (NeighbourCheck on this thread, the entry STALE), against
//    `arp-scan -r 1` asking for the same gateway's MAC from the same namespace, the entry again
//    STALE (time to its answer line, and to its exit);
//  - what a check of a silent gateway sends and how long it takes, for a missing and a stale
//    entry, counted on the gateway's port (frames from the scanner, by kind).
// Medians of the rounds; one run. Needs root (network namespaces) and arp-scan.
//   sudo build/<dir>/bench/gateway/bench_gateway_check [rounds]
#include "AppHarness.h"
#include "BenchShort.h"
#include "LabTestMain.h"
#include "app/commands/ScanCommands.h"
#include "engine/HXScanController.h"
#include "model/entities/Network.h"
#include "net/DDNetworkInterface.h"
#include "net/GatewayMemory.h"
#include "net/NeighbourCheck.h"
#include "platform/OperationQueue.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

NetworkLab *lab()
{
    return NetworkLab::current();
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

bool setGatewayEntry(const QString &state)
{
    return NetworkLab::ip(lab()->scannerNamespace(),
               { "neigh", "replace", NetworkLab::gatewayAddress(), "dev", "br0", "lladdr", NetworkLab::gatewayMac(),
                   "nud", state })
        == 0;
}

// Frames from the scanner seen on the gateway's port, by kind.
class WireCount
{
public:
    int arpBroadcast = 0;
    int arpUnicast = 0;
    int udp = 0;
    int echo = 0;
    int other = 0;

    bool start()
    {
        NetworkLab::runInNamespace(lab()->gatewayNamespace(), [this] {
            m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
            sockaddr_ll local {};
            local.sll_family = AF_PACKET;
            local.sll_protocol = htons(ETH_P_ALL);
            local.sll_ifindex = int(if_nametoindex("eth0"));
            if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        });
        if (m_fd < 0)
            return false;
        m_reader = std::thread([this] { read(); });
        return true;
    }
    void stop()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    void read()
    {
        const QByteArray scanner = QByteArray::fromHex(NetworkLab::scannerMac().remove(QLatin1Char(':')).toLatin1());
        while (!m_stop) {
            pollfd watched { m_fd, POLLIN, 0 };
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            uchar frame[2048];
            const ssize_t n = ::recv(m_fd, frame, sizeof frame, 0);
            if (n < 14 || memcmp(frame + 6, scanner.constData(), 6) != 0)
                continue;
            const int type = frame[12] << 8 | frame[13];
            const bool broadcast = std::all_of(frame, frame + 6, [](uchar b) { return b == 0xff; });
            if (type == ETH_P_ARP)
                ++(broadcast ? arpBroadcast : arpUnicast);
            else if (type == ETH_P_IP && n >= 14 + 20 && frame[14 + 9] == IPPROTO_UDP)
                ++udp;
            else if (type == ETH_P_IP && n >= 14 + 21 && frame[14 + 9] == IPPROTO_ICMP)
                ++echo;
            else
                ++other;
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop = false;
    std::thread m_reader;
};

struct Bench
{
    AppHarness h;
    Scan *scan = nullptr;

    QMainWindow *window() const { return h.delegate->mainWindow(); }
    void press(QKeyCombination key)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        h.delegate->updateMainMenuState();
        QTest::keyClick(window(), key.key(), key.keyboardModifiers());
    }
    Device *gateway() const
    {
        for (Device *host : scan->devices())
            if (!host->isDeleted() && host->ip() == NetworkLab::gatewayAddress())
                return host;
        return nullptr;
    }
    bool followRefresh()
    {
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        if (!QTest::qWaitFor([&] { return scan->isRefreshing(); }, 5000))
            return false;
        h.clock.advance(200);
        if (!ended.wait(60000))
            return false;
        h.clock.advanceSeconds(5);
        return HXScanController::sharedInstance()->pingOperationQueue()->waitUntilAllOperationsAreFinished(20000);
    }
    // Ctrl+R to the gateway's next ping, in ms; -1 when none came.
    double refreshStart(const QString &entryState)
    {
        if (!setGatewayEntry(entryState))
            return -1;
        const qsizetype pings = gateway()->pings().size();
        QElapsedTimer clock;
        clock.start();
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        if (!QTest::qWaitFor([&] { return gateway()->pings().size() > pings; }, 15000))
            return -1;
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        return followRefresh() ? ms : -1;
    }

    bool setUp()
    {
        h.useTheMachinesNetwork();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvexo-bench-bus");
        h.resetAccount();
        h.withStore([](ManagedObjectContext &context) {
            Network *network = Network::findOrCreateNetwork(NetworkLab::gatewayMac(), NetworkLab::gatewayAddress(),
                QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"),
                QStringLiteral("Lab"), &context);
            auto *custom = context.insert<Scan>();
            custom->setType(ScanType::Custom);
            custom->setName(QStringLiteral("Gateway"));
            custom->setIPFrom(NetworkLab::gatewayAddress());
            custom->setIPTo(NetworkLab::scannerAddress());
            custom->addNetwork(network);
            context.save();
        });
        GatewayMemory::setFilePath(h.dataFolder() + QStringLiteral("/Gateways.ini"));
        if (!h.openMainWindow())
            return false;
        DDNetworkInterfaceInfo *info = h.delegate->interfaceInfo();
        if (!QTest::qWaitFor(
                [&] { return info->activeInterface() && info->activeInterface()->isGatewayMACConfirmed(); }, 15000))
            return false;
        for (Scan *s : h.delegate->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (s->type() == ScanType::Custom)
                scan = s;
        if (!scan)
            return false;
        h.delegate->scansTreeController()->selectScan(scan);
        // A first run makes the gateway's row.
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        return followRefresh() && gateway();
    }
};

// The check alone with the entry STALE, on this thread: ms to its answer; -1 without one.
double checkAlone()
{
    if (!setGatewayEntry(QStringLiteral("stale")))
        return -1;
    QElapsedTimer clock;
    clock.start();
    const NeighbourCheck check = NeighbourCheck::run(NetworkLab::gatewayAddress(), 10000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return check.answer == NeighbourCheck::Answer::Reply ? ms : -1;
}

// arp-scan for the gateway: ms to its answer line and to its exit; {-1, -1} when it failed.
std::pair<double, double> arpScan()
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(
        QStringLiteral("stdbuf"), { "-oL", "arp-scan", "-I", "br0", "-r", "1", "-q", NetworkLab::gatewayAddress() });
    double answered = -1;
    QByteArray output;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable()) {
        process.waitForReadyRead(20);
        output += process.readAll();
        if (answered < 0 && output.contains(NetworkLab::gatewayMac().toLatin1()))
            answered = double(clock.nsecsElapsed()) / 1e6;
        if (clock.elapsed() > 10000)
            break;
    }
    process.waitForFinished(1000);
    const double exited = double(clock.nsecsElapsed()) / 1e6;
    if (answered < 0)
        std::fprintf(stderr, "arp-scan: %s\n", output.constData());
    return { answered, exited };
}

int bench(int rounds)
{
    Bench b;
    if (!b.setUp()) {
        std::fprintf(stderr, "the application did not come up in the lab\n");
        return 1;
    }
    QList<double> reachable, stale, alone, arpAnswer, arpExit;
    for (int round = 0; round < rounds; ++round) {
        reachable << b.refreshStart(QStringLiteral("reachable"));
        stale << b.refreshStart(QStringLiteral("stale"));
        alone << checkAlone();
        setGatewayEntry(QStringLiteral("stale"));
        const auto [answer, exit] = arpScan();
        arpAnswer << answer;
        arpExit << exit;
    }
    if (reachable.contains(-1) || stale.contains(-1) || alone.contains(-1) || arpAnswer.contains(-1)) {
        std::fprintf(stderr, "a round failed\n");
        return 1;
    }
    std::printf("Refresh's start, Ctrl+R to the gateway's first ping (median of %d):\n", rounds);
    std::printf("  entry REACHABLE (no check)      %8.1f ms\n", median(reachable));
    std::printf("  entry STALE (checked)           %8.1f ms\n", median(stale));
    std::printf("  the check alone, entry STALE    %8.2f ms\n", median(alone));
    std::printf("arp-scan -r 1 for the same gateway, entry STALE:\n");
    std::printf("  its answer line                 %8.1f ms   = %.1f x Refresh's start with a STALE entry\n",
        median(arpAnswer), median(arpAnswer) / std::max(median(stale), 0.001));
    std::printf("  its exit                        %8.1f ms   = %.1f x\n", median(arpExit),
        median(arpExit) / std::max(median(stale), 0.001));
    std::printf("  its answer line                           = %.1f x the check alone\n",
        median(arpAnswer) / std::max(median(alone), 0.001));

    // A silent gateway: what one check sends, and how long it takes.
    b.h.end();
    std::printf("A check of a silent gateway (frames from this computer on the gateway's port):\n");
    for (const QString &entry : { QStringLiteral("absent"), QStringLiteral("stale") }) {
        NetworkLab::ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "off" });
        NetworkLab::ip(lab()->scannerNamespace(), { "neigh", "flush", "dev", "br0" });
        if (entry == QLatin1String("stale"))
            setGatewayEntry(entry);
        WireCount wire;
        if (!wire.start()) {
            std::fprintf(stderr, "no packet socket in the gateway's namespace\n");
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        const NeighbourCheck check = NeighbourCheck::run(NetworkLab::gatewayAddress(), 10000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        QTest::qWait(200);
        wire.stop();
        NetworkLab::ip(lab()->gatewayNamespace(), { "link", "set", "dev", "eth0", "arp", "on" });
        std::printf("  entry %-6s %s after %.2f s: %d datagram(s); ARP %d broadcast, %d unicast; UDP %d, "
                    "ICMP %d, other %d\n",
            qPrintable(entry), check.mac.isNull() ? "no answer" : "answered", seconds, check.datagrams,
            wire.arpBroadcast, wire.arpUnicast, wire.udp, wire.echo, wire.other);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : benchSize(7, 1);
    return NetworkLab::runInScanner(argc, argv, NetworkLab::Options { .hosts = 0 }, [rounds](int argc, char **argv) {
        QApplication app(argc, argv);
        return bench(rounds);
    });
}
