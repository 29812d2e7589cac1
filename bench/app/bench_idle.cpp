// An idle minute of the application (one network known, its network scan not monitored, the
// main window up, offscreen) beside a plain Qt window idle the same minute: the wake-ups of
// every thread of both, counted from the context switches in /proc/<pid>/task/*/status. Each
// runs in a process of its own; the application is the real program with its own start (log
// file included), on a store made here in a home of its own.
// Run (no network but loopback): unshare -rn build/<dir>/bench/app/bench_idle [seconds]
#include "BenchShort.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <map>
#include <signal.h>

namespace {

// Thread id -> (name, context switches).
using Threads = std::map<int, std::pair<QString, qint64>>;

Threads threadsOf(qint64 pid)
{
    Threads threads;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(base + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        qint64 switches = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.contains("ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        threads[task.toInt()] = { name, switches };
    }
    return threads;
}

// Prints each thread's wake-ups over the interval; returns the total.
qint64 report(const char *who, const Threads &before, const Threads &after, double seconds)
{
    qint64 total = 0;
    std::printf("%s:\n", who);
    for (const auto &[tid, thread] : after) {
        const auto earlier = before.find(tid);
        const qint64 wakeUps = thread.second - (earlier != before.end() ? earlier->second.second : 0);
        total += wakeUps;
        std::printf("  %-7d %-16s %8lld%s\n", tid, qPrintable(thread.first), static_cast<long long>(wakeUps),
            earlier == before.end() ? "  (started meanwhile)" : "");
    }
    for (const auto &[tid, thread] : before)
        if (!after.count(tid))
            std::printf("  %-7d %-16s    ended meanwhile\n", tid, qPrintable(thread.first));
    std::printf("  total %lld wake-ups, %.2f per second\n", static_cast<long long>(total), double(total) / seconds);
    return total;
}

// The peer: a plain window with a table, idle.
int runPeer(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    QStandardItemModel model(20, 6);
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("198.18.0.%1").arg(r + 1)));
    auto *table = new QTableView;
    table->setModel(&model);
    window.setCentralWidget(table);
    window.resize(1200, 700);
    window.show();
    return app.exec();
}

// The links of this process's network namespace (/proc/net/dev; /sys may show another's).
bool onlyLoopback()
{
    QFile dev(QStringLiteral("/proc/net/dev"));
    if (!dev.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = dev.readAll().split('\n');
    QStringList links;
    for (const QByteArray &line : lines.mid(2))
        if (line.contains(':'))
            links << QString::fromLatin1(line.left(line.indexOf(':')).trimmed());
    return links == QStringList { QStringLiteral("lo") };
}

void makeStore(const QString &path)
{
    PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
    if (StoreError e = coordinator.addSqliteStore(path)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(e.message));
        std::exit(1);
    }
    ManagedObjectContext context(&coordinator);
    auto *network = context.insert<Network>();
    network->setName(QStringLiteral("Bench"));
    network->setMacAddress(QStringLiteral("02:18:00:00:00:01"));
    network->setNetworkIP(QStringLiteral("198.18.0.0"));
    network->setSubnetmask(QStringLiteral("255.255.255.0"));
    auto *scan = context.insert<Scan>();
    scan->setType(ScanType::NetworkScan);
    scan->setName(QStringLiteral("Bench"));
    scan->addNetwork(network);
    context.save();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("BENCH_IDLE_PEER"))
        return runPeer(argc, argv);
    if (!onlyLoopback()) {
        std::fprintf(stderr, "run in a network namespace of its own: unshare -rn %s\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : benchSize(60, 5);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), dir);
        qputenv(name, dir.toUtf8());
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString dataDir = env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Halvexo");
    QDir().mkpath(dataDir);
    makeStore(dataDir + QStringLiteral("/Halvexo.sqlite"));

    QProcess ours, peer;
    ours.setProcessEnvironment(env);
    ours.setProcessChannelMode(QProcess::ForwardedChannels);
    ours.start(QStringLiteral(HALVEXO_APP_PATH), {});
    QProcessEnvironment peerEnv = env;
    peerEnv.insert(QStringLiteral("BENCH_IDLE_PEER"), QStringLiteral("1"));
    peer.setProcessEnvironment(peerEnv);
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QCoreApplication::applicationFilePath(), {});
    if (!ours.waitForStarted(10000) || !peer.waitForStarted(10000)) {
        std::fprintf(stderr, "a process did not start\n");
        return 1;
    }
    // The start's own work (window, delegate's delayed steps, an update check that finds no
    // network) is over well within this.
    const int settleMs = benchSize(15000, 8000);
    std::printf("settling %d s, then counting %.0f s\n", settleMs / 1000, seconds);
    std::fflush(stdout);
    ours.waitForFinished(settleMs);
    if (ours.state() != QProcess::Running || peer.state() != QProcess::Running) {
        std::fprintf(stderr, "a process ended early\n");
        return 1;
    }
    const Threads oursBefore = threadsOf(ours.processId()), peerBefore = threadsOf(peer.processId());
    ours.waitForFinished(int(seconds * 1000));
    const Threads oursAfter = threadsOf(ours.processId()), peerAfter = threadsOf(peer.processId());
    const bool running = ours.state() == QProcess::Running && peer.state() == QProcess::Running;

    std::printf("wake-ups (voluntary and involuntary context switches) over %.0f s of idling:\n", seconds);
    const qint64 ourTotal = report("ours", oursBefore, oursAfter, seconds);
    const qint64 peerTotal = report("peer (plain Qt window)", peerBefore, peerAfter, seconds);
    std::printf("ratio ours/peer %.2f (ours %lld, peer %lld)\n",
        peerTotal > 0 ? double(ourTotal) / double(peerTotal) : 0.0, static_cast<long long>(ourTotal),
        static_cast<long long>(peerTotal));

    for (QProcess *p : { &ours, &peer }) {
        ::kill(pid_t(p->processId()), SIGTERM);
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    return running ? 0 : 1;
}
