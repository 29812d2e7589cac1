// A lab /24 (the scanner 198.18.0.2, the gateway 198.18.0.1 and 50 hosts) and a /24 behind
// the gateway (198.18.1.1 and 10 hosts): our sweep and `fping -a -g` over each range, in one
// run. Prints the hosts each found, our wall time against the sweep's own pacing (sum of
// pauses + time-out + 1 s) and our CPU seconds per address against fping's.
#include "BenchShort.h"
#include "LabTestMain.h"
#include "net/ping/DDSimpleMassivePing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

constexpr int kHosts = 50;
constexpr int kFarHosts = 10;
constexpr double kTimeout = 1.7;

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Collector : public QObject, public DDSimpleMassivePingDelegate
{
public:
    void simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *, const QString &address, const QString &mac,
        const QVariant &time, const QString &, const QVariant &) override
    {
        if (time.typeId() == QMetaType::Float)
            answered.insert(address);
        if (!mac.isNull())
            macs.insert(address);
    }
    void simpleMassivePingDidFinishPingingAllAddressesForTriggeredScanObjectID(
        DDSimpleMassivePing *, const QVariant &) override
    {
        finished = true;
    }
    QSet<QString> answered;
    QSet<QString> macs;
    bool finished = false;
};

QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char('.'), 3).toInt() < b.section(QLatin1Char('.'), 3).toInt();
    });
    return list;
}

struct Figures
{
    double fpingCpu = 1e9, fpingWall = 0, cpu = 1e9, workerCpu = 0, wall = 0, pause = 0;
    double fpingMedian = 0, sweepMedian = 0;
    double pairedMedian = 0; // median over rounds of sweep ÷ fping within the round
    QSet<QString> fpingFound;
    Collector collector;
};

// fping and the sweep over `subnet`.1-254 in alternating rounds. CPU figures: each side's best
// round, so load from elsewhere on the machine weighs on neither, each side's median, and the
// median of the rounds' own ratios.
void measure(QCoreApplication &app, const QString &subnet, Figures &f)
{
    QVariantList targets;
    for (int i = 1; i <= 254; ++i)
        targets << QVariantMap { { QStringLiteral("ipAddress"), subnet + QStringLiteral(".%1").arg(i) },
            { QStringLiteral("scanIdentifier"), QStringLiteral("bench") } };
    const int kRounds = benchSize(5, 1);
    QList<double> fpingRounds, sweepRounds, paired;
    for (int round = 0; round < kRounds; ++round) {
        const double childCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer fpingClock;
        fpingClock.start();
        QProcess fping;
        fping.start(
            QStringLiteral("fping"), { QStringLiteral("-a"), QStringLiteral("-g"), subnet + QStringLiteral(".0/24") });
        if (!fping.waitForFinished(120000)) {
            std::fprintf(stderr, "fping did not run: %s\n", qPrintable(fping.errorString()));
            std::exit(1);
        }
        const double fpingRoundCpu = cpuSeconds(RUSAGE_CHILDREN) - childCpuBefore;
        fpingRounds << fpingRoundCpu;
        if (fpingRoundCpu < f.fpingCpu) {
            f.fpingCpu = fpingRoundCpu;
            f.fpingWall = double(fpingClock.elapsed()) / 1000.0;
        }
        for (const QByteArray &line : fping.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                f.fpingFound.insert(QString::fromLatin1(line.trimmed()));

        // Our sweep, on a worker thread of its own.
        Collector roundCollector;
        DDSimpleMassivePing sweep(QStringLiteral("bench"), kTimeout, true, &roundCollector);
        double roundWorkerCpu = 0;
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        QThread *worker = QThread::create([&] {
            const double before = cpuSeconds(RUSAGE_THREAD);
            sweep.runWithHostNames(targets);
            roundWorkerCpu = cpuSeconds(RUSAGE_THREAD) - before;
        });
        QObject::connect(worker, &QThread::finished, &app, &QCoreApplication::quit);
        worker->start();
        app.exec();
        app.processEvents();
        const double roundWall = double(clock.elapsed()) / 1000.0;
        const double roundCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        sweepRounds << roundCpu;
        paired << roundCpu / fpingRoundCpu;
        worker->wait();
        delete worker;
        if (roundCpu < f.cpu) {
            f.cpu = roundCpu;
            f.workerCpu = roundWorkerCpu;
        }
        f.wall = qMax(f.wall, roundWall);
        f.pause = sweep.scanPauseInSec();
        // Every round must find every host.
        Collector &c = f.collector;
        c.answered = round == 0 ? roundCollector.answered : c.answered & roundCollector.answered;
        c.macs = round == 0 ? roundCollector.macs : c.macs & roundCollector.macs;
        c.finished = (round == 0 || c.finished) && roundCollector.finished;
    }
    std::sort(fpingRounds.begin(), fpingRounds.end());
    std::sort(sweepRounds.begin(), sweepRounds.end());
    f.fpingMedian = fpingRounds.at(kRounds / 2);
    f.sweepMedian = sweepRounds.at(kRounds / 2);
    std::sort(paired.begin(), paired.end());
    f.pairedMedian = paired.at(kRounds / 2);
}

// Prints one subnet's figures; false when the sweep missed a host fping found or did not end.
bool report(const char *title, const QString &subnet, const Figures &f, bool onLink)
{
    const double pacing = 254 * f.pause + kTimeout + 1.0;
    const QSet<QString> missing = f.fpingFound - f.collector.answered;
    std::printf("\n%s: %s.1-254\n", title, qPrintable(subnet));
    std::printf("fping found %lld: %s\n", f.fpingFound.size(), qPrintable(sorted(f.fpingFound).join(QLatin1Char(' '))));
    std::printf("sweep found %lld: %s\n", f.collector.answered.size(),
        qPrintable(sorted(f.collector.answered).join(QLatin1Char(' '))));
    std::printf("found by fping, missed by the sweep: %lld %s\n", missing.size(),
        qPrintable(sorted(missing).join(QLatin1Char(' '))));
    bool macsOk = true;
    if (onLink) {
        QSet<QString> withoutMac = f.collector.answered - f.collector.macs;
        withoutMac.remove(QStringLiteral("198.18.0.2")); // our own address has no neighbour entry
        std::printf("answered without a MAC (on-link, not our own address): %lld %s\n", withoutMac.size(),
            qPrintable(sorted(withoutMac).join(QLatin1Char(' '))));
        macsOk = withoutMac.isEmpty();
    }
    std::printf("end reported: %s\n", f.collector.finished ? "yes" : "no");
    std::printf("sweep wall (slowest round) %.3f s, pacing 254 x %.3f + %.1f + 1 = %.3f s, ratio %.4f "
                "(goal <= 1.03)\n",
        f.wall, f.pause, kTimeout, pacing, f.wall / pacing);
    std::printf("CPU of the sweep's worker thread: %.3f s of %.3f s\n", f.workerCpu, f.cpu);
    std::printf(
        "CPU per address (best round each): sweep %.6f s, fping %.6f s (wall %.2f s), ratio %.3f (goal <= 1.0)\n",
        f.cpu / 254, f.fpingCpu / 254, f.fpingWall, f.fpingCpu > 0 ? f.cpu / f.fpingCpu : 0.0);
    std::printf("CPU per address (median round each): sweep %.6f s, fping %.6f s, ratio %.3f\n", f.sweepMedian / 254,
        f.fpingMedian / 254, f.fpingMedian > 0 ? f.sweepMedian / f.fpingMedian : 0.0);
    // Each round runs fping and then the sweep, so both meet about the same load.
    std::printf("CPU ratio within a round, median of the rounds: %.3f\n", f.pairedMedian);
    return missing.isEmpty() && macsOk && f.collector.finished;
}

int body(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // On the scanner's own link every silent address costs an ARP broadcast that the kernel
    // hands to all the lab's namespaces on the sending CPU, the same for both sides; behind the
    // gateway the tools' own work weighs more.
    const QString lan = QStringLiteral("198.18.0");
    const QString far = QStringLiteral("198.18.1");
    Figures onLink, behind;
    measure(app, lan, onLink);
    measure(app, far, behind);
    std::printf("live hosts in the lab: %d on the scanner's link + gateway + scanner, %d behind the gateway\n", kHosts,
        kFarHosts);
    const bool ok = report("On the scanner's link", lan, onLink, true);
    return report("Behind the gateway", far, behind, false) && ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return NetworkLab::runInScanner(argc, argv, NetworkLab::Options { .hosts = kHosts, .farHosts = kFarHosts }, body);
}
