// Rule checks after a refresh of 10,000 hosts with the twelve standard rules: the engine's
// check of one host event (rules of the trigger, their parsed predicates, the actions of the
// rules that match) against evaluating the same twelve parsed predicates directly on the
// host. Prints microseconds per host event (median of the runs) and the ratio.
#include "HXLogTestAccess.h"
#include "UserDefaultsTestAccess.h"
#include "engine/HXRulesController.h"
#include "model/RulesEngine.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Rule.h"
#include "model/entities/Scan.h"
#include "model/predicate/Predicate.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"
#include "platform/kvc/KeyValueCoding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const int kHosts = qEnvironmentVariableIsSet("BENCH_HOSTS") ? qEnvironmentVariableIntValue("BENCH_HOSTS") : 10000;
constexpr int kRuns = 7;

const char *const kNames[] = { "Living Room Apple TV", "office printer", "Annas MacBook Pro", "iPhone von Lea",
    "nas", "Kitchen iPad", "fileserver", "Mac mini build", "Bens Watch", "Samsung television", "iMac Studio", "host" };

double medianUsPerHost(const std::function<void()> &pass)
{
    QList<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        pass();
        times << timer.nsecsElapsed() / 1e3 / kHosts;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    for (const char *name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
        qputenv(name, dir.path().toUtf8());
    QCoreApplication app(argc, argv);
    HXLogTestAccess::setObserver([](const QString &) {});
    UserDefaultsTestAccess::resetStandard();
    RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Bench"));

    PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
    if (StoreError e = coordinator.addSqliteStore(dir.filePath(QStringLiteral("Halvexo.sqlite")))) {
        std::fprintf(stderr, "open: %s\n", qPrintable(e.message));
        return 1;
    }
    ManagedObjectContext context(&coordinator);
    QElapsedTimer setup;
    setup.start();
    auto *scan = context.insert<Scan>();
    scan->setType(ScanType::Custom);
    QList<Device *> hosts;
    // The refresh: every host answers one ping (no engine installed yet, so no checks pile up).
    for (int i = 0; i < kHosts; ++i) {
        auto *host = context.insert<Device>();
        host->setIp(QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1));
        host->setName(QString::fromUtf8(kNames[i % std::size(kNames)]) + QStringLiteral(" %1").arg(i));
        host->setScan(scan);
        host->addPing(12.5);
        hosts << host;
        // Saved as a refresh saves: the store's look-ups of the newest ping stay short.
        if (i % 250 == 249 && !context.save())
            return 1;
    }
    std::fprintf(stderr, "hosts made in %.1f s\n", setup.elapsed() / 1000.0);
    HXRulesController *rules = HXRulesController::sharedInstance();
    rules->setManagedObjectContext(&context);
    rules->createStandardRules();
    StoreError error;
    if (!context.save(&error)) {
        std::fprintf(stderr, "save: %s\n", qPrintable(error.message));
        return 1;
    }
    RulesEngine::install(rules);
    const QList<Rule *> standard = context.fetch<Rule>(FetchRequest(Rule::entityName()));
    QList<Predicate> predicates;
    for (Rule *rule : standard)
        predicates << Predicate::parse(rule->predicateString().toString());

    // The first pass gives the matching hosts their images; the timed passes are the steady state.
    for (Device *host : std::as_const(hosts))
        rules->checkRulesForEventTrigger(RulesEngine::EveryPing, host, 0);

    const double engine = medianUsPerHost([&] {
        for (Device *host : std::as_const(hosts))
            rules->checkRulesForEventTrigger(RulesEngine::EveryPing, host, 0);
    });
    qsizetype matches = 0;
    const double direct = medianUsPerHost([&] {
        for (Device *host : std::as_const(hosts)) {
            const QVariant value = kvc::objectValue(host);
            for (const Predicate &predicate : std::as_const(predicates))
                matches += predicate.evaluate(value) ? 1 : 0;
        }
    });
    int imaged = 0;
    for (Device *host : std::as_const(hosts))
        imaged += host->hasCustomImage() ? 1 : 0;

    std::printf("%d hosts x %d standard rules, %d hosts given an image by them (%lld matches per pass)\n", kHosts,
        int(standard.size()), imaged, static_cast<long long>(matches / kRuns));
    std::printf("%-40s %10.2f us per host event\n", "rules engine check", engine);
    std::printf("%-40s %10.2f us per host event\n", "parsed predicates evaluated directly", direct);
    std::printf("%-40s %10.2f (goal <= 1.5)\n", "ratio", engine / direct);
    RulesEngine::install(nullptr);
    return 0;
}
