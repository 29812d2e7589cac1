// Measures the object layer on a store of 10,000 hosts and 1,000,000 pings and compares
// each step with the same work done through plain sqlite3 statements in the same run. The
// first step is the application's own clean-up at quit on a store of its model.

#include "BenchShort.h"
#include "app/ShutdownCleanup.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/NewestPing.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QVarLengthArray>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

namespace {

const int kHosts = benchSize(10000, 500);
constexpr int kPingsPerHost = 100;
constexpr int kRefreshHosts = 254;
const int kRefreshes
    = qEnvironmentVariableIsSet("BENCH_REFRESHES") ? qEnvironmentVariableIntValue("BENCH_REFRESHES") : benchSize(10, 2);

const QStringList kHostStrings { "ip", "mac", "name", "vendor", "type", "modelID", "bonjourName", "netbiosName",
    "comment", "sshUsername" };

ManagedObjectModel benchModel()
{
    ManagedObjectModel model(1);
    EntityDescription host;
    host.name = QStringLiteral("Host");
    for (const QString &s : kHostStrings)
        host.attributes << AttributeDescription { s, AttributeType::String, {}, s == QLatin1String("ip") };
    host.attributes << AttributeDescription { QStringLiteral("firstActivity"), AttributeType::Date }
                    << AttributeDescription { QStringLiteral("isFavorite"), AttributeType::Boolean, false }
                    << AttributeDescription { QStringLiteral("willBeMonitored"), AttributeType::Boolean, false }
                    << AttributeDescription { QStringLiteral("sshPort"), AttributeType::Integer, 22 }
                    << AttributeDescription { QStringLiteral("pingVia"), AttributeType::Integer, 0 };
    host.relationships << RelationshipDescription { QStringLiteral("pings"), QStringLiteral("Ping"),
        QStringLiteral("host"), true, DeleteRule::Cascade, true };
    model.addEntity(host);
    EntityDescription ping;
    ping.name = QStringLiteral("Ping");
    ping.attributes << AttributeDescription { QStringLiteral("date"), AttributeType::Date }
                    << AttributeDescription { QStringLiteral("time"), AttributeType::Double };
    ping.relationships << RelationshipDescription { QStringLiteral("host"), QStringLiteral("Host"),
        QStringLiteral("pings"), false, DeleteRule::Nullify, false };
    model.addEntity(ping);
    return model;
}

class NameContains : public ObjectFilter
{
public:
    bool matches(const ManagedObject *o) const override
    {
        return o->primitiveValue(QStringLiteral("name")).toString().contains(QLatin1String("7"));
    }
    std::optional<SqlFilter> toSql(const EntityDescription &) const override
    {
        return SqlFilter { QStringLiteral("\"name\" LIKE ?"), { QStringLiteral("%7%") } };
    }
};

// Another filter's SQL offered as a mere pre-filter: the fetch loads every row it selects
// and sorts and cuts in memory (the path limited fetches took before the store sorted them).
class PreFilterOnly : public ObjectFilter
{
public:
    explicit PreFilterOnly(std::shared_ptr<const ObjectFilter> inner)
        : m_inner(std::move(inner))
    {
    }
    bool matches(const ManagedObject *o) const override { return m_inner->matches(o); }
    std::optional<SqlFilter> toSqlForFetch(const EntityDescription &e, const ManagedObjectContext *c) const override
    {
        std::optional<SqlFilter> sql = m_inner->toSqlForFetch(e, c);
        if (sql)
            sql->exact = false;
        return sql;
    }

private:
    std::shared_ptr<const ObjectFilter> m_inner;
};

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

sqlite3 *openRaw(const QString &path)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000", nullptr,
              nullptr, nullptr),
        db, "pragmas");
    return db;
}

// Fills the file (schema made by the coordinator) with hosts and pings.
void generate(const QString &path)
{
    {
        PersistentStoreCoordinator c(benchModel());
        if (StoreError e = c.addSqliteStore(path)) {
            std::fprintf(stderr, "create: %s\n", qPrintable(e.message));
            std::exit(1);
        }
    }
    sqlite3 *db = openRaw(path);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    QStringList cols { "id" };
    for (const QString &s : kHostStrings)
        cols << QLatin1Char('"') + s + QLatin1Char('"');
    cols << "\"firstActivity\""
         << "\"isFavorite\""
         << "\"willBeMonitored\""
         << "\"sshPort\""
         << "\"pingVia\"";
    const QByteArray hostSql = QStringLiteral("INSERT INTO \"Host\" (%1) VALUES (%2)")
                                   .arg(cols.join(','), QStringList(cols.size(), "?").join(','))
                                   .toUtf8();
    sqlite3_stmt *hs = nullptr, *ps = nullptr;
    check(sqlite3_prepare_v2(db, hostSql.constData(), -1, &hs, nullptr), db, "prepare host");
    check(sqlite3_prepare_v2(
              db, "INSERT INTO \"Ping\" (id, \"date\", \"time\", host_id) VALUES (?, ?, ?, ?)", -1, &ps, nullptr),
        db, "prepare ping");
    const qint64 start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    qint64 pingId = 1;
    for (int h = 1; h <= kHosts; ++h) {
        sqlite3_bind_int64(hs, 1, h);
        int col = 2;
        for (const QString &s : kHostStrings) {
            const QByteArray v = (s == QLatin1String("ip")
                    ? QStringLiteral("10.%1.%2.%3").arg(h / 65536).arg((h / 256) % 256).arg(h % 256)
                    : QStringLiteral("%1-%2").arg(s).arg(h))
                                     .toUtf8();
            sqlite3_bind_text(hs, col++, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        sqlite3_bind_int64(hs, col++, start);
        sqlite3_bind_int(hs, col++, h % 10 == 0);
        sqlite3_bind_int(hs, col++, h % 7 == 0);
        sqlite3_bind_int(hs, col++, 22);
        sqlite3_bind_int(hs, col++, 0);
        check(sqlite3_step(hs), db, "host");
        sqlite3_reset(hs);
    }
    // Pings arrive in time order across hosts, as refreshes write them.
    for (int round = 0; round < kPingsPerHost; ++round) {
        for (int h = 1; h <= kHosts; ++h) {
            sqlite3_bind_int64(ps, 1, pingId++);
            sqlite3_bind_int64(ps, 2, start + (qint64(round) * kHosts + h) * 10);
            sqlite3_bind_double(ps, 3, (h + round) % 50 == 0 ? -1.0 : 0.5 + (h % 13));
            sqlite3_bind_int64(ps, 4, h);
            check(sqlite3_step(ps), db, "ping");
            sqlite3_reset(ps);
        }
    }
    sqlite3_finalize(hs);
    sqlite3_finalize(ps);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db, "checkpoint");
    sqlite3_close(db);
}

struct Row
{
    QString name;
    double ours;
    double plain;
    double goal; // ratio goal, 0: none
    QString note;
};
std::vector<Row> g_rows;

void report(const QString &name, double ours, double plain, double goal = 0, const QString &note = QString())
{
    g_rows.push_back({ name, ours, plain, goal, note });
    std::printf("%-48s %9.1f ms %9.1f ms %7.2fx%s\n", qPrintable(name), ours, plain, plain > 0 ? ours / plain : 0.0,
        goal > 0 ? qPrintable(QStringLiteral("  (goal <= %1x)").arg(goal)) : "");
    std::fflush(stdout);
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Plain peer: read every host row into memory.
struct PlainHost
{
    qint64 id;
    QString strings[10];
    qint64 firstActivity;
    bool fav, mon;
    qint64 sshPort, pingVia;
};

std::vector<PlainHost> plainLoadHosts(sqlite3 *db, const char *where = nullptr)
{
    std::vector<PlainHost> out;
    QByteArray sql = "SELECT id, \"ip\", \"mac\", \"name\", \"vendor\", \"type\", \"modelID\", \"bonjourName\", "
                     "\"netbiosName\", \"comment\", \"sshUsername\", \"firstActivity\", \"isFavorite\", "
                     "\"willBeMonitored\", \"sshPort\", \"pingVia\" FROM \"Host\"";
    if (where)
        sql += QByteArray(" WHERE ") + where;
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), db, "prepare load");
    while (sqlite3_step(st) == SQLITE_ROW) {
        PlainHost h;
        h.id = sqlite3_column_int64(st, 0);
        for (int i = 0; i < 10; ++i)
            h.strings[i] = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(st, 1 + i)), sqlite3_column_bytes(st, 1 + i));
        h.firstActivity = sqlite3_column_int64(st, 11);
        h.fav = sqlite3_column_int(st, 12);
        h.mon = sqlite3_column_int(st, 13);
        h.sshPort = sqlite3_column_int64(st, 14);
        h.pingVia = sqlite3_column_int64(st, 15);
        out.push_back(std::move(h));
    }
    sqlite3_finalize(st);
    return out;
}

// Peak resident memory since the last reset, in MB.
double peakRssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}
void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

long minorFaults()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// An open as at the application's start, in a process of its own: its first objects take
// fresh memory, as they do there. Prints "<open ms> <page faults of the open> <load ms>
// <page faults of the load> <rows>".
int openChild(const QString &side, const QString &path)
{
    QElapsedTimer t;
    t.start();
    const long atStart = minorFaults();
    double open = 0;
    long openFaults = 0, faults = 0;
    int rows = 0;
    if (side == QLatin1String("ours")) {
        PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
        if (StoreError e = coordinator.addSqliteStore(path)) {
            std::fprintf(stderr, "open: %s\n", qPrintable(e.message));
            return 1;
        }
        open = ms(t);
        faults = minorFaults();
        openFaults = faults - atStart;
        ManagedObjectContext context(&coordinator);
        rows = int(context.executeFetch(FetchRequest(QStringLiteral("Device"))).size());
        faults = minorFaults() - faults;
        std::printf("%.3f %ld %.3f %ld %d\n", open, openFaults, ms(t) - open, faults, rows);
        return 0;
    }
    sqlite3 *peer = openRaw(path);
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(peer, "PRAGMA quick_check(1)", -1, &st, nullptr), peer, "quick_check");
    sqlite3_step(st);
    sqlite3_finalize(st);
    open = ms(t);
    faults = minorFaults();
    openFaults = faults - atStart;
    // Every column of every row read, its values held by the row's id (the columns without a
    // value take no room), as the context holds its objects.
    check(sqlite3_prepare_v2(peer, "SELECT * FROM \"Device\"", -1, &st, nullptr), peer, "hosts");
    QHash<qint64, QList<std::pair<int, QVariant>>> held;
    QVarLengthArray<std::pair<int, QVariant>, 64> present;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        present.clear();
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                present.append({ c, QVariant(qint64(sqlite3_column_int64(st, c))) });
                break;
            case SQLITE_FLOAT:
                present.append({ c, QVariant(sqlite3_column_double(st, c)) });
                break;
            case SQLITE_TEXT:
                present.append({ c,
                    QVariant(QString::fromUtf8(
                        reinterpret_cast<const char *>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c))) });
                break;
            case SQLITE_BLOB:
                present.append({ c,
                    QVariant(QByteArray(
                        static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c))) });
                break;
            default:
                break;
            }
        }
        held.insert(sqlite3_column_int64(st, 0), QList<std::pair<int, QVariant>>(present.begin(), present.end()));
    }
    sqlite3_finalize(st);
    faults = minorFaults() - faults;
    std::printf("%.3f %ld %.3f %ld %d\n", open, openFaults, ms(t) - open, faults, rows);
    sqlite3_close(peer);
    return 0;
}

struct ChildOpen
{
    double open = 0;
    long openFaults = 0;
    double load = 0;
    long faults = 0;
    int rows = -1;
    double total() const { return open + load; }
};

ChildOpen runOpenChild(const QString &side, const QString &path)
{
    ChildOpen out;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--open"), side, path });
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        return out;
    }
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() == 5)
        out = { parts.at(0).toDouble(), parts.at(1).toLong(), parts.at(2).toDouble(), parts.at(3).toLong(),
            parts.at(4).toInt() };
    return out;
}

// Median, lowest and highest of a few runs.
struct Spread
{
    double median = 0, low = 0, high = 0;
};
Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return { v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2, v.front(), v.back() };
}
// "12.3 ms (11.0-15.2)"; counts without a unit and decimals.
QString spreadText(const Spread &s, const char *unit = nullptr)
{
    const int decimals = unit ? 1 : 0;
    return QStringLiteral("%1%4 (%2-%3)")
        .arg(s.median, 0, 'f', decimals)
        .arg(s.low, 0, 'f', decimals)
        .arg(s.high, 0, 'f', decimals)
        .arg(unit ? QLatin1String(" ") + QLatin1String(unit) : QString());
}

// A used application store: 40 scans, `hostCount` hosts (one in a thousand shares an address
// with another host of its scan), 100 pings each.
void generateApplicationStore(const QString &path, int hostCount)
{
    {
        PersistentStoreCoordinator c(halvexoManagedObjectModel());
        if (StoreError e = c.addSqliteStore(path)) {
            std::fprintf(stderr, "create: %s\n", qPrintable(e.message));
            std::exit(1);
        }
    }
    sqlite3 *db = openRaw(path);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *ss = nullptr, *hs = nullptr, *ps = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO \"Scan\" (id, \"identifier\", \"name\", \"type\") VALUES (?, ?, ?, 1)",
              -1, &ss, nullptr),
        db, "prepare scan");
    check(sqlite3_prepare_v2(db, "INSERT INTO \"Device\" (id, \"ip\", scan_id) VALUES (?, ?, ?)", -1, &hs, nullptr), db,
        "prepare host");
    check(sqlite3_prepare_v2(
              db, "INSERT INTO \"Ping\" (id, \"date\", \"time\", host_id) VALUES (?, ?, ?, ?)", -1, &ps, nullptr),
        db, "prepare ping");
    constexpr int kScans = 40;
    for (int s = 1; s <= kScans; ++s) {
        const QByteArray id = QStringLiteral("scan-%1").arg(s).toUtf8();
        sqlite3_bind_int64(ss, 1, s);
        sqlite3_bind_text(ss, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ss, 3, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(ss), db, "scan");
        sqlite3_reset(ss);
    }
    for (int h = 1; h <= hostCount; ++h) {
        const int address = h % 1000 == 0 ? h - 1 : h;
        const QByteArray ip
            = QStringLiteral("10.%1.%2.%3").arg(address / 65536).arg((address / 256) % 256).arg(address % 256).toUtf8();
        sqlite3_bind_int64(hs, 1, h);
        sqlite3_bind_text(hs, 2, ip.constData(), int(ip.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(hs, 3, (address % kScans) + 1);
        check(sqlite3_step(hs), db, "host");
        sqlite3_reset(hs);
    }
    const qint64 start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    qint64 pingId = 1;
    for (int round = 0; round < kPingsPerHost; ++round) {
        for (int h = 1; h <= hostCount; ++h) {
            sqlite3_bind_int64(ps, 1, pingId++);
            sqlite3_bind_int64(ps, 2, start + (qint64(round) * hostCount + h) * 10);
            sqlite3_bind_double(ps, 3, 0.5 + (h % 13));
            sqlite3_bind_int64(ps, 4, h);
            check(sqlite3_step(ps), db, "ping");
            sqlite3_reset(ps);
        }
    }
    sqlite3_finalize(ss);
    sqlite3_finalize(hs);
    sqlite3_finalize(ps);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db, "checkpoint");
    sqlite3_close(db);
}

// Opening an application store as the application does and loading its hosts, against
// plain sqlite3 doing its quick check and reading the same rows into memory, held by id; then the clean-up the
// application delegate runs at quit (networks without scans, save, ping pruning), with every
// host loaded as in a used window, against the same deletion in plain SQL.
// Returns whether the goals were met; a failure ends the process.
bool benchApplicationStore(const QString &dirPath, int hostCount, double quitGoalMs, double rssGoalMb)
{
    const QString master = dirPath + QStringLiteral("/app-generated.sqlite");
    const QString path = dirPath + QStringLiteral("/app.sqlite");
    const QString peerPath = dirPath + QStringLiteral("/app-peer.sqlite");
    QElapsedTimer t;
    t.start();
    generateApplicationStore(master, hostCount);
    std::printf("application store: %d hosts, %d pings, %.1f MB, generated in %.1f s\n", hostCount,
        hostCount * kPingsPerHost, double(QFile(master).size()) / 1e6, ms(t) / 1000.0);

    // Each open runs in a process of its own, as at the application's start, on a fresh copy
    // of the generated file made the same way for both sides: a file written outside the
    // object layer, as after an unclean shutdown, so the integrity check runs on both. Our
    // clean close then lets a second open start as after a clean quit, finding the file
    // unchanged. Single runs of a child vary by a third on a shared machine, so each side
    // runs three times (the short form once), which side goes first alternating, and the medians
    // are compared.
    const int kRounds = benchSize(3, 1);
    std::vector<ChildOpen> checkedRuns, cleanRuns, plainRuns;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString &copy : { path, peerPath }) {
            QFile::remove(copy);
            QFile::remove(copy + QLatin1String("-clean"));
            QFile::copy(master, copy);
        }
        auto ours = [&] {
            checkedRuns.push_back(runOpenChild(QStringLiteral("ours"), path));
            cleanRuns.push_back(runOpenChild(QStringLiteral("ours"), path));
        };
        auto peer = [&] { plainRuns.push_back(runOpenChild(QStringLiteral("peer"), peerPath)); };
        if (round % 2 == 0) {
            ours();
            peer();
        } else {
            peer();
            ours();
        }
        const ChildOpen &checked = checkedRuns.back(), &clean = cleanRuns.back(), &plain = plainRuns.back();
        if (checked.rows != hostCount || clean.rows != hostCount || plain.rows != hostCount) {
            std::fprintf(stderr, "open: %d, %d and %d hosts loaded\n", checked.rows, clean.rows, plain.rows);
            std::exit(1);
        }
    }
    QFile::remove(master);
    auto spreadOf = [](const std::vector<ChildOpen> &runs, auto field) {
        std::vector<double> v;
        for (const ChildOpen &r : runs)
            v.push_back(double(field(r)));
        return spread(v);
    };
    const Spread checkedTotal = spreadOf(checkedRuns, [](const ChildOpen &r) { return r.total(); });
    const Spread cleanTotal = spreadOf(cleanRuns, [](const ChildOpen &r) { return r.total(); });
    const Spread plainTotal = spreadOf(plainRuns, [](const ChildOpen &r) { return r.total(); });
    // Our check: the open with it less the open of the same file without it, in the same round.
    std::vector<double> ourCheck, ourCheckFaults;
    for (int round = 0; round < kRounds; ++round) {
        ourCheck.push_back(checkedRuns[size_t(round)].open - cleanRuns[size_t(round)].open);
        ourCheckFaults.push_back(double(checkedRuns[size_t(round)].openFaults - cleanRuns[size_t(round)].openFaults));
    }

    qint64 deleted = 0;
    double quitOurs = 0, peak = 0, peakOpen = 0;
    {
        resetPeakRss();
        PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
        if (StoreError e = coordinator.addSqliteStore(path)) {
            std::fprintf(stderr, "open: %s\n", qPrintable(e.message));
            std::exit(1);
        }
        ManagedObjectContext context(&coordinator);
        context.executeFetch(FetchRequest(QStringLiteral("Device")));
        const int pingsBefore = context.countForFetch(FetchRequest(QStringLiteral("Ping")));
        peakOpen = peakRssMb();
        resetPeakRss();
        t.restart();
        if (ShutdownCleanup::deleteNetworksWithoutScans(&context) && context.hasChanges())
            context.save();
        ShutdownCleanup::pruneStoredPings(&context);
        quitOurs = ms(t);
        peak = peakRssMb();
        deleted = pingsBefore - context.countForFetch(FetchRequest(QStringLiteral("Ping")));
    }

    report(QStringLiteral("open + load %1 hosts, both checked").arg(hostCount), checkedTotal.median, plainTotal.median,
        1.3);
    std::printf("    (medians of %d runs per side, lowest-highest in brackets: ours %s, peer %s)\n", kRounds,
        qPrintable(spreadText(checkedTotal, "ms")), qPrintable(spreadText(plainTotal, "ms")));
    std::printf("    (the check: ours %s with %s page faults, peer %s with %s; our open without it %s)\n",
        qPrintable(spreadText(spread(ourCheck), "ms")), qPrintable(spreadText(spread(ourCheckFaults))),
        qPrintable(spreadText(spreadOf(plainRuns, [](const ChildOpen &r) { return r.open; }), "ms")),
        qPrintable(spreadText(spreadOf(plainRuns, [](const ChildOpen &r) { return r.openFaults; }))),
        qPrintable(spreadText(spreadOf(cleanRuns, [](const ChildOpen &r) { return r.open; }), "ms")));
    std::printf("    (loading the hosts: ours %s with %s page faults, peer %s with %s)\n",
        qPrintable(spreadText(spreadOf(checkedRuns, [](const ChildOpen &r) { return r.load; }), "ms")),
        qPrintable(spreadText(spreadOf(checkedRuns, [](const ChildOpen &r) { return r.faults; }))),
        qPrintable(spreadText(spreadOf(plainRuns, [](const ChildOpen &r) { return r.load; }), "ms")),
        qPrintable(spreadText(spreadOf(plainRuns, [](const ChildOpen &r) { return r.faults; }))));
    report(QStringLiteral("open + load after a clean quit (no check)"), cleanTotal.median, plainTotal.median);
    sqlite3 *peer = openRaw(peerPath);
    t.restart();
    check(sqlite3_exec(peer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), peer, "begin");
    const QByteArray sql = "DELETE FROM \"Ping\" WHERE " + ShutdownCleanup::pingsBehindTheLatest().where.toUtf8();
    check(sqlite3_exec(peer, sql.constData(), nullptr, nullptr, nullptr), peer, "delete");
    const int peerDeleted = sqlite3_changes(peer);
    check(sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr), peer, "commit");
    const double quitPlain = ms(t);
    sqlite3_close(peer);
    QFile::remove(path);
    QFile::remove(peerPath);

    report(QStringLiteral("quit clean-up, pings pruned (%1 / %2)").arg(deleted).arg(peerDeleted), quitOurs, quitPlain,
        1.5);
    // The whole process from the open to the end of the clean-up, as an application run with
    // this store would hold at most.
    const double peakWhole = std::max(peakOpen, peak);
    const bool ok = quitOurs < quitGoalMs && peakWhole < rssGoalMb && deleted == peerDeleted
        && checkedTotal.median <= 1.3 * plainTotal.median;
    std::printf("    (goals: checked open <= 1.3x plain, quit < %.0f ms, peak RSS < %.0f MB; peak RSS of the clean-up "
                "%.1f MB, of the process from the open on %.1f MB: %s)\n\n",
        quitGoalMs, rssGoalMb, peak, peakWhole, ok ? "met" : "NOT MET");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--open") == 0) {
        // The folders were set by the parent process.
        QGuiApplication app(argc, argv);
        return openChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QTemporaryDir dir;
    // The application's classes read settings and write a log: keep them in the scratch folder.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("%-48s %12s %12s %8s\n", "step", "object layer", "plain sqlite", "ratio");
    // BENCH_LARGE_STORE=0 leaves out the store of 50,000 hosts and 5,000,000 pings. The short form
    // has the smallest store only.
    bool quitOk = benchApplicationStore(dir.path(), kHosts / 10, 3000, 150);
    if (!benchShort())
        quitOk = benchApplicationStore(dir.path(), kHosts, 3000, 150) && quitOk;
    if (!benchShort() && qEnvironmentVariable("BENCH_LARGE_STORE") != QLatin1String("0"))
        quitOk = benchApplicationStore(dir.path(), 5 * kHosts, 8000, 300) && quitOk;
    const QString path = dir.filePath(QStringLiteral("Halvexo.sqlite"));
    const QString peerPath = dir.filePath(QStringLiteral("peer.sqlite"));
    QElapsedTimer t;
    t.start();
    generate(path);
    QFile::copy(path, peerPath);
    std::printf("store: %d hosts, %d pings, %.1f MB, generated in %.1f s\n\n", kHosts, kHosts * kPingsPerHost,
        double(QFile(path).size()) / 1e6, ms(t) / 1000.0);
    std::printf("%-48s %12s %12s %8s\n", "step", "object layer", "plain sqlite", "ratio");

    // 1. Opening the store and loading the hosts (pings stay in the file).
    t.restart();
    auto coordinator = std::make_unique<PersistentStoreCoordinator>(benchModel());
    if (StoreError e = coordinator->addSqliteStore(path)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(e.message));
        return 1;
    }
    auto context = std::make_unique<ManagedObjectContext>(coordinator.get());
    QList<ManagedObject *> hosts = context->executeFetch(FetchRequest(QStringLiteral("Host")));
    const double openOurs = ms(t);
    int registeredPings = 0;
    for (int i = 1; i <= 100; ++i)
        registeredPings += context->registeredObject(ObjectID { QStringLiteral("Ping"), i }) ? 1 : 0;
    t.restart();
    sqlite3 *peer = openRaw(peerPath);
    {
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(peer, "PRAGMA quick_check(1)", -1, &st, nullptr), peer, "quick_check");
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
    std::vector<PlainHost> plainHosts = plainLoadHosts(peer);
    const double openPlain = ms(t);
    report(QStringLiteral("open store + load %1 hosts").arg(hosts.size()), openOurs, openPlain, 0,
        QStringLiteral("goal < 1500 ms"));
    std::printf("    (absolute goal < 1500 ms: %s; pings registered after open: %d)\n",
        openOurs < 1500 ? "met" : "NOT MET", registeredPings);
    {
        // The integrity check is part of both opens; show its share.
        QElapsedTimer q;
        q.start();
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(peer, "PRAGMA quick_check(1)", -1, &st, nullptr), peer, "quick_check");
        sqlite3_step(st);
        sqlite3_finalize(st);
        std::printf("    (of which the integrity check: %.1f ms)\n", ms(q));
    }
    {
        // Start-up also loads the reference tables (vendor prefixes, services, models, ...).
        QElapsedTimer r;
        r.start();
        HXExternalDataResourceController tables(HXExternalDataResourceController::defaultResourceDirectory());
        const double vendorTable = ms(r);
        const qsizetype entries = tables.MACVendorDictionary()->size() + tables.servicesDictionary()->size()
            + tables.modelIDURLsDictionary()->size() + tables.internalNameToModelIDDictionary()->size()
            + tables.mdnsSServiceNamesDictionary().size();
        std::printf("    (reference tables at start-up: vendor table %.2f ms, all tables %.2f ms, %lld entries)\n",
            vendorTable, ms(r), static_cast<long long>(entries));
    }

    // 2. One refresh: 254 hosts change, 254 pings are added; then save.
    double saveOurs = 0, saveMutate = 0, savePlain = 0;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    sqlite3_stmt *upd = nullptr, *ins = nullptr;
    check(sqlite3_prepare_v2(peer, "UPDATE \"Host\" SET \"name\"=?, \"comment\"=? WHERE id=?", -1, &upd, nullptr), peer,
        "prepare update");
    check(sqlite3_prepare_v2(
              peer, "INSERT INTO \"Ping\" (id, \"date\", \"time\", host_id) VALUES (?, ?, ?, ?)", -1, &ins, nullptr),
        peer, "prepare insert");
    qint64 peerPingId = qint64(kHosts) * kPingsPerHost + 1;
    for (int r = 0; r < kRefreshes; ++r) {
        QElapsedTimer m;
        m.start();
        for (int i = 0; i < kRefreshHosts; ++i) {
            ManagedObject *h = hosts.at((r * kRefreshHosts + i) % hosts.size());
            h->setStoredValue(QStringLiteral("name"), QStringLiteral("renamed %1 %2").arg(r).arg(i));
            h->setStoredValue(QStringLiteral("comment"), QStringLiteral("refresh %1").arg(r));
            ManagedObject *p = context->insertNewObject(QStringLiteral("Ping"));
            p->setStoredValue(QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(now + r));
            p->setStoredValue(QStringLiteral("time"), 1.5);
            p->setToOne(QStringLiteral("host"), h);
        }
        saveMutate += ms(m);
        m.restart();
        StoreError e;
        if (!context->save(&e)) {
            std::fprintf(stderr, "save: %s\n", qPrintable(e.message));
            return 1;
        }
        saveOurs += ms(m);
        context->processPendingChanges();

        m.restart();
        check(sqlite3_exec(peer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), peer, "begin");
        for (int i = 0; i < kRefreshHosts; ++i) {
            const PlainHost &h = plainHosts.at(size_t((r * kRefreshHosts + i) % int(plainHosts.size())));
            const QByteArray name = QStringLiteral("renamed %1 %2").arg(r).arg(i).toUtf8();
            const QByteArray comment = QStringLiteral("refresh %1").arg(r).toUtf8();
            sqlite3_bind_text(upd, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(upd, 2, comment.constData(), int(comment.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(upd, 3, h.id);
            check(sqlite3_step(upd), peer, "update");
            sqlite3_reset(upd);
            sqlite3_bind_int64(ins, 1, peerPingId++);
            sqlite3_bind_int64(ins, 2, now + r);
            sqlite3_bind_double(ins, 3, 1.5);
            sqlite3_bind_int64(ins, 4, h.id);
            check(sqlite3_step(ins), peer, "insert");
            sqlite3_reset(ins);
        }
        check(sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr), peer, "commit");
        savePlain += ms(m);
    }
    sqlite3_finalize(upd);
    sqlite3_finalize(ins);
    report(QStringLiteral("save one refresh (254 hosts, 254 pings)"), saveOurs / kRefreshes, savePlain / kRefreshes, 3);
    std::printf("    (making those changes in the context: %.1f ms per refresh)\n", saveMutate / kRefreshes);

    // 3. A filtered fetch over all hosts: registered (in memory) and in a fresh context (SQL pre-filter).
    FetchRequest filtered(QStringLiteral("Host"));
    filtered.filter = std::make_shared<NameContains>();
    filtered.sortDescriptors = { { QStringLiteral("ip"), true, SortDescriptor::LocalizedStandard } };
    t.restart();
    const int inMemory = int(context->executeFetch(filtered).size());
    const double fetchOurs = ms(t);
    t.restart();
    std::vector<PlainHost> plainFiltered = plainLoadHosts(peer, "\"name\" LIKE '%7%' ORDER BY \"ip\"");
    const double fetchPlain = ms(t);
    report(QStringLiteral("filtered, sorted fetch, hosts loaded (%1 found)").arg(inMemory), fetchOurs, fetchPlain);
    {
        ManagedObjectContext fresh(coordinator.get());
        filtered.sortDescriptors.clear();
        t.restart();
        const int cold = int(fresh.executeFetch(filtered).size());
        const double coldOurs = ms(t);
        t.restart();
        plainFiltered = plainLoadHosts(peer, "\"name\" LIKE '%7%'");
        report(QStringLiteral("filtered fetch, fresh context (%1 found)").arg(cold), coldOurs, ms(t));
    }

    // 4. The newest ping of one host: a limit-1 fetch sorted by date, once per host.
    {
        const int kLookups = benchSize(1000, 100);
        auto newestRequest = [](ManagedObject *host) {
            FetchRequest r(QStringLiteral("Ping"));
            r.filter = predicateFilter(Predicate::parse(QStringLiteral("host == %@"), { kvc::objectValue(host) }));
            NewestPing::sortNewestFirst(r);
            r.fetchLimit = 1;
            return r;
        };
        ManagedObjectContext fresh(coordinator.get());
        const QList<ManagedObject *> freshHosts = fresh.executeFetch(FetchRequest(QStringLiteral("Host")));
        qint64 checksum = 0;
        t.restart();
        for (int i = 0; i < kLookups; ++i) {
            const QList<ManagedObject *> newest
                = fresh.executeFetch(newestRequest(freshHosts.at(i * 7 % freshHosts.size())));
            checksum += newest.isEmpty() ? 0 : newest.first()->objectID().row;
        }
        const double newestOurs = ms(t);
        int pingsLoaded = 0;
        for (int i = 1; i <= kHosts * kPingsPerHost; i += 97)
            pingsLoaded += fresh.registeredObject(ObjectID { QStringLiteral("Ping"), i }) ? 1 : 0;

        sqlite3_stmt *st = nullptr;
        const QByteArray newestSql = QStringLiteral("SELECT id, \"date\", \"time\", host_id FROM \"Ping\" WHERE "
                                                    "host_id = ? ORDER BY %1 LIMIT 1")
                                         .arg(NewestPing::orderBy(QStringLiteral("\"date\""), QStringLiteral("id")))
                                         .toUtf8();
        check(sqlite3_prepare_v2(peer, newestSql.constData(), -1, &st, nullptr), peer, "prepare newest");
        qint64 plainChecksum = 0;
        t.restart();
        for (int i = 0; i < kLookups; ++i) {
            sqlite3_bind_int64(st, 1, plainHosts.at(size_t(i * 7 % int(plainHosts.size()))).id);
            if (sqlite3_step(st) == SQLITE_ROW) {
                plainChecksum += sqlite3_column_int64(st, 0);
                volatile qint64 date = sqlite3_column_int64(st, 1);
                volatile double time = sqlite3_column_double(st, 2);
                (void)date;
                (void)time;
            }
            sqlite3_reset(st);
        }
        const double newestPlain = ms(t);
        sqlite3_finalize(st);
        report(QStringLiteral("newest ping of one host (limit 1) x%1").arg(kLookups), newestOurs, newestPlain);
        std::printf("    (%.1f us per fetch, plain %.1f us; about %d of %d sampled pings loaded)\n",
            newestOurs * 1000 / kLookups, newestPlain * 1000 / kLookups, pingsLoaded,
            (kHosts * kPingsPerHost + 96) / 97);

        // The same fetches sorted in memory after loading every ping of the host.
        const int kSlowLookups = benchSize(200, 20);
        ManagedObjectContext slowContext(coordinator.get());
        const QList<ManagedObject *> slowHosts = slowContext.executeFetch(FetchRequest(QStringLiteral("Host")));
        t.restart();
        for (int i = 0; i < kSlowLookups; ++i) {
            FetchRequest r = newestRequest(slowHosts.at(i * 7 % slowHosts.size()));
            r.filter = std::make_shared<PreFilterOnly>(r.filter);
            slowContext.executeFetch(r);
        }
        std::printf("    (sorted in memory instead: %.1f us per fetch)\n", ms(t) * 1000 / kSlowLookups);
        if (checksum != plainChecksum)
            std::printf("    NOTE: results differ from plain SQLite (%lld vs %lld)\n", static_cast<long long>(checksum),
                static_cast<long long>(plainChecksum));
    }

    sqlite3_close(peer);

    context.reset();
    coordinator.reset();
    bool ok = quitOk && openOurs < 1500;
    for (const Row &r : g_rows)
        if (r.goal > 0 && r.plain > 0 && r.ours / r.plain > r.goal)
            ok = false;
    // The goals are read, not an exit status: on a loaded machine they say more of the load than of
    // the store. A failure above (an open, a row count) ends the run with 1.
    std::printf("\n%s\n", ok ? "all goals met" : "SOME GOALS NOT MET");
    return 0;
}
