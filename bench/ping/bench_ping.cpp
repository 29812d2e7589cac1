// One lab /24 (the scanner 198.18.0.2, the gateway 198.18.0.1 and 50 hosts): our sweep over
// 198.18.0.1-254 and `fping -a -g` over the same range, in one run. Prints the hosts each
// found, our wall time against the sweep's own pacing (sum of pauses + time-out + 1 s) and
// our CPU seconds per address against fping's.
#include "LabTestMain.h"
#include "net/ping/DDSimpleMassivePing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

constexpr int kHosts = 50;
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
    void simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *, const QString &address,
        const QString &mac, const QVariant &time, const QString &, const QVariant &) override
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

int body(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QVariantList targets;
    for (int i = 1; i <= 254; ++i)
        targets << QVariantMap { { QStringLiteral("ipAddress"), QStringLiteral("198.18.0.%1").arg(i) },
            { QStringLiteral("scanIdentifier"), QStringLiteral("bench") } };

    // Rounds alternate fping and the sweep; CPU figures are each side's best round, so load
    // from elsewhere on the machine weighs on neither.
    constexpr int kRounds = 3;
    double fpingCpu = 1e9, fpingWall = 0, cpu = 1e9, workerCpu = 0, wall = 0;
    QSet<QString> fpingFound;
    Collector collector;
    double pause = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double childCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer fpingClock;
        fpingClock.start();
        QProcess fping;
        fping.start(QStringLiteral("fping"), { QStringLiteral("-a"), QStringLiteral("-g"), QStringLiteral("198.18.0.0/24") });
        if (!fping.waitForFinished(120000)) {
            std::fprintf(stderr, "fping did not run: %s\n", qPrintable(fping.errorString()));
            return 1;
        }
        const double fpingRoundCpu = cpuSeconds(RUSAGE_CHILDREN) - childCpuBefore;
        if (fpingRoundCpu < fpingCpu) {
            fpingCpu = fpingRoundCpu;
            fpingWall = double(fpingClock.elapsed()) / 1000.0;
        }
        for (const QByteArray &line : fping.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                fpingFound.insert(QString::fromLatin1(line.trimmed()));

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
        worker->wait();
        delete worker;
        if (roundCpu < cpu) {
            cpu = roundCpu;
            workerCpu = roundWorkerCpu;
        }
        wall = qMax(wall, roundWall);
        pause = sweep.scanPauseInSec();
        // Every round must find every host.
        collector.answered = round == 0 ? roundCollector.answered : collector.answered & roundCollector.answered;
        collector.macs = round == 0 ? roundCollector.macs : collector.macs & roundCollector.macs;
        collector.finished = (round == 0 || collector.finished) && roundCollector.finished;
    }

    const double pacing = 254 * pause + kTimeout + 1.0;
    QSet<QString> missing = fpingFound - collector.answered;
    QSet<QString> onLinkWithoutMac = collector.answered - collector.macs;
    onLinkWithoutMac.remove(QStringLiteral("198.18.0.2")); // our own address has no neighbour entry

    std::printf("addresses: 254 (198.18.0.1-254), live hosts in the lab: %d + gateway + scanner\n", kHosts);
    std::printf("fping found %lld: %s\n", fpingFound.size(), qPrintable(sorted(fpingFound).join(QLatin1Char(' '))));
    std::printf("sweep found %lld: %s\n", collector.answered.size(),
        qPrintable(sorted(collector.answered).join(QLatin1Char(' '))));
    std::printf("found by fping, missed by the sweep: %lld %s\n", missing.size(),
        qPrintable(sorted(missing).join(QLatin1Char(' '))));
    std::printf("answered without a MAC (on-link, not our own address): %lld %s\n", onLinkWithoutMac.size(),
        qPrintable(sorted(onLinkWithoutMac).join(QLatin1Char(' '))));
    std::printf("end reported: %s\n", collector.finished ? "yes" : "no");
    std::printf("sweep wall (slowest of %d rounds) %.3f s, pacing 254 x %.3f + %.1f + 1 = %.3f s, ratio %.4f "
                "(goal <= 1.03)\n",
        kRounds, wall, pause, kTimeout, pacing, wall / pacing);
    std::printf("CPU of the sweep's worker thread: %.3f s of %.3f s\n", workerCpu, cpu);
    std::printf("CPU per address (best round each): sweep %.6f s, fping %.6f s (wall %.2f s), ratio %.3f (goal <= 1.0)\n", cpu / 254,
        fpingCpu / 254, fpingWall, fpingCpu > 0 ? cpu / fpingCpu : 0.0);
    return missing.isEmpty() && onLinkWithoutMac.isEmpty() && collector.finished ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    return NetworkLab::runInScanner(argc, argv, NetworkLab::Options { .hosts = kHosts }, body);
}
