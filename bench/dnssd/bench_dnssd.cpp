// 500 services of one type published by the avahi daemon of a lab host; the scanner's own
// daemon on a private system bus. Each round restarts the scanner's daemon (an empty cache),
// then times `avahi-browse -a -r -t -p -k` until it has resolved every service, restarts it again
// and times our engine (all types browsed, every instance resolved) on the same bus. Prints
// the instances each found, the median times and our time as a multiple of avahi-browse's.
#include "AvahiSite.h"
#include "BenchShort.h"
#include "HXMDNSServiceListBrowserTestAccess.h"
#include "LabTestMain.h"
#include "net/dnssd/AvahiConnection.h"
#include "net/dnssd/HXMDNSServiceListBrowser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

const int kServices = benchSize(500, 40);
const int kRounds = benchSize(3, 1);
const QString kType = QStringLiteral("_http._tcp.");

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Seconds until avahi-browse has resolved and ended; the distinct instance names it resolved.
double timeAvahiBrowse(int *resolved)
{
    QElapsedTimer timer;
    timer.start();
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"),
        { QStringLiteral("-a"), QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("-p"),
            QStringLiteral("-k") });
    browse.waitForFinished(120000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QSet<QString> names;
    for (const QByteArray &line : browse.readAllStandardOutput().split('\n'))
        if (line.startsWith("=") && line.contains(";_http._tcp;"))
            names.insert(QString::fromUtf8(line.split(';').value(3)));
    *resolved = int(names.size());
    return seconds;
}

// Seconds until our engine lists every instance of the type; the instances it has then.
double timeEngine(int *resolved, const int &connections, int connectionsBefore)
{
    // The client has seen the restarted daemon.
    if (!waitFor([&] { return connections > connectionsBefore && AvahiConnection::instance()->isRunning(); }, 20000)) {
        *resolved = -1;
        return 0;
    }
    HXMDNSServiceListBrowser list(QStringLiteral("local."));
    QElapsedTimer timer;
    timer.start();
    list.startBrowsing();
    auto count = [&list] {
        return int(HXMDNSServiceListBrowserTestAccess::foundServices(&list).value(kType).serviceInstances.size());
    };
    waitFor([&] { return count() >= kServices; }, 60000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    *resolved = count();
    list.stopBrowsing();
    return seconds;
}

int body(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NetworkLab *lab = NetworkLab::current();
    QTemporaryDir dir;
    AvahiLabSites sites;
    if (!lab || !dir.isValid() || !sites.startBuses(dir.path(), *lab)) {
        std::fprintf(stderr, "the lab's system buses did not start\n");
        return 1;
    }
    const QString services = dir.path() + QStringLiteral("/services");
    AvahiSite::writeServiceFiles(services, kServices, QStringLiteral("_http._tcp"), QStringLiteral("Lab Web"));
    if (!sites.host->startDaemon(services) || !sites.scanner->startDaemon()) {
        std::fprintf(stderr, "avahi-daemon did not start\n");
        return 1;
    }
    int connections = 0;
    QObject::connect(AvahiConnection::instance(), &AvahiConnection::running, [&connections] { ++connections; });
    AvahiConnection::instance()->ensureStarted();
    if (!waitFor(
            [&] { return sites.host->outputCount(QStringLiteral("successfully established")) == kServices; }, 120000)) {
        std::fprintf(stderr, "the host did not publish its %d services\n", kServices);
        return 1;
    }
    std::printf("%d services of %s published by a lab host; scanner daemon restarted before each run\n", kServices,
        qPrintable(kType));

    QList<double> peer, ours;
    bool allFound = true;
    for (int round = 1; round <= kRounds; ++round) {
        int peerFound = 0, ourFound = 0;
        sites.scanner->stopDaemon();
        sites.scanner->startDaemon();
        peer << timeAvahiBrowse(&peerFound);
        const int connectionsBefore = connections;
        sites.scanner->stopDaemon();
        sites.scanner->startDaemon();
        ours << timeEngine(&ourFound, connections, connectionsBefore);
        std::printf("round %d: avahi-browse -r %d resolved in %.3f s; ours %d listed in %.3f s\n", round, peerFound,
            peer.last(), ourFound, ours.last());
        std::fflush(stdout);
        allFound = allFound && peerFound == kServices && ourFound == kServices;
    }
    const double ratio = median(ours) / std::max(median(peer), 1e-9);
    std::printf(
        "median: avahi-browse -r %.3f s, ours %.3f s, ratio %.2f (goal: <= 3.00)\n", median(peer), median(ours), ratio);
    if (!allFound) {
        std::fprintf(stderr, "a side did not find all %d services\n", kServices);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return NetworkLab::runInScanner(argc, argv, NetworkLab::Options { .hosts = 1 }, body);
}
