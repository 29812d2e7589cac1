// The save that ends a refresh which found many new hosts, run by the scan engine as the
// application runs it (its clean-up after the last refresh, a timer on the main thread), while
// a 2 ms timer on the real event loop records how long the main thread is kept from it. The
// answers are fed to the engine's sweep delegate (no network). The same refresh is saved
// once on the main thread (the way it was) and once by the engine's own save; the peer writes
// the same rows (read back from our file, every column) with plain sqlite3 statements in one
// transaction into a file of the same schema. Medians of three runs.
// Run: build/<dir>/bench/engine/bench_refresh_save [hosts]

#include "BenchShort.h"
#include "ModelTestFixture.h"
#include "StallProbe.h"
#include "engine/HXScanController.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

QString addressOf(int i)
{
    return QStringLiteral("198.18.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
}

// The engine, made as the application makes it.
class Engine : public HXScanController
{
public:
    Engine() = default;
};

struct Run
{
    double saveMs = 0; // from the engine's clean-up to the store saved
    double worstGapMs = 0, p99GapMs = 0;
    double worstCpuGapMs = 0; // the same gap in the main thread's CPU time
    double peerMs = 0;
    qint64 rows = 0;
    bool ok = false;
};

// The rows of every table that the save wrote, copied with plain statements (one prepared
// INSERT per table, one transaction) into a new file with the same tables and indexes.
double peerWrite(const QString &ours, qint64 *rows)
{
    QTemporaryDir dir;
    const QByteArray peerPath = dir.filePath(QStringLiteral("peer.sqlite")).toUtf8();
    sqlite3 *src = nullptr, *dst = nullptr;
    sqlite3_open_v2(ours.toUtf8().constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(peerPath.constData(), &dst);
    sqlite3_exec(dst, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    std::vector<QByteArray> tables;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(src,
        "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%'"
        " ORDER BY type = 'index'",
        -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        sqlite3_exec(dst, reinterpret_cast<const char *>(sqlite3_column_text(st, 2)), nullptr, nullptr, nullptr);
        if (qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "table") == 0)
            tables.push_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
    }
    sqlite3_finalize(st);
    // Read first, so that only the writing is timed.
    struct Table
    {
        QByteArray name;
        int columns = 0;
        std::vector<std::vector<QByteArray>> values; // null: a null QByteArray
        std::vector<std::vector<int>> types;
    };
    std::vector<Table> data;
    for (const QByteArray &name : tables) {
        Table t;
        t.name = name;
        sqlite3_prepare_v2(src, ("SELECT * FROM \"" + name + "\"").constData(), -1, &st, nullptr);
        t.columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<QByteArray> row;
            std::vector<int> types;
            for (int c = 0; c < t.columns; ++c) {
                types.push_back(sqlite3_column_type(st, c));
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                row.push_back(text ? QByteArray(text, sqlite3_column_bytes(st, c)) : QByteArray());
            }
            t.values.push_back(std::move(row));
            t.types.push_back(std::move(types));
        }
        sqlite3_finalize(st);
        *rows += qint64(t.values.size());
        data.push_back(std::move(t));
    }
    sqlite3_close(src);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(dst, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const Table &t : data) {
        QByteArray sql = "INSERT INTO \"" + t.name + "\" VALUES (?";
        for (int c = 1; c < t.columns; ++c)
            sql += ",?";
        sql += ")";
        sqlite3_prepare_v2(dst, sql.constData(), -1, &st, nullptr);
        for (size_t r = 0; r < t.values.size(); ++r) {
            for (int c = 0; c < t.columns; ++c) {
                const QByteArray &v = t.values[r][size_t(c)];
                switch (t.types[r][size_t(c)]) {
                case SQLITE_NULL:
                    sqlite3_bind_null(st, c + 1);
                    break;
                case SQLITE_INTEGER:
                    sqlite3_bind_int64(st, c + 1, v.toLongLong());
                    break;
                case SQLITE_FLOAT:
                    sqlite3_bind_double(st, c + 1, v.toDouble());
                    break;
                default:
                    sqlite3_bind_text(st, c + 1, v.constData(), int(v.size()), SQLITE_STATIC);
                    break;
                }
            }
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(dst);
    return ms;
}

Run run(int count, bool onMainThread)
{
    Run out;
    ModelTestFixture f;
    Engine engine;
    engine.setManagedObjectContext(f.context.get());
    engine.setNotificationCenter(nullptr);
    // The way it was: the whole save on the main thread. Else the engine's own save.
    if (onMainThread)
        engine.setSaveAction([&] { f.context->save(); });
    ScanEngine::install(&engine);

    Scan *scan = f.makeQuietRangeScan(addressOf(0), addressOf(count));
    if (!f.context->save())
        return out;
    PingTargetList targets;
    for (int i = 1; i <= count; ++i)
        targets << PingTarget { addressOf(i), scan->identifier() };
    DDSimpleMassivePing *sweep = engine.prepareMassivePing(scan->objectID(), targets);
    const QVariant scanId = QVariant::fromValue(scan->objectID());
    for (int i = 1; i <= count; ++i) {
        f.clock.advance(1);
        const QString mac = QStringLiteral("02:00:00:%1:%2:%3")
                                .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                                .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                                .arg(i & 0xff, 2, 16, QLatin1Char('0'));
        engine.simpleMassivePingDidSuccessfullyPingAddress(sweep, addressOf(i), mac, 1.0, scan->identifier(), scanId);
    }
    scan->setNumberOfFinishedPings(scan->numberOfObjectsInScan()); // the refresh ends

    // The engine's clean-up after the refresh runs from a timer of the main loop.
    StallProbe probe(true);
    QEventLoop loop;
    QElapsedTimer save;
    bool saved = false;
    QObject::connect(&engine, &HXScanController::storeSaved, &loop, [&] {
        out.saveMs = double(save.nsecsElapsed()) / 1e6;
        saved = true;
        loop.quit();
    });
    QTimer::singleShot(50, [&] {
        save.start();
        f.clock.advanceSeconds(5);
    });
    QTimer bound;
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(300000);
    probe.start();
    loop.exec();
    probe.stop();
    out.worstGapMs = probe.worstMs();
    out.p99GapMs = probe.percentileMs(0.99);
    out.worstCpuGapMs = probe.worstCpuMs();
    out.ok = saved && !f.context->hasChanges() && scan->devices().size() == count;
    if (out.ok)
        out.peerMs = peerWrite(f.storePath(), &out.rows);
    ScanEngine::install(FakeScanEngine::instance());
    return out;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SlowEventApp<QGuiApplication> app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 16000;
    std::printf("the save that ends a refresh of %d new hosts; load %.2f\n", count, loadAverage());
    std::vector<double> save[2], worst[2], p99[2], peer[2], worstCpu[2];
    qint64 rows = 0;
    for (int round = 0; round < benchSize(3, 1); ++round) {
        for (int main = 1; main >= 0; --main) {
            const Run r = run(count, main);
            if (!r.ok) {
                std::fprintf(stderr, "the refresh was not saved\n");
                return 1;
            }
            save[main].push_back(r.saveMs);
            worst[main].push_back(r.worstGapMs);
            p99[main].push_back(r.p99GapMs);
            worstCpu[main].push_back(r.worstCpuGapMs);
            peer[main].push_back(r.peerMs);
            rows = r.rows;
            std::printf("round %d, %s: save %.0f ms, worst gap %.1f ms (CPU %.1f ms), p99 %.1f ms, peer %.0f ms; "
                        "load %.2f\n",
                round + 1, main ? "on the main thread" : "engine's save", r.saveMs, r.worstGapMs, r.worstCpuGapMs,
                r.p99GapMs, r.peerMs, loadAverage());
            SlowEvents::active()->print(main ? "save on the main thread" : "engine's save");
        }
    }
    std::printf("\nwork | ours | peer | ratio | goal\n");
    for (int main = 1; main >= 0; --main) {
        const double s = median(save[main]), p = median(peer[main]), w = median(worst[main]), q = median(p99[main]),
                     c = median(worstCpu[main]);
        std::printf("%s: save of %lld rows | %.0f ms | %.0f ms | %.2f |\n",
            main ? "before (main thread)" : "engine's save", rows, s, p, s / p);
        // The goals are the engine's; the save on the main thread is the reference it replaced.
        if (main) {
            std::printf("before (main thread): main-thread gap | worst %.1f ms, p99 %.1f ms | | |\n", w, q);
            std::printf("before (main thread): worst gap in main-thread CPU time | %.1f ms | | |\n", c);
            continue;
        }
        std::printf("engine's save: main-thread gap | worst %.1f ms, p99 %.1f ms | | | worst <= 50 ms, p99 < 16 ms: %s\n",
            w, q, w <= 50 && q < 16 ? "met" : "NOT met");
        std::printf("engine's save: worst gap in main-thread CPU time | %.1f ms | | | <= 50 ms: %s\n", c,
            c <= 50 ? "met" : "NOT met");
    }
    return 0;
}
