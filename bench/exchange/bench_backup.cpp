// Writes and imports a scan backup file of 10,000 hosts with 100 pings each and compares
// both with plain libplist doing the same document in the same run: the write with building
// the node tree and serialising it, the import with parsing the file into a node tree. The
// import runs through the real import sheet on its worker thread while the main thread
// measures how long it is kept from its event loop around each progress update; it is also
// set against libplist parsing the file and plain sqlite3 writing the same rows. The backup as
// the menu command writes it, on a thread of its own, is set against the blocking write, with
// the main thread's longest gap meanwhile.

#include "BenchShort.h"
#include "HXLogTestAccess.h"
#include "OwnBackup.h"
#include "SlowEvents.h"
#include "StallProbe.h"
#include "model/HXImportController.h"
#include "model/entities/HalvexoModel.h"
#include "model/exchange/ScanBackupFile.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/PropertyListWriter.h"
#include "ui/exchange/HXImportScanSheet.h"
#include "ui/exchange/ScanBackupJob.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <plist/plist.h>
#include <sqlite3.h>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

const int kHosts
    = qEnvironmentVariableIsSet("BENCH_HOSTS") ? qEnvironmentVariableIntValue("BENCH_HOSTS") : benchSize(10000, 200);
const int kPingsPerHost = benchSize(100, 20);

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

QVariantList backupDocument()
{
    return ownBackupDocument(kHosts, kPingsPerHost);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plain libplist: parse the file into a node tree and free it. The first parse in a process
// pays for every page of its node tree as the heap grows; a second one reuses the heap the
// first gave back and takes a fraction of that. The import reads in a thread of its own with
// a heap that has not held such a tree, so the like-for-like peer is the first parse in a
// fresh process (peerReadCold); the parse in this process after the import is shown too.
double peerRead(const QString &path)
{
    QElapsedTimer t;
    t.start();
    const QByteArray data = readAll(path);
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root || plist_array_get_size(root) == 0) {
        std::fprintf(stderr, "peer read failed\n");
        std::exit(1);
    }
    plist_free(root);
    return ms(t);
}

// Plain libplist: the node tree of the file's document built again, serialised and written.
double peerWrite(const QString &source, const QString &target)
{
    const QByteArray data = readAll(source);
    plist_t parsed = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &parsed);
    QElapsedTimer t;
    t.start();
    plist_t root = plist_copy(parsed); // the tree as a writer would build it node by node
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml, length) != qint64(length)) {
        std::fprintf(stderr, "peer write failed\n");
        std::exit(1);
    }
    file.close();
    const double elapsed = ms(t);
    plist_to_xml_free(xml);
    plist_free(root);
    plist_free(parsed);
    return elapsed;
}

// Plain libplist and sqlite3: parse the file and write the rows the import makes (the scan,
// its hosts, their names, log lines, pings and port links) into an empty store of the
// application's schema, in one transaction with prepared statements.
double peerImport(const QString &path, const QString &storePath)
{
    QElapsedTimer t;
    t.start();
    const QByteArray data = readAll(path);
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    sqlite3 *db = nullptr;
    if (!root || sqlite3_open(storePath.toUtf8().constData(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "peer import: cannot read the file or open the store\n");
        std::exit(1);
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; BEGIN", nullptr, nullptr, nullptr);
    const auto prepare = [db](const char *sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "peer import: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        return statement;
    };
    sqlite3_stmt *scanRow
        = prepare("INSERT INTO \"Scan\" (id, \"name\", \"type\", \"IPFrom\", \"IPTo\") VALUES (?,?,?,?,?)");
    sqlite3_stmt *hostRow = prepare("INSERT INTO \"Device\" (id, \"ip\", \"mac\", \"bonjourName\", \"firstActivity\", "
                                    "\"willBeMonitored\", \"sshPort\", scan_id) VALUES (?,?,?,?,?,?,?,?)");
    sqlite3_stmt *dnsRow = prepare("INSERT INTO \"DNS\" (\"name\", host_id) VALUES (?,?)");
    sqlite3_stmt *logRow = prepare("INSERT INTO \"Log\" (\"message\", \"date\", host_id) VALUES (?,?,?)");
    sqlite3_stmt *pingRow = prepare("INSERT INTO \"Ping\" (\"time\", \"date\", host_id) VALUES (?,?,?)");
    sqlite3_stmt *portRow = prepare("INSERT INTO \"Port\" (id, \"number\") VALUES (?,?)");
    sqlite3_stmt *linkRow = prepare("INSERT INTO \"Z_Device_ports\" (src, dst) VALUES (?,?)");
    const auto run = [db](sqlite3_stmt *statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) {
            std::fprintf(stderr, "peer import: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(statement);
    };
    const auto text = [](plist_t dict, const char *key) -> std::string_view {
        plist_t node = plist_dict_get_item(dict, key);
        uint64_t length = 0;
        const char *value = node ? plist_get_string_ptr(node, &length) : nullptr;
        return value ? std::string_view(value, size_t(length)) : std::string_view();
    };
    const auto bindText = [](sqlite3_stmt *statement, int column, std::string_view value) {
        sqlite3_bind_text(statement, column, value.data(), int(value.size()), SQLITE_STATIC);
    };
    const auto integer = [](plist_t dict, const char *key) {
        plist_t node = plist_dict_get_item(dict, key);
        uint64_t value = 0;
        if (node && plist_get_node_type(node) == PLIST_UINT)
            plist_get_uint_val(node, &value);
        else if (node && plist_get_node_type(node) == PLIST_BOOLEAN) {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            value = flag;
        }
        return qint64(value);
    };
    // Dates as the import reads them: local time, milliseconds; one parse per distinct text.
    std::unordered_map<std::string_view, qint64> dates;
    const auto date = [&dates](std::string_view value) {
        const auto it = dates.find(value);
        if (it != dates.end())
            return it->second;
        const QDateTime parsed = QDateTime::fromString(
            QString::fromLatin1(value.data(), qsizetype(value.size())), QStringLiteral("yyyy-MM-dd HH:mm"));
        return dates.emplace(value, parsed.toMSecsSinceEpoch()).first->second;
    };
    const auto each = [](plist_t array, const auto &body) {
        if (!array || plist_get_node_type(array) != PLIST_ARRAY)
            return;
        const uint32_t n = plist_array_get_size(array);
        for (uint32_t i = 0; i < n; ++i)
            body(plist_array_get_item(array, i));
    };
    qint64 scanId = 0, hostId = 0;
    std::unordered_map<qint64, qint64> ports;
    each(root, [&](plist_t scan) {
        sqlite3_bind_int64(scanRow, 1, ++scanId);
        bindText(scanRow, 2, text(scan, "name"));
        sqlite3_bind_int64(scanRow, 3, integer(scan, "type"));
        bindText(scanRow, 4, text(scan, "IPFrom"));
        bindText(scanRow, 5, text(scan, "IPTo"));
        run(scanRow);
        each(plist_dict_get_item(scan, "hosts"), [&](plist_t host) {
            sqlite3_bind_int64(hostRow, 1, ++hostId);
            bindText(hostRow, 2, text(host, "ip"));
            bindText(hostRow, 3, text(host, "mac"));
            bindText(hostRow, 4, text(host, "bonjourName"));
            sqlite3_bind_int64(hostRow, 5, date(text(host, "firstActivity")));
            sqlite3_bind_int64(hostRow, 6, integer(host, "willBeMonitored"));
            sqlite3_bind_int64(hostRow, 7, integer(host, "sshPort"));
            sqlite3_bind_int64(hostRow, 8, scanId);
            run(hostRow);
            each(plist_dict_get_item(host, "dnsNames"), [&](plist_t dns) {
                bindText(dnsRow, 1, text(dns, "name"));
                sqlite3_bind_int64(dnsRow, 2, hostId);
                run(dnsRow);
            });
            each(plist_dict_get_item(host, "logs"), [&](plist_t line) {
                bindText(logRow, 1, text(line, "message"));
                sqlite3_bind_int64(logRow, 2, date(text(line, "date")));
                sqlite3_bind_int64(logRow, 3, hostId);
                run(logRow);
            });
            each(plist_dict_get_item(host, "pings"), [&](plist_t ping) {
                double time = 0;
                if (plist_t node = plist_dict_get_item(ping, "time"))
                    plist_get_real_val(node, &time);
                sqlite3_bind_double(pingRow, 1, time);
                sqlite3_bind_int64(pingRow, 2, date(text(ping, "date")));
                sqlite3_bind_int64(pingRow, 3, hostId);
                run(pingRow);
            });
            each(plist_dict_get_item(host, "ports"), [&](plist_t port) {
                const qint64 number = integer(port, "number");
                auto it = ports.find(number);
                if (it == ports.end()) {
                    it = ports.emplace(number, qint64(ports.size() + 1)).first;
                    sqlite3_bind_int64(portRow, 1, it->second);
                    sqlite3_bind_int64(portRow, 2, number);
                    run(portRow);
                }
                sqlite3_bind_int64(linkRow, 1, hostId);
                sqlite3_bind_int64(linkRow, 2, it->second);
                run(linkRow);
            });
        });
    });
    for (sqlite3_stmt *statement : { scanRow, hostRow, dnsRow, logRow, pingRow, portRow, linkRow })
        sqlite3_finalize(statement);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK || hostId != kHosts) {
        std::fprintf(stderr, "peer import: %s (%lld hosts)\n", sqlite3_errmsg(db), static_cast<long long>(hostId));
        std::exit(1);
    }
    sqlite3_close(db);
    plist_free(root);
    return ms(t);
}

double inFreshProcess(const QStringList &arguments)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "peer process failed\n");
        std::exit(1);
    }
    return child.readAllStandardOutput().trimmed().toDouble();
}

double peerReadCold(const QString &path)
{
    return inFreshProcess({ QStringLiteral("--peer-read"), path });
}

// The parse-and-write peer also in a fresh process, into an empty store made here.
double peerImportCold(const QString &path, const QString &storePath)
{
    {
        PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
        if (StoreError e = coordinator.addSqliteStore(storePath)) {
            std::fprintf(stderr, "peer store: %s\n", qPrintable(e.message));
            std::exit(1);
        }
    }
    return inFreshProcess({ QStringLiteral("--peer-import"), path, storePath });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--peer-read") == 0) {
        std::printf("%f\n", peerRead(QString::fromLocal8Bit(argv[2])));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--peer-import") == 0) {
        std::printf("%f\n", peerImport(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])));
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SlowEventApp<QApplication> app(argc, argv);
    HXLogTestAccess::setObserver([](const QString &) {});
    QTemporaryDir dir;
    const QString fixture = dir.filePath(QStringLiteral("fixture.halvexo"));
    const QString storePath = dir.filePath(QStringLiteral("bench.sqlite"));
    const QString backup = dir.filePath(QStringLiteral("written.halvexo"));
    const QString peerBackup = dir.filePath(QStringLiteral("peer.halvexo"));

    QElapsedTimer t;
    t.start();
    if (!PropertyListWriter::writeXmlFile(backupDocument(), fixture)) {
        std::fprintf(stderr, "cannot write the fixture\n");
        return 1;
    }
    std::printf("fixture: %d hosts x %d pings, %.1f MB, made in %.1f s\n", kHosts, kPingsPerHost,
        double(QFile(fixture).size()) / 1e6, ms(t) / 1000.0);

    PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
    if (StoreError e = coordinator.addSqliteStore(storePath)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(e.message));
        return 1;
    }
    ManagedObjectContext context(&coordinator);

    // Import through the sheet: read in the background, then the run on its worker thread.
    // A 1 ms timer on the main thread records every gap between its ticks.
    std::vector<double> gaps, updateStalls;
    QElapsedTimer tick;
    tick.start();
    QTimer probe;
    probe.setInterval(1);
    // Each progress update reaches the main thread as one queued status change of the sheet.
    const HXImportScanSheet *shown = nullptr;
    std::pair<double, double> worstAt { 0, 0 }; // when (ms into the import) and how long
    double runStartedAt = 0, savingAt = 0, mergeAt = 0;
    QElapsedTimer importTimer;
    QString lastStatus;
    int updates = 0;
    double lastCpu = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double gap = ms(tick);
        gaps.push_back(gap);
        const double cpu = slowevents::threadCpuMs();
        app.recorder().gapEnded(gap, cpu - lastCpu);
        lastCpu = cpu;
        if (gap > worstAt.second)
            worstAt = { ms(importTimer), gap };
        tick.restart();
        // Phases: the run maps records, then saves; then the main context takes the save in.
        const bool importing = HXImportController::sharedInstance()->isDoingAnImport();
        if (importing && runStartedAt == 0)
            runStartedAt = ms(importTimer);
        if (!importing && runStartedAt > 0 && mergeAt == 0)
            mergeAt = ms(importTimer);
        const QString status = shown ? shown->statusText() : QString();
        if (shown && savingAt == 0 && status.contains(QStringLiteral("Saving")))
            savingAt = ms(importTimer);
        if (shown && status != lastStatus) {
            lastStatus = status;
            ++updates;
            updateStalls.push_back(gap);
        }
    });
    importTimer.start();
    HXImportScanSheet sheet(&context, fixture);
    double readMs = 0, runStart = 0, startMs = 0;
    bool ended = false;
    QObject::connect(&sheet, &HXImportScanSheet::fileRead, [&](bool ok) {
        if (!ok) {
            std::fprintf(stderr, "the sheet could not read the fixture\n");
            std::exit(1);
        }
        readMs = ms(importTimer);
        runStart = readMs;
        tick.restart();
        lastCpu = slowevents::threadCpuMs();
        app.recorder().reset();
        probe.start();
        QElapsedTimer start;
        start.start();
        sheet.startImport();
        startMs = ms(start);
    });
    shown = &sheet;
    QObject::connect(&sheet, &HXImportScanSheet::importEnded, [&](ScanBackupImport::Outcome outcome, const ObjectID &) {
        if (outcome != ScanBackupImport::Outcome::Finished) {
            std::fprintf(stderr, "import did not finish\n");
            std::exit(1);
        }
        ended = true;
    });
    // The application's own event loop, idle between events; a bound in case the import hangs.
    QEventLoop loop;
    QObject::connect(&sheet, &HXImportScanSheet::importEnded, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(600000);
    if (!ended)
        loop.exec();
    if (!ended) {
        std::fprintf(stderr, "import did not end in time\n");
        return 1;
    }
    const double importMs = ms(importTimer);
    probe.stop();
    app.recorder().probeStopped();
    const int pings = context.countForFetch(FetchRequest(QStringLiteral("Ping")));
    app.recorder().print("import");

    // The same backup as the menu command writes it, off the main thread, while a 2 ms timer on
    // the main thread records its gaps; against the blocking write below. It runs before the
    // peers and the blocking write: they build and free trees of millions of nodes on this
    // thread, and the allocator tidies what they left at this thread's next large allocation.
    const QString jobBackup = dir.filePath(QStringLiteral("job.halvexo"));
    StallProbe stalls(true);
    bool jobOk = false;
    qsizetype jobUpdates = 0;
    t.restart();
    {
        QEventLoop wait;
        auto *job = new ScanBackupJob(&context, jobBackup);
        QObject::connect(job, &ScanBackupJob::progressed, &wait, [&] { ++jobUpdates; });
        QObject::connect(job, &ScanBackupJob::finished, &wait, [&](bool ok, const QString &) {
            jobOk = ok;
            wait.quit();
        });
        stalls.start();
        job->start();
        wait.exec();
        stalls.stop();
        if (qEnvironmentVariableIsSet("BENCH_SLOW_EVENTS"))
            app.recorder().print("backup off the main thread");
    }
    const double jobMs = ms(t);
    const double jobLongestDelivery = app.recorder().longestDeliveryMs();
    const double peerReadColdMs = peerReadCold(fixture);
    const double peerReadMs = peerRead(fixture);
    const double peerImportMs = peerImportCold(fixture, dir.filePath(QStringLiteral("peer.sqlite")));

    // Write: the application's writer from the store against libplist on the same document.
    t.restart();
    QString error;
    if (!scanbackup::write(context, backup, &error)) {
        std::fprintf(stderr, "write: %s\n", qPrintable(error));
        return 1;
    }
    const double writeMs = ms(t);
    const double peerWriteMs = peerWrite(backup, peerBackup);

    if (!jobOk || readAll(jobBackup) != readAll(backup)) {
        std::fprintf(stderr, "the backup off the main thread failed or differs\n");
        return 1;
    }
    // The writer streams the document; libplist writing the tree it parses from the file must
    // give the same bytes.
    if (readAll(peerBackup) != readAll(backup)) {
        std::fprintf(stderr, "the backup differs from libplist's text of the same document\n");
        return 1;
    }

    std::sort(gaps.begin(), gaps.end());
    const double worstGap = gaps.empty() ? 0 : gaps.back();
    const double p99 = gaps.empty() ? 0 : gaps.at(size_t(double(gaps.size() - 1) * 0.99));
    const double worstUpdate = updateStalls.empty() ? 0 : *std::max_element(updateStalls.begin(), updateStalls.end());
    std::printf("import: %.0f ms (file read %.0f ms, run %.0f ms), %d pings stored; libplist parse in a fresh "
                "process %.0f ms: ratio %.2fx (goal <= 3x); libplist parse again in this process %.0f ms: "
                "ratio %.2fx\n",
        importMs, readMs, importMs - runStart, pings, peerReadColdMs, importMs / peerReadColdMs, peerReadMs,
        importMs / peerReadMs);
    std::printf("import against libplist parse + the same rows written with plain sqlite3 in a fresh process: "
                "%.0f ms, ratio %.2fx\n",
        peerImportMs, importMs / peerImportMs);
    std::printf("write:  %.0f ms, %.1f MB; libplist serialise and write %.0f ms; ratio %.2fx (goal <= 3x)\n", writeMs,
        double(QFile(backup).size()) / 1e6, peerWriteMs, writeMs / peerWriteMs);
    std::printf("write off the main thread: %.0f ms, ratio %.2fx to the blocking write, %lld progress updates; "
                "longest main-thread gap %.1f ms (<= 50: %s; the blocking write holds it %.0f ms), the most "
                "main-thread CPU in a gap %.1f ms, the longest event delivery on it %.1f ms\n",
        jobMs, jobMs / writeMs, static_cast<long long>(jobUpdates), stalls.worstMs(),
        stalls.worstMs() <= 50 ? "met" : "MISSED", writeMs, stalls.worstCpuMs(), jobLongestDelivery);
    std::printf("main thread during the run: %d progress updates, worst gap at an update %.1f ms, "
                "worst gap %.1f ms, p99 %.1f ms (goal < 16 ms)\n",
        updates, worstUpdate, worstGap, p99);
    std::printf("starting the run on the main thread: %.1f ms\n", startMs);
    // The probe may not see the import flag clear before the run ends: the merge then ended with it.
    if (mergeAt == 0 || mergeAt < savingAt)
        mergeAt = importMs;
    if (savingAt == 0)
        savingAt = mergeAt;
    std::printf("phases: mapping %.0f ms, worker save %.0f ms, taking the save into the main context %.0f ms; "
                "worst gap ended %.0f ms into the import\n",
        savingAt - runStartedAt, mergeAt - savingAt, importMs - mergeAt, worstAt.first);
    return 0;
}
