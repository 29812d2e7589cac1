#include "AlertShot.h"
#include "AppDelegateTestAccess.h"
#include "AppHarness.h"
#include "AppTestAccess.h"
#include "FailingReads.h"
#include "FakeNotificationServer.h"
#include "HXStatusbarViewControllerTestAccess.h"
#include "PanelsTestAccess.h"
#include "ProcessSignal.h"
#include "SetupSkip.h"
#include "ShotPalette.h"
#include "SignalRecorder.h"
#include "SoundPlayerTestAccess.h"
#include "TestParts.h"
#include "UserNotificationCenterTestAccess.h"
#include "Waits.h"
#include "app/AboutWindowController.h"
#include "app/CrashReportDialog.h"
#include "app/HXImportScanViewController.h"
#include "app/HXWelcomeController.h"
#include "app/HXWelcomeToolbarButton.h"
#include "app/ShutdownCleanup.h"
#include "app/SingleInstance.h"
#include "app/StoreOpener.h"
#include "app/TerminationSignals.h"
#include "app/commands/ScanCommands.h"
#include "engine/HXScanController.h"
#include "model/entities/AlertSound.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "model/store/StoreReads.h"
#include "net/DDNetworkInterface.h"
#include "platform/SoundPlayer.h"
#include "platform/UserNotificationCenter.h"
#include "ui/exchange/HXImportScanSheet.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/hostlist/HostListColumns.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/WindowPlacement.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <limits>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A start with the real quit and signal handling: the main window opens, then it is closed
// ("close") or File > Quit is chosen ("quit"); the process must end by itself.
int runQuittingChild(const QByteArray &mode)
{
    int argc = 1;
    char name[] = "tst_AppDelegate";
    char *argv[] = { name, nullptr };
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate::Options options;
    options.startLogFile = false;
    options.installCrashHandler = false;
    options.systemTrayAvailable = [] { return false; };
    AppDelegate delegate(options);
    watchTerminationSignals(&delegate);
    delegate.applicationDidFinishLaunching();
    QTimer::singleShot(2000, &delegate, [&delegate, mode] {
        if (!delegate.mainWindow() || !delegate.mainWindow()->isVisible())
            ::exit(3);
        if (mode == "close")
            delegate.mainWindow()->close();
        else
            delegate.terminate();
    });
    if (delegate.isTerminating())
        return 0;
    return app.exec();
}

// Renames of files in one folder, counted once armed: the one numbered `at` fails (EIO) or,
// with `kill`, kills the process before it happens, as a crash or a power cut would. The one
// numbered `alsoAt` fails too.
struct RenameTrap
{
    QByteArray folder; // with its closing slash; empty: disarmed
    int at = 0;
    bool kill = false;
    int seen = 0;
    int alsoAt = 0;
};
RenameTrap g_renameTrap;

// A reset in a process of its own, on a disk that fails to read the store, killed at the
// rename HX_KILL_AT_RENAME in the data folder.
int runResettingChild()
{
    int argc = 1;
    char name[] = "tst_AppDelegate";
    char *argv[] = { name, nullptr };
    QApplication app(argc, argv);
    FakeClock clock;
    g_renameTrap = { QFile::encodeName(HXLog::dataFolder()) + '/', qEnvironmentVariableIntValue("HX_KILL_AT_RENAME"),
        true, 0 };
    FailingReads disk(QStringLiteral("Halvexo.sqlite"), 4096);
    // Reset Data and quit where it is offered.
    AlertTestAccess::setHandler([](const AlertRequest &request) { return int(request.buttons.size()) - 1; });
    AppDelegate::Options options;
    options.startLogFile = false;
    options.installCrashHandler = false;
    options.quit = [] {};
    AppDelegate delegate(options);
    delegate.applicationDidFinishLaunching();
    return 0;
}

// The test runs its own executable for starts that reopen standard error on the log file.
int runChild(const QByteArray &mode)
{
    if (mode == "close" || mode == "quit")
        return runQuittingChild(mode);
    if (mode == "reset")
        return runResettingChild();
    int argc = 1;
    char name[] = "tst_AppDelegate";
    char *argv[] = { name, nullptr };
    QApplication app(argc, argv);
    FakeClock clock;
    AlertTestAccess::setHandler([](const AlertRequest &) { return 0; });
    AppDelegate::Options options;
    options.installCrashHandler = false;
    options.quit = [] {};
    AppDelegate delegate(options);
    delegate.applicationDidFinishLaunching();
    return mode == "start" ? 0 : 1;
}

QStringList scanKinds(ManagedObjectContext &context)
{
    QStringList kinds;
    for (Scan *scan : context.fetch<Scan>(FetchRequest(Scan::entityName())))
        kinds << (scan->type() ? scantype::name(*scan->type()) : QStringLiteral("none"));
    kinds.sort();
    return kinds;
}

} // namespace

extern "C" int rename(const char *from, const char *to) noexcept
{
    using Rename = int (*)(const char *, const char *);
    static const auto next = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    RenameTrap &trap = g_renameTrap;
    if (!trap.folder.isEmpty() && qstrncmp(from, trap.folder.constData(), trap.folder.size()) == 0
        && (++trap.seen == trap.at || trap.seen == trap.alsoAt)) {
        if (trap.kill && trap.seen == trap.at)
            ::raise(SIGKILL);
        errno = EIO;
        return -1;
    }
    return next(from, to);
}

// Mounts of this process stay its own (a small disk for the full-disk case). Made before
// main(): a process with threads cannot leave its mount namespace.
static const bool g_privateMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
    && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

class tst_AppDelegate : public QObject
{
    Q_OBJECT

private:
    AppHarness h;

    // One notification shown through the application's centre; its server id (0: none).
    uint deliverOneNotification(FakeNotificationServer &server)
    {
        if (!server.isRegistered())
            return 0;
        QSignalSpy delivered(UserNotificationCenter::shared(), &UserNotificationCenter::delivered);
        UserNotificationCenter::shared()->deliver({ QStringLiteral("printer"), {}, QStringLiteral("is now online"),
            { { QStringLiteral("hostIP"), QStringLiteral("198.18.10.1") } }, {}, {} });
        return delivered.wait(hx::test::waitMs(5000)) ? delivered.first().first().toUInt() : 0;
    }

    // A custom scan "Lab" of hosts 198.18.0.1 to .20.
    void seedTwentyHosts()
    {
        h.withStore([](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            for (int i = 1; i <= 20; ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("198.18.0.%1").arg(i));
                host->setScan(scan);
            }
            QVERIFY(context.save());
        });
    }
    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // The rows of an entity in the store at `path`, opened as the application opens its store.
    static int rowsIn(const QString &path, const QString &entity)
    {
        PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
        if (StoreError e = coordinator.addSqliteStore(path)) {
            qWarning("%s", qPrintable(e.message));
            return -1;
        }
        ManagedObjectContext context(&coordinator);
        return int(context.countForFetch(FetchRequest(entity)));
    }
    static int hostsIn(const QString &path) { return rowsIn(path, Device::entityName()); }
    static int pingsIn(const QString &path) { return rowsIn(path, Ping::entityName()); }
    // The name the store alert says Reset Data and quit moves the store to.
    static QString setAsideNameIn(const AlertRequest &alert)
    {
        return QRegularExpression(
            QStringLiteral("Reset Data and quit moves (?:it|the store), unchanged, to “([^”]+)” in the same folder"))
            .match(alert.informativeText)
            .captured(1);
    }

    // Twenty hosts in the store's file and six more, with three pings each, only in its
    // write-ahead log: the files as a run that was killed leaves them.
    void seedHostsOnlyInTheLog()
    {
        seedTwentyHosts();
        const QString log = h.storePath() + QStringLiteral("-wal");
        QByteArray storeBytes;
        QByteArray logBytes;
        h.withStore([&](ManagedObjectContext &context) {
            Scan *scan = context.fetch<Scan>(FetchRequest(Scan::entityName())).first();
            for (int i = 21; i <= 26; ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("198.18.0.%1").arg(i));
                host->setScan(scan);
                for (int minute : { 0, 5, 10 }) {
                    auto *ping = context.insert<Ping>();
                    ping->setTime(1.5);
                    ping->setDate(QDateTime(QDate(2026, 1, 15), QTime(10, minute), Qt::UTC));
                    ping->setHost(host);
                }
            }
            QVERIFY(context.save());
            storeBytes = fileBytes(h.storePath());
            logBytes = fileBytes(log);
        });
        QVERIFY(!logBytes.isEmpty());
        writeFile(h.storePath(), storeBytes);
        writeFile(log, logBytes);
        QFile::remove(h.storePath() + QStringLiteral("-shm"));
        QFile::remove(h.storePath() + QStringLiteral("-clean"));
        // The file alone holds the first twenty.
        const QString alone = h.env.root() + QStringLiteral("/alone.sqlite");
        QFile::remove(alone);
        writeFile(alone, storeBytes);
        QCOMPARE(hostsIn(alone), 20);
    }

    void seedOneScan()
    {
        h.withStore([](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            QVERIFY(context.save());
        });
    }

    // A custom scan "Watched" of three addresses from `first`, stored as monitored.
    void seedMonitoredScan(const QString &first, std::optional<int> interval = std::nullopt)
    {
        h.withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Watched"));
            scan->setIPFrom(first);
            scan->setIPTo(first.section(QLatin1Char('.'), 0, 2) + QStringLiteral(".3"));
            scan->setPrimitiveValue(QStringLiteral("isMonitoring"), true);
            if (interval)
                scan->setMonitoringIntervall(*interval);
            QVERIFY(context.save());
        });
    }

private Q_SLOTS:
    void init()
    {
        h.resetAccount();
        // The process-wide controller outlives each delegate and holds its scans weakly.
        HXScanController::sharedInstance()->setScansInMonitoringCycle({});
    }
    void cleanup() { h.end(); }

    void firstStart()
    {
        AppDelegate *d = h.launch();
        QVERIFY(QFileInfo(h.dataFolder()).isDir());
        QVERIFY(QFileInfo(h.storePath()).isFile());
        QVERIFY(h.log.contains(QStringLiteral("Halvexo has been launched.\n") + QString(71, QLatin1Char('-'))));
        QVERIFY(h.logged(QStringLiteral("Running ")) == 1);
        // Defaults are registered; the once-only repairs have run on the empty store.
        QCOMPARE(d->defaults()->integerForKey(QStringLiteral("PingTimeout")), 1700);
        QVERIFY(d->defaults()->boolForKey(QStringLiteral("didFixDuplicatePortsBug")));
        // The welcome window waits; the menus that need data are off.
        HXWelcomeController *welcome = d->welcomeWindowController();
        QVERIFY(welcome && welcome->isVisible());
        QVERIFY(!d->hostMenuItem()->isEnabled());
        QVERIFY(!d->fileMenuItem()->isEnabled());
        QVERIFY(!d->windowMenuItem()->isEnabled());
        QVERIFY(!d->rateAppMenuItem()->isVisible());
        h.clock.advanceSeconds(5);
        QVERIFY(!d->mainWindow());
        QVERIFY(!d->mainWindowIsVisible());
        QCOMPARE(scanKinds(*d->managedObjectContext()), QStringList());
        QVERIFY(h.alerts.isEmpty());
    }

    void firstStartWritesItsLog()
    {
        // Two starts in a row: both banners end up in one file, the first start's included.
        for (int i = 0; i < 2; ++i) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HX_APP_CHILD"), QStringLiteral("start"));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForFinished(hx::test::waitMs(60000)));
            QCOMPARE(child.exitCode(), 0);
            if (i == 0)
                QVERIFY(child.readAllStandardError().contains("The Halvexo Log can be found here: "));
        }
        QFile logFile(h.dataFolder() + QStringLiteral("/Halvexo.log"));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QByteArray text = logFile.readAll();
        QCOMPARE(text.count("Halvexo did launch."), 2);
        QCOMPARE(text.count("Halvexo has been launched."), 2);
    }

    void laterStartOpensTheMainWindow()
    {
        seedOneScan();
        AppDelegate *d = h.launch();
        QVERIFY(!d->welcomeWindowController()->isVisible());
        QVERIFY(d->hostMenuItem()->isEnabled());
        // The six general scans exist now (stored with the next save).
        QCOMPARE(scanKinds(*d->managedObjectContext()),
            (QStringList {
                "AllHosts", "BonjourBrowser", "Custom", "Favorites", "NetworksOverview", "Sandbox", "Services" }));
        QVERIFY(d->favoritesScan() && d->sandboxScan() && d->allHostsScan());
        h.clock.advance(1099);
        QVERIFY(!d->mainWindow());
        h.clock.advance(1);
        QVERIFY(d->mainWindow() && d->mainWindow()->isVisible());
        QVERIFY(d->mainWindowIsVisible());
        // 1200x700, or as much of it as the screen's free area takes with the window's frame.
        const QRect frame = d->mainWindow()->geometry();
        const QRect available = d->mainWindow()->screen()->availableGeometry();
        const QMargins margins = d->mainWindow()->windowHandle()->frameMargins();
        QCOMPARE(frame.width(), std::min(1200, available.width() - margins.left() - margins.right()));
        QCOMPARE(frame.height(), std::min(700, available.height() - margins.top() - margins.bottom()));
        QVERIFY(available.contains(d->mainWindow()->frameGeometry()));
    }

    // A saved window position or size of the wrong type, out of range or off every screen
    // opens the window where the registered defaults put it, with one log line; a sound one is used.
    void savedWindowGeometryIsCheckedAtStart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("warning"); // empty: none, the value is used
        const QString setting = QStringLiteral("WARNING: the setting %1 holds a value");
        const QString noScreen = QStringLiteral("WARNING: the saved position of the main window is on no screen");
        const QString x = QStringLiteral("MainWindowX"), y = QStringLiteral("MainWindowY"),
                      width = QStringLiteral("MainWindowWidth"), height = QStringLiteral("MainWindowHeight");
        QTest::newRow("x -1e308") << x << QStringLiteral("-1e308") << setting.arg(x);
        QTest::newRow("y nan") << y << QStringLiteral("nan") << setting.arg(y);
        QTest::newRow("y inf") << y << QStringLiteral("inf") << setting.arg(y);
        QTest::newRow("y -1e308") << y << QStringLiteral("-1e308") << setting.arg(y);
        QTest::newRow("y true") << y << QStringLiteral("true") << setting.arg(y);
        QTest::newRow("y above the screen") << y << QStringLiteral("-5000") << noScreen;
        QTest::newRow("x on a screen that is gone") << x << QStringLiteral("20000") << noScreen;
        QTest::newRow("width true") << width << QStringLiteral("true") << setting.arg(width);
        QTest::newRow("height 0") << height << QStringLiteral("0") << setting.arg(height);
        QTest::newRow("y 40, on the screen") << y << QStringLiteral("40") << QString();
    }
    void savedWindowGeometryIsCheckedAtStart()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, warning);
        seedOneScan();
        h.end();
        {
            QSettings file(UserDefaults::defaultFilePath(), QSettings::IniFormat);
            file.setValue(key, text);
        }
        AppDelegate *d = h.launch();
        h.clock.advance(1100);
        QVERIFY(d->mainWindow() && d->mainWindow()->isVisible());
        UserDefaults *defaults = UserDefaults::standard();
        QRect expected(int(defaults->registeredValue(QStringLiteral("MainWindowX")).toDouble()),
            int(defaults->registeredValue(QStringLiteral("MainWindowY")).toDouble()), 1200, 700);
        if (warning.isEmpty())
            expected.moveTop(text.toInt());
        // Within the screen's free area, frame and all (the test's screen is smaller than the
        // default window).
        QWidget *window = d->mainWindow();
        expected = WindowPlacement::fitted(expected, window->windowHandle()->frameMargins(),
            window->screen()->availableGeometry(), window->minimumSize());
        QCOMPARE(window->geometry(), expected);
        const int warnings = h.logged(QStringLiteral("WARNING: the setting Main"))
            + h.logged(QStringLiteral("WARNING: the saved position of the main window"));
        QCOMPARE(warnings, warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QCOMPARE(h.logged(warning), 1);
    }

    // The remembered-gateways file of a start, whatever it holds: no crash, only a MAC recalled
    // (in lower case) for the interface that comes up with a cold neighbour table, no write
    // through a link in its place; the gateway learnt then is kept in a plain file of its own.
    void startReadsTheRememberedGatewaysStrictly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("recalled");
        const QByteArray key = "eth0/127.18.0.10/127.18.0.1";
        QByteArray nested = "[Gateways]\neth0%7C127.18.0.10%7C127.18.0.1=";
        nested += QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\bQVariant").repeated(30000);
        QTest::newRow("upper case") << key + " 02:00:5E:00:00:FE\n" << false << QStringLiteral("02:00:5e:00:00:fe");
        QTest::newRow("not a MAC") << key + " zz:not a mac\n" << false << QString();
        QTest::newRow("30,000 nested variants") << nested << false << QString();
        QTest::newRow("a link in place") << key + " 02:00:5e:00:00:fe\n" << true << QString();
    }
    void startReadsTheRememberedGatewaysStrictly()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, link);
        QFETCH(QString, recalled);
        QDir().mkpath(h.dataFolder());
        const QString path = h.dataFolder() + QStringLiteral("/Gateways.ini");
        const QString target = h.env.root() + QStringLiteral("/elsewhere.txt");
        QFile file(link ? target : path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        if (link)
            QVERIFY(QFile::link(target, path));
        // The interface comes up after the start has read the file, its gateway not yet in the table.
        h.network.reset();
        h.network = std::make_unique<HandMadeNetwork>(std::nullopt);
        AppDelegate *d = h.make();
        HandMadeNetwork::Ethernet cold = AppHarness::ethernet;
        cold.gatewayMAC = QString();
        h.network->set(cold);
        QCoreApplication::processEvents();
        QVERIFY(d->interfaceInfo()->activeInterface());
        QCOMPARE(d->interfaceInfo()->activeInterface()->gatewayMACAddress(), recalled);
        QCOMPARE(h.logged(QStringLiteral("WARNING: the remembered gateways file")), recalled.isNull() ? 1 : 0);
        h.network->set(AppHarness::ethernet);
        QCoreApplication::processEvents();
        QVERIFY(d->interfaceInfo()->activeInterface()->isGatewayMACConfirmed());
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // (A file that held the entry already, in either case, is left as it is.)
        QCOMPARE(kept.readAll().toLower(), QByteArray("eth0/127.18.0.10/127.18.0.1 02:00:5e:00:00:fe\n"));
        if (link) {
            QFile original(target);
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(original.readAll(), content);
        }
    }

    void theWindowIsReadyWhenItShows()
    {
        h.withStore([](ManagedObjectContext &context) {
            auto *lab = context.insert<Scan>();
            lab->setType(ScanType::Custom);
            lab->setName(QStringLiteral("Lab"));
            for (int i = 1; i <= 3; ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("198.18.10.%1").arg(i));
                host->setScan(lab);
                auto *ping = context.insert<Ping>();
                ping->setTime(i == 2 ? 0.0 : 1.5);
                ping->setDate(QDateTime::currentDateTimeUtc());
                ping->setHost(host);
            }
            QVERIFY(context.save());
        });
        const auto hiddenWindows = [] {
            int count = 0;
            for (QWidget *widget : QApplication::topLevelWidgets())
                count += qobject_cast<QMainWindow *>(widget) && !widget->isVisible();
            return count;
        };
        // A quit while the launch waits takes the window built for it along.
        AppDelegate *d = h.launch();
        h.clock.advance(500);
        QVERIFY(!d->mainWindow());
        QCOMPARE(hiddenWindows(), 1);
        h.end();
        QCOMPARE(hiddenWindows(), 0);

        // While it waits, the window is built hidden and its list follows the restored scan.
        d = h.launch();
        h.clock.advance(1099);
        QVERIFY(!d->mainWindow());
        QCOMPARE(d->scansTreeController()->selectedScan(), d->allHostsScan());
        QCOMPARE(d->hostsArrayController()->contentOwner(), static_cast<ManagedObject *>(d->allHostsScan()));
        // The rows the first screen shows have read their newest pings (status, activity).
        const QList<ManagedObject *> shown = d->hostsArrayController()->arrangedObjects();
        QCOMPARE(shown.size(), 3);
        for (ManagedObject *object : shown)
            QVERIFY(static_cast<Device *>(object)->knowsLatestPings());
        h.clock.advance(1);
        QVERIFY(d->mainWindow() && d->mainWindow()->isVisible());
        QAbstractItemView *table = d->hostsArrayController()->tableView();
        QVERIFY(table && table->isVisible());
        QCOMPARE(table->model()->rowCount(), 3);
        // No fallback selects a scan later: the sidebar had restored its own.
        h.clock.advanceSeconds(2);
        QCOMPARE(h.logged(QStringLiteral("WARNING: #3ef4ounwinu")), 0);
        QCOMPARE(d->scansTreeController()->selectedScan(), d->allHostsScan());
    }

    void sidebarSelectionAndTheDeleteCommand()
    {
        h.withStore([](ManagedObjectContext &context) {
            for (ScanType type : { ScanType::Custom, ScanType::SmartFolder }) {
                auto *scan = context.insert<Scan>();
                scan->setType(type);
                scan->setName(type == ScanType::Custom ? QStringLiteral("Lab") : QStringLiteral("Recent"));
            }
            QVERIFY(context.save());
        });
        AppDelegate *d = h.launch();
        h.clock.advance(1100);
        HXTreeController *tree = d->scansTreeController();
        Scan *lab = nullptr, *smart = nullptr;
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName()))) {
            if (scan->type() == ScanType::Custom)
                lab = scan;
            else if (scan->type() == ScanType::SmartFolder)
                smart = scan;
        }
        QVERIFY(lab && smart);

        // The all-hosts scan and smart folders fetch their hosts again when selected.
        QHash<Scan *, int> refetches;
        for (Scan *scan : { d->allHostsScan(), lab, smart })
            connect(scan, &ManagedObject::valueChanged, this, [&refetches, scan](const QString &key) {
                if (key == QLatin1String("hosts"))
                    ++refetches[scan];
            });
        // (The sidebar has selected the all-hosts scan when it came on screen.)
        for (Scan *scan : { lab, d->allHostsScan(), smart })
            tree->selectScan(scan);
        QCOMPARE(refetches.value(d->allHostsScan()), 1);
        QCOMPARE(refetches.value(lab), 0);
        QCOMPARE(refetches.value(smart), 1);

        // Deleting the selected scan asks the sidebar's question first.
        tree->selectScan(lab);
        h.answers << 1;
        AppDelegateTestAccess::scanCommands(d)->deleteSelectedScanAction()->trigger();
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.last().message, QStringLiteral("Do you really want to delete 'Lab' ?"));
        QVERIFY(!lab->isDeleted());
        h.answers << 0;
        AppDelegateTestAccess::scanCommands(d)->deleteSelectedScanAction()->trigger();
        QVERIFY(lab->isDeleted());
        // A general scan is refused without a question.
        tree->selectScan(d->allHostsScan());
        AppDelegateTestAccess::scanCommands(d)->deleteSelectedScanAction()->trigger();
        QCOMPARE(h.alerts.size(), 2);
    }

    void monitoredScansResumeAfterTheWindow()
    {
        seedMonitoredScan(QStringLiteral("198.18.11.1"));
        AppDelegate *d = h.launch();
        // Loaded as monitored: its countdown runs at the full interval.
        const auto nextTick = [] {
            const HXScanController::MonitoringTable table
                = HXScanController::sharedInstance()->scansInMonitoringCycle();
            return table.size() == 1 && table.begin()->timer ? table.begin()->timer->fireDate() : QDateTime();
        };
        QVERIFY(nextTick() > h.clock.now().addSecs(60));
        h.clock.advance(1100);
        QVERIFY(d->mainWindow() && d->mainWindow()->isVisible());
        // 1.1 s after the window the scan's tick runs: with the window on screen it ticks
        // every second.
        h.clock.advance(1100);
        QCOMPARE(nextTick(), h.clock.now().addSecs(1));
    }

    // Interface events that leave the network as it was (an adapter without link plugged in,
    // an address's prefix changed) neither restart nor hold up the countdown the status line
    // shows.
    void countdownGoesOnThroughInterfaceEvents()
    {
        seedMonitoredScan(QStringLiteral("127.18.11.1"), 120);
        AppDelegate *d = h.launch();
        h.clock.advance(1100);
        QVERIFY(d->mainWindow() && d->mainWindow()->isVisible());
        Scan *scan = nullptr;
        for (Scan *each : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (each->name() == QLatin1String("Watched"))
                scan = each;
        QVERIFY(scan);
        d->scansTreeController()->selectScan(scan);
        h.clock.advance(1100); // the stored monitoring resumes
        auto *bar = HXViewControllerManager::sharedInstance()->slotAs<HXStatusbarViewController>(
            HXViewControllerManager::StatusbarViewController);
        QVERIFY(bar);
        // The seconds left that the status line shows, -1 when it shows no countdown.
        const auto secondsLeft = [bar] {
            const QRegularExpressionMatch m
                = QRegularExpression(QStringLiteral("^Next scan in (?:(\\d+) minutes?)?(?:, )?(?:(\\d+) seconds?)?\\.$"))
                      .match(bar->leftStatusTextField()->text());
            return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
        };
        const int start = secondsLeft();
        QVERIFY2(start > 100 && start <= 121, qPrintable(bar->leftStatusTextField()->text()));
        h.clock.advanceSeconds(40);
        QCOMPARE(secondsLeft(), start - 40);

        DynamicStore &state = h.network->state;
        state.setValue(DynamicStore::linkKey(QStringLiteral("eth1")),
            { { QStringLiteral("Active"), false }, { QStringLiteral("HardwareType"), 1 }, { QStringLiteral("Index"), 3 } });
        state.setValue(DynamicStore::interfaceListKey(),
            { { QStringLiteral("Interfaces"), QVariantList { QStringLiteral("eth0"), QStringLiteral("eth1") } } });
        QCoreApplication::processEvents();
        QCOMPARE(d->interfaceInfo()->interfaceList().size(), 2);
        h.clock.advanceSeconds(2); // past the resumption a returning network would start
        QCOMPARE(secondsLeft(), start - 42);
        HandMadeNetwork::Ethernet wider = AppHarness::ethernet;
        wider.prefixLength = 23;
        h.network->set(wider);
        QCoreApplication::processEvents();
        h.clock.advanceSeconds(2);
        QCOMPARE(secondsLeft(), start - 44);
        QVERIFY(scan->isMonitoring());
        QVERIFY(!scan->isRefreshing());
        h.clock.advanceSeconds(start - 50);
        QCOMPARE(secondsLeft(), 6);
    }

    void hiddenStarts()
    {
        seedOneScan();
        AppDelegate *d = h.make();
        d->defaults()->setBool(true, QStringLiteral("HideAtLaunch"));
        d->applicationDidFinishLaunching();
        h.clock.advanceSeconds(2);
        QVERIFY(!d->mainWindow());
        QVERIFY(!AppDelegateTestAccess::isTrayOnly(d));
        QVERIFY(d->applicationShouldHandleReopen(false));
        QVERIFY(d->mainWindow()->isVisible());
        h.end();

        AppDelegate::Options withTray;
        withTray.systemTrayAvailable = [] { return true; };
        AppDelegate *tray = h.make(withTray);
        tray->defaults()->setBool(false, QStringLiteral("HideAtLaunch"));
        tray->defaults()->setBool(true, QStringLiteral("HideDockIcon"));
        tray->applicationDidFinishLaunching();
        h.clock.advanceSeconds(2);
        QVERIFY(!tray->mainWindow());
        QVERIFY(AppDelegateTestAccess::isTrayOnly(tray));
        tray->showMainWindow();
        QVERIFY(!AppDelegateTestAccess::isTrayOnly(tray));
        QVERIFY(tray->mainWindow()->isVisible());
        h.end();

        // Without a system tray nothing would show the application: the window opens.
        AppDelegate::Options noTray;
        noTray.systemTrayAvailable = [] { return false; };
        AppDelegate *hidden = h.make(noTray);
        hidden->defaults()->setBool(true, QStringLiteral("HideDockIcon"));
        hidden->applicationDidFinishLaunching();
        h.clock.advanceSeconds(2);
        QVERIFY(!AppDelegateTestAccess::isTrayOnly(hidden));
        QVERIFY(hidden->mainWindow() && hidden->mainWindow()->isVisible());
        QCOMPARE(h.logged(QStringLiteral("No system tray: the main window is shown")), 1);
    }

    void secondStartRestoresAMinimisedWindow()
    {
        seedOneScan();
        AppDelegate *d = h.launch();
        h.clock.advanceSeconds(2);
        QMainWindow *window = d->mainWindow();
        QVERIFY(window);
        window->showMinimized();
        QVERIFY(window->isMinimized());
        QVERIFY(d->applicationShouldHandleReopen(true));
        QVERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
    }

    void quitEndsTheProcess_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("main window closed, no tray") << QByteArray("close");
        QTest::newRow("File > Quit, no tray") << QByteArray("quit");
    }
    void quitEndsTheProcess()
    {
        QFETCH(QByteArray, mode);
        seedOneScan();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HX_APP_CHILD"), QString::fromLatin1(mode));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(hx::test::waitMs(10000)));
        const bool endedByItself
            = child.waitForFinished(hx::test::waitMs(90000)); // a start of its own, on a busy machine too
        if (!endedByItself) {
            // What a user would try next.
            signalProcess(child, SIGTERM);
            if (!child.waitForFinished(hx::test::waitMs(10000)))
                child.kill();
        }
        QVERIFY2(endedByItself, child.readAllStandardError().right(2000).constData());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // The alert about a store that cannot be opened, left by Escape or its close box (the
    // real message box): it quits as Quit does, and nothing is deleted or moved.
    void storeAlertDismissed_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("close box") << false;
    }
    void storeAlertDismissed()
    {
        QFETCH(bool, escape);
        seedOneScan();
        // Another process holds the store, in a newer version, with its write-ahead log.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(h.storePath());
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("PRAGMA user_version=999")));
        const QString wal = h.storePath() + QStringLiteral("-wal");
        QVERIFY(QFileInfo(wal).size() > 0);

        AlertTestAccess::setHandler({}); // the real message box
        bool dismissed = false;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || dismissed)
                return;
            dismissed = true;
            if (escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
        });
        poll.start();
        AppDelegate *d = h.launch();
        poll.stop();
        h.answerAlerts();
        QVERIFY(dismissed);
        QVERIFY(!d->persistentStoreCoordinator());
        QCOMPARE(h.quitCount, 0);
        h.clock.advance(100);
        QCOMPARE(h.quitCount, 1);
        // No window opens meanwhile: the quit was decided.
        for (int i = 0; i < 30; ++i) {
            h.clock.advance(100);
            QCoreApplication::processEvents();
        }
        QVERIFY(!d->mainWindow() || !d->mainWindow()->isVisible());
        QCOMPARE(h.quitCount, 1);
        QCOMPARE(QDir(h.dataFolder()).entryList({ QStringLiteral("Halvexo 2*") }, QDir::Files), QStringList());
        h.end();
        QVERIFY(QFileInfo(wal).size() > 0);
        QSqlQuery version(other);
        QVERIFY(version.exec(QStringLiteral("PRAGMA user_version")) && version.next());
        QCOMPARE(version.value(0).toInt(), 999);
        version.finish();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    // The message box's answers to the keyboard and the close box: only a button titled
    // "Cancel" (or the only button) answers a dismissal.
    void alertAnswers_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<int>("answer");
        const QStringList failure { "Quit Halvexo", "Reset Data and quit" };
        QTest::newRow("store failure, Escape") << failure << QByteArray("escape") << -1;
        QTest::newRow("store failure, close box") << failure << QByteArray("close") << -1;
        QTest::newRow("store failure, Return") << failure << QByteArray("return") << 0;
        const QStringList quit { "Quit anyway", "Cancel" };
        QTest::newRow("failed save, Escape") << quit << QByteArray("escape") << 1;
        QTest::newRow("failed save, close box") << quit << QByteArray("close") << 1;
        QTest::newRow("update, close box") << QStringList { "Download", "Later" } << QByteArray("close") << -1;
        QTest::newRow("one button, Escape") << QStringList { "OK" } << QByteArray("escape") << 0;
    }
    void alertAnswers()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QByteArray, action);
        QFETCH(int, answer);
        AlertTestAccess::setHandler({});
        QTimer::singleShot(200, this, [action] {
            QPointer<QWidget> box = QApplication::activeModalWidget();
            QVERIFY(box);
            if (action == "escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (action == "return")
                QTest::keyClick(box, Qt::Key_Return);
            else
                box->close();
            // A box that ignored the dismissal is answered by its first button.
            QTimer::singleShot(200, [box] {
                if (auto *left = qobject_cast<QMessageBox *>(box.data()); left && left->isVisible())
                    left->buttons().first()->click();
            });
        });
        AlertRequest request;
        request.message = QStringLiteral("Question");
        request.buttons = buttons;
        const int chosen = Alert::run(request);
        h.answerAlerts();
        QCOMPARE(chosen, answer);
    }

    void beepReachesTheInstalledPlayer()
    {
        h.make();
        QStringList played;
        SoundPlayerTestAccess::setBackend(
            SoundPlayer::sharedInstance(), [&](const QString &kind, const QString &value) {
                played << kind + QLatin1Char(':') + value;
                return true;
            });
        AlertSound::beep();
        SoundPlayerTestAccess::setBackend(SoundPlayer::sharedInstance(), {});
        QCOMPARE(played, QStringList { QStringLiteral("event:bell") });
    }

    void sortOrdersAndMenuTitles()
    {
        seedOneScan();
        AppDelegate *d = h.launch();
        QCOMPARE(AppDelegateTestAccess::hostListSortDescriptors(d).size(), 1);
        QCOMPARE(AppDelegateTestAccess::hostListSortDescriptors(d).first().keyPath, QStringLiteral("ip"));
        QCOMPARE(
            AppDelegateTestAccess::hostListSortDescriptors(d).first().comparison, SortDescriptor::LocalizedStandard);
        const QList<SortDescriptor> tree = d->scansTreeSortDescriptors();
        QCOMPARE(tree.size(), 3);
        QCOMPARE(tree.at(0).keyPath, QStringLiteral("type"));
        QVERIFY(tree.at(0).ascending);
        QCOMPARE(tree.at(1).keyPath, QStringLiteral("isScannable"));
        QVERIFY(!tree.at(1).ascending);
        QCOMPARE(tree.at(2).keyPath, QStringLiteral("name"));
        h.end();

        AppDelegate *e = h.make();
        e->defaults()->setString(QStringLiteral("name"), QStringLiteral("HostListSortKey"));
        e->defaults()->setBool(false, QStringLiteral("HostListSortAscending"));
        e->defaults()->setInteger(1, QStringLiteral("selectedInspectorTab"));
        e->defaults()->setBool(true, QStringLiteral("hostDetailsCollapsed"));
        e->defaults()->setBool(true, QStringLiteral("sidebarCollapsed"));
        e->applicationDidFinishLaunching();
        QCOMPARE(AppDelegateTestAccess::hostListSortDescriptors(e).first().keyPath, QStringLiteral("name"));
        QVERIFY(!AppDelegateTestAccess::hostListSortDescriptors(e).first().ascending);
        QCOMPARE(AppDelegateTestAccess::hostListSortDescriptors(e).first().comparison, SortDescriptor::Default);
        QStringList titles;
        for (QAction *a : AppDelegateTestAccess::inspectorToggleItems(e))
            titles << a->text().remove(u'&');
        QCOMPARE(titles, (QStringList { "Show Properties", "Hide Network Tools", "Show Settings" }));
        QCOMPARE(
            AppDelegateTestAccess::hostDetailsToggleItem(e)->text().remove(u'&'), QStringLiteral("Show Host Details"));
        QCOMPARE(AppDelegateTestAccess::sidebarToggleItem(e)->text().remove(u'&'), QStringLiteral("Show Sidebar"));
        e->updateInspectorToggleTitles(-1);
        titles.clear();
        for (QAction *a : AppDelegateTestAccess::inspectorToggleItems(e))
            titles << a->text().remove(u'&');
        QCOMPARE(titles, (QStringList { "Show Properties", "Show Network Tools", "Show Settings" }));
    }

    void storeFolderIsAFile()
    {
        QFile file(h.dataFolder());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        h.answers = { 0 };
        AppDelegate *d = h.launch();
        QVERIFY(!h.alerts.isEmpty());
        const AlertRequest &alert = h.alerts.first();
        QCOMPARE(alert.style, AlertRequest::Critical);
        QCOMPARE(alert.message, QStringLiteral("Halvexo cannot open its saved data."));
        QCOMPARE(alert.informativeText,
            QStringLiteral("Expected a folder to store application data, found a file ") + h.dataFolder()
                + QStringLiteral(". Your data has not been changed. Move or rename that file, then start Halvexo "
                                 "again."));
        QCOMPARE(alert.buttons, QStringList { QStringLiteral("Quit Halvexo") });
        QVERIFY(!d->persistentStoreCoordinator());
        QCOMPARE(h.logged(QStringLiteral("ERROR: #sdmiO7fw0Q; Couldn't fetch Scan. ")), 1);
        QCOMPARE(h.quitCount, 0);
        h.clock.advance(100);
        QCOMPARE(h.quitCount, 1);
        QCOMPARE(h.alerts.size(), 1); // nothing to save, no second question
        QVERIFY(QFileInfo(h.dataFolder()).isFile());
    }

    // A sound store on a disk without room: the alert says so and offers only Quit; the
    // store is left as it was.
    void healthyStoreOnAFullDisk()
    {
        if (!g_privateMounts)
            HX_SKIP_WITHOUT_SETUP("needs a private mount namespace (root)");
        QVERIFY(QDir().mkpath(h.dataFolder()));
        const QByteArray disk = QFile::encodeName(h.dataFolder());
        QVERIFY(::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=2m") == 0);
        const auto unmount = qScopeGuard([&] { ::umount2(disk.constData(), MNT_DETACH); });
        seedOneScan();
        {
            QFile filler(h.dataFolder() + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size() && filler.flush()) { }
        }
        QFile store(h.storePath());
        QVERIFY(store.open(QIODevice::ReadOnly));
        const QByteArray before = store.readAll();
        store.close();
        AppDelegate *d = h.launch();
        QCOMPARE(h.alerts.size(), 1);
        const AlertRequest &alert = h.alerts.first();
        QCOMPARE(alert.style, AlertRequest::Critical);
        QCOMPARE(alert.message, QStringLiteral("Halvexo cannot open its saved data because the disk is full."));
        QCOMPARE(alert.informativeText,
            QStringLiteral("The disk that holds ") + h.dataFolder()
                + QStringLiteral(" has no free space left. Your data has not been changed. Free some space on the "
                                 "disk, then start Halvexo again."));
        QCOMPARE(alert.buttons, QStringList { QStringLiteral("Quit Halvexo") });
        QVERIFY(!d->persistentStoreCoordinator());
        QVERIFY(std::any_of(h.log.cbegin(), h.log.cend(),
            [](const QString &l) { return l.contains(QLatin1String(" is full; the store cannot be opened: ")); }));
        h.clock.advance(100);
        QCOMPARE(h.quitCount, 1);
        h.end();
        QVERIFY(store.open(QIODevice::ReadOnly));
        QCOMPARE(store.readAll(), before);
    }

    // A sound store of 20 hosts that cannot be opened here: its locks refused ("database is
    // locked", as on network and FUSE folders that refuse record locks; here another
    // connection holds them) or a read-only data folder that holds the lock file. The alert
    // says what is wrong and offers only Quit; the store is left as it was.
    void soundStoreIsKept_data()
    {
        QTest::addColumn<QByteArray>("cause");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason");
        QTest::newRow("store locks refused")
            << QByteArray("locked")
            << QStringLiteral("Halvexo cannot open its saved data because the store cannot be locked.")
            << QStringLiteral("database is locked");
        QTest::newRow("read-only data folder") << QByteArray("read-only")
                                               << QStringLiteral("Halvexo cannot open its saved data.")
                                               << QStringLiteral("could not be opened");
    }
    void soundStoreIsKept()
    {
        QFETCH(QByteArray, cause);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        if (cause == "read-only" && !g_privateMounts)
            HX_SKIP_WITHOUT_SETUP("needs a private mount namespace (root)");
        seedTwentyHosts();
        const auto storeBytes = [this] { return fileBytes(h.storePath()); };
        const QByteArray before = storeBytes();
        QVERIFY(!before.isEmpty());

        QSqlDatabase holder;
        const QByteArray folder = QFile::encodeName(h.dataFolder());
        bool mounted = false;
        const auto releaseCause = [&] {
            if (holder.isValid()) {
                holder.close();
                holder = QSqlDatabase();
                QSqlDatabase::removeDatabase(QStringLiteral("holder"));
            }
            if (mounted)
                ::umount2(folder.constData(), MNT_DETACH);
            mounted = false;
        };
        const auto releaseAtEnd = qScopeGuard(releaseCause);
        if (cause == "locked") {
            holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(h.storePath());
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")) && q.exec(QStringLiteral("COMMIT")));
        } else {
            QFile lock(h.dataFolder() + QStringLiteral("/Halvexo.lock"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.close();
            QVERIFY(::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0);
            mounted = true;
            QVERIFY(::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0);
        }

        h.answers = { 0 };
        AppDelegate *d = h.launch();
        QCOMPARE(h.alerts.size(), 1);
        const AlertRequest &alert = h.alerts.first();
        QCOMPARE(alert.style, AlertRequest::Critical);
        QCOMPARE(alert.message, message);
        QVERIFY2(alert.informativeText.contains(reason), qPrintable(alert.informativeText));
        QVERIFY2(alert.informativeText.contains(h.storePath()), qPrintable(alert.informativeText));
        QVERIFY2(alert.informativeText.contains(QStringLiteral(" Your data has not been changed. ")),
            qPrintable(alert.informativeText));
        QCOMPARE(alert.buttons, QStringList { QStringLiteral("Quit Halvexo") });
        QVERIFY(!d->persistentStoreCoordinator());
        QCOMPARE(h.quitCount, 0);
        h.clock.advance(100);
        QCOMPARE(h.quitCount, 1);
        QCOMPARE(h.alerts.size(), 1);
        h.end();

        QCOMPARE(storeBytes(), before);
        releaseCause(); // the next start finds the cause gone
        QCOMPARE(storeBytes(), before);
        QCOMPARE(hostsIn(h.storePath()), 20);
    }

    // A damaged store beside an older XML one: Reset Data and quit moves both aside under one
    // dated name, byte for byte, and says where; the next start begins anew.
    void damagedStoreResetAndQuit()
    {
        QDir().mkpath(h.dataFolder());
        const QStringList names { QStringLiteral("Halvexo.sqlite"), QStringLiteral("Halvexo.storedata") };
        for (int i = 0; i < names.size(); ++i) {
            QFile f(h.dataFolder() + QLatin1Char('/') + names.at(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, char('a' + i)));
        }
        h.answers = { 1 };
        h.launch();
        QCOMPARE(h.alerts.size(), 2);
        const QString setAside = setAsideNameIn(h.alerts.first());
        QVERIFY2(!setAside.isEmpty(), qPrintable(h.alerts.first().informativeText));
        QVERIFY2(h.alerts.first().informativeText.startsWith(
                     QStringLiteral("There was an error creating or loading the application's saved data. The store ")
                     + h.storePath() + QStringLiteral(" could not be opened (")),
            qPrintable(h.alerts.first().informativeText));
        QVERIFY(h.alerts.first().informativeText.endsWith(
            QStringLiteral(" Make sure you are using the latest version of Halvexo.")));
        const QString stem = setAside.chopped(int(qstrlen(".sqlite")));
        QCOMPARE(h.alerts.at(1).message, QStringLiteral("Your saved data was moved aside."));
        QVERIFY2(h.alerts.at(1).informativeText.contains(h.dataFolder() + QLatin1Char('/') + setAside + QLatin1Char('.')),
            qPrintable(h.alerts.at(1).informativeText));
        h.clock.advance(100);
        QCOMPARE(h.quitCount, 1);
        QStringList expected;
        for (const QString &name : names)
            expected << QString(name).replace(QStringLiteral("Halvexo"), stem);
        expected.sort();
        QCOMPARE(QDir(h.dataFolder()).entryList(QDir::Files, QDir::Name).join(QStringLiteral(", ")),
            expected.join(QStringLiteral(", ")));
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(fileBytes(h.dataFolder() + QLatin1Char('/') + QString(names.at(i)).replace(QStringLiteral("Halvexo"), stem)),
                QByteArray(4096, char('a' + i)));
        h.end();

        // The next start begins anew.
        h.alerts.clear();
        AppDelegate *d = h.launch();
        QVERIFY(h.alerts.isEmpty());
        QVERIFY(d->welcomeWindowController()->isVisible());
    }

    // A store of 26 hosts, six of them only in its write-ahead log, on a disk that fails to
    // read it past its first page, or from its first byte (the open itself fails). The alert
    // tells a read error in a user's words and how to put the store back; until the user
    // answers, neither the file nor its log has changed. Reset Data and quit moves both,
    // whole; Quit, Escape and the close box leave them.
    void storeTheDiskFailsToRead_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<qint64>("from");
        QTest::newRow("Reset Data and quit") << 1 << qint64(4096);
        QTest::newRow("Quit Halvexo") << 0 << qint64(4096);
        QTest::newRow("left by Escape or the close box") << -1 << qint64(4096);
        QTest::newRow("from the first byte, Reset Data and quit") << 1 << qint64(0);
        QTest::newRow("from the first byte, Quit Halvexo") << 0 << qint64(0);
    }
    void storeTheDiskFailsToRead()
    {
        QFETCH(int, answer);
        QFETCH(qint64, from);
        seedHostsOnlyInTheLog();
        const QString log = h.storePath() + QStringLiteral("-wal");
        const QByteArray storeBefore = fileBytes(h.storePath());
        const QByteArray logBefore = fileBytes(log);
        const int failedBefore = FailingReads::failedReads();
        bool unchangedAtAlert = false;
        h.onAlert = [&](const AlertRequest &) {
            if (h.alerts.size() == 1)
                unchangedAtAlert = fileBytes(h.storePath()) == storeBefore && fileBytes(log) == logBefore;
        };
        AppDelegate *d = nullptr;
        {
            FailingReads disk(QStringLiteral("Halvexo.sqlite"), from);
            h.answers = { answer };
            d = h.launch();
        }
        QVERIFY(FailingReads::failedReads() > failedBefore);
        QVERIFY(!h.alerts.isEmpty());
        QVERIFY(unchangedAtAlert);
        // The log tells it as the alert does; nothing calls the store damaged.
        const QStringList failures = h.log.filter(QStringLiteral("ERROR: the store could not be opened: "));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(!h.log.join(QLatin1Char('\n')).contains(QStringLiteral("damaged"), Qt::CaseInsensitive),
            qPrintable(h.log.join(QLatin1Char('\n'))));
        const AlertRequest &alert = h.alerts.first();
        QCOMPARE(alert.style, AlertRequest::Critical);
        QCOMPARE(alert.message, QStringLiteral("The disk could not read Halvexo's saved data."));
        QCOMPARE(alert.buttons, (QStringList { QStringLiteral("Quit Halvexo"), QStringLiteral("Reset Data and quit") }));
        const QString setAside = setAsideNameIn(alert);
        QVERIFY2(setAside.contains(QRegularExpression(
                     QStringLiteral("^Halvexo \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.sqlite$"))),
            qPrintable(alert.informativeText));
        QCOMPARE(alert.informativeText,
            QStringLiteral("The disk that holds %1 reported an error while reading it: the disk may be failing, or its "
                           "connection was interrupted. Your data has not been changed.\n\nIf the fault has passed, "
                           "quit and start Halvexo again. Reset Data and quit moves the store, unchanged, to “%2” in the "
                           "same folder, and Halvexo starts with empty data.\n\nTo put it back later, quit Halvexo, "
                           "then rename “%2” to “Halvexo.sqlite” and “%2-wal” to “Halvexo.sqlite-wal”.")
                .arg(h.storePath(), setAside));
        QCOMPARE(failures.first(),
            QStringLiteral("ERROR: the store could not be opened: ") + alert.message + QLatin1Char(' ')
                + alert.informativeText.simplified());

        h.clock.advance(100);
        QCOMPARE(h.quitCount, 1);
        // Nothing more opens: no window without a store.
        h.clock.advanceSeconds(3);
        QCoreApplication::processEvents();
        QVERIFY(!d->mainWindow() || !d->mainWindow()->isVisible());
        QVERIFY(!d->welcomeWindowController() || !d->welcomeWindowController()->isVisible());
        h.end();
        const QString setAsidePath = h.dataFolder() + QLatin1Char('/') + setAside;
        if (answer == 1) {
            QCOMPARE(h.alerts.size(), 2);
            QCOMPARE(h.alerts.at(1).informativeText,
                QStringLiteral("The store is now ") + setAsidePath
                    + QStringLiteral(". Nothing was deleted; Halvexo starts with empty data the next time."));
            QVERIFY(!QFile::exists(h.storePath()));
            QVERIFY(!QFile::exists(log));
            QCOMPARE(fileBytes(setAsidePath), storeBefore);
            QCOMPARE(fileBytes(setAsidePath + QStringLiteral("-wal")), logBefore);
            QCOMPARE(hostsIn(setAsidePath), 26);
            QCOMPARE(pingsIn(setAsidePath), 18);
            return;
        }
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(fileBytes(h.storePath()), storeBefore);
        QCOMPARE(fileBytes(log), logBefore);
        QVERIFY(!QFile::exists(setAsidePath));
        // Once the disk reads again, the next start has every host.
        h.alerts.clear();
        d = h.launch();
        QVERIFY(h.alerts.isEmpty());
        QCOMPARE(d->managedObjectContext()->countForFetch(FetchRequest(Device::entityName())), 26);
        h.end();
    }

    // A disk that fails one read of the store and then recovers (a USB or network disk): the
    // start opens the store whole, whether the failed read was the file's header (the first
    // read of the start) or a page deep in the file that only the store's check reads (then
    // the open is tried again). Nothing is told, nothing moves.
    void storeTheDiskFailsToReadOnce_data()
    {
        QTest::addColumn<bool>("header");
        QTest::newRow("the file's header") << true;
        QTest::newRow("a page the check reads") << false;
    }
    void storeTheDiskFailsToReadOnce()
    {
        QFETCH(bool, header);
        seedHostsOnlyInTheLog();
        const qint64 from = header ? 0 : QFileInfo(h.storePath()).size() * 3 / 4 / 4096 * 4096;
        const int failedBefore = FailingReads::failedReads();
        AppDelegate *d = nullptr;
        {
            FailingReads disk(QStringLiteral("Halvexo.sqlite"), from);
            disk.failOnly(1);
            d = h.launch();
            QCOMPARE(FailingReads::failedReads(), failedBefore + 1);
        }
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
        QCOMPARE(h.logged(QStringLiteral("ERROR")), 0);
        QCOMPARE(d->managedObjectContext()->countForFetch(FetchRequest(Device::entityName())), 26);
        QVERIFY(d->welcomeWindowController() == nullptr || !d->welcomeWindowController()->isVisible());
        h.clock.advance(1100);
        QVERIFY(d->mainWindow() && d->mainWindow()->isVisible());
        QCOMPARE(h.quitCount, 0);
    }

    // A disk that starts to fail under the open store, in the window: a sort by status reads
    // no host as offline and the status line says once that the disk could not read; when the
    // disk reads again the line goes, and the hosts show and sort by their states without a
    // restart.
    void readsFailingDuringTheSession()
    {
        constexpr qint64 never = qint64(1) << 50;
        h.withStore([](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            for (int i = 0; i < 200; ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("198.18.%1.%2").arg(i / 100).arg(i % 100 + 1));
                host->setScan(scan);
                host->addPing(i % 3 == 0 ? -1.0 : 2.0);
            }
            QVERIFY(context.save());
        });
        FailingReads disk(QStringLiteral("Halvexo.sqlite"), never); // under the store from its open
        // The status line shows the second summary: nothing reads every host's pings before
        // the disk fails (a store of thousands counts them in the background, keeping none).
        AppDelegate *d = h.make();
        d->defaults()->setInteger(2, QStringLiteral("StatusDescriptionTextSelection"));
        d->applicationDidFinishLaunching();
        h.clock.advance(1100);
        QVERIFY(d->mainWindow() && d->mainWindow()->isVisible());
        Scan *lab = AppHarness::scanNamed(d, QStringLiteral("Lab"));
        QVERIFY(lab);
        d->scansTreeController()->selectScan(lab);
        HXArrayController *hosts = d->hostsArrayController();
        auto *table = qobject_cast<QTableView *>(hosts->tableView());
        QVERIFY(table);
        HX_TRY_COMPARE(table->model()->rowCount(), 200, 5000);
        auto *bar = HXViewControllerManager::sharedInstance()->slotAs<HXStatusbarViewController>(
            HXViewControllerManager::StatusbarViewController);
        QVERIFY(bar);
        QVERIFY(!HXStatusbarViewControllerTestAccess::readErrorButton(bar)->isVisible());
        const auto clickStatusHeader = [table] {
            QHeaderView *header = table->horizontalHeader();
            const int column = hostlist::columnForSortKey(QStringLiteral("statusImageName"));
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
        };
        // The state each host shows, in the table's order.
        const auto shownStates = [hosts] {
            QStringList states;
            for (ManagedObject *object : hosts->arrangedObjects())
                states << static_cast<Device *>(object)->statusImageName();
            return states;
        };
        const auto statesByAddress = [hosts] {
            QHash<QString, QString> states;
            for (ManagedObject *object : hosts->arrangedObjects())
                states.insert(static_cast<Device *>(object)->ip(), static_cast<Device *>(object)->statusImageName());
            return states;
        };
        // Equal states next to each other: the table is sorted by them.
        const auto runsOfStates = [&] {
            const QStringList states = shownStates();
            int runs = states.isEmpty() ? 0 : 1;
            for (qsizetype i = 1; i < states.size(); ++i)
                runs += states.at(i) != states.at(i - 1);
            return runs;
        };

        // Of a store of thousands of hosts few pages stay in memory: none of this one does.
        QVERIFY(QSqlQuery(d->persistentStoreCoordinator()->connection()).exec(QStringLiteral("PRAGMA shrink_memory")));
        const int failedBefore = FailingReads::failedReads();
        disk.failFrom(4096);
        clickStatusHeader();
        HX_TRY_VERIFY(FailingReads::failedReads() > failedBefore, 5000); // the sort's keys
        table->viewport()->repaint();
        // The summary of the hosts' states, counted now (a Refresh counts again).
        lab->recountStatus();
        QTest::mouseClick(bar->statusTextButton(), Qt::LeftButton);
        QTest::mouseClick(bar->statusTextButton(), Qt::LeftButton);
        QCOMPARE(d->defaults()->integerForKey(QStringLiteral("StatusDescriptionTextSelection")), 1);
        HX_TRY_VERIFY(FailingReads::failedReads() > failedBefore, 5000);
        HX_TRY_VERIFY(HXStatusbarViewControllerTestAccess::readErrorButton(bar)->isVisible(), 5000);
        HXStatusbarViewController opened; // a window opened meanwhile
        QVERIFY(!HXStatusbarViewControllerTestAccess::readErrorButton(&opened)->isHidden());
        // With HALVEXO_SCREENSHOT_DIR set: the window with the line, light and dark.
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty())
            inShotPalettes([&](const QString &palette) {
                QVERIFY(
                    d->mainWindow()->grab().save(dir + QStringLiteral("/store-read-error-line") + palette + ".png"));
            });
        const QHash<QString, QString> whileFailing = statesByAddress();
        QVERIFY(shownStates().contains(QString())); // the disk failed for these
        QVERIFY2(!bar->statusTextButton()->text().contains(QStringLiteral(" offline")),
            qPrintable(bar->statusTextButton()->text()));
        QCOMPARE(h.logged(QStringLiteral("ERROR: the disk could not read the store (")), 1);
        QCOMPARE(h.logged(QStringLiteral("ERROR: #")), 0); // no line per host
        h.answers << 0;
        QTest::mouseClick(HXStatusbarViewControllerTestAccess::readErrorButton(bar), Qt::LeftButton);
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.last().message, QStringLiteral("The disk could not read Halvexo's saved data."));
        QVERIFY2(!h.alerts.last().informativeText.contains(QStringLiteral("malformed")),
            qPrintable(h.alerts.last().informativeText));

        // The disk reads again: the line goes without a click, once the failed read is tried
        // again.
        disk.failFrom(never);
        h.clock.advance(StoreReads::kRetryMs);
        HX_TRY_VERIFY(!HXStatusbarViewControllerTestAccess::readErrorButton(bar)->isVisible(), 5000);
        HX_TRY_VERIFY2(bar->statusTextButton()->text().startsWith(QStringLiteral("200 Hosts, 67 ")),
            qPrintable(bar->statusTextButton()->text()), 5000);
        HX_TRY_VERIFY(!shownStates().contains(QString()), 5000);
        // While the disk failed, each host showed its state or none, never another.
        const QHash<QString, QString> states = statesByAddress();
        QCOMPARE(QSet<QString>(states.cbegin(), states.cend()).size(), 2);
        for (auto it = whileFailing.cbegin(); it != whileFailing.cend(); ++it)
            QVERIFY2(it->isNull() || *it == states.value(it.key()), qPrintable(it.key() + QLatin1Char(' ') + *it));
        QCOMPARE(runsOfStates(), 2);
        QCOMPARE(h.logged(QStringLiteral("The disk reads the store again; ")), 1);
    }

    // A store at fault in a folder that cannot be written: the alert offers only Quit and
    // promises no move.
    void storeThatCannotBeMovedIsNotOfferedForReset_data()
    {
        QTest::addColumn<bool>("readError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative");
        const QString cannotMove = QStringLiteral("Halvexo cannot move it aside to start with empty data: the folder %2 "
                                                  "cannot be written.");
        QTest::newRow("the disk fails to read it")
            << true << QStringLiteral("The disk could not read Halvexo's saved data.")
            << QStringLiteral("The disk that holds %1 reported an error while reading it: the disk may be failing, or "
                              "its connection was interrupted. Your data has not been changed.\n\n")
                + cannotMove + QStringLiteral(" Quit, and start Halvexo again once the fault has passed.");
        QTest::newRow("not a store") << false << QStringLiteral("Failed to initialize the application's saved data.")
                                     << QStringLiteral("There was an error creating or loading the application's "
                                                       "saved data. The store %1 could not be opened (%3). ")
                + cannotMove + QStringLiteral(" Make sure you are using the latest version of Halvexo.");
    }
    void storeThatCannotBeMovedIsNotOfferedForReset()
    {
        QFETCH(bool, readError);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        if (!g_privateMounts)
            HX_SKIP_WITHOUT_SETUP("needs a private mount namespace (root)");
        if (readError) {
            seedHostsOnlyInTheLog();
        } else {
            QVERIFY(QDir().mkpath(h.dataFolder()));
            writeFile(h.storePath(), QByteArray(8192, 'x'));
        }
        const QByteArray before = fileBytes(h.storePath());
        const QByteArray folder = QFile::encodeName(h.dataFolder());
        QVERIFY(::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) == 0);
        const auto unmount = qScopeGuard([&] { ::umount2(folder.constData(), MNT_DETACH); });
        QVERIFY(::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0);
        {
            std::optional<FailingReads> disk;
            if (readError)
                disk.emplace(QStringLiteral("Halvexo.sqlite"), 4096);
            h.launch();
        }
        QCOMPARE(h.alerts.size(), 1);
        const AlertRequest &alert = h.alerts.first();
        QCOMPARE(alert.message, message);
        QCOMPARE(alert.buttons, QStringList { QStringLiteral("Quit Halvexo") });
        const QString reason = QRegularExpression(QStringLiteral("could not be opened \\((.*)\\)\\. Halvexo cannot"))
                                   .match(alert.informativeText)
                                   .captured(1);
        QCOMPARE(alert.informativeText, informative.arg(h.storePath(), h.dataFolder(), reason));
        h.clock.advance(100);
        QCOMPARE(h.quitCount, 1);
        h.end();
        QCOMPARE(fileBytes(h.storePath()), before);
    }

    // A reset cut short (the process killed) before each of its renames, and after the last:
    // the next start finishes the move before it opens a store, so the store moved aside
    // keeps the hosts and pings that were only in its log; or, killed before the move began,
    // the store stays where it was, whole. A kill inside the record's own write leaves no
    // temporary file past the next start.
    void resetCutShortAtEachStep()
    {
        bool completed = false;
        bool recordWriteCut = false;
        int movedAside = 0;
        for (int step = 1; step <= 8 && !completed; ++step) {
            h.resetAccount();
            seedHostsOnlyInTheLog();
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HX_APP_CHILD"), QStringLiteral("reset"));
            env.insert(QStringLiteral("HX_KILL_AT_RENAME"), QString::number(step));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForFinished(hx::test::waitMs(90000)));
            completed = child.exitStatus() == QProcess::NormalExit;
            if (completed)
                QCOMPARE(child.exitCode(), 0);
            else
                QVERIFY2(step > 1 || !QFile::exists(h.dataFolder() + QStringLiteral("/Halvexo.reset")),
                    "the move's record is put in place by a rename");

            // Killed inside the record's own write, the record's temporary file is left.
            const QStringList recordFiles { QStringLiteral("Halvexo.reset*") };
            recordWriteCut = recordWriteCut
                || !QDir(h.dataFolder()).entryList({ QStringLiteral("Halvexo.reset.*") }, QDir::Files | QDir::Hidden).isEmpty();
            h.alerts.clear();
            AppDelegate *d = h.launch();
            QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
            const bool freshStore
                = d->managedObjectContext()->countForFetch(FetchRequest(Device::entityName())) == 0;
            h.end();
            // The next start leaves neither the record nor a temporary file of it.
            QCOMPARE(QDir(h.dataFolder()).entryList(recordFiles, QDir::Files | QDir::Hidden), QStringList());
            const QStringList setAside = QDir(h.dataFolder())
                                             .entryList({ QStringLiteral("Halvexo 2*") }, QDir::Files, QDir::Name);
            if (setAside.isEmpty()) {
                QVERIFY2(!completed, "a finished reset moves the store");
                QVERIFY(!freshStore);
                QCOMPARE(hostsIn(h.storePath()), 26);
                QCOMPARE(pingsIn(h.storePath()), 18);
                continue;
            }
            ++movedAside;
            QVERIFY(freshStore);
            const QString stem = h.dataFolder() + QLatin1Char('/') + setAside.first().section(u'.', 0, -2);
            // Only the store's names: a companion left on either side would be lost.
            for (const QString &name : setAside)
                QVERIFY2(name.startsWith(QFileInfo(stem).fileName() + QStringLiteral(".sqlite")), qPrintable(name));
            QCOMPARE(hostsIn(stem + QStringLiteral(".sqlite")), 26);
            QCOMPARE(pingsIn(stem + QStringLiteral(".sqlite")), 18);
        }
        QVERIFY(completed);
        QVERIFY(recordWriteCut);
        QVERIFY2(movedAside >= 3, qPrintable(QString::number(movedAside)));
    }

    // A rename of the reset that fails: what moved goes back, and the next start finds the
    // store as it was.
    void resetThatFailsHalfwayPutsTheStoreBack_data()
    {
        QTest::addColumn<int>("failingRename");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the move's record") << 1 << QStringLiteral("/Halvexo.reset could not be written: ");
        QTest::newRow("a companion, after another") << 3 << QStringLiteral("/Halvexo.sqlite-shm could not be moved to ");
        QTest::newRow("the store, after its companions") << 4 << QStringLiteral("/Halvexo.sqlite could not be moved to ");
    }
    void resetThatFailsHalfwayPutsTheStoreBack()
    {
        QFETCH(int, failingRename);
        QFETCH(QString, reason);
        seedHostsOnlyInTheLog();
        const QString log = h.storePath() + QStringLiteral("-wal");
        const QByteArray storeBefore = fileBytes(h.storePath());
        const QByteArray logBefore = fileBytes(log);
        {
            FailingReads disk(QStringLiteral("Halvexo.sqlite"), 4096);
            g_renameTrap = { QFile::encodeName(h.dataFolder()) + '/', failingRename, false, 0 };
            const auto disarm = qScopeGuard([] { g_renameTrap = {}; });
            h.answers = { 1 };
            h.launch();
        }
        QCOMPARE(h.alerts.size(), 2);
        QCOMPARE(h.alerts.at(1).message, QStringLiteral("Your saved data could not be moved aside."));
        QVERIFY2(h.alerts.at(1).informativeText.startsWith(h.dataFolder() + reason), qPrintable(h.alerts.at(1).informativeText));
        QVERIFY2(h.alerts.at(1).informativeText.endsWith(
                     QStringLiteral("Input/output error. Nothing was deleted; the next start finds the same store.")),
            qPrintable(h.alerts.at(1).informativeText));
        h.clock.advance(100);
        QCOMPARE(h.quitCount, 1);
        h.end();
        QCOMPARE(fileBytes(h.storePath()), storeBefore);
        QCOMPARE(fileBytes(log), logBefore);
        QVERIFY(!QFile::exists(h.dataFolder() + QStringLiteral("/Halvexo.reset")));
        QCOMPARE(QDir(h.dataFolder()).entryList({ QStringLiteral("Halvexo 2*") }, QDir::Files), QStringList());
        h.alerts.clear();
        AppDelegate *d = h.launch();
        QVERIFY(h.alerts.isEmpty());
        QCOMPARE(d->managedObjectContext()->countForFetch(FetchRequest(Device::entityName())), 26);
    }

    // A reset whose move fails at the store and whose undo then fails for the log: the store
    // and its log are apart, so the move's record stays, and the next start finishes the move
    // instead of opening the store without the changes in its log.
    void resetWhoseUndoFailsIsFinishedByTheNextStart()
    {
        seedHostsOnlyInTheLog();
        {
            FailingReads disk(QStringLiteral("Halvexo.sqlite"), 4096);
            // 1 the record, 2 the log, 3 the index, 4 the store fails; 5 the index back, 6 the log back fails.
            g_renameTrap = { QFile::encodeName(h.dataFolder()) + '/', 4, false, 0, 6 };
            const auto disarm = qScopeGuard([] { g_renameTrap = {}; });
            h.answers = { 1 };
            h.launch();
            QCOMPARE(g_renameTrap.seen, 6);
        }
        QCOMPARE(h.alerts.size(), 2);
        QCOMPARE(h.alerts.at(1).message, QStringLiteral("Your saved data could not be moved aside."));
        h.clock.advance(100);
        h.end();
        QVERIFY(QFile::exists(h.storePath()));
        QVERIFY(!QFile::exists(h.storePath() + QStringLiteral("-wal")));
        QVERIFY(QFile::exists(h.dataFolder() + QStringLiteral("/Halvexo.reset")));

        h.alerts.clear();
        AppDelegate *d = h.launch();
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
        QCOMPARE(d->managedObjectContext()->countForFetch(FetchRequest(Device::entityName())), 0);
        h.end();
        QVERIFY(!QFile::exists(h.dataFolder() + QStringLiteral("/Halvexo.reset")));
        const QStringList setAside
            = QDir(h.dataFolder()).entryList({ QStringLiteral("Halvexo 2*.sqlite") }, QDir::Files);
        QCOMPARE(setAside.size(), 1);
        QCOMPARE(hostsIn(h.dataFolder() + QLatin1Char('/') + setAside.first()), 26);
    }

    // A disk that fails once the store has opened (the hosts' scans not yet read): the window
    // waits for a scan to show, trying less and less often, and its waiting fills no log.
    void aDiskFailingAfterTheStoreOpenedLeavesTheLogBounded()
    {
        h.withStore([](ManagedObjectContext &context) {
            for (int i = 0; i < 400; ++i) {
                auto *scan = context.insert<Scan>();
                scan->setType(ScanType::Custom);
                scan->setName(QStringLiteral("Scan %1 of a store with many").arg(i));
            }
            QVERIFY(context.save());
        });
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return true; };
        AppDelegate *d = h.make(options);
        FailingReads disk(QStringLiteral("Halvexo.sqlite"), std::numeric_limits<qint64>::max() / 2);
        QVERIFY(d->persistentStoreCoordinator());
        const QByteArray before = fileBytes(h.storePath());
        disk.failFrom(0);
        d->applicationDidFinishLaunching();
        h.clock.advance(1100);
        QCoreApplication::processEvents();
        HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController();
        QVERIFY(controller && controller->window()->isVisible());
        QVERIFY(!d->allHostsScan());
        const auto warnings = [this] { return h.logged(QStringLiteral("WARNING: #3ef4ounwinu")); };
        h.clock.advanceSeconds(5);
        QCoreApplication::processEvents();
        const int early = warnings();
        QVERIFY(early >= 1); // the window did wait for a scan
        const QList<HXHostsListViewController *> lists
            = controller->window()->findChildren<HXHostsListViewController *>();
        QVERIFY(!lists.isEmpty());
        const auto tries = [&] {
            int n = 0;
            for (HXHostsListViewController *list : lists)
                n += h.clock.ranFor(list);
            return n;
        };
        const int earlyTries = tries();
        for (int second = 0; second < 30 * 60; ++second) {
            h.clock.advanceSeconds(1);
            QCoreApplication::processEvents();
        }
        QCOMPARE(warnings(), early);
        QVERIFY2(early <= 3, qPrintable(QString::number(early)));
        // Half an hour of waiting: at most one try a minute per list once backed off (every
        // 0.4 s would be 4,500).
        QVERIFY2(tries() - earlyTries <= int(lists.size()) * 45, qPrintable(QString::number(tries() - earlyTries)));
        QVERIFY(h.alerts.isEmpty());
        AppHarness::closeMainWindow();
        h.end();
        QCOMPARE(fileBytes(h.storePath()), before);
    }

    // With HALVEXO_SCREENSHOT_DIR set (under Xvfb with a window manager): the alert of a store
    // the disk fails to read, light and dark, as the screen shows it; Escape quits.
    void storeAlertShots()
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("no HALVEXO_SCREENSHOT_DIR");
        seedHostsOnlyInTheLog();
        AlertTestAccess::setHandler({}); // the real message box
        const auto restoreHandler = qScopeGuard([this] { h.answerAlerts(); });
        const QPalette light = QApplication::palette();
        for (const bool dark : { false, true }) {
            QApplication::setPalette(dark ? shotPalette(true) : light);
            const int quits = h.quitCount;
            QVERIFY(shootMessageBox(
                dir + (dark ? QStringLiteral("/store-read-error-dark.png") : QStringLiteral("/store-read-error-light.png")),
                [](QMessageBox *box) { return box->frameGeometry().adjusted(-24, -24, 24, 24); },
                [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); },
                [this] {
                    FailingReads disk(QStringLiteral("Halvexo.sqlite"), 4096);
                    h.launch();
                }));
            h.clock.advance(100);
            QCOMPARE(h.quitCount, quits + 1);
            h.end();
        }
        QApplication::setPalette(light);
    }

    void quittingSavesAndCleansUp()
    {
        seedOneScan();
        FakeNotificationServer server;
        AppDelegate *d = h.launch();
        const uint shown = deliverOneNotification(server);
        QVERIFY(shown != 0);
        ManagedObjectContext *context = d->managedObjectContext();
        Scan *lab = nullptr;
        for (Scan *s : context->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (s->type() == ScanType::Custom)
                lab = s;
        QVERIFY(lab);
        auto *bound = context->insert<Network>();
        bound->setMacAddress(QStringLiteral("02:00:00:00:00:01"));
        lab->addNetwork(bound);
        context->insert<Network>()->setMacAddress(QStringLiteral("02:00:00:00:00:02"));
        auto *host = context->insert<Device>();
        host->setIp(QStringLiteral("198.18.10.1"));
        host->setScan(lab);
        for (int minute : { 0, 5, 10 }) {
            auto *p = context->insert<Ping>();
            p->setTime(1.5);
            p->setDate(QDateTime(QDate(2026, 1, 15), QTime(10, minute), Qt::UTC));
            p->setHost(host);
        }
        d->setHostListSortDescriptors({ { QStringLiteral("vendor"), false, SortDescriptor::Default } });
        d->terminate();
        QCOMPARE(h.quitCount, 1);
        QVERIFY(waitUntil([&] { return server.closed == QList<uint> { shown }; }));
        QVERIFY(h.alerts.isEmpty());
        QCOMPARE(d->defaults()->stringForKey(QStringLiteral("HostListSortKey")), QStringLiteral("vendor"));
        QVERIFY(!d->defaults()->boolForKey(QStringLiteral("HostListSortAscending")));
        d->terminate(); // once only
        QCOMPARE(h.quitCount, 1);
        h.end();

        h.withStore([](ManagedObjectContext &store) {
            QCOMPARE(scanKinds(store),
                (QStringList {
                    "AllHosts", "BonjourBrowser", "Custom", "Favorites", "NetworksOverview", "Sandbox", "Services" }));
            const QList<Network *> networks = store.fetch<Network>(FetchRequest(Network::entityName()));
            QCOMPARE(networks.size(), 1);
            QCOMPARE(networks.first()->macAddress(), QStringLiteral("02:00:00:00:00:01"));
            const QList<Device *> hosts = store.fetch<Device>(FetchRequest(Device::entityName()));
            QCOMPARE(hosts.size(), 1);
            QCOMPARE(hosts.first()->pings().size(), 1);
            QCOMPARE(hosts.first()->pings().first()->date().toUTC().time(), QTime(10, 10));
        });
    }

    void keptNotificationsStay()
    {
        seedOneScan();
        FakeNotificationServer server;
        AppDelegate *d = h.launch();
        QVERIFY(deliverOneNotification(server));
        d->defaults()->setBool(true, QStringLiteral("KeepNotificationsInCenter"));
        d->terminate();
        QCOMPARE(h.quitCount, 1);
        QTest::qWait(hx::test::waitMs(100));
        QVERIFY(server.closed.isEmpty());
        QCOMPARE(
            UserNotificationCenterTestAccess::deliveredNotificationIds(UserNotificationCenter::shared()).size(), 1);
        UserNotificationCenter::shared()->removeAllDeliveredNotifications();
    }

    void failedSaveAtQuit_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("quits");
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("Quit anyway") << 0 << 1 << false;
        QTest::newRow("Cancel") << 1 << 0 << false;
        QTest::newRow("termination signal: no question") << 1 << 1 << true;
    }
    void failedSaveAtQuit()
    {
        QFETCH(int, answer);
        QFETCH(int, quits);
        QFETCH(bool, bySignal);
        seedOneScan();
        AppDelegate *d = h.launch();
        QVERIFY(d->managedObjectContext()->save());
        // Another program takes the table away under the running application.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("intruder"));
            db.setDatabaseName(h.storePath());
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE \"Network\" RENAME TO \"Elsewhere\"")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("intruder"));
        d->managedObjectContext()->insert<Network>()->setMacAddress(QStringLiteral("02:00:00:00:00:99"));
        h.answers = { answer };
        if (bySignal) {
            // The session is ending: the loss is logged and the application ends.
            d->terminateOnSignal();
            QCOMPARE(h.logged(QStringLiteral("ERROR: #Hd%&7389§G - ")), 1);
            QVERIFY(h.alerts.isEmpty());
            QVERIFY(h.log.contains(QStringLiteral(
                "ERROR: quitting on a termination signal; the changes since the last successful save are lost")));
            QCOMPARE(h.quitCount, 1);
            QVERIFY(d->isTerminating());
            return;
        }
        d->terminate();
        QCOMPARE(h.logged(QStringLiteral("ERROR: #Hd%&7389§G - ")), 1);
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Could not save changes while quitting. Quit anyway?"));
        QCOMPARE(h.alerts.first().informativeText,
            QStringLiteral("Quitting now will lose any changes you have made since the last successful save"));
        QCOMPARE(h.alerts.first().buttons, (QStringList { "Quit anyway", "Cancel" }));
        QCOMPARE(h.quitCount, quits);
        QCOMPARE(d->isTerminating(), quits == 1);
        // A failing save command only logs.
        d->saveAction();
        QCOMPARE(h.logged(QStringLiteral("ERROR: #47h736§G - ")), 1);
    }

    void openingFiles()
    {
        seedOneScan();
        AppDelegate *d = h.launch();
        d->applicationOpenFiles({ QStringLiteral("/tmp/a.halvexo"), QStringLiteral("/tmp/b.halvexo") });
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().message, QStringLiteral("Cannot import multiple at once."));
        QCOMPARE(h.alerts.first().informativeText, QStringLiteral("Make sure you import one .halvexo file at a time."));
        QCOMPARE(h.alerts.first().buttons, QStringList { QStringLiteral("OK") });
        d->applicationOpenFiles({ QStringLiteral("/tmp/backup.txt") });
        QVERIFY(h.log.contains(QStringLiteral("WARNING: #6gOhuY - filetype txt is not supported.")));
        QCOMPARE(h.alerts.size(), 2);
        QCOMPARE(h.alerts.last().message, QStringLiteral("The file \u201cbackup.txt\u201d cannot be imported."));
        QVERIFY(d->importScanViewController()->documentURL().isEmpty());

        // A later start hands its file to this one.
        h.clock.advance(1100);
        QVERIFY(d->mainWindow());
        SingleInstance instance(h.env.runtimeDir() + QStringLiteral("/handover.socket"));
        QVERIFY(instance.listen());
        d->acceptHandOverFrom(&instance);
        QSignalSpy presented(d->importScanViewController(), &HXImportScanViewController::presented);
        const QString socket = instance.socketPath();
        QFuture<bool> sent = QtConcurrent::run([socket] {
            return SingleInstance(socket).handOverToRunningInstance({ QStringLiteral("/tmp/backup.halvexo") })
                == SingleInstance::HandOver::Taken;
        });
        QVERIFY(QTest::qWaitFor([&] { return sent.isFinished(); }, hx::test::waitMs(10000)));
        QVERIFY(sent.result());
        QVERIFY(presented.count() == 1 || presented.wait(hx::test::waitMs(5000)));
        QCOMPARE(
            d->importScanViewController()->documentURL(), QUrl::fromLocalFile(QStringLiteral("/tmp/backup.halvexo")));
    }

    // A file given at the start (or while the welcome window waits) is kept until the main
    // window is up, then lands in the import sheet over it.
    void fileBeforeTheWindow_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("later start") << QStringLiteral("existing");
        QTest::newRow("first start, welcome answered") << QStringLiteral("fresh");
        QTest::newRow("start hidden") << QStringLiteral("hidden");
    }
    void fileBeforeTheWindow()
    {
        QFETCH(QString, account);
        if (account != QLatin1String("fresh"))
            seedOneScan();
        AppDelegate *d = h.make();
        if (account == QLatin1String("hidden"))
            d->defaults()->setBool(true, QStringLiteral("HideAtLaunch"));
        d->applicationDidFinishLaunching();
        QSignalSpy presented(d->importScanViewController(), &HXImportScanViewController::presented);
        const QString path = h.env.root() + QStringLiteral("/backup.halvexo");
        d->applicationOpenFiles({ path });
        if (account == QLatin1String("existing")) {
            QVERIFY(!d->mainWindow());
            QCOMPARE(presented.count(), 0);
            h.clock.advance(1100);
        } else if (account == QLatin1String("fresh")) {
            h.clock.advanceSeconds(3);
            QVERIFY(!d->mainWindow());
            QCOMPARE(presented.count(), 0);
            HXWelcomeController *welcome = d->welcomeWindowController();
            QVERIFY(welcome->isVisible());
            QTest::mouseClick(HXWelcomeControllerTestAccess::continueButton(welcome), Qt::LeftButton);
        }
        QVERIFY(d->mainWindow() && d->mainWindow()->isVisible());
        QCOMPARE(presented.count(), 1);
        QCOMPARE(presented.first().first().toUrl(), QUrl::fromLocalFile(path));
        QVERIFY(AppDelegateTestAccess::pendingOpenFile(d).isEmpty());
        QCOMPARE(h.logged(QStringLiteral("WARNING: #rbdffda3")), 0);
        // The sheet is over the window (the missing file is refused there).
        QPointer<HXImportScanSheet> sheet = d->importScanViewController()->sheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->parentWidget(), d->mainWindow());
        HX_TRY_COMPARE(h.alerts.size(), 1, 5000);
        HX_TRY_VERIFY(!sheet, 5000);
    }

    void updateCheckAtLaunch()
    {
        // A feed on loopback with a newer release; checks are on by default.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int requests = 0;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &requests] {
                socket->readAll();
                ++requests;
                const QByteArray body = "<rss><channel><item><title>Halvexo 99.0</title><version>99.0</version>"
                                        "<link>https://halvexo.example/99</link></item></channel></rss>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                    + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
        seedOneScan();
        AppDelegate::Options options;
        options.updateFeedUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/feed").arg(server.serverPort()));
        h.answers = { 1 }; // "Later"
        h.launch(options);
        h.clock.advance(4499);
        QTest::qWait(hx::test::waitMs(50));
        QCOMPARE(requests, 0);
        h.clock.advance(1);
        QVERIFY(QTest::qWaitFor([&] { return !h.alerts.isEmpty(); }, hx::test::waitMs(10000)));
        QCOMPARE(requests, 1);
        QCOMPARE(h.alerts.first().message, QStringLiteral("A new version of Halvexo is available!"));
        QCOMPARE(h.alerts.first().buttons, (QStringList { "Download", "Later" }));
        h.end();

        // Checks off: nothing is fetched.
        AppDelegate *d = h.make(options);
        d->defaults()->setBool(false, QStringLiteral("LookForUpdates"));
        d->applicationDidFinishLaunching();
        h.clock.advanceSeconds(10);
        QTest::qWait(hx::test::waitMs(50));
        QCOMPARE(requests, 1);
    }

    void crashReportHooks()
    {
        AppDelegate *d = h.make();
        QVERIFY(d->attachmentsForCrashReport(QStringLiteral("r.crash")).isEmpty());
        d->crashReportDialog()->setUserProvidedDescription(QStringLiteral("It crashed while scanning"));
        const QList<CrashAttachment> attachments = d->attachmentsForCrashReport(QStringLiteral("r.crash"));
        QCOMPARE(attachments.size(), 1);
        QCOMPARE(attachments.first().fileName, QStringLiteral("UserProvidedDescription.txt"));
        QCOMPARE(attachments.first().text, QStringLiteral("It crashed while scanning"));
        d->crashReporterDidSucceedSending(QStringLiteral("r.crash"));
        QVERIFY(!d->crashReportDialog()->userProvidedDescription());
        d->crashReportDialog()->setUserProvidedDescription(QStringLiteral("again"));
        d->crashReporterDidFailSending(QStringLiteral("r.crash"), QStringLiteral("disk full"));
        QVERIFY(!d->crashReportDialog()->userProvidedDescription());
    }

    void aboutCreditsFollowThePalette()
    {
        AppDelegate *d = h.make();
        const QPalette saved = QApplication::palette();
        QPalette dark = saved;
        dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        QApplication::setPalette(dark);
        QTextDocument credits;
        credits.setHtml(QStringLiteral("<p style=\"color:#000000\">Qt <b>6</b></p>"));
        std::unique_ptr<QTextDocument> shown(d->creditsForAboutWindow(credits));
        QApplication::setPalette(saved);
        for (QTextBlock block = shown->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                QCOMPARE(it.fragment().charFormat().foreground().color(), QColor(0xee, 0xee, 0xee));
        QCOMPARE(shown->toPlainText(), credits.toPlainText());
        d->showAboutWindow();
        QVERIFY(d->aboutWindowController()->window()->isVisible());
    }
};

int main(int argc, char *argv[])
{
    const QByteArray child = qgetenv("HX_APP_CHILD");
    if (!child.isEmpty())
        return runChild(child);
    QApplication app(argc, argv);
    tst_AppDelegate test;
    return qExecPart(&test, argc, argv);
}
#include "tst_AppDelegate.moc"
