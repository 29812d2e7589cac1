#include "TestEnvironment.h"
#include "app/SingleInstance.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        }
    }
    void start(QProcess &app, const QStringList &arguments = {})
    {
        app.setProgram(QStringLiteral(HALVEXO_BINARY));
        app.setArguments(arguments);
        app.start();
        QVERIFY(app.waitForStarted(10000));
    }
    static void terminate(QProcess &app) { ::kill(pid_t(app.processId()), SIGTERM); }

private Q_SLOTS:
    void init()
    {
        QDir(dataFolder()).removeRecursively();
        QDir(m_env.configHome()).removeRecursively();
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
};

QTEST_GUILESS_MAIN(tst_AppProcess)
#include "tst_AppProcess.moc"
