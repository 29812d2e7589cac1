#include "TestEnvironment.h"
#include "app/SingleInstance.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Rule.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

// Mounts of this process and its children stay their own (small disks for the full-disk
// cases). Made before main(): a process with threads cannot leave its mount namespace.
static const bool g_privateMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
    && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

// The built application as a user starts it: a private account, the offscreen platform,
// signals from outside.
class tst_AppProcess : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;

    QString dataFolder() const { return m_env.appDataDir(); }
    QString storePath() const { return dataFolder() + QStringLiteral("/Halvexo.sqlite"); }

    static QByteArray hashOf(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    QByteArray logText() const
    {
        QFile file(dataFolder() + QStringLiteral("/Halvexo.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Waits (bounded) until the condition holds, processing events.
    template <typename Fn> static bool waitFor(Fn condition, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QTest::qWait(50);
        }
        return true;
    }
    void seedStore(int userVersion = 0)
    {
        QVERIFY(QDir().mkpath(dataFolder()));
        {
            PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
            QVERIFY(!coordinator.addSqliteStore(storePath()));
            ManagedObjectContext context(&coordinator);
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            QVERIFY(context.save());
        }
        if (userVersion) {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
                db.setDatabaseName(storePath());
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version=%1").arg(userVersion)));
                // A rollback journal: a refused file must not even be switched to WAL.
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        }
    }
    void start(QProcess &app, const QStringList &arguments = {},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        app.setProcessEnvironment(environment);
        app.setProgram(QStringLiteral(HALVEXO_BINARY));
        app.setArguments(arguments);
        app.start();
        QVERIFY(app.waitForStarted(10000));
    }
    static void terminate(QProcess &app) { ::kill(pid_t(app.processId()), SIGTERM); }

    // The files a process holds open, by path.
    static QStringList openFiles(qint64 pid)
    {
        QStringList paths;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString &fd : QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            paths << QFile::symLinkTarget(fdDir + QLatin1Char('/') + fd);
        return paths;
    }

    // Rules in the store (-1: unreadable) and the settings' flag, as the next start sees them.
    std::pair<int, bool> rulesAndFlag()
    {
        int rules = -1;
        {
            PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
            if (!coordinator.addSqliteStore(storePath())) {
                ManagedObjectContext context(&coordinator);
                rules = context.countForFetch(FetchRequest(Rule::entityName()));
            }
        }
        const QSettings settings(m_env.configHome() + QStringLiteral("/Halvexo/Halvexo.conf"), QSettings::IniFormat);
        return { rules, settings.value(QStringLiteral("StandardRulesHaveBeenSet")).toString() == QLatin1String("true") };
    }

    // A small tmpfs in this process's mount namespace for a data folder; empty when that is
    // impossible here.
    QString smallDisk(const QString &name)
    {
        if (!g_privateMounts)
            return {};
        const QString disk = m_env.root() + QLatin1Char('/') + name;
        if (!QDir().mkpath(disk) || ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=2m") != 0)
            return {};
        m_mounts << disk;
        return disk;
    }
    static void fillDisk(const QString &disk)
    {
        QFile filler(disk + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }
    QStringList m_mounts;

private Q_SLOTS:
    void init()
    {
        QDir(dataFolder()).removeRecursively();
        QFile::remove(dataFolder());
        QDir(m_env.configHome()).removeRecursively();
    }
    void cleanup()
    {
        for (const QString &disk : std::as_const(m_mounts))
            ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH);
        m_mounts.clear();
    }

    void commandLine()
    {
        QProcess version;
        start(version, { QStringLiteral("--version") });
        QVERIFY(version.waitForFinished(30000));
        QCOMPARE(version.exitCode(), 0);
        QVERIFY(version.readAllStandardOutput().contains(HALVEXO_VERSION));
        QVERIFY(!QFile::exists(storePath()));

        QProcess unknown;
        start(unknown, { QStringLiteral("--no-such-option") });
        QVERIFY(unknown.waitForFinished(30000));
        QVERIFY(unknown.exitCode() != 0);
        QVERIFY(!QFile::exists(storePath()));
    }

    // SIGTERM while the store's failure alert waits for an answer: the process ends at once,
    // successfully, and the refused store is not touched.
    void signalDuringTheStoreAlert()
    {
        seedStore(999);
        const QByteArray before = hashOf(storePath());
        QProcess app;
        start(app);
        QVERIFY2(waitFor([&] { return logText().contains("ERROR: the store could not be opened"); }, 30000),
            logText().constData());
        QTest::qWait(500); // the alert is up
        QCOMPARE(app.state(), QProcess::Running);
        terminate(app);
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(hashOf(storePath()), before);
    }

    // A later start while the running instance quits (it holds the instance lock and no
    // longer answers) waits, and opens the store only once that instance is gone.
    void secondStartDuringAQuit()
    {
        seedStore();
        const QString lockPath = SingleInstance().lockPath();
        const int lock = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0);
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);
        QProcess app;
        start(app);
        QVERIFY(waitFor([&] { return app.readAllStandardError().contains("waiting for the running Halvexo"); }, 30000));
        QTest::qWait(1500);
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(!logText().contains("Halvexo has been launched."));
        ::close(lock); // the first instance ends
        QVERIFY2(waitFor([&] { return logText().contains("Halvexo has been launched."); }, 30000),
            logText().constData());
        QVERIFY(waitFor([&] { return QFile::exists(SingleInstance::defaultSocketPath()); }, 30000));
        terminate(app);
        QVERIFY(app.waitForFinished(30000));
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, logText().right(4000).constData());
        QCOMPARE(app.exitCode(), 0);
    }

    // Two sessions of one user (each its own runtime folder) start on one data folder: the
    // second says why it cannot run and ends without opening the store or the log.
    void secondSessionIsRefused()
    {
        seedStore();
        QProcess first;
        start(first);
        QVERIFY2(waitFor([&] { return logText().contains("Halvexo has been launched."); }, 30000), logText().constData());
        const QString otherRuntime = m_env.root() + QStringLiteral("/run-other-session");
        QVERIFY(QDir().mkpath(otherRuntime));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime);
        QProcess second;
        start(second, {}, environment);
        QByteArray secondError;
        QVERIFY(waitFor(
            [&] {
                secondError += second.readAllStandardError();
                return secondError.contains("Halvexo is already running in another session.");
            },
            30000));
        QVERIFY2(secondError.contains(QStringLiteral("(now process %1 on ").arg(first.processId()).toUtf8()),
            secondError.constData());
        if (second.state() == QProcess::Running) { // its alert waits for an answer
            for (const QString &path : openFiles(second.processId()))
                QVERIFY2(!path.startsWith(dataFolder() + QStringLiteral("/Halvexo.")) || path.endsWith(".lock"),
                    qPrintable(path));
            terminate(second);
        }
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(!logText().contains(QStringLiteral("Halvexo[%1]").arg(second.processId()).toUtf8()));
        QCOMPARE(logText().count("Halvexo has been launched."), 1);
        QCOMPARE(first.state(), QProcess::Running);
        terminate(first);
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);

        // Once the first has ended, the other session starts.
        QProcess later;
        start(later, {}, environment);
        QVERIFY2(waitFor([&] { return logText().count("Halvexo has been launched.") == 2; }, 30000), logText().constData());
        terminate(later);
        QVERIFY(later.waitForFinished(30000));
        QCOMPARE(later.exitCode(), 0);
    }

    // The lock cannot be taken for a reason other than another holder: the start says why
    // and ends without opening the store (never two writers on one store).
    void unusableLock_data()
    {
        QTest::addColumn<bool>("folderIsAFile");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("a folder named Halvexo.lock") << false << QByteArray("Halvexo.lock: Is a directory");
        QTest::newRow("a file in the data folder's place") << true << QByteArray("cannot be made");
    }
    void unusableLock()
    {
        QFETCH(bool, folderIsAFile);
        QFETCH(QByteArray, reason);
        QByteArray before;
        if (folderIsAFile) {
            QVERIFY(QDir().mkpath(QFileInfo(dataFolder()).absolutePath()));
            QFile file(dataFolder());
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            seedStore();
            QVERIFY(QDir().mkpath(dataFolder() + QStringLiteral("/Halvexo.lock")));
            before = hashOf(storePath());
        }
        QProcess app;
        start(app);
        QByteArray error;
        QVERIFY(waitFor(
            [&] {
                error += app.readAllStandardError();
                return error.contains("Halvexo cannot lock its data folder.");
            },
            30000));
        QVERIFY2(error.contains(reason), error.constData());
        if (app.state() == QProcess::Running) { // its alert waits for an answer
            for (const QString &path : openFiles(app.processId()))
                QVERIFY2(!path.startsWith(dataFolder()), qPrintable(path));
            terminate(app);
        }
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 1);
        QVERIFY(!logText().contains("Halvexo has been launched."));
        if (!folderIsAFile)
            QCOMPARE(hashOf(storePath()), before);
    }

    // The first start killed at moments around the making of the standard rules: the store
    // and the settings agree afterwards (rules and flag, or neither), and the next start
    // leaves exactly one set.
    void killedFirstStartLeavesRulesAndFlagInStep()
    {
        // Kill points: before the rules are made, and from the moment they are being made.
        const QList<std::pair<QByteArray, int>> killPoints { { "Halvexo has been launched.", 0 },
            { "Halvexo has been launched.", 600 }, { "Creating standard rules...", 0 },
            { "Creating standard rules...", 10 }, { "Creating standard rules...", 30 },
            { "Creating standard rules...", 60 }, { "Creating standard rules...", 100 },
            { "Creating standard rules...", 200 }, { "Creating standard rules...", 400 },
            { "Creating standard rules...", 1000 } };
        for (const auto &[anchor, delayMs] : killPoints) {
            init();
            seedStore();
            QProcess app;
            start(app);
            QElapsedTimer waited;
            waited.start();
            while (!logText().contains(anchor) && waited.elapsed() < 30000)
                QTest::qWait(5);
            QVERIFY2(logText().contains(anchor), logText().constData());
            QTest::qWait(delayMs);
            ::kill(pid_t(app.processId()), SIGKILL);
            QVERIFY(app.waitForFinished(15000));
            const auto [rules, flag] = rulesAndFlag();
            QVERIFY2(rules == 0 || rules == 12, qPrintable(QStringLiteral("%1 rules").arg(rules)));
            QVERIFY2(!flag || rules == 12,
                qPrintable(QStringLiteral("killed %1 ms after \"%2\": flag without rules")
                               .arg(delayMs)
                               .arg(QString::fromLatin1(anchor))));

            QProcess next;
            start(next);
            QVERIFY(waitFor([&] { return rulesAndFlag().second; }, 30000));
            terminate(next);
            QVERIFY(next.waitForFinished(30000));
            QCOMPARE(rulesAndFlag(), std::make_pair(12, true));
        }
    }

    // A full disk under a sound store. At the start (the store was closed cleanly): the user
    // is told the disk is full and offered nothing but Quit (alert texts: tst_AppDelegate),
    // the reason reaches standard error (the log on that disk cannot take it), and the store
    // is left as it was. While running (another connection keeps the store's log and index,
    // so the store opens but the first write fails): SIGTERM ends the process within seconds
    // instead of leaving it in an alert, and says what was lost.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("storeOpens");
        QTest::addColumn<QByteArray>("waitFor");
        QTest::addColumn<QByteArray>("afterSignal");
        QTest::newRow("at the start") << false << QByteArray("is full; the store cannot be opened") << QByteArray();
        QTest::newRow("final save fails") << true << QByteArray("Couldn't save the standard rules")
                                          << QByteArray("the changes since the last successful save are lost");
    }
    void fullDisk()
    {
        QFETCH(bool, storeOpens);
        QFETCH(QByteArray, waitFor);
        QFETCH(QByteArray, afterSignal);
        const QString disk = smallDisk(QStringLiteral("full-disk"));
        if (disk.isEmpty())
            QSKIP("needs a private mount namespace (root)");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), disk);
        const QString folder = disk + QStringLiteral("/Halvexo");
        const QString store = folder + QStringLiteral("/Halvexo.sqlite");
        QVERIFY(QDir().mkpath(folder));
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        const auto closeHolder = qScopeGuard([&] {
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        {
            PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
            QVERIFY(!coordinator.addSqliteStore(store));
            ManagedObjectContext context(&coordinator);
            context.insert<Scan>()->setName(QStringLiteral("Lab"));
            QVERIFY(context.save());
            if (storeOpens) {
                holder.setDatabaseName(store);
                QVERIFY(holder.open());
                QSqlQuery(holder).exec(QStringLiteral("SELECT count(*) FROM \"Scan\""));
            }
        }
        fillDisk(disk);
        const QByteArray before = hashOf(store);
        QProcess app;
        start(app, {}, environment);
        QByteArray error;
        QVERIFY2(this->waitFor(
                     [&] {
                         error += app.readAllStandardError();
                         return error.contains(waitFor);
                     },
                     30000),
            error.constData());
        QTest::qWait(500); // an alert would be up by now
        QCOMPARE(app.state(), QProcess::Running);
        QElapsedTimer timer;
        timer.start();
        terminate(app);
        QVERIFY2(app.waitForFinished(10000), "still running 10 s after SIGTERM");
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        error += app.readAllStandardError();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(error.contains(afterSignal), error.constData());
        if (!storeOpens)
            QCOMPARE(hashOf(store), before);
    }
};

QTEST_GUILESS_MAIN(tst_AppProcess)
#include "tst_AppProcess.moc"
