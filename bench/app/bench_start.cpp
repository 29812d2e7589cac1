// The application's start on a used store (10,000 hosts in 20 network scans, 100 pings each:
// 1,000,000 pings), cleanly closed as after a quit, with a new configuration and with the one
// the first start left; and the welcome window of a new account. Each start runs in a process
// of its own through the application's own start path (the delegate, its launch, the main
// window it opens 1.1 s later) and prints the time of each step; the peer is a process that
// reads the same rows with plain sqlite3 and shows them in a plain Qt window (a list of scans
// and a table of the hosts with their newest ping), or shows a plain dialog for the welcome.
// Times are from the start of the process as seen by this one; medians of three. A quit (the
// application's own, with its clean-up of the stored pings, the end of its loop and the delegate
// closing the store, as main() runs them; the peer deletes the same pings with plain sqlite3 and
// closes the file) runs on a copy of the store after the window has painted, beside the clean-up
// alone on a bare context, as the store benchmark runs it. Each process prints its peak resident
// memory and the CPU time of its quit (steadier than wall time on a shared machine).
// Run (loopback only): unshare -rn build/<dir>/bench/app/bench_start [hosts]

#include "BenchShort.h"
#include "app/AppDelegate.h"
#include "app/ShutdownCleanup.h"
#include "model/entities/HalvexoModel.h"
#include "model/store/FetchRequest.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kScans = 20;
constexpr int kPingsPerHost = 100;

QElapsedTimer g_clock; // from main() of a child
double sinceMain()
{
    return double(g_clock.nsecsElapsed()) / 1e6;
}
void step(const char *name)
{
    std::printf("step %s %.1f\n", name, sinceMain());
    std::fflush(stdout);
}

// Peak resident memory of this process, in MB.
double peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}
void printPeak(const char *when)
{
    std::printf("peak %s %.1f\n", when, peakRssMb());
    std::fflush(stdout);
}
// CPU time of this process so far, user and system.
void printCpu(const char *when)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double ms = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("cpu %s %.1f\n", when, ms);
    std::fflush(stdout);
}

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A used store: made by the object layer, filled by plain statements, then opened and closed
// cleanly by the object layer so that a start finds it as after a quit.
void generateStore(const QString &path, int hosts)
{
    {
        PersistentStoreCoordinator c(halvexoManagedObjectModel());
        if (StoreError e = c.addSqliteStore(path)) {
            std::fprintf(stderr, "create: %s\n", qPrintable(e.message));
            std::exit(1);
        }
    }
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db, "open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *scan = nullptr, *host = nullptr, *ping = nullptr;
    check(sqlite3_prepare_v2(db,
              "INSERT INTO \"Scan\" (id, \"identifier\", \"name\", \"type\", \"IPFrom\", \"IPTo\") "
              "VALUES (?, ?, ?, 0, ?, ?)",
              -1, &scan, nullptr),
        db, "scan");
    check(sqlite3_prepare_v2(db,
              "INSERT INTO \"Device\" (id, \"ip\", \"mac\", \"name\", \"firstActivity\", \"willBeMonitored\", scan_id) "
              "VALUES (?, ?, ?, ?, ?, 1, ?)",
              -1, &host, nullptr),
        db, "host");
    check(sqlite3_prepare_v2(
              db, "INSERT INTO \"Ping\" (id, \"date\", \"time\", host_id) VALUES (?, ?, ?, ?)", -1, &ping, nullptr),
        db, "ping");
    const int perScan = (hosts + kScans - 1) / kScans;
    for (int s = 1; s <= kScans; ++s) {
        const QByteArray id = QStringLiteral("net-%1").arg(s).toUtf8();
        const QByteArray name = QStringLiteral("Network %1").arg(s).toUtf8();
        const QByteArray first = QStringLiteral("198.18.%1.1").arg(s * 2).toUtf8();
        const QByteArray last = QStringLiteral("198.18.%1.254").arg(s * 2 + 1).toUtf8();
        sqlite3_bind_int64(scan, 1, s);
        sqlite3_bind_text(scan, 2, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(scan, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(scan, 4, first.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(scan, 5, last.constData(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(scan), db, "scan row");
        sqlite3_reset(scan);
    }
    const qint64 t0 = 1750000000000LL;
    for (int h = 1; h <= hosts; ++h) {
        const int s = 1 + (h - 1) / perScan, i = (h - 1) % perScan;
        const QByteArray ip = QStringLiteral("198.18.%1.%2").arg(s * 2 + i / 254).arg(1 + i % 254).toUtf8();
        const QByteArray mac = QStringLiteral("02:00:00:%1:%2:%3")
                                   .arg((h >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                                   .arg((h >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                                   .arg(h & 0xff, 2, 16, QLatin1Char('0'))
                                   .toUpper()
                                   .toUtf8();
        const QByteArray name = QStringLiteral("host-%1.lan").arg(h).toUtf8();
        sqlite3_bind_int64(host, 1, h);
        sqlite3_bind_text(host, 2, ip.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(host, 3, mac.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(host, 4, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(host, 5, t0);
        sqlite3_bind_int64(host, 6, s);
        check(sqlite3_step(host), db, "host row");
        sqlite3_reset(host);
    }
    qint64 id = 0;
    for (int round = 0; round < kPingsPerHost; ++round)
        for (int h = 1; h <= hosts; ++h) {
            sqlite3_bind_int64(ping, 1, ++id);
            sqlite3_bind_int64(ping, 2, t0 + (qint64(round) * hosts + h) * 60);
            sqlite3_bind_double(ping, 3, h % 17 == 0 ? 0.0 : 0.4 + (h % 11) * 0.1);
            sqlite3_bind_int64(ping, 4, h);
            check(sqlite3_step(ping), db, "ping row");
            sqlite3_reset(ping);
        }
    sqlite3_finalize(scan);
    sqlite3_finalize(host);
    sqlite3_finalize(ping);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db, "checkpoint");
    sqlite3_close(db);
    PersistentStoreCoordinator c(halvexoManagedObjectModel());
    if (StoreError e = c.addSqliteStore(path)) { // checked once; its clean close stamps the file
        std::fprintf(stderr, "open: %s\n", qPrintable(e.message));
        std::exit(1);
    }
}

// Ends a child once `painted` holds after a paint of the watched widget's tree.
class PaintWatch : public QObject
{
public:
    std::function<QWidget *()> watched; // none: any window
    std::function<bool()> done;
    // After the painting paint: ends the child unless set.
    std::function<void()> then;
    bool ended = false;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (!ended && event->type() == QEvent::Paint) {
            QWidget *top = watched ? watched() : nullptr;
            auto *widget = qobject_cast<QWidget *>(object);
            if (widget && (watched ? widget->window() == top : widget->window()->isVisible()) && done()) {
                ended = true;
                // After this paint has reached the screen.
                QTimer::singleShot(0, [this] {
                    step("painted");
                    printPeak("painted");
                    if (then)
                        then();
                    else
                        QCoreApplication::exit(0);
                });
            }
        }
        return QObject::eventFilter(object, event);
    }
};

int rowsOf(QAbstractItemView *view)
{
    return view && view->model() ? view->model()->rowCount() : 0;
}

// The application's start, as main() runs it.
int childOurs(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvexo"));
    QApplication::setOrganizationName(QStringLiteral("Halvexo"));
    QApplication::setQuitOnLastWindowClosed(false);
    step("application");
    AppDelegate::Options options;
    options.installCrashHandler = false;
    options.startLogFile = false;
    options.updateFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    options.systemTrayAvailable = [] { return false; };
    options.quit = [] { QCoreApplication::exit(0); };
    auto delegate = std::make_unique<AppDelegate>(options);
    step("delegate");
    PaintWatch watch;
    const bool welcome = qEnvironmentVariableIsSet("BENCH_WELCOME");
    if (!welcome)
        watch.watched = [&]() -> QWidget * { return delegate->mainWindow(); };
    watch.done = [&] {
        if (welcome)
            return true;
        QAbstractItemView *table = delegate->hostsArrayController()->tableView();
        return table && table->isVisible() && rowsOf(table) > 0;
    };
    if (qEnvironmentVariableIsSet("BENCH_QUIT")) {
        // The user's quit, as the Quit command runs it.
        watch.then = [&] {
            QTimer::singleShot(0, [&] {
                step("quit");
                printCpu("quit");
                delegate->terminate();
            });
        };
    }
    app.installEventFilter(&watch);
    // The store opens at the first use of the context, in the launch's repairs.
    delegate->applicationDidFinishLaunching();
    step("launched");
    QTimer::singleShot(1099, [] { step("timer"); });
    QTimer::singleShot(60000, [] {
        step("timeout");
        QCoreApplication::exit(1);
    });
    const int rc = app.exec();
    step("ended");
    printPeak("ended");
    if (!welcome)
        std::printf("rows %d\n", rowsOf(delegate->hostsArrayController()->tableView()));
    // The store closes cleanly (no save): the next start finds it unchanged. After a quit this is
    // the rest of main(): the windows, controllers and context go and the store is closed.
    delegate.reset();
    step("closed");
    printCpu("closed");
    printPeak("closed");
    return rc;
}

// The peer: plain sqlite3 and a plain Qt window with the same rows.
int childPeer(int argc, char **argv, const QString &path, int rows)
{
    QApplication app(argc, argv);
    step("application");
    if (qEnvironmentVariableIsSet("BENCH_WELCOME")) {
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("Welcome")));
        layout->addWidget(new QPushButton(QStringLiteral("Scan")));
        layout->addWidget(new QPushButton(QStringLiteral("Continue")));
        PaintWatch watch;
        watch.watched = [&]() -> QWidget * { return &dialog; };
        watch.done = [] { return true; };
        app.installEventFilter(&watch);
        dialog.show();
        return app.exec();
    }
    const bool quit = qEnvironmentVariableIsSet("BENCH_QUIT");
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, quit ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr),
        db, "open");
    auto *scans = new QStandardItemModel;
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT \"name\" FROM \"Scan\" ORDER BY \"type\", \"name\"", -1, &st, nullptr), db,
        "scans");
    while (sqlite3_step(st) == SQLITE_ROW)
        scans->appendRow(
            new QStandardItem(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)))));
    sqlite3_finalize(st);
    // The hosts of the first scan with their newest ping, as many as the application showed.
    auto *hosts = new QStandardItemModel(0, 5);
    check(sqlite3_prepare_v2(db,
              "SELECT d.\"ip\", d.\"name\", d.\"mac\", (SELECT p.\"time\" FROM \"Ping\" p WHERE p.host_id = d.id "
              "ORDER BY p.\"date\" DESC LIMIT 1), d.\"firstActivity\" FROM \"Device\" d ORDER BY d.id LIMIT ?",
              -1, &st, nullptr),
        db, "hosts");
    sqlite3_bind_int(st, 1, rows);
    while (sqlite3_step(st) == SQLITE_ROW) {
        QList<QStandardItem *> row;
        for (int c = 0; c < 5; ++c)
            row << new QStandardItem(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c))));
        hosts->appendRow(row);
    }
    sqlite3_finalize(st);
    step("read");
    QMainWindow window;
    auto *splitter = new QSplitter;
    auto *tree = new QTreeView;
    tree->setModel(scans);
    auto *table = new QTableView;
    table->setModel(hosts);
    table->setSortingEnabled(true);
    splitter->addWidget(tree);
    splitter->addWidget(table);
    window.setCentralWidget(splitter);
    window.resize(1200, 700);
    PaintWatch watch;
    watch.watched = [&]() -> QWidget * { return &window; };
    watch.done = [&] { return table->isVisible() && rowsOf(table) > 0; };
    if (quit) {
        // The same pings go as at the application's quit.
        watch.then = [&] {
            QTimer::singleShot(0, [&] {
                step("quit");
                printCpu("quit");
                const QByteArray sql
                    = "DELETE FROM \"Ping\" WHERE " + ShutdownCleanup::pingsBehindTheLatest().where.toUtf8();
                check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), db, "prune");
                QCoreApplication::exit(0);
            });
        };
    }
    app.installEventFilter(&watch);
    window.show();
    const int rc = app.exec();
    step("ended");
    printPeak("ended");
    sqlite3_close(db);
    step("closed");
    printCpu("closed");
    printPeak("closed");
    return rc;
}

// The quit's clean-up alone, as the store benchmark runs it: a bare context with every host
// loaded, then the delegate's clean-up steps; the store is closed after the figure.
int childCleanup(const QString &path)
{
    step("application");
    PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
    if (StoreError e = coordinator.addSqliteStore(path)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(e.message));
        return 1;
    }
    ManagedObjectContext context(&coordinator);
    context.executeFetch(FetchRequest(QStringLiteral("Device")));
    step("painted");
    step("quit");
    printCpu("quit");
    if (ShutdownCleanup::deleteNetworksWithoutScans(&context) && context.hasChanges())
        context.save();
    ShutdownCleanup::pruneStoredPings(&context);
    step("closed");
    printCpu("closed");
    printPeak("closed");
    return 0;
}

struct Outcome
{
    std::map<std::string, double> steps; // as the child measured from its main()
    std::map<std::string, double> peaks; // MB
    std::map<std::string, double> cpu; // ms of CPU time from main()
    double wallMs = 0; // from the process start to the paint, as this process saw it
    double mainMs = 0; // from the process start to the child's main(), as this process saw it
    int rows = 0;
    bool ok = false;
};

Outcome runChild(const QString &mode, const QProcessEnvironment &env, const QStringList &args = {})
{
    Outcome out;
    QProcess child;
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("BENCH_START_CHILD"), mode);
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer wall;
    wall.start();
    child.start(QCoreApplication::applicationFilePath(), args);
    QByteArray buffer;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable()) {
        if (!child.bytesAvailable())
            child.waitForReadyRead(100);
        buffer += child.readAllStandardOutput();
        qsizetype newline;
        while ((newline = buffer.indexOf('\n')) >= 0) {
            const QList<QByteArray> parts = buffer.left(newline).split(' ');
            buffer.remove(0, newline + 1);
            if (parts.value(0) == "step" && parts.size() == 3) {
                out.steps[parts.at(1).toStdString()] = parts.at(2).toDouble();
                if (parts.at(1) == "painted")
                    out.wallMs = double(wall.nsecsElapsed()) / 1e6;
                else if (parts.at(1) == "application")
                    out.mainMs = double(wall.nsecsElapsed()) / 1e6 - parts.at(2).toDouble();
            } else if (parts.value(0) == "peak" && parts.size() == 3) {
                out.peaks[parts.at(1).toStdString()] = parts.at(2).toDouble();
            } else if (parts.value(0) == "cpu" && parts.size() == 3) {
                out.cpu[parts.at(1).toStdString()] = parts.at(2).toDouble();
            } else if (parts.value(0) == "rows") {
                out.rows = parts.value(1).toInt();
            }
        }
        if (wall.elapsed() > 120000) {
            child.kill();
            break;
        }
    }
    child.waitForFinished(10000);
    out.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && out.wallMs > 0;
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A copy of the store's files in a data folder of its own, for a run that changes it.
QString copyStore(const QString &store, const QString &dataHome)
{
    const QString folder = dataHome + QStringLiteral("/Halvexo");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QFileInfo from(store);
    for (const QString &name : from.dir().entryList({ from.fileName() + QLatin1Char('*') }, QDir::Files))
        QFile::copy(from.dir().filePath(name), folder + QLatin1Char('/') + name);
    return folder + QLatin1Char('/') + from.fileName();
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

void printSteps(const char *title, const std::vector<Outcome> &runs, const std::vector<const char *> &names)
{
    std::printf("  %s, ms from main() (medians):", title);
    for (const char *name : names) {
        std::vector<double> v;
        for (const Outcome &o : runs)
            if (o.steps.count(name))
                v.push_back(o.steps.at(name));
        std::printf(" %s %.0f", name, median(v));
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    g_clock.start();
    const QString mode = qEnvironmentVariable("BENCH_START_CHILD");
    if (mode == QLatin1String("ours"))
        return childOurs(argc, argv);
    if (mode == QLatin1String("peer"))
        return childPeer(argc, argv, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]).toInt());
    if (mode == QLatin1String("cleanup")) {
        QCoreApplication app(argc, argv);
        return childCleanup(QString::fromLocal8Bit(argv[1]));
    }

    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int hosts = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : benchSize(10000, 100);
    QTemporaryDir root;
    // Kept for profiling a child by hand (its variables as below, BENCH_START_CHILD=ours).
    if (qEnvironmentVariableIsSet("BENCH_START_KEEP")) {
        root.setAutoRemove(false);
        std::printf("kept: %s\n", qPrintable(root.path()));
    }
    const QString data = root.filePath(QStringLiteral("home/.local/share")),
                  config = root.filePath(QStringLiteral("home/.config"));
    QDir().mkpath(data + QStringLiteral("/Halvexo"));
    QDir().mkpath(config);
    QDir().mkpath(root.filePath(QStringLiteral("run")));
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("home/.cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("HALVEXO_PUBLIC_IP_URL"), QStringLiteral("http://127.0.0.1:9/"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString store = data + QStringLiteral("/Halvexo/Halvexo.sqlite");
    const QString defaults = config + QStringLiteral("/Halvexo/Halvexo.conf");

    QElapsedTimer t;
    t.start();
    generateStore(store, hosts);
    std::printf("store: %d hosts in %d scans, %d pings, %.0f MB, made in %.1f s; load %.2f\n", hosts, kScans,
        hosts * kPingsPerHost, double(QFile(store).size()) / 1e6, double(t.elapsed()) / 1000, loadAverage());

    const std::vector<const char *> names { "application", "delegate", "launched", "timer", "painted" };
    std::vector<Outcome> fresh, configured, peers, welcome, welcomePeers, quits, quitPeers, cleanups;
    const int rounds = benchSize(3, 1);
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(defaults);
        fresh.push_back(runChild(QStringLiteral("ours"), env));
        configured.push_back(runChild(QStringLiteral("ours"), env));
        peers.push_back(
            runChild(QStringLiteral("peer"), env, { store, QString::number(std::max(1, configured.back().rows)) }));
        // A new account: no data folder, no settings.
        QProcessEnvironment empty = env;
        QTemporaryDir account;
        empty.insert(QStringLiteral("XDG_DATA_HOME"), account.filePath(QStringLiteral("data")));
        empty.insert(QStringLiteral("XDG_CONFIG_HOME"), account.filePath(QStringLiteral("config")));
        empty.insert(QStringLiteral("BENCH_WELCOME"), QStringLiteral("1"));
        welcome.push_back(runChild(QStringLiteral("ours"), empty));
        welcomePeers.push_back(runChild(QStringLiteral("peer"), empty, { store, QStringLiteral("1") }));
        // A quit after the start, configured, each on a copy of the store.
        QProcessEnvironment quitting = env;
        const QString quitData = root.filePath(QStringLiteral("quit/data"));
        quitting.insert(QStringLiteral("XDG_DATA_HOME"), quitData);
        quitting.insert(QStringLiteral("BENCH_QUIT"), QStringLiteral("1"));
        copyStore(store, quitData);
        quits.push_back(runChild(QStringLiteral("ours"), quitting));
        const QString peerCopy = copyStore(store, root.filePath(QStringLiteral("quit/peer")));
        quitPeers.push_back(runChild(
            QStringLiteral("peer"), quitting, { peerCopy, QString::number(std::max(1, configured.back().rows)) }));
        cleanups.push_back(
            runChild(QStringLiteral("cleanup"), env, { copyStore(store, root.filePath(QStringLiteral("quit/bare"))) }));
        for (const auto *list : { &fresh, &configured, &peers, &welcome, &welcomePeers, &quits, &quitPeers, &cleanups })
            if (!list->back().ok) {
                std::fprintf(stderr, "a start failed in round %d\n", round + 1);
                return 1;
            }
        std::printf("round %d: fresh %.0f ms, configured %.0f ms, peer %.0f ms, welcome %.0f ms, its peer %.0f ms;"
                    " quit peak %.0f MB, its peer %.0f MB; load %.2f\n",
            round + 1, fresh.back().wallMs, configured.back().wallMs, peers.back().wallMs, welcome.back().wallMs,
            welcomePeers.back().wallMs, quits.back().peaks["closed"], quitPeers.back().peaks["closed"], loadAverage());
    }
    auto wall = [](const std::vector<Outcome> &runs) {
        std::vector<double> v;
        for (const Outcome &o : runs)
            v.push_back(o.wallMs);
        return median(v);
    };
    // The launch waits 1.1 s before it opens the main window, by design.
    const double delay = 1100;
    const double f = wall(fresh), c = wall(configured), p = wall(peers), w = wall(welcome), wp = wall(welcomePeers);
    std::printf("\nwork | ours ms | peer ms | ratio | goal\n");
    std::printf("start to the main window, new configuration | %.0f | %.0f | %.2f | <= 1500 ms: %s\n", f, p, f / p,
        f <= 1500 ? "met" : "NOT met");
    std::printf("start to the main window, configured | %.0f | %.0f | %.2f | <= 1500 ms: %s\n", c, p, c / p,
        c <= 1500 ? "met" : "NOT met");
    const auto beforeMain = [](const std::vector<Outcome> &runs) {
        std::vector<double> v;
        for (const Outcome &o : runs)
            v.push_back(o.mainMs);
        return median(v);
    };
    std::printf("  of it before main() | %.0f / %.0f | %.0f | |\n", beforeMain(fresh), beforeMain(configured),
        beforeMain(peers));
    std::printf("  the same less the launch's 1.1 s wait | %.0f / %.0f | %.0f | %.2f / %.2f |\n", f - delay, c - delay,
        p, (f - delay) / p, (c - delay) / p);
    std::printf("welcome window of a new account | %.0f | %.0f | %.2f |\n", w, wp, w / wp);
    const auto peak = [](const std::vector<Outcome> &runs, const char *when) {
        std::vector<double> v;
        for (const Outcome &o : runs)
            v.push_back(o.peaks.count(when) ? o.peaks.at(when) : 0);
        return median(v);
    };
    // Medians of a span between two marks of each run.
    const auto span = [](const std::vector<Outcome> &runs, const std::map<std::string, double> Outcome::*marks,
                          const char *from, const char *to) {
        std::vector<double> v;
        for (const Outcome &o : runs)
            v.push_back((o.*marks).at(to) - (o.*marks).at(from));
        return median(v);
    };
    const double pp = peak(peers, "painted"), cp = peak(configured, "painted"), fp = peak(fresh, "painted");
    std::printf("peak memory at the painted window, configured | %.0f MB | %.0f MB | %.2f |\n", cp, pp, cp / pp);
    std::printf("peak memory at the painted window, new configuration | %.0f MB | %.0f MB | %.2f |\n", fp, pp, fp / pp);
    const double qp = peak(quits, "closed"), qpp = peak(quitPeers, "closed"), qcp = peak(cleanups, "closed");
    std::printf("peak memory of a start and quit (pings pruned) | %.0f MB | %.0f MB | %.2f | < 150 MB: %s\n", qp, qpp,
        qp / qpp, qp < 150 ? "met" : "NOT met");
    // What the quit adds to the peak the start had reached at the painted window.
    std::printf("  of it added by the quit | %.0f MB | %.0f MB | |\n",
        span(quits, &Outcome::peaks, "painted", "closed"), span(quitPeers, &Outcome::peaks, "painted", "closed"));
    std::printf("  the clean-up alone on a bare context | %.0f MB | %.0f MB | %.2f |\n", qcp, qpp, qcp / qpp);
    const double qt = span(quits, &Outcome::steps, "quit", "closed"),
                 qpt = span(quitPeers, &Outcome::steps, "quit", "closed"),
                 qct = span(cleanups, &Outcome::steps, "quit", "closed");
    std::printf("quit, from the command to the store closed | %.0f | %.0f | %.2f |\n", qt, qpt, qt / qpt);
    std::printf("  of it after the loop's end | %.0f | %.0f | |\n", span(quits, &Outcome::steps, "ended", "closed"),
        span(quitPeers, &Outcome::steps, "ended", "closed"));
    const double qc = span(quits, &Outcome::cpu, "quit", "closed"),
                 qpc = span(quitPeers, &Outcome::cpu, "quit", "closed"),
                 qcc = span(cleanups, &Outcome::cpu, "quit", "closed");
    std::printf("quit, CPU time of the same | %.0f | %.0f | %.2f |\n", qc, qpc, qc / qpc);
    std::printf("quit against the clean-up alone (ours / clean-up), wall | %.0f | %.0f | %.2f | <= 1.3: %s\n", qt, qct,
        qt / qct, qt <= 1.3 * qct ? "met" : "NOT met");
    std::printf("  the same, CPU time | %.0f | %.0f | %.2f | <= 1.3: %s\n", qc, qcc, qc / qcc,
        qc <= 1.3 * qcc ? "met" : "NOT met");
    std::printf("host rows shown: %d\n", configured.back().rows);
    printSteps("new configuration", fresh, names);
    printSteps("configured", configured, names);
    printSteps("peer", peers, { "application", "read", "painted" });
    printSteps("welcome", welcome, { "application", "delegate", "launched", "painted" });
    return 0;
}
