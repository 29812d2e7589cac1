#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// A test LAN of network namespaces inside 198.18.0.0/15, built by lab.sh (see README.md):
//  - scanner namespace "<prefix>-scan": bridge br0 198.18.0.2/24 (02:18:00:00:00:02), default
//    route via 198.18.0.1, ICMP datagram sockets open to every group;
//  - gateway "<prefix>-gw" 198.18.0.1 (02:18:00:00:00:01), forwarding;
//  - hosts "<prefix>-h<i>" 198.18.0.(10+i), MAC 02:18:00:00:00:(10+i), one veth each;
//  - silent hosts 198.18.0.(200+i): only a permanent neighbour entry in the scanner namespace;
//  - routers "<prefix>-r<k>" chained behind the gateway on 198.18.2.(4k-3)/(4k-2), the last
//    one holding 198.18.1.0/24 with far hosts "<prefix>-f<i>" 198.18.1.(10+i);
//  - /etc/netns/<ns>/hosts names ("hostI.lab", "gateway.lab", "silentI.lab", ...).
// Every namespace name starts with the lab's prefix ("hxlab-<pid>x<random>" for test runs), so
// labs of parallel tests never meet. The lab's owner holds a lock for as long as the lab is up:
// leftovers of killed runs are found by their unheld locks and removed.
class NetworkLab
{
public:
    enum class Gateway { Answering, Silent, None };
    struct Options
    {
        int hosts = 0; // 0..180
        int silentHosts = 0; // 0..50
        int routers = 0; // 0..10
        int farHosts = 0; // 0..200
        Gateway gateway = Gateway::Answering;
    };

    // A lab with a prefix of its own, "hxlab-<pid>x<random>".
    NetworkLab();
    explicit NetworkLab(const QString &prefix);
    // Takes the lab down when this object brought it up.
    ~NetworkLab();
    NetworkLab(const NetworkLab &) = delete;
    NetworkLab &operator=(const NetworkLab &) = delete;

    // Why no lab can be made here (not root, no `ip netns`), or an empty text.
    static QString unavailableReason();

    bool up(const Options &options, QString *error = nullptr);
    void down();
    bool isUp() const { return m_owned; }

    QString prefix() const { return m_prefix; }
    Options options() const { return m_options; }
    QString scannerNamespace() const { return m_prefix + QStringLiteral("-scan"); }
    QString gatewayNamespace() const { return m_prefix + QStringLiteral("-gw"); }
    QString hostNamespace(int i) const { return m_prefix + QStringLiteral("-h%1").arg(i); }
    QString routerNamespace(int k) const { return m_prefix + QStringLiteral("-r%1").arg(k); }
    QString farHostNamespace(int i) const { return m_prefix + QStringLiteral("-f%1").arg(i); }
    // The namespaces of this lab that exist now.
    QStringList namespaces() const;

    static QString scannerAddress() { return QStringLiteral("198.18.0.2"); }
    static QString gatewayAddress() { return QStringLiteral("198.18.0.1"); }
    static QString hostAddress(int i) { return QStringLiteral("198.18.0.%1").arg(10 + i); }
    static QString silentHostAddress(int i) { return QStringLiteral("198.18.0.%1").arg(200 + i); }
    static QString farHostAddress(int i) { return QStringLiteral("198.18.1.%1").arg(10 + i); }
    static QString routerAddress(int k) { return QStringLiteral("198.18.2.%1").arg(4 * k - 2); }
    static QString scannerMac() { return QStringLiteral("02:18:00:00:00:02"); }
    static QString gatewayMac() { return QStringLiteral("02:18:00:00:00:01"); }
    static QString hostMac(int i) { return mac(0, 10 + i); }
    static QString silentHostMac(int i) { return mac(0, 200 + i); }
    static QString farHostMac(int i) { return mac(1, 10 + i); }

    // "address MAC" (MAC in capitals, as hosts store it) of the gateway, the scanner and every
    // answering host, sorted: what a sweep of 198.18.0.0/24 finds.
    QStringList answeringAddressesWithMacs() const;

    // Adds host i to the scanner's bridge, or removes its namespace (its veth goes with it).
    bool addHost(int i, QString *error = nullptr);
    bool removeHost(int i, QString *error = nullptr);

    // Every port of the scanner's bridge (but those named, e.g. the gateway's "vgw") down, or up
    // again: br0 loses its carrier (and the kernel the neighbour entries of it) as when a cable
    // is pulled, and finds it again.
    bool setScannerCarrier(bool up, const QStringList &except = {}, QString *error = nullptr);

    // Runs a program with an argument list and waits; returns its exit code (-1 when it could
    // not be started or died by a signal). Output: standard output and error merged.
    static int run(const QStringList &argv, QString *output = nullptr);
    // `ip -n <ns> args...`.
    static int ip(const QString &ns, const QStringList &args, QString *output = nullptr);
    // The same, its output a warning when it fails.
    static int ipWarning(const QString &ns, const QStringList &args);
    // `ip netns exec <ns> argv...` (with the namespace's /etc/hosts and /sys).
    static int exec(const QString &ns, const QStringList &argv, QString *output = nullptr);
    // Runs fn on a thread of its own that has joined the namespace; sockets fn creates stay in
    // that namespace. False when the namespace could not be joined.
    static bool runInNamespace(const QString &ns, const std::function<void()> &fn, QString *error = nullptr);

    // Sends one ICMP echo to a lab address from the calling thread's namespace and waits up to
    // timeoutMs for the reply (0: does not wait; the send alone makes the kernel resolve the
    // neighbour). True when the reply came.
    static bool ping(const QString &address, int timeoutMs = 1000);
    // The same from inside a namespace.
    static bool pingFrom(const QString &ns, const QString &address, int timeoutMs = 1000);
    // Echo requests from `ns` until `address` answers, at most a quiet machine's `timeoutMs`
    // scaled for this run: the computer's own traffic making the kernel resolve it anew
    // (through a stale entry: its probe of the old MAC, then a broadcast ask).
    static bool resolveByTraffic(const QString &ns, const QString &address, int timeoutMs = 30000);
    // What the kernel leaves once resolved entries pass their reachable time unused: each
    // REACHABLE, DELAY or PROBE entry of `dev` in `ns` (only `address`'s, if given) STALE with its
    // MAC. On a small LAN nothing collects them: they stay until something sends to them.
    static bool ageNeighbours(
        const QString &ns, const QString &dev = QStringLiteral("br0"), const QString &address = {});

    // Removes the labs of test runs that are gone (their lock not held); returns lab.sh's exit code.
    static int reapStale();
    static QString scriptPath();

    // Inside a test body started by runInScanner(): the lab it runs in; else nullptr.
    static NetworkLab *current();

    // The main() of a lab test: without root or namespaces prints why and returns 77 (skip);
    // otherwise brings a lab up, runs this program again inside the scanner namespace under
    // `ip netns exec` (there `body` runs, with current() set), and takes the lab down however
    // the body ends. A reaper process takes the lab down even when this process is killed.
    static int runInScanner(
        int argc, char **argv, const Options &options, const std::function<int(int, char **)> &body);

private:
    static QString mac(int subnet, int host);
    static QString optionsText(const Options &options);
    static Options optionsFromText(const QString &text);
    int script(const QStringList &args, QString *output = nullptr) const;
    bool takeLock(QString *error);

    QString m_prefix;
    Options m_options;
    bool m_owned = false;
    int m_lockFd = -1;
};
