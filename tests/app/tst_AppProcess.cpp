#include "AppProcessHarness.h"
#include "HostileBackups.h"
#include "SetupSkip.h"
#include "TestParts.h"
#include "Waits.h"
#include "app/SingleInstance.h"
#include "platform/PropertyListWriter.h"

#include <QScopeGuard>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

// Mounts of this process and its children stay their own (small disks for the full-disk
// cases). Made before main(): a process with threads cannot leave its mount namespace.
static const bool g_privateMounts = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
    && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

// The built application as a user starts it: its command line, signals, a second start and a
// full disk. The kills during the first start are tst_AppFirstStartKills.
class tst_AppProcess : public QObject, AppProcessHarness
{
    Q_OBJECT

private:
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
    // Connections to local sockets in `folder` that their listeners have not taken yet: in the
    // kernel's table, each in state 02 (connecting) under the name its listener was bound to (a
    // listener with access options is bound in a folder of its own there, then moved).
    static int pendingConnections(const QString &folder)
    {
        QFile table(QStringLiteral("/proc/net/unix"));
        if (!table.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray prefix = QFile::encodeName(folder) + '/';
        int count = 0;
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 8 && fields.at(5) == "02" && fields.at(7).startsWith(prefix))
                ++count;
        }
        return count;
    }

private Q_SLOTS:
    void init() { clearAccount(); }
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
        QVERIFY(version.waitForFinished(kStateMs));
        QCOMPARE(version.exitCode(), 0);
        QVERIFY(version.readAllStandardOutput().contains(HALVEXO_VERSION));
        QVERIFY(!QFile::exists(storePath()));

    }

    // An option the application does not know: the error and the usage on standard error, exit
    // code 2, nothing started; with a window system to reach or none. Qt's own options are known.
    void unknownOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("long, no display") << QStringList { "--foo" } << false << QByteArray("Unknown option 'foo'.");
        QTest::newRow("long, offscreen") << QStringList { "--foo" } << true << QByteArray("Unknown option 'foo'.");
        QTest::newRow("short, no display") << QStringList { "-x" } << false << QByteArray("Unknown option 'x'.");
        QTest::newRow("after Qt's own, offscreen")
            << QStringList { "-platform", "offscreen", "-reverse", "--no-such-option" } << true
            << QByteArray("Unknown option 'no-such-option'.");
        QTest::newRow("after a file, no display")
            << QStringList { "backup.halvexo", "--no-such-option" } << false
            << QByteArray("Unknown option 'no-such-option'.");
    }
    void unknownOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(QByteArray, error);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(QString::fromLatin1(name));
        if (display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        start(app, arguments, environment);
        QVERIFY(app.waitForFinished(kStateMs));
        const QByteArray output = app.readAllStandardError();
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 2, output.constData());
        QVERIFY2(output.startsWith("halvexo: " + error + "\n"), output.constData());
        QVERIFY2(output.contains("Usage: ") && output.contains("Backup files (.halvexo) to import."), output.constData());
        QVERIFY2(!output.contains("-platform") && !output.contains("-reverse"), output.constData()); // Qt's stay hidden
        QVERIFY(app.readAllStandardOutput().isEmpty());
        QVERIFY(!QFile::exists(dataFolder()));
    }

    // A file Halvexo does not import, given at start: the refusal beeps. On a machine without a
    // sound card the sound system's complaints stay out of the log; the application's own lines
    // are there. A termination signal (a logout) while the refusal is up ends the application.
    void refusalBeepKeepsTheLogClean()
    {
        seedStore();
        const QString xml = m_env.root() + QStringLiteral("/Scans.xml");
        QFile file(xml);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("<?xml version=\"1.0\"?>\n<plist/>\n") > 0);
        file.close();
        QProcess app;
        start(app, { xml });
        QVERIFY2(waitFor([&] { return logText().contains("WARNING: #6gOhuY - filetype xml is not supported."); },
                     kStateMs),
            logText().constData());
        // The refusal is logged as its alert opens.
        QCOMPARE(app.state(), QProcess::Running);
        terminate(app);
        QVERIFY(app.waitForFinished(kStateMs));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QByteArray log = logText();
        QVERIFY2(!log.contains("ALSA"), log.constData());
        QVERIFY(log.contains("Halvexo did launch."));
    }

    // SIGTERM while the store's failure alert waits for an answer: the process ends at once,
    // successfully, and the refused store is not touched.
    void signalDuringTheStoreAlert()
    {
        seedStore(999);
        const QByteArray before = hashOf(storePath());
        QProcess app;
        start(app);
        QVERIFY2(waitFor([&] { return logText().contains("ERROR: the store could not be opened"); }, kStateMs),
            logText().constData());
        QTest::qWait(hx::test::waitMs(500)); // the alert is up
        QCOMPARE(app.state(), QProcess::Running);
        terminate(app);
        QVERIFY(app.waitForFinished(kStateMs));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(hashOf(storePath()), before);
    }

    // SIGTERM (a logout) while a backup given at start is read, or once its refusal is up, ends
    // the application successfully, whatever the file: nested far deeper than a backup is, with
    // a scan name of 50 MB, of a million records, or of more values than a backup holds.
    void signalWhileABackupIsRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("signalAt"); // the log line after which the signal comes
        const QByteArray reading = "Import of %1 requested.";
        const QByteArray refused = "ERROR: wefD4dddd The file holds values nested deeper than a backup has them.";
        const QByteArray xml = HostileBackups::nestedXml(200000);
        const QByteArray binary = HostileBackups::nestedBinary(100000);
        QTest::newRow("XML 200000 deep, reading") << xml << reading;
        QTest::newRow("XML 200000 deep, refused") << xml << refused;
        QTest::newRow("binary 100000 deep, reading") << binary << reading;
        QTest::newRow("binary 100000 deep, refused") << binary << refused;
        QTest::newRow("scan name of 50 MB, reading") << HostileBackups::longScanName(50 << 20) << reading;
        QTest::newRow("a million empty records, reading")
            << HostileBackups::manyReferences(1'000'000, HostileBackups::Shared::EmptyDictionary) << reading;
        QTest::newRow("ten million references, refused")
            << HostileBackups::manyReferences(10'000'000, HostileBackups::Shared::Integer)
            << QByteArray("ERROR: wefD4dddd The file holds more values than a Halvexo backup of its size");
    }
    void signalWhileABackupIsRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, signalAt);
        seedStore();
        const QString path = m_env.root() + QStringLiteral("/read.halvexo");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QProcess app;
        start(app, { path });
        signalAt.replace("%1", path.toUtf8());
        QVERIFY2(waitFor([&] { return logText().contains(signalAt); }, kStateMs), logText().right(3000).constData());
        QCOMPARE(app.state(), QProcess::Running);
        terminate(app);
        QVERIFY2(app.waitForFinished(kStateMs), "still running long after SIGTERM");
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, app.readAllStandardError().right(4000).constData());
        QCOMPARE(app.exitCode(), 0);
    }

    // A later start while the running instance is busy (stopped for longer than a later start
    // waited for an answer before): it hands its file over once and ends, as it does to an
    // idle instance; the instance opens the file once.
    void secondStartWhileTheInstanceIsBusy()
    {
        seedStore();
        const auto backup = [this](const QString &name) {
            const QString path = m_env.root() + QLatin1Char('/') + name + QStringLiteral(".halvexo");
            const bool written = PropertyListWriter::writeXmlFile(
                QVariantList { QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("type"), qint64(5) },
                    { QStringLiteral("hosts"), QVariantList() } } },
                path);
            return written ? path : QString();
        };
        const auto requests = [this](const QString &path) {
            return logText().count(QStringLiteral("Import of %1 requested.").arg(path).toUtf8());
        };
        const auto finishHandOver = [](QProcess &later) {
            QVERIFY(later.waitForFinished(kStateMs));
            QCOMPARE(later.exitCode(), 0);
            QVERIFY(!later.readAllStandardError().contains("waiting for the running Halvexo"));
        };
        QProcess app;
        start(app);
        const auto end = qScopeGuard([&app] {
            signalProcess(app, SIGCONT);
            terminate(app);
            if (!app.waitForFinished(kStateMs))
                app.kill();
        });
        QVERIFY(waitFor([] { return QFile::exists(SingleInstance::defaultSocketPath()); }, kStateMs));
        const QStringList files { backup(QStringLiteral("Idle")), backup(QStringLiteral("Busy")),
            backup(QStringLiteral("After")) };
        QVERIFY(!files.contains(QString()));

        QProcess idle;
        start(idle, { files[0] });
        finishHandOver(idle);
        QVERIFY2(waitFor([&] { return requests(files[0]) == 1; }, kStateMs), logText().right(3000).constData());

        signalProcess(app, SIGSTOP);
        QProcess busy;
        start(busy, { files[1] });
        // The instance busy until the later start has connected (its message goes out as it
        // connects), then for longer than one of its waits for the answer (a second each).
        const QString runtime = QFileInfo(SingleInstance::defaultSocketPath()).path();
        QVERIFY2(waitFor([&] { return pendingConnections(runtime) == 1; }, kStateMs),
            busy.readAllStandardError().constData());
        QTest::qWait(hx::test::waitMs(1500));
        signalProcess(app, SIGCONT);
        finishHandOver(busy);
        // Once a file handed over after it is opened, whatever the busy instance had been
        // sent has been read.
        QProcess after;
        start(after, { files[2] });
        finishHandOver(after);
        QVERIFY2(waitFor([&] { return requests(files[2]) == 1; }, kStateMs), logText().right(3000).constData());
        QCOMPARE(requests(files[1]), 1);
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
        QVERIFY(waitFor([&] { return app.readAllStandardError().contains("waiting for the running Halvexo"); }, kStateMs));
        QTest::qWait(hx::test::waitMs(1500));
        QCOMPARE(app.state(), QProcess::Running);
        QVERIFY(!logText().contains("Halvexo has been launched."));
        ::close(lock); // the first instance ends
        QVERIFY2(waitFor([&] { return logText().contains("Halvexo has been launched."); }, kStateMs),
            logText().constData());
        QVERIFY(waitFor([&] { return QFile::exists(SingleInstance::defaultSocketPath()); }, kStateMs));
        terminate(app);
        QVERIFY(app.waitForFinished(kStateMs));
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
        QVERIFY2(waitFor([&] { return logText().contains("Halvexo has been launched."); }, kStateMs), logText().constData());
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
            kStateMs));
        QVERIFY2(secondError.contains(QStringLiteral("(now process %1 on ").arg(first.processId()).toUtf8()),
            secondError.constData());
        if (second.state() == QProcess::Running) { // its alert waits for an answer
            for (const QString &path : openFiles(second.processId()))
                QVERIFY2(!path.startsWith(dataFolder() + QStringLiteral("/Halvexo.")) || path.endsWith(".lock"),
                    qPrintable(path));
            terminate(second);
        }
        QVERIFY(second.waitForFinished(kStateMs));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(!logText().contains(QStringLiteral("Halvexo[%1]").arg(second.processId()).toUtf8()));
        QCOMPARE(logText().count("Halvexo has been launched."), 1);
        QCOMPARE(first.state(), QProcess::Running);
        terminate(first);
        QVERIFY(first.waitForFinished(kStateMs));
        QCOMPARE(first.exitCode(), 0);

        // Once the first has ended, the other session starts.
        QProcess later;
        start(later, {}, environment);
        QVERIFY2(waitFor([&] { return logText().count("Halvexo has been launched.") == 2; }, kStateMs), logText().constData());
        terminate(later);
        QVERIFY(later.waitForFinished(kStateMs));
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
            kStateMs));
        QVERIFY2(error.contains(reason), error.constData());
        if (app.state() == QProcess::Running) { // its alert waits for an answer
            for (const QString &path : openFiles(app.processId()))
                QVERIFY2(!path.startsWith(dataFolder()), qPrintable(path));
            terminate(app);
        }
        QVERIFY(app.waitForFinished(kStateMs));
        QCOMPARE(app.exitCode(), 1);
        QVERIFY(!logText().contains("Halvexo has been launched."));
        if (!folderIsAFile)
            QCOMPARE(hashOf(storePath()), before);
    }

    // A lock that cannot be taken for a reason other than a holder, the instance lock in the
    // runtime folder or the store's in the data folder: the start says at once what is wrong
    // and what to do, and ends without touching the store. Root bypasses file modes, so the
    // "permission denied" rows start the application without that capability.
    void lockRefusals_data()
    {
        QTest::addColumn<bool>("runtime"); // else the data folder
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("advice");
        QTest::newRow("runtime: a folder in the lock's place")
            << true << "folder" << QByteArray("Halvexo.lock: Is a directory") << QByteArray("Remove or rename");
        QTest::newRow("runtime: read-only file system")
            << true << "read-only" << QByteArray("Read-only file system") << QByteArray("mounted read-only");
        QTest::newRow("runtime: permission denied")
            << true << "denied" << QByteArray("Permission denied") << QByteArray("write access");
        QTest::newRow("data: read-only file system")
            << false << "read-only" << QByteArray("Read-only file system") << QByteArray("mounted read-only");
        QTest::newRow("data: permission denied")
            << false << "denied" << QByteArray("Permission denied") << QByteArray("write access");
    }
    void lockRefusals()
    {
        QFETCH(bool, runtime);
        QFETCH(QString, obstacle);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, advice);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString variable = runtime ? QStringLiteral("XDG_RUNTIME_DIR") : QStringLiteral("XDG_DATA_HOME");
        QString folder = environment.value(variable);
        QStringList launcher;
        const QString lockFolder = SingleInstance().lockPath();
        const auto removeLockFolder = qScopeGuard([&] { QDir().rmdir(lockFolder); });
        if (obstacle == QLatin1String("folder")) {
            QFile::remove(lockFolder); // the file an earlier start left
            QVERIFY(QDir().mkpath(lockFolder));
        } else if (obstacle == QLatin1String("read-only")) {
            folder = smallDisk(QStringLiteral("read-only"));
            if (folder.isEmpty())
                HX_SKIP_WITHOUT_SETUP("needs a private mount namespace (root)");
            QCOMPARE(
                ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        } else {
            if (::geteuid() != 0)
                HX_SKIP_WITHOUT_SETUP("the permission case runs as root without the capability to bypass file modes");
            folder = m_env.root() + QStringLiteral("/not-writable");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            launcher = { QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-fowner"),
                QStringLiteral(HALVEXO_BINARY) };
        }
        environment.insert(variable, folder);
        const QByteArray message = runtime ? QByteArray("Halvexo cannot take its instance lock.")
                                           : QByteArray("Halvexo cannot lock its data folder.");
        QProcess app;
        if (launcher.isEmpty()) {
            start(app, {}, environment);
        } else {
            app.setProcessEnvironment(environment);
            app.start(QStringLiteral("setpriv"), launcher);
            QVERIFY(app.waitForStarted(kStateMs));
        }
        QByteArray error;
        QVERIFY2(waitFor(
                     [&] {
                         error += app.readAllStandardError();
                         return error.contains(message) || app.state() == QProcess::NotRunning;
                     },
                     kStateMs),
            error.constData());
        QVERIFY2(error.contains(message) && error.contains(reason) && error.contains(advice), error.constData());
        QVERIFY(!error.contains("waiting for the running Halvexo"));
        if (app.state() == QProcess::Running) // its alert waits for an answer
            terminate(app);
        QVERIFY(app.waitForFinished(kStateMs));
        QCOMPARE(app.exitCode(), 1);
        QVERIFY(!QFile::exists(storePath()));
        QVERIFY(!logText().contains("Halvexo has been launched."));
    }

    // --help and --version print on a terminal without any display.
    void helpAndVersionWithoutADisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("--version") << "--version" << QByteArray(HALVEXO_VERSION);
        QTest::newRow("-v") << "-v" << QByteArray(HALVEXO_VERSION);
        QTest::newRow("--help") << "--help" << QByteArray("Backup files (.halvexo) to import.");
        QTest::newRow("-h") << "-h" << QByteArray("--version");
        QTest::newRow("-?") << "-?" << QByteArray("Backup files (.halvexo) to import.");
        QTest::newRow("--help-all") << "--help-all" << QByteArray("Backup files (.halvexo) to import.");
    }
    void helpAndVersionWithoutADisplay()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, expected);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(QString::fromLatin1(name));
        QProcess app;
        start(app, { option }, environment);
        QVERIFY(app.waitForFinished(kStateMs));
        const QByteArray output = app.readAllStandardOutput();
        QVERIFY2(
            app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0, app.readAllStandardError().constData());
        QVERIFY2(output.contains(expected), output.constData());
        QVERIFY(!QFile::exists(dataFolder()));
    }

    // A backup file given where no window system can be reached (a terminal without a
    // display, or one that has gone): the reason on standard error and exit code 1, as a
    // refused start; no abort, nothing started.
    void fileWithoutADisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("none set") << QString()
                                  << QByteArray("halvexo: no display to open a window on: neither DISPLAY nor "
                                                "WAYLAND_DISPLAY is set. Start Halvexo in a desktop session.\n");
        QTest::newRow("gone") << QStringLiteral("unix:65000")
                              << QByteArray("halvexo: the display cannot be reached (DISPLAY=unix:65000, "
                                            "WAYLAND_DISPLAY=).\n");
    }
    void fileWithoutADisplay()
    {
        QFETCH(QString, display);
        QFETCH(QByteArray, error);
        const QString backup = m_env.root() + QStringLiteral("/Office.halvexo");
        QFile file(backup);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("<?xml version=\"1.0\"?>\n<plist/>\n") > 0);
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            environment.remove(QString::fromLatin1(name));
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        QProcess app;
        start(app, { backup }, environment);
        QVERIFY(app.waitForFinished(kStateMs));
        const QByteArray output = app.readAllStandardError();
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 1, output.constData());
        QVERIFY2(output.endsWith(error), output.constData());
        QVERIFY2(!output.contains("Reinstalling"), output.constData());
        QVERIFY(!QFile::exists(dataFolder()));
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
            HX_SKIP_WITHOUT_SETUP("needs a private mount namespace (root)");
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
                     kStateMs),
            error.constData());
        QTest::qWait(hx::test::waitMs(500)); // an alert would be up by now
        QCOMPARE(app.state(), QProcess::Running);
        terminate(app);
        QVERIFY2(app.waitForFinished(kStateMs), "still running long after SIGTERM");
        error += app.readAllStandardError();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(error.contains(afterSignal), error.constData());
        if (!storeOpens)
            QCOMPARE(hashOf(store), before);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    tst_AppProcess test;
    QTEST_SET_MAIN_SOURCE_PATH
    return qExecPart(&test, argc, argv);
}
#include "tst_AppProcess.moc"
