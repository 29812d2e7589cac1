// TCP connect probes of 15 ports on the lab's 50 hosts, paced as the scan engine paces them
// (five probes at a time, one per host, time-out 1.5 x answer time + 100 ms), against
// `nmap -sT` on the same ports and hosts in the same run. Prints the open ports each found
// (they must agree) and the wall-time ratio (medians of a few runs).
//   sudo build/release/bench/ports/bench_ports
#include "BenchShort.h"
#include "NetworkLab.h"
#include "net/HXPortScanner.h"
#include "platform/OperationQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int hosts = 50;
const QList<qint32> ports { 21, 22, 23, 25, 53, 80, 110, 139, 143, 443, 445, 3389, 5900, 8080, 9100 };
// The lab answers in well under a millisecond: t = 0.1 ms, time-out 100.15 ms.
constexpr qint64 answerBasisMicroSec = 100;

bool openOn(int host, qint32 port)
{
    switch (port) {
    case 22:
        return true;
    case 80:
        return host % 2 == 0;
    case 443:
        return host % 3 == 0;
    case 445:
        return host % 5 == 0;
    case 9100:
        return host % 7 == 0;
    default:
        return false;
    }
}

struct Collector : HXPortScannerDelegate, HXPortScannerOptionalDelegate
{
    QSet<QString> open;
    int finished = 0;
    void portScannerFoundOpenPort(
        HXPortScanner *, qint32 port, const QString &ip, const QVariant &, const QVariant &, double) override
    {
        open.insert(ip + QLatin1Char(':') + QString::number(port));
    }
    void portScannerFoundClosedPort(
        HXPortScanner *, qint32, const QString &, const QVariant &, const QVariant &) override
    {
    }
    QEventLoop *loop = nullptr;
    void portScannerDidFinish(const QVariant &, const QVariant &) override
    {
        if (++finished >= hosts && loop)
            loop->quit();
    }
};

QSet<QString> scanOurs(double *ms)
{
    OperationQueue queue(5);
    HXPortScanner::setOperationQueue(&queue);
    Collector collector;
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= hosts; ++i) {
        auto *scanner = new HXPortScanner(NetworkLab::hostAddress(i), answerBasisMicroSec, ports, i, 0);
        scanner->setDelegate(&collector);
        scanner->scanNextPort();
    }
    // The application's own event loop, idle between events; a bound in case probes go missing.
    QEventLoop loop;
    collector.loop = &loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(300000);
    if (collector.finished < hosts)
        loop.exec();
    collector.loop = nullptr;
    *ms = timer.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents(); // deferred deletions
    HXPortScanner::setOperationQueue(nullptr);
    return collector.open;
}

QSet<QString> scanNmap(double *ms, bool *ok)
{
    QStringList portTexts;
    for (qint32 p : ports)
        portTexts << QString::number(p);
    QProcess nmap;
    QElapsedTimer timer;
    timer.start();
    nmap.start(QStringLiteral("nmap"),
        { "-sT", "-Pn", "-n", "--open", "-oG", "-", "-p", portTexts.join(QLatin1Char(',')),
            QStringLiteral("198.18.0.11-%1").arg(10 + hosts) });
    *ok = nmap.waitForFinished(300000) && nmap.exitCode() == 0;
    *ms = timer.nsecsElapsed() / 1e6;
    QSet<QString> open;
    static const QRegularExpression line(QStringLiteral("^Host: (\\S+) .*Ports: (.*)$"));
    static const QRegularExpression entry(QStringLiteral("(\\d+)/open/tcp"));
    for (const QString &text : QString::fromUtf8(nmap.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        for (const QRegularExpressionMatch &e : entry.globalMatch(m.captured(2)))
            open.insert(m.captured(1) + QLatin1Char(':') + e.captured(1));
    }
    return open;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int body(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NetworkLab *lab = NetworkLab::current();
    QList<int> listeners;
    QSet<QString> expected;
    for (int i = 1; i <= hosts; ++i) {
        for (qint32 port : ports) {
            if (!openOn(i, port))
                continue;
            expected.insert(NetworkLab::hostAddress(i) + QLatin1Char(':') + QString::number(port));
            NetworkLab::runInNamespace(lab->hostNamespace(i), [&] {
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address {};
                address.sin_family = AF_INET;
                address.sin_port = htons(quint16(port));
                if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(fd, 64) == 0)
                    listeners << fd;
                else
                    ::close(fd);
            });
        }
        // Every tenth host drops port 8080: a filtered port costs each side its time-out.
        if (i % 10 == 0)
            NetworkLab::exec(lab->hostNamespace(i),
                { "nft",
                    "add table inet b; add chain inet b input { type filter hook input priority 0 ; } ; "
                    "add rule inet b input tcp dport 8080 drop" });
    }
    std::printf("lab: %d hosts, %lld ports each, %lld open, 5 hosts with a filtered port\n", hosts,
        qlonglong(ports.size()), qlonglong(expected.size()));

    QList<double> ours, theirs;
    bool agree = true;
    for (int run = 0; run < benchSize(3, 1); ++run) {
        double oursMs = 0, nmapMs = 0;
        bool nmapOk = false;
        const QSet<QString> a = scanOurs(&oursMs);
        const QSet<QString> b = scanNmap(&nmapMs, &nmapOk);
        if (!nmapOk) {
            std::printf("nmap failed (is it installed?)\n");
            return 1;
        }
        ours << oursMs;
        theirs << nmapMs;
        std::printf("run %d: ours %lld open in %.0f ms, nmap -sT %lld open in %.0f ms\n", run + 1, qlonglong(a.size()),
            oursMs, qlonglong(b.size()), nmapMs);
        agree = agree && a == b && a == expected;
    }
    for (int fd : listeners)
        ::close(fd);
    const double o = median(ours), t = median(theirs);
    std::printf("open ports agree: %s\nwall time (median): ours %.0f ms, nmap %.0f ms, ratio ours/nmap %.2f\n",
        agree ? "yes" : "NO", o, t, o / t);
    return agree ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return NetworkLab::runInScanner(argc, argv, { .hosts = hosts }, body);
}
