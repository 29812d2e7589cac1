#pragma once

// The built application started as a user starts it, for the tests that run it as a process:
// a private account, the offscreen platform, signals from outside.

#include "ProcessSignal.h"
#include "TestEnvironment.h"
#include "Waits.h"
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
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <csignal>

class AppProcessHarness
{
protected:
    // The bound of a wait for a started process to reach a state, scaled for the build and the
    // machine's load. The waits end as soon as the state holds.
    static inline const int kStateMs = hx::test::waitMs(60 * 1000);

    TestEnvironment m_env;

    QString dataFolder() const { return m_env.appDataDir(); }
    QString storePath() const { return dataFolder() + QStringLiteral("/Halvexo.sqlite"); }
    QString settingsPath() const { return m_env.configHome() + QStringLiteral("/Halvexo/Halvexo.conf"); }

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
            QTest::qWait(hx::test::waitMs(50));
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
        QVERIFY(app.waitForStarted(kStateMs));
    }
    static void terminate(QProcess &app) { signalProcess(app, SIGTERM); }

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
        const QSettings settings(settingsPath(), QSettings::IniFormat);
        return { rules, settings.value(QStringLiteral("StandardRulesHaveBeenSet")).toString() == QLatin1String("true") };
    }

    void clearAccount()
    {
        QDir(dataFolder()).removeRecursively();
        QFile::remove(dataFolder()); // a file in its place
        QDir(m_env.configHome()).removeRecursively();
    }
};
