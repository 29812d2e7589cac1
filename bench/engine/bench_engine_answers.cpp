// Answers of a sweep that each make a new host, fed to the scan engine's sweep delegate as
// the sweep hands them over (no network), with no save in between: the cost per host by
// eighths of the run at 250, 1,000, 4,000 and 16,000 hosts (the first eighth is the peer
// of the others), the total, and the save that follows against the same rows written
// through plain sqlite3 statements in one transaction. Each eighth is also measured in CPU
// time of the main thread, which other work on a shared machine does not stretch. Each run
// starts on memory returned to the system, as every later eighth meets it.
// Run: build/<dir>/bench/engine/bench_engine_answers [largest count]

#include "ModelTestFixture.h"
#include "engine/HXScanController.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>

namespace {

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long threadPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

QString addressOf(int i)
{
    return QStringLiteral("198.18.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
}

QString macOf(int i)
{
    return QStringLiteral("02:00:00:%1:%2:%3")
        .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
        .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
        .arg(i & 0xff, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The rows the save writes (hosts, their pings and change-log lines), through sqlite3.
double plainSaveMs(int hosts, int logsPerHost)
{
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    sqlite3_open((dir.path() + QStringLiteral("/plain.sqlite")).toUtf8().constData(), &db);
    sqlite3_exec(db,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE Device (id INTEGER PRIMARY KEY, ip TEXT, mac TEXT, name TEXT, type TEXT, firstActivity INTEGER,"
        " willBeMonitored INTEGER, scan_id INTEGER);"
        "CREATE INDEX Device_ip ON Device (ip); CREATE INDEX Device_mac ON Device (mac);"
        "CREATE INDEX Device_scan_id ON Device (scan_id); CREATE INDEX Device_ip_scan ON Device (ip, scan_id);"
        "CREATE TABLE Ping (id INTEGER PRIMARY KEY, date INTEGER, time REAL, host_id INTEGER);"
        "CREATE INDEX Ping_date ON Ping (date); CREATE INDEX Ping_host_date ON Ping (host_id, date);"
        "CREATE TABLE Log (id INTEGER PRIMARY KEY, date INTEGER, message TEXT, host_id INTEGER);"
        "CREATE INDEX Log_host_id ON Log (host_id);",
        nullptr, nullptr, nullptr);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *device = nullptr, *ping = nullptr, *log = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Device VALUES (?,?,?,NULL,NULL,?,1,1)", -1, &device, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Ping VALUES (?,?,1.0,?)", -1, &ping, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO Log VALUES (?,?,?,?)", -1, &log, nullptr);
    int logRow = 0;
    for (int i = 1; i <= hosts; ++i) {
        const QByteArray ip = addressOf(i).toUtf8(), mac = macOf(i).toUtf8();
        sqlite3_bind_int(device, 1, i);
        sqlite3_bind_text(device, 2, ip.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(device, 3, mac.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(device, 4, 1700000000000LL + i);
        sqlite3_step(device);
        sqlite3_reset(device);
        sqlite3_bind_int(ping, 1, i);
        sqlite3_bind_int64(ping, 2, 1700000000000LL + i);
        sqlite3_bind_int(ping, 3, i);
        sqlite3_step(ping);
        sqlite3_reset(ping);
        for (int k = 0; k < logsPerHost; ++k) {
            sqlite3_bind_int(log, 1, ++logRow);
            sqlite3_bind_int64(log, 2, 1700000000000LL + i);
            sqlite3_bind_text(log, 3, "New MAC address:\n02:00:00:00:00:00.", -1, SQLITE_STATIC);
            sqlite3_bind_int(log, 4, i);
            sqlite3_step(log);
            sqlite3_reset(log);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = timer.nsecsElapsed() / 1e6;
    sqlite3_finalize(device);
    sqlite3_finalize(ping);
    sqlite3_finalize(log);
    sqlite3_close(db);
    return ms;
}

// The engine, made as the application makes it.
class Engine : public HXScanController
{
public:
    Engine() = default;
};

struct Run
{
    double eighths[8] {};
    double cpuEighths[8] {};
    long faultEighths[8] {};
    double totalMs = 0;
    double saveMs = 0;
    int hosts = 0;
    int logsPerHost = 0;
};

Run run(int count)
{
    Run out;
    ModelTestFixture f;
    Engine engine;
    engine.setManagedObjectContext(f.context.get());
    engine.setNotificationCenter(nullptr);
    engine.setSaveAction([] {}); // no save in between
    ScanEngine::install(&engine);

    Scan *scan = f.makeQuietRangeScan(addressOf(0), addressOf(count));
    Network *network = f.makeNetwork(ModelTestFixture::gatewayMAC);
    network->setNetworkIP(QStringLiteral("198.18.0.0"));
    network->setBroadcastIP(QStringLiteral("198.19.255.255"));
    scan->addNetwork(network);
    if (!f.context->save())
        return out;

    PingTargetList targets;
    for (int i = 1; i <= count; ++i)
        targets << PingTarget { addressOf(i), scan->identifier() };
    DDSimpleMassivePing *sweep = engine.prepareMassivePing(scan->objectID(), targets);
    const QVariant scanId = QVariant::fromValue(scan->objectID());
    const QString identifier = scan->identifier();
    // The previous run's freed pages go back to the system: otherwise the first eighth reuses
    // them while the later ones fault in new ones, which is no cost of the count of hosts.
    malloc_trim(0);
    QElapsedTimer total;
    total.start();
    for (int i = 1; i <= count; ++i) {
        QElapsedTimer one;
        one.start();
        const double cpuBefore = threadCpuMs();
        const long faultsBefore = threadPageFaults();
        f.clock.advance(1);
        engine.simpleMassivePingDidSuccessfullyPingAddress(sweep, addressOf(i), macOf(i), 1.0, identifier, scanId);
        out.eighths[(i - 1) * 8 / count] += one.nsecsElapsed() / 1e6;
        out.cpuEighths[(i - 1) * 8 / count] += threadCpuMs() - cpuBefore;
        out.faultEighths[(i - 1) * 8 / count] += threadPageFaults() - faultsBefore;
    }
    out.totalMs = total.nsecsElapsed() / 1e6;
    out.hosts = int(scan->devices().size());
    if (Device *host = scan->devices().value(0))
        out.logsPerHost = int(host->logs().size());
    QElapsedTimer save;
    save.start();
    f.context->save();
    out.saveMs = save.nsecsElapsed() / 1e6;
    ScanEngine::install(FakeScanEngine::instance());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int largest = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 16000;
    std::printf("answers making new hosts, fed to the sweep delegate; ms per host by eighths of the run "
                "(cpu: the same last-to-first ratio in CPU time of the thread; faults: page faults per host "
                "in the first and last eighth)\n");
    std::printf("%7s %8s %8s %8s %8s %8s %11s %10s %10s %10s %8s\n", "hosts", "1st/8", "4th/8", "8th/8", "8th:1st",
        "cpu", "faults", "total ms", "save ms", "sqlite ms", "ratio");
    bool met = true, ranLargest = false;
    for (int count : { 250, 1000, 4000, 16000 }) {
        if (count > largest)
            break;
        const Run r = run(count);
        const double perHost = count / 8.0;
        const double first = r.eighths[0] / perHost, fourth = r.eighths[3] / perHost, last = r.eighths[7] / perHost;
        const double plain = plainSaveMs(count, r.logsPerHost);
        const double cpuRatio = r.cpuEighths[0] > 0 ? r.cpuEighths[7] / r.cpuEighths[0] : 0;
        const QString faults = QStringLiteral("%1/%2").arg(r.faultEighths[0] / perHost, 0, 'f', 1).arg(r.faultEighths[7] / perHost, 0, 'f', 1);
        std::printf("%7d %8.3f %8.3f %8.3f %8.2f %8.2f %11s %10.0f %10.0f %10.0f %8.2f%s\n", count, first, fourth, last,
            first > 0 ? last / first : 0, cpuRatio, qPrintable(faults), r.totalMs, r.saveMs, plain, plain > 0 ? r.saveMs / plain : 0,
            r.hosts == count ? "" : "  (hosts missing)");
        met = met && r.hosts == count && last <= 1.5 * first && (count < 16000 || r.totalMs < 10000);
        ranLargest = ranLargest || count == 16000;
    }
    std::printf("goals: last eighth <= 1.5x the first at every count, 16,000 hosts in < 10 s: %s\n",
        !met ? "NOT met" : ranLargest ? "met" : "met up to the largest count run");
    return 0;
}
