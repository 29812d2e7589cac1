// The welcome window of a fresh account, in the built application under a window manager on a
// private X server, started in a network namespace of its own: left without an answer, the
// process ends; a second start while it waits brings it back instead of a main window that
// has nothing to offer yet.

#include "AppProcessHarness.h"
#include "SetupSkip.h"
#include "XWindows.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <csignal>

class tst_WelcomeWindowProcess : public QObject, AppProcessHarness
{
    Q_OBJECT

    static inline const QString kWelcome = QStringLiteral("Welcome to Halvexo");

    static void startApplication(QProcess &app)
    {
        app.setProgram(QStringLiteral("unshare"));
        app.setArguments({ QStringLiteral("-n"), QStringLiteral("--"), QStringLiteral(HALVEXO_BINARY) });
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start();
        QVERIFY(app.waitForStarted(kStateMs));
    }
    static void endApplication(QProcess &app)
    {
        if (app.state() == QProcess::NotRunning)
            return;
        signalProcess(app, SIGTERM);
        if (!app.waitForFinished(kStateMs))
            app.kill();
    }
    // The key goes to the window the window manager made active.
    static void pressOn(const QByteArray &window, const QString &key)
    {
        QVERIFY2(xwindows::activate(window, kStateMs), xwindows::visibleTitles().constData());
        xwindows::xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key });
    }

    // Why no welcome window came: the windows up, the application's end if it ended, its log.
    QByteArray noWindow(const QProcess &app) const
    {
        QByteArray why = xwindows::visibleTitles();
        if (app.state() == QProcess::NotRunning)
            why += QByteArray("\nthe application ended, exit code ") + QByteArray::number(app.exitCode());
        return why + '\n' + logText().right(3000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QByteArray missing = xwindows::missingSetup("tests/support/with-xvfb-tray.sh --wm"); !missing.isEmpty())
            HX_SKIP_WITHOUT_SETUP(missing);
    }
    void init() { clearAccount(); }

    // Escape, or the close box (the window manager's close, Alt+F4 in openbox): the process ends
    // by itself, as a quit, with nothing set up.
    void leavingTheWindowEndsTheProcess_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("close box") << QStringLiteral("alt+F4");
    }
    void leavingTheWindowEndsTheProcess()
    {
        QFETCH(QString, key);
        QProcess app;
        startApplication(app);
        const auto end = qScopeGuard([&app] { endApplication(app); });
        const QByteArray welcome = xwindows::visibleWindow(app, kWelcome, kStateMs);
        QVERIFY2(!welcome.isEmpty(), noWindow(app).constData());
        pressOn(welcome, key);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(app.waitForFinished(kStateMs), logText().right(3000).constData());
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(!xwindows::isVisible(app, QStringLiteral("Halvexo")));
        QCOMPARE(scanCount(), 0);
    }

    // A second start while the welcome window waits, put away (minimised): the running instance
    // shows that window again and the second start ends; no main window opens.
    void secondStartBringsTheWelcomeWindowBack()
    {
        QProcess app;
        startApplication(app);
        const auto end = qScopeGuard([&app] { endApplication(app); });
        const QByteArray welcome = xwindows::visibleWindow(app, kWelcome, kStateMs);
        QVERIFY2(!welcome.isEmpty(), noWindow(app).constData());
        xwindows::xdotool({ QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::fromLatin1(welcome) });
        QVERIFY(!xwindows::isVisible(app, kWelcome));

        QProcess second;
        startApplication(second);
        QVERIFY(second.waitForFinished(kStateMs));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(xwindows::visibleWindow(app, kWelcome, kStateMs), welcome);
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(!xwindows::isVisible(app, QStringLiteral("Halvexo")));

        // It still answers as the welcome window: Escape ends the application.
        pressOn(welcome, QStringLiteral("Escape"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(app.waitForFinished(kStateMs));
        QCOMPARE(app.exitCode(), 0);
    }

private:
    int scanCount()
    {
        PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
        if (coordinator.addSqliteStore(storePath()))
            return -1;
        ManagedObjectContext context(&coordinator);
        return context.countForFetch(FetchRequest(Scan::entityName()));
    }
};

QTEST_GUILESS_MAIN(tst_WelcomeWindowProcess)
#include "tst_WelcomeWindowProcess.moc"
