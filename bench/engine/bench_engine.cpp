// The scan engine in the lab (root and network namespaces needed; skipped otherwise):
//  1. a refresh of the /24 network scan with every probe on, against the sweep alone over the
//     same list and against the sweep's pacing formula; the follow-up work after the sweep's
//     end, CPU time and peak RSS of the run, and the time of the save that follows it;
//  2. ten (short form: three) monitored scans of 20 hosts each ticking once a second while the window is visible and
//     refreshing together: the longest stall of the main thread, against the idle loop.
// Run: build/<dir>/bench/engine/bench_engine

#include "BenchShort.h"
#include "LabTestMain.h"
#include "ScanLab.h"
#include "StallProbe.h"
#include "model/MainWindowVisibility.h"
#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "net/ping/DDSimpleMassivePing.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Counts the reports of a sweep run without the engine.
struct Counter : QObject, DDSimpleMassivePingDelegate
{
    int answers = 0, failures = 0, sends = 0;
    bool ended = false;
    void simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *, const QString &, const QString &,
        const QVariant &, const QString &, const QVariant &) override
    {
        ++answers;
    }
    void simpleMassivePingDidSendPingForScanObjectID(DDSimpleMassivePing *, const QVariant &, const QString &) override
    {
        ++sends;
    }
    void simpleMassivePingDidFailToPingAddress(
        DDSimpleMassivePing *, const QString &, const QVariant &, const QString &) override
    {
        ++failures;
    }
    void simpleMassivePingDidFinishPingingAllAddressesForTriggeredScanObjectID(
        DDSimpleMassivePing *, const QVariant &) override
    {
        ended = true;
    }
};

// Runs the real event loop for a while: QTest::qWait sleeps up to 10 ms between its passes,
// which the gap probe would count as the engine's.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Handles events for a moment without spinning (the CPU figures count this thread too).
void pause()
{
    waitMs(2);
}

int bench()
{
    ScanLab lab;
    QString why;
    if (!lab.startServices(&why)) {
        std::fprintf(stderr, "lab services: %s\n", qPrintable(why));
        return 1;
    }
    lab.openStore(false);
    Scan *scan = lab.makeNetworkScan();
    if (!scan) {
        std::fprintf(stderr, "no network scan\n");
        return 1;
    }
    const PingTargetList targets = scan->ipRange();
    const double timeout = 1.0;
    const double pacing
        = double(targets.size()) * DDSimpleMassivePing::pauseForCount(int(targets.size())) + timeout + 1.0;

    // 1a. The sweep alone.
    Counter counter;
    DDSimpleMassivePing bare(QVariant(), timeout, true, &counter);
    QElapsedTimer wall;
    wall.start();
    const double sweepCpuBefore = cpuSeconds();
    std::thread worker([&] { bare.runWithHostNames(pingtarget::toVariantList(targets)); });
    while (!counter.ended && wall.elapsed() < 120000)
        pause();
    if (!counter.ended) {
        std::fprintf(stderr, "the sweep alone did not end\n");
        std::_Exit(1);
    }
    worker.join();
    const double sweepOnly = double(wall.nsecsElapsed()) / 1e9;
    const double sweepCpu = cpuSeconds() - sweepCpuBefore;

    // 1b. The refresh through the engine.
    ScanLab::Engine *engine = lab.engine.get();
    double saveSeconds = 0;
    engine->setSaveAction([&] {
        QElapsedTimer t;
        t.start();
        lab.context->save();
        saveSeconds = double(t.nsecsElapsed()) / 1e9;
    });
    QSignalSpy ended(engine, &HXScanController::runEnded);
    QSignalSpy saved(engine, &HXScanController::storeSaved);
    DDSimpleMassivePing *sweep = engine->prepareMassivePing(scan->objectID(), targets);
    lab.waitForWebService();
    const double cpuBefore = cpuSeconds();
    wall.restart();
    engine->addMassivePingOperation(sweep, targets);
    // The sweep's end report clears the address being pinged.
    bool sending = false;
    double sweepEnd = 0;
    while (sweepEnd == 0 && wall.elapsed() < 120000) {
        pause();
        if (!scan->lastIPBeingPinged().isEmpty())
            sending = true;
        else if (sending)
            sweepEnd = double(wall.nsecsElapsed()) / 1e9;
    }
    while (ended.isEmpty() || engine->dnsOperationQueue()->operationCount() > 0
        || engine->portscanOperationQueue()->operationCount() > 0) {
        pause();
        if (wall.elapsed() > 120000)
            break;
    }
    const double runWall = double(wall.nsecsElapsed()) / 1e9;
    const double runCpu = cpuSeconds() - cpuBefore;
    while (saved.isEmpty() && wall.elapsed() < 130000)
        pause();
    if (sweepEnd == 0 || ended.isEmpty() || saved.isEmpty()) {
        std::fprintf(stderr, "the refresh did not end and save (sweep end %s, run end %s, save %s)\n",
            sweepEnd > 0 ? "seen" : "not seen", ended.isEmpty() ? "not seen" : "seen",
            saved.isEmpty() ? "not seen" : "seen");
        return 1;
    }

    std::printf(
        "refresh of a /24 (%d addresses, %d answered by the sweep alone)\n", int(targets.size()), counter.answers);
    std::printf("  sweep alone            %7.2f s\n", sweepOnly);
    std::printf("  pacing formula         %7.2f s\n", pacing);
    std::printf("  engine run             %7.2f s   = %.3f x sweep alone, %.3f x pacing\n", runWall,
        runWall / sweepOnly, runWall / pacing);
    std::printf("  follow-up after sweep  %7.3f s   (goal < 1 s)\n", runWall - sweepEnd);
    std::printf("  CPU of the run         %7.2f s   = %.3f x its wall time, %.2f x the sweep alone's %.2f s\n", runCpu,
        runCpu / runWall, runCpu / std::max(sweepCpu, 0.001), sweepCpu);
    std::printf("  peak RSS               %7ld KiB\n", peakRssKiB());
    std::printf("  final save             %7.4f s   (%d hosts)\n", saveSeconds, int(scan->devices().size()));

    // 2. Ten monitored scans of 20 hosts each, window visible: a tick per scan each second,
    // then all ten refresh together.
    StallProbe probe;
    probe.start();
    waitMs(benchSize(3000, 1000));
    probe.stop();
    const double idleWorst = probe.worstMs();
    const double idleWorstCpu = probe.worstCpuMs();
    SlowEvents::active()->print("idle loop");
    MainWindowVisibility::instance()->setHasWindow(true);
    MainWindowVisibility::instance()->setVisible(true);
    QList<Scan *> monitored;
    const int monitoredCount = benchSize(10, 3);
    for (int i = 0; i < monitoredCount; ++i) {
        Scan *m = lab.context->insert<Scan>();
        m->setType(ScanType::Custom);
        m->setName(QStringLiteral("Monitored %1").arg(i + 1));
        m->setIPFrom(NetworkLab::hostAddress(1));
        m->setIPTo(NetworkLab::hostAddress(20));
        m->setTimeout(1000);
        m->setLookForOpenPorts(true);
        m->setLookForDNSNames(true);
        m->setMonitoringIntervall(10.0);
        monitored << m;
    }
    // Ticks and refreshes, then the save 5 s after the last refresh, each measured apart.
    saveSeconds = 0;
    const qsizetype savesBefore = saved.size();
    probe.start();
    for (Scan *m : monitored)
        m->setIsMonitoring(true);
    QElapsedTimer phase;
    phase.start();
    while (engine->numberOfScansBeingRefreshed() == 0 && phase.elapsed() < 20000)
        pause();
    while (engine->numberOfScansBeingRefreshed() > 0 && phase.elapsed() < 60000) {
        pause();
        if (std::all_of(monitored.begin(), monitored.end(), [](Scan *m) { return !m->isRefreshing(); }))
            break;
    }
    probe.stop();
    const double ticksWorst = probe.worstMs();
    const double ticks99 = probe.percentileMs(0.99);
    const double ticksWorstCpu = probe.worstCpuMs();
    SlowEvents::active()->print("monitored scans ticking and refreshing");
    // No next cycle: a refresh starting again would put the save off. The save follows the last
    // run's clean-up, when no run is counted any more.
    for (Scan *m : monitored)
        m->setIsMonitoring(false);
    phase.restart();
    while (engine->numberOfScansBeingRefreshed() > 0 && phase.elapsed() < 40000)
        pause();
    int refreshed = 0;
    for (Scan *m : monitored)
        refreshed += m->devices().size() == 20;
    std::printf("%d monitored scans of 20 hosts (%d refreshed in full)\n", monitoredCount, refreshed);
    std::printf("  idle loop, worst gap   %7.2f ms   (main-thread CPU %.2f ms)\n", idleWorst, idleWorstCpu);
    std::printf("  ticking, worst gap     %7.2f ms   = %.2f x idle (goal < 16 ms)\n", ticksWorst,
        ticksWorst / std::max(idleWorst, 0.001));
    std::printf("  ticking, 99th pct gap  %7.2f ms\n", ticks99);
    std::printf("  ticking, worst gap in main-thread CPU time %7.2f ms\n", ticksWorstCpu);
    std::printf("  the save after them    %7.2f ms   (%d hosts)\n", saveSeconds * 1000.0,
        int(lab.context->fetch<Device>(FetchRequest(Device::entityName())).size()));
    if (saved.size() == savesBefore) {
        std::fprintf(stderr, "no save after the monitored scans' refreshes\n");
        return 1;
    }
    if (refreshed != monitoredCount) {
        std::fprintf(stderr, "%d of %d monitored scans refreshed in full\n", refreshed, monitoredCount);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return NetworkLab::runInScanner(
        argc, argv, NetworkLab::Options { .hosts = 20, .silentHosts = 1 }, [](int argc, char **argv) {
            SlowEventApp<QGuiApplication> app(argc, argv);
            return bench();
        });
}
