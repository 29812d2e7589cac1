// A backup file given to a Halvexo that is not running yet (a double click, or `halvexo
// file.halvexo`): the built application, started in a network namespace of its own on a
// private X server, shows the file in the import sheet once its main window is up, on an
// account in use and on a fresh one after the welcome window was answered.

#include "AppProcessHarness.h"
#include "ProcessSignal.h"
#include "SetupSkip.h"
#include "Waits.h"
#include "XWindows.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/PropertyListWriter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <csignal>

class tst_OpenAtLaunch : public QObject, AppProcessHarness
{
    Q_OBJECT

    // Bound of each wait for the application: an ASan build starting on two loaded cores.
    static inline const int kWaitMs = hx::test::waitMs(50000);

private Q_SLOTS:
    void initTestCase()
    {
        if (const QByteArray missing = xwindows::missingSetup("tests/support/with-xvfb-tray.sh"); !missing.isEmpty())
            HX_SKIP_WITHOUT_SETUP(missing);
    }
    void init()
    {
        QDir(m_env.appDataDir()).removeRecursively();
        QDir(m_env.configHome()).removeRecursively();
    }

    void fileAtLaunch_data()
    {
        QTest::addColumn<bool>("fresh");
        QTest::newRow("account in use") << false;
        QTest::newRow("fresh account") << true;
    }
    void fileAtLaunch()
    {
        QFETCH(bool, fresh);
        if (!fresh) {
            QVERIFY(QDir().mkpath(m_env.appDataDir()));
            PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
            QVERIFY(!coordinator.addSqliteStore(m_env.appDataDir() + QStringLiteral("/Halvexo.sqlite")));
            ManagedObjectContext context(&coordinator);
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            QVERIFY(context.save());
        }
        const QString backup = m_env.root() + QStringLiteral("/Office.halvexo");
        QVERIFY(PropertyListWriter::writeXmlFile(
            QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("Office") },
                { QStringLiteral("type"), qint64(5) }, { QStringLiteral("hosts"), QVariantList() } } },
            backup));

        QProcess app;
        app.setProgram(QStringLiteral("unshare"));
        app.setArguments({ QStringLiteral("-n"), QStringLiteral("--"), QStringLiteral(HALVEXO_BINARY), backup });
        // Nothing the application writes is read here: it goes where this test's output goes.
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start();
        QVERIFY(app.waitForStarted(hx::test::waitMs(60000)));
        const auto end = qScopeGuard([&app] {
            signalProcess(app, SIGTERM);
            if (!app.waitForFinished(hx::test::waitMs(60000)))
                app.kill();
        });
        const QByteArray requested = QStringLiteral("Import of %1 requested.").arg(backup).toUtf8();

        if (fresh) {
            const QByteArray welcome = xwindows::visibleWindow(app, QStringLiteral("Welcome to Halvexo"), kWaitMs);
            QVERIFY2(!welcome.isEmpty(), logText().right(3000).constData());
            // The file waits while the welcome window does (it was taken before the window showed).
            QVERIFY(!logText().contains(requested));
            QVERIFY(!xwindows::isVisible(app, QStringLiteral("Import")));
            // "Continue without Scan": the key focus is on "Scan Current Network", the next one on.
            xwindows::xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(welcome) });
            xwindows::xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Tab"),
                QStringLiteral("space") });
        }
        QVERIFY2(waitFor([&] { return logText().contains(requested); }, kWaitMs), logText().right(3000).constData());
        QVERIFY(!xwindows::visibleWindow(app, QStringLiteral("Import"), kWaitMs).isEmpty());
        // The main window beneath it (a loaded window manager may map it after the sheet).
        QVERIFY(!xwindows::visibleWindow(app, QStringLiteral("Halvexo"), kWaitMs).isEmpty());
        QVERIFY(!logText().contains("#rbdffda3"));
        QVERIFY(!logText().contains("ERROR: wefD4dddd")); // the file was read
    }
};

QTEST_GUILESS_MAIN(tst_OpenAtLaunch)
#include "tst_OpenAtLaunch.moc"
