#include "HXLogTestAccess.h"
#include "TestEnvironment.h"
#include "Waits.h"
#include "platform/HXLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QString kTaggedLine = QStringLiteral("ERROR: #\u00cc\u02c7Ue3%dr6f7; Couldn't fetch Devices. %@ \u00c4 %s%n");

bool fileHolds(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

bool waitForFile(const QByteArray &text)
{
    QElapsedTimer waited;
    waited.start();
    while (!fileHolds(HXLog::logFilePath(), text) && waited.elapsed() < hx::test::waitMs(10000))
        QThread::msleep(1);
    return fileHolds(HXLog::logFilePath(), text);
}

// The status file of the thread that passes foreign lines on.
QString readerStatusPath()
{
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "hx-stderr")
            return QStringLiteral("/proc/self/task/%1/status").arg(task);
    }
    return {};
}

qint64 switches(const QString &statusPath)
{
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.contains("ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return total;
}

// The test re-runs its own executable in one of these modes, so that standard error can be
// reopened in a process of its own.
int runChild(const QByteArray &mode)
{
    if (mode == "write") {
        hxLog(kTaggedLine);
        hxLog(QString());
        return 0;
    }
    if (mode == "rotate") {
        // A small bound, so that a few hundred lines start the file anew several times.
        HXLogTestAccess::setMaxFileSize(4096);
        if (!HXLog::startLogFile())
            return 3;
        for (int i = 0; i < 900; ++i) {
            if (i % 3 == 0) {
                std::fprintf(stderr, "foreign %d\n", i);
                std::fflush(stderr);
                // The pipe's reader is let catch up, as an interleaved program's would: a starved reader
                // would otherwise pass its backlog on at the end and fill both files with it alone.
                const QByteArray forwarded = "] foreign " + QByteArray::number(i) + '\n';
                QElapsedTimer waited;
                waited.start();
                while (!fileHolds(HXLog::logFilePath(), forwarded)
                    && !fileHolds(HXLog::previousLogFilePath(), forwarded)
                    && waited.elapsed() < hx::test::waitMs(10000))
                    QThread::msleep(1);
            } else {
                hxLog(QStringLiteral("line %1").arg(i));
            }
        }
        return 0;
    }
    if (mode == "lines") {
        // A start with the file near its bound: lines enough to pass it once.
        HXLogTestAccess::setMaxFileSize(4096);
        if (!HXLog::startLogFile())
            return 3;
        for (int i = 0; i < 40; ++i)
            hxLog(QStringLiteral("line %1").arg(i));
        return 0;
    }
    if (mode == "idle") {
        // The reader of foreign lines, once it passed one on, sleeps until the next one.
        if (!HXLog::startLogFile())
            return 3;
        std::fprintf(stderr, "wake-up line\n");
        std::fflush(stderr);
        if (!waitForFile("] wake-up line\n"))
            return 4;
        const QString status = readerStatusPath();
        if (status.isEmpty())
            return 5;
        const qint64 before = switches(status);
        QThread::msleep(800);
        return switches(status) - before <= 1 ? 0 : 6;
    }
    if (mode == "quit") {
        // A child holds standard error (the pipe's writing end) beyond the end of the process.
        if (!HXLog::startLogFile())
            return 3;
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::close(STDOUT_FILENO);
            ::alarm(25);
            ::pause();
            ::_exit(0);
        }
        std::printf("%d\n", int(holder));
        std::fflush(stdout);
        std::fprintf(stderr, "last words\n");
        std::fflush(stderr);
        return 0;
    }
    if (mode == "start") {
        if (!HXLog::startLogFile())
            return 3;
        hxLog(kTaggedLine);
        std::fprintf(stderr, "plain standard error line\n");
        std::fflush(stderr);
        qWarning("qt warning line");
        return 0;
    }
    return 2;
}

struct ChildRun
{
    int exitCode = -1;
    QString standardError;
    QString standardOutput;
};

ChildRun runSelf(const QByteArray &mode)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HX_LOG_CHILD"), QString::fromLatin1(mode));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    if (!p.waitForFinished(hx::test::waitMs(30000)))
        return {};
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardError()), QString::fromUtf8(p.readAllStandardOutput()) };
}

} // namespace

class tst_HXLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesAreWrittenVerbatimWithAStamp()
    {
        const ChildRun run = runSelf("write");
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.standardError.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3); // two lines and the empty rest after the last newline
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Halvexo\\[\\d+\\] "));
        for (int i = 0; i < 2; ++i) {
            const QRegularExpressionMatch m = stamp.match(lines.at(i));
            QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
            QCOMPARE(lines.at(i).mid(m.capturedLength()), i == 0 ? kTaggedLine : QString());
        }
        QVERIFY(lines.last().isEmpty());
    }

    void observerSeesEachLine()
    {
        QStringList seen;
        HXLogTestAccess::setObserver([&](const QString &line) { seen << line; });
        hxLog(QStringLiteral("WARNING: #d2h3qd"));
        HXLogTestAccess::setObserver(nullptr);
        hxLog(QStringLiteral("not observed"));
        QCOMPARE(seen, QStringList { QStringLiteral("WARNING: #d2h3qd") });
    }

    void logFileIsCreatedAtTheFirstStartAndAppended()
    {
        TestEnvironment env;
        QVERIFY(!QFile::exists(env.appDataDir()));
        const QString path = env.appDataDir() + QStringLiteral("/Halvexo.log");
        QCOMPARE(HXLog::logFilePath(), path);

        const ChildRun first = runSelf("start");
        QCOMPARE(first.exitCode, 0);
        // Only the pointer to the log reaches the standard error the process was started with.
        QVERIFY(first.standardError.contains(QStringLiteral("The Halvexo Log can be found here: ") + path));
        QCOMPARE(first.standardError.count(QLatin1Char('\n')), 1);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString firstContent = QString::fromUtf8(file.readAll());
        file.close();
        QVERIFY(firstContent.contains(
            QStringLiteral("\n------------------------------------------------\nHalvexo did launch.\n")));
        QVERIFY(firstContent.contains(QLatin1String("] ") + kTaggedLine + QLatin1Char('\n')));
        // What bypasses the log (a library's own output, Qt's warnings) gets the same prefix.
        static const QRegularExpression foreign(QStringLiteral(
            "\\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Halvexo\\[\\d+\\] plain standard error line\\n"));
        QVERIFY2(foreign.match(firstContent).hasMatch(), qPrintable(firstContent));
        static const QRegularExpression warning(
            QStringLiteral("\\n\\d{4}-[^\\n]* Halvexo\\[\\d+\\] [^\\n]*qt warning line"));
        QVERIFY2(warning.match(firstContent).hasMatch(), qPrintable(firstContent));

        QCOMPARE(runSelf("start").exitCode, 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString both = QString::fromUtf8(file.readAll());
        QVERIFY(both.startsWith(firstContent));
        QCOMPARE(both.count(QStringLiteral("Halvexo did launch.")), 2);
    }

    // Nothing to pass on: the reader makes no wake-ups of its own.
    void idleReaderSleeps()
    {
        TestEnvironment env;
        QCOMPARE(runSelf("idle").exitCode, 0);
    }

    // The process ends while a child of it still holds standard error, with what it wrote last.
    void quitEndsTheReaderWithoutTheChild()
    {
        TestEnvironment env;
        const ChildRun run = runSelf("quit");
        QCOMPARE(run.exitCode, 0);
        const pid_t holder = pid_t(run.standardOutput.trimmed().toInt());
        QVERIFY(holder > 0);
        // Ended, it would be a zombie until someone reaps it.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(holder));
        const QByteArray state = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const qsizetype afterName = state.lastIndexOf(')');
        const bool holderAlive = afterName > 0 && state.mid(afterName + 2, 1) != "Z";
        ::kill(holder, SIGKILL);
        QVERIFY(holderAlive);
        QVERIFY(fileHolds(HXLog::logFilePath(), "] last words\n"));
    }

    // A log file on a full disk: its lines reach the standard error the process started with.
    void linesTheLogCannotTakeGoToTheStartupStandardError()
    {
        TestEnvironment env;
        QVERIFY(QDir().mkpath(env.appDataDir()));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), env.appDataDir() + QStringLiteral("/Halvexo.log")));
        const ChildRun run = runSelf("start");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.standardError.contains(QLatin1String("] ") + kTaggedLine + QLatin1Char('\n')),
            qPrintable(run.standardError));
        QVERIFY(run.standardError.contains(QStringLiteral("Halvexo did launch.")));
    }

    // Past its size the log becomes the previous file (one is kept) and a new file starts: the two hold the latest
    // lines without a gap, and a file already too big at the start is moved aside first.
    void logFileIsStartedAnewPastItsSize()
    {
        TestEnvironment env;
        QVERIFY(QDir().mkpath(env.appDataDir()));
        QFile big(HXLog::logFilePath());
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.write(QByteArray(8000, 'x') + "\nold run\n") > 0);
        big.close();

        QCOMPARE(runSelf("rotate").exitCode, 0);
        const auto read = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QString previous = read(HXLog::previousLogFilePath());
        const QString current = read(HXLog::logFilePath());
        QVERIFY(!previous.contains(QLatin1String("old run")));
        // Lines another thread writes while one starts the file anew still land in the previous file, so each file
        // may run past the bound by what a starved moment lets through; the 50 KB written stay far from both.
        QVERIFY2(current.size() < 3 * 4096, qPrintable(QString::number(current.size())));
        QVERIFY2(previous.size() < 3 * 4096, qPrintable(QString::number(previous.size())));

        // The numbered lines, previous file first: each is the one after the last of its kind, up to the end (the
        // foreign lines pass through a pipe of their own, so only their own order is fixed).
        for (const QString &kind : { QStringLiteral("line"), QStringLiteral("foreign") }) {
            const QRegularExpression numbered(QStringLiteral("\\] %1 (\\d+)\n").arg(kind));
            QList<int> seen;
            for (auto it = numbered.globalMatch(previous + current); it.hasNext();)
                seen << it.next().captured(1).toInt();
            QVERIFY2(seen.size() > 10, qPrintable(kind));
            QCOMPARE(seen.last(), kind == QLatin1String("line") ? 899 : 897);
            // Lines are the numbers not divisible by three, foreign lines the others.
            const auto next = [&](int n) {
                return kind == QLatin1String("foreign") ? n + 3 : n % 3 == 2 ? n + 2 : n + 1;
            };
            for (int i = 1; i < seen.size(); ++i)
                QCOMPARE(seen.at(i), next(seen.at(i - 1)));
        }
    }

    // A file just under its size at the start counts what it holds: the lines of this run pass the bound and start
    // the file anew, instead of filling it to twice the size.
    void logFileJustUnderItsSizeAtTheStart()
    {
        TestEnvironment env;
        QVERIFY(QDir().mkpath(env.appDataDir()));
        QFile nearlyFull(HXLog::logFilePath());
        QVERIFY(nearlyFull.open(QIODevice::WriteOnly));
        QVERIFY(nearlyFull.write("old run\n" + QByteArray(4000, 'x') + '\n') > 0);
        nearlyFull.close();

        QCOMPARE(runSelf("lines").exitCode, 0);
        const auto read = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray previous = read(HXLog::previousLogFilePath());
        const QByteArray current = read(HXLog::logFilePath());
        QVERIFY(previous.startsWith("old run\n"));
        QVERIFY2(previous.size() < 4096 + 200, QByteArray::number(previous.size()).constData());
        QVERIFY2(current.contains("] line 39\n"), current.constData());
        QVERIFY2(current.size() < 4096, QByteArray::number(current.size()).constData());
    }

    void unusableDataFolderLeavesStandardErrorAlone()
    {
        TestEnvironment env;
        // XDG_DATA_HOME is a file: the data folder cannot be made.
        QVERIFY(QDir(env.dataHome()).removeRecursively());
        QFile blocker(env.dataHome());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const ChildRun run = runSelf("start");
        QCOMPARE(run.exitCode, 3);
        QVERIFY(run.standardError.contains(QStringLiteral("The Halvexo Log can be found here:")));
        QVERIFY(run.standardError.contains(QStringLiteral("WARNING: ")));
    }
};

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("HX_LOG_CHILD");
    if (!mode.isEmpty())
        return runChild(mode);
    QCoreApplication app(argc, argv);
    tst_HXLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_HXLog.moc"
