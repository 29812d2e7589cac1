// A host with a long log in the running application's window: browsed with keys, wheel and mouse
// while new lines come, Select All and Copy, Clear Log from the log table's menu, the host deleted
// from the Host menu while its log is still read, the log shown again and again, and SIGTERM
// while Copy or Clear Log is under way or while the copied text is pasted. Each case runs at the
// smallest log that shows its fault; the worst main-thread event of each is told, not held
// against the 50 ms bound here (a sanitized build on a busy machine): bench_logs measures the
// same steps at a million lines in a release build.

#include "AppHarness.h"
#include "HeapInUse.h"
#include "InspectorTestAccess.h"
#include "LogTextCopyTestAccess.h"
#include "MainThreadGaps.h"
#include "StoreIntegrity.h"
#include "StoredLinesWatch.h"
#include "Waits.h"
#include "app/TerminationSignals.h"
#include "model/entities/Log.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXLogTableModel.h"
#include "ui/inspector/HXLogTableView.h"
#include "ui/inspector/HXPropertiesViewController.h"
#include "ui/inspector/LogLineCache.h"
#include "ui/inspector/LogTextCopy.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <future>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// A log of many passes of the table's reading and of Copy's, three times the lines the cache is
// let keep in shownAgainHoldsNoMore.
constexpr int kLines = 30000;
// A log whose Copy takes many passes of its own, so that SIGTERM comes while it is under way.
constexpr int kCopiedLines = 200000;
// A log whose delete or read in the store takes seconds: a quit that waited for the delete, or a
// read that went on after its host was deleted, shows (by about a second at 600,000 lines).
constexpr int kStoredLines = 1000000;
constexpr double kMostCpuMs = 50;
// How Select All and Copy ends.
enum class CopyEnd { Copied, WhileCopying, WhilePasted };
// The lines of the host at an address, for StoredLinesWatch.
const QString kByAddress = QStringLiteral("host_id IN (SELECT id FROM Device WHERE ip = ?)");

// The CPU time so far, in clock ticks, of each thread of this process but the calling one.
QHash<qint64, qint64> otherThreadTicks()
{
    QHash<qint64, qint64> ticks;
    const qint64 self = ::gettid();
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (tid.toLongLong() == self || !stat.open(QIODevice::ReadOnly))
            continue;
        // After the name in parentheses: the state, then utime and stime as the 12th and 13th.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks.insert(tid.toLongLong(), fields.at(11).toLongLong() + fields.at(12).toLongLong());
    }
    return ticks;
}

// Adds the threads of that name that used CPU since `then` to `busy`, and moves `then` to now;
// whether `busy` has any.
bool addBusyThreads(QSet<qint64> &busy, QHash<qint64, qint64> &then, const QByteArray &name)
{
    const QHash<qint64, qint64> now = otherThreadTicks();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(it.key()));
        if (it.value() > then.value(it.key(), 0) && comm.open(QIODevice::ReadOnly)
            && comm.readAll().trimmed() == name)
            busy.insert(it.key());
    }
    then = now;
    return !busy.isEmpty();
}

// Whether those threads have all ended; `last` gets the ticks of those still running.
bool haveEnded(const QSet<qint64> &threads, QHash<qint64, qint64> &last)
{
    const QHash<qint64, qint64> now = otherThreadTicks();
    bool ended = true;
    for (qint64 thread : threads)
        if (now.contains(thread)) {
            last.insert(thread, now.value(thread));
            ended = false;
        }
    return ended;
}

// The ticks those threads used from `then` to `now` (none for a thread not in `now`).
qint64 ticksOf(const QSet<qint64> &threads, const QHash<qint64, qint64> &then, const QHash<qint64, qint64> &now)
{
    qint64 used = 0;
    for (qint64 thread : threads)
        if (now.contains(thread))
            used += now.value(thread) - then.value(thread, 0);
    return used;
}

// Slows one thread of this process to a crawl while this object lives, without stopping it
// anywhere (it may hold a lock others need): the thread gets the lowest priority and shares one
// CPU with a busy thread of normal priority.
class ThreadCrawl
{
public:
    explicit ThreadCrawl(qint64 tid)
        : m_tid(pid_t(tid))
    {
        ::sched_getaffinity(0, sizeof m_all, &m_all);
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &m_all))
            ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        m_crawls
            = ::setpriority(PRIO_PROCESS, id_t(m_tid), 19) == 0 && ::sched_setaffinity(m_tid, sizeof one, &one) == 0;
        m_busy = std::thread([this, one] {
            ::sched_setaffinity(0, sizeof one, &one);
            while (!m_stop.load(std::memory_order_relaxed)) { }
        });
    }
    ~ThreadCrawl()
    {
        m_stop = true;
        m_busy.join();
        // Any CPU again (the priority stays: it cannot be raised back).
        ::sched_setaffinity(m_tid, sizeof m_all, &m_all);
    }
    ThreadCrawl(const ThreadCrawl &) = delete;
    ThreadCrawl &operator=(const ThreadCrawl &) = delete;
    bool crawls() const { return m_crawls; }

private:
    pid_t m_tid;
    cpu_set_t m_all;
    bool m_crawls = false;
    std::atomic<bool> m_stop { false };
    std::thread m_busy;
};

// The id of this process's thread of that name, as soon as there is one (-1 when none came by
// the deadline).
qint64 threadNamed(const QByteArray &name, QDeadlineTimer deadline)
{
    do {
        for (const QString &tid :
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
                return tid.toLongLong();
        }
        QThread::usleep(200);
    } while (!deadline.hasExpired());
    return -1;
}

} // namespace

class tst_LongHostLog : public QObject
{
    Q_OBJECT

    AppHarness h;
    AppDelegate *d = nullptr;
    Device *host = nullptr; // the one with the long log
    Device *other = nullptr;
    QTableView *table = nullptr;
    HXPropertiesViewController *pane = nullptr;
    int lines = kLines; // of the host's log
    QDateTime t0; // of the oldest line

    HXLogTableModel *model() const { return qobject_cast<HXLogTableModel *>(table->model()); }

    // The message of the i-th line, oldest first: one in three of two lines.
    static QString messageOf(int i)
    {
        return i % 3 ? QStringLiteral("Line %1.").arg(i)
                     : QStringLiteral("New IP address:\n198.18.%1.%2.").arg(i / 250 % 250).arg(i % 250);
    }

    // A scan of two hosts, the first with `lines` lines 37 s apart, written without objects.
    void seed()
    {
        t0 = h.clock.now().addSecs(-37 * qint64(lines));
        h.withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Office"));
            Device *hosts[2];
            for (int i = 0; i < 2; ++i) {
                hosts[i] = context.insert<Device>();
                hosts[i]->setIp(QStringLiteral("198.18.0.%1").arg(i + 1));
                hosts[i]->setScan(scan);
            }
            QVariantList values;
            values.reserve(3 * lines);
            for (int i = 0; i < lines; ++i)
                values << t0.addSecs(37 * qint64(i)) << messageOf(i) << QVariant::fromValue<ManagedObject *>(hosts[0]);
            values << t0 << QStringLiteral("Other.") << QVariant::fromValue<ManagedObject *>(hosts[1]);
            QVERIFY(context.insertRowsOnSave(Log::entityName(),
                { QStringLiteral("date"), QStringLiteral("message"), QStringLiteral("host") }, values));
            QVERIFY(context.save());
        });
    }

    // The text Copy gives for each line of the long log, newest first.
    QStringList expectedText() const
    {
        QStringList text;
        text.reserve(lines);
        for (int i = lines - 1; i >= 0; --i)
            text << LogTextCopy::lineText(t0.addSecs(37 * qint64(i)), messageOf(i));
        return text;
    }

    // The stored lines of the host at that address, read with a connection of the test's own.
    qint64 storedLines(const QString &ip) const { return StoredLinesWatch::count(h.storePath(), kByAddress, ip, -1); }

    // Waits for the host at that address to have at most `most` stored lines, asked off the main
    // thread, whose events the tests measure.
    StoredLinesWatch linesOf(const QString &ip, qint64 most) const
    {
        return StoredLinesWatch(h.storePath(), kByAddress, ip, most);
    }

    // Opens the window on the scan, the properties pane in the inspector, the other host selected;
    // the long log has that many lines.
    void open(int logLines = kLines)
    {
        lines = logLines;
        seed();
        QVERIFY(h.openMainWindow());
        d = h.delegate.get();
        watchTerminationSignals(d);
        Scan *office = AppHarness::scanNamed(d, QStringLiteral("Office"));
        QVERIFY(office);
        d->scansTreeController()->selectScan(office);
        HXArrayController *hosts = d->hostsArrayController();
        HX_TRY_COMPARE(hosts->arrangedObjects().size(), 2, 5000);
        for (ManagedObject *object : hosts->arrangedObjects())
            (qobject_cast<Device *>(object)->ip() == QLatin1String("198.18.0.1") ? host : other)
                = qobject_cast<Device *>(object);
        QVERIFY(host && other);
        HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController();
        if (controller->inspectorSegmentedControl()->selectedSegment() != 0)
            controller->inspectorSegmentedControl()->button(0)->click();
        auto *inspector = HXViewControllerManager::sharedInstance()->slotAs<HXInspectorViewController>(
            HXViewControllerManager::InspectorViewController);
        QVERIFY(inspector);
        pane = inspector->findChild<HXPropertiesViewController *>();
        table = inspector->findChild<QTableView *>(QStringLiteral("hostLogTableView"));
        QVERIFY(pane && table);
        HX_TRY_VERIFY(table->isVisible(), 5000);
        hosts->setSelectedObjects({ other });
        HX_TRY_VERIFY(model()->rowCount() > 0 && model()->rowCount() < lines, 5000);
    }

    // Shows the long log and waits for every line of it.
    void showLongLog()
    {
        d->hostsArrayController()->setSelectedObjects({ host });
        // The application logs a line or two of its own for the host at its start.
        HX_TRY_VERIFY(model()->rowCount() >= lines && !model()->hasComingLines(), 600000);
    }

    // Chooses the item of the log table's context menu on its third row.
    void chooseFromLogMenu(const QString &item)
    {
        const QPoint at = table->visualRect(model()->index(2, 1)).center();
        bool chosen = false;
        QTimer::singleShot(0, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                if (action->text() == item && action->isEnabled()) {
                    chosen = true;
                    action->trigger();
                }
            menu->close();
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &click);
        QVERIFY2(chosen, qPrintable(item));
    }

    // Ctrl+A in the log table and Ctrl+C in an event of its own, as a user's second key comes;
    // the window active and the table with the focus, as a click in the table leaves them.
    void selectAllAndPressCopy()
    {
        d->mainWindow()->activateWindow();
        QApplication::setActiveWindow(d->mainWindow());
        table->setFocus();
        HX_TRY_COMPARE(QApplication::focusWidget(), table, 5000);
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        QTimer::singleShot(0, table, [this] { QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier); });
    }

    // SIGTERM: the delegate's quit (its final save included) comes within a second; the window
    // and the delegate then end (the sanitized build's teardown is only told).
    void terminate()
    {
        QElapsedTimer clock;
        clock.start();
        ::kill(::getpid(), SIGTERM);
        HX_TRY_COMPARE(h.quitCount, 1, 5000);
        QVERIFY2(
            clock.elapsed() < hx::test::promisedMs(1000), qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        AppHarness::closeMainWindow();
        h.end();
        qInfo("SIGTERM to the delegate's end: %lld ms", clock.elapsed());
    }

private Q_SLOTS:
    void init() { h.resetAccount(); }
    void cleanup()
    {
        AppHarness::closeMainWindow();
        h.end();
        QGuiApplication::clipboard()->clear();
    }

    // The long log browsed as a user does, a new line logged at its top: the current line stays
    // whole on screen, the end shows the oldest line in full, the wheel moves by whole lines, a
    // click selects the line under it, and the new line shows at the top. The table keeps nothing
    // per line: its vertical header, which would hold an item per line, holds none.
    void browsedWhileLinesCome()
    {
        open();
        QVERIFY(!QTest::currentTestFailed());
        showLongLog();
        QVERIFY(!QTest::currentTestFailed());
        auto *log = qobject_cast<HXLogTableView *>(table);
        QVERIFY(log);
        d->mainWindow()->activateWindow();
        QApplication::setActiveWindow(d->mainWindow());
        log->setFocus();
        HX_TRY_COMPARE(QApplication::focusWidget(), log, 5000);
        const int message = model()->columnCount() - 1;
        // The line a row shows, as Copy gives it; the application's own lines come first.
        const QStringList expected = expectedText();
        const auto lineOf = [&](int row) { return expected.value(row - (model()->rowCount() - lines)); };
        const auto shows = [&](int row) {
            const QString text = model()->index(row, message).data().toString();
            return lineOf(row).endsWith(QStringLiteral(" : ") + text);
        };
        const auto whole = [log](int row) {
            const int y = log->lineViewportPosition(row);
            return y >= 0 && y + log->lineHeight(row) <= log->viewport()->height();
        };
        const auto current = [log] { return log->currentIndex().row(); };
        QScrollBar *bar = log->verticalScrollBar();
        MainThreadGaps gaps;

        QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
        const int last = model()->rowCount() - 1;
        HX_TRY_COMPARE(current(), last, 5000);
        HX_TRY_VERIFY(whole(last), 5000);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(shows(last));
        // The oldest line is of two lines, and its row as high as both.
        QVERIFY(log->lineHeight(last) >= 2 * log->fontMetrics().height());
        QTest::keyClick(log, Qt::Key_PageUp);
        HX_TRY_VERIFY(current() < last - 1 && whole(current()), 5000);
        const int page = current();
        QTest::keyClick(log, Qt::Key_Up);
        HX_TRY_COMPARE(current(), page - 1, 5000);
        QVERIFY(whole(current()));

        // The scroll bar's thumb dragged to the middle, then the wheel three notches down: the
        // top row whole, as many rows on as the wheel's lines (at most a page).
        bar->setValue(bar->maximum() / 2);
        const int top = log->lineAt(0);
        const int moved = std::min(3 * QApplication::wheelScrollLines(), bar->pageStep());
        QVERIFY(top > 0 && top < last);
        QCOMPARE(log->lineViewportPosition(top), 0);
        const QPointF middle(log->viewport()->width() / 2, log->viewport()->height() / 2);
        QWheelEvent wheel(middle, log->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -3 * 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(log->viewport(), &wheel);
        HX_TRY_COMPARE(log->lineAt(0), top + moved, 5000);
        QCOMPARE(log->lineViewportPosition(log->lineAt(0)), 0);
        // A click on the line at the middle of the table selects that line.
        const int clicked = log->lineAt(log->viewport()->height() / 2);
        QVERIFY(clicked > log->lineAt(0));
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->visualRect(model()->index(clicked, message)).center());
        HX_TRY_COMPARE(current(), clicked, 5000);
        QCOMPARE(log->selectionModel()->selectedRows(), QModelIndexList { model()->index(clicked, 0) });
        QVERIFY(shows(clicked));

        QTest::keyClick(log, Qt::Key_Home, Qt::ControlModifier);
        HX_TRY_COMPARE(current(), 0, 5000);
        QCOMPARE(bar->value(), 0);
        const int rows = model()->rowCount();
        host->addLogEntry(QStringLiteral("Host is online."));
        HX_TRY_COMPARE(model()->rowCount(), rows + 1, 5000);
        QCOMPARE(model()->index(0, message).data().toString(), QStringLiteral("Host is online."));
        HX_TRY_COMPARE(log->lineAt(0), 0, 5000);
        QCOMPARE(log->visualRect(model()->index(0, message)).top(), 0);
        QVERIFY(whole(0));
        // Each line on screen as high as its text, the new one and those it moved down alike.
        for (int row = 0; row <= log->lineAt(log->viewport()->height() - 1); ++row)
            QVERIFY2(log->lineHeight(row) == log->fittingHeight(row),
                qPrintable(QStringLiteral("row %1: %2 px for %3 px of text")
                        .arg(row)
                        .arg(log->lineHeight(row))
                        .arg(log->fittingHeight(row))));
        QCOMPARE(log->verticalHeader()->count(), 0);
        qInfo("browsed: worst main-thread event %.1f ms of CPU (bound %.0f)", gaps.worstCpuMs(), kMostCpuMs);
    }

    // Select All and Ctrl+C in the log table: the clipboard holds every line, newest first, as
    // the table shows it; SIGTERM while the text is made ends it at once, and so does SIGTERM
    // while another application pastes it.
    void selectAllAndCopy_data()
    {
        QTest::addColumn<CopyEnd>("end");
        QTest::newRow("copied") << CopyEnd::Copied;
        QTest::newRow("SIGTERM while copying") << CopyEnd::WhileCopying;
        QTest::newRow("SIGTERM while pasted") << CopyEnd::WhilePasted;
    }
    void selectAllAndCopy()
    {
        QFETCH(CopyEnd, end);
        open(end == CopyEnd::WhileCopying ? kCopiedLines : kLines);
        QVERIFY(!QTest::currentTestFailed());
        showLongLog();
        QVERIFY(!QTest::currentTestFailed());
        QGuiApplication::clipboard()->clear();
        MainThreadGaps gaps;
        selectAllAndPressCopy();
        QVERIFY(!QTest::currentTestFailed());
        if (end == CopyEnd::WhileCopying) {
            // The pane's copy under way: made, and the clipboard without its text yet.
            HX_TRY_VERIFY(pane->findChild<LogTextCopy *>() && QGuiApplication::clipboard()->text().isEmpty(), 5000);
            terminate();
            return;
        }
        HX_TRY_VERIFY(!QGuiApplication::clipboard()->text().isEmpty(), 600000);
        qInfo("copy: worst main-thread event %.1f ms of CPU (bound %.0f)", gaps.worstCpuMs(), kMostCpuMs);
        const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(copied.size(), model()->rowCount());
        QCOMPARE(copied.mid(copied.size() - lines), expectedText());
        if (end != CopyEnd::WhilePasted)
            return;

        // Another application pastes: its X selection requests ask for the text in UTF-8, as
        // text/plain;charset=utf-8 or as UTF8_STRING (Qt's "text/plain"), once per request. Each
        // answer gives the copy's own bytes, shared: nothing is made again on the main thread.
        const qint64 storedBefore = storedLines(QStringLiteral("198.18.0.1"));
        const QMimeData *pasted = QGuiApplication::clipboard()->mimeData();
        QVERIFY(pasted);
        const QByteArray utf8 = copied.join(QLatin1Char('\n')).toUtf8();
        const QStringList formats { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain") };
        for (const QString &format : formats) {
            QVERIFY2(pasted->hasFormat(format), qPrintable(format));
            const QByteArray first = pasted->data(format);
            QCOMPARE(first, utf8);
            QVERIFY2(static_cast<const void *>(pasted->data(format).constData()) == first.constData(),
                qPrintable(format + QStringLiteral(" made again")));
        }
        // SIGTERM while the requests keep coming.
        int requests = 0;
        QTimer reader;
        reader.setInterval(1);
        connect(&reader, &QTimer::timeout, this, [&] {
            if (const QMimeData *now = QGuiApplication::clipboard()->mimeData())
                requests += int(now->data(formats.at(requests % 2)).size() == utf8.size());
        });
        reader.start();
        HX_TRY_VERIFY(requests >= 2, 5000);
        terminate();
        reader.stop();
        QCOMPARE(storedLines(QStringLiteral("198.18.0.1")), storedBefore);
        QCOMPARE(storeIntegrity(h.storePath()), QStringLiteral("ok"));
    }

    // SIGTERM while Copy's thread makes the text: the quit's end stops that thread within a check
    // of its stop, not after every line. The thread crawls from its start until the stop comes, so
    // that where the stop took it shows on a machine of any speed.
    void sigtermWhileCopyMakesItsText()
    {
        open(kLines);
        QVERIFY(!QTest::currentTestFailed());
        showLongLog();
        QVERIFY(!QTest::currentTestFailed());
        QGuiApplication::clipboard()->clear();
        std::unique_ptr<ThreadCrawl> crawl;
        LogTextCopyTestAccess::Job job;
        qsizetype total = 0;
        // A thread that ends before it crawls is copied again.
        for (int attempt = 0; attempt < 3 && !job; ++attempt) {
            auto found = std::async(
                std::launch::async, [] { return threadNamed("Log copy", QDeadlineTimer(hx::test::waitMs(60000))); });
            selectAllAndPressCopy();
            QVERIFY(!QTest::currentTestFailed());
            HX_TRY_VERIFY(found.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 60000);
            const qint64 tid = found.get();
            QVERIFY(tid > 0);
            crawl = std::make_unique<ThreadCrawl>(tid);
            QVERIFY(crawl->crawls() || !QFile::exists(QStringLiteral("/proc/self/task/%1").arg(tid)));
            auto *copy = pane->findChild<LogTextCopy *>();
            auto candidate
                = copy && LogTextCopyTestAccess::makesText(copy) ? LogTextCopyTestAccess::job(copy) : nullptr;
            // Far from its end: it makes a check's worth of lines (1,024) past a stop at most.
            if (candidate && crawl->crawls() && candidate->made + 4 * 1024 < qsizetype(candidate->lines.size())) {
                job = candidate;
                total = qsizetype(candidate->lines.size());
                continue;
            }
            crawl.reset();
            HX_TRY_VERIFY(!pane->findChild<LogTextCopy *>(), 60000);
            QGuiApplication::clipboard()->clear();
        }
        QVERIFY2(job, "Copy's thread ended before it crawled, in three copies");
        // It runs on at once when the stop comes (or after a while: a stop that never comes).
        qsizetype madeAtStop = -1;
        auto stopped = std::async(std::launch::async, [&] {
            const QDeadlineTimer deadline(hx::test::waitMs(5000));
            while (!job->cancelled && !deadline.hasExpired())
                QThread::msleep(1);
            madeAtStop = job->made;
            crawl.reset();
        });
        terminate();
        stopped.wait();
        QVERIFY2(job->cancelled && job->made < total,
            qPrintable(
                QStringLiteral("%1 of %2 lines made (%3 at the stop)").arg(job->made).arg(total).arg(madeAtStop)));
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }

    // Clear Log from the log table's menu: the table empties at once, the store loses every line
    // of the host (the other host keeps its line), a line logged meanwhile stays, and the
    // window answers throughout; SIGTERM while the store deletes ends it at once.
    void clearLog_data()
    {
        QTest::addColumn<bool>("terminated");
        QTest::newRow("cleared") << false;
        QTest::newRow("SIGTERM while clearing") << true;
    }
    void clearLog()
    {
        QFETCH(bool, terminated);
        open(terminated ? kStoredLines : kLines);
        QVERIFY(!QTest::currentTestFailed());
        showLongLog();
        QVERIFY(!QTest::currentTestFailed());
        const qint64 others = storedLines(QStringLiteral("198.18.0.2"));
        QVERIFY(others > 0);
        MainThreadGaps gaps;
        chooseFromLogMenu(QStringLiteral("Clear Log"));
        QCOMPARE(model()->rowCount(), 0);
        if (terminated) {
            // A line logged meanwhile: the quit's save writes it beside the deletion under way.
            host->addLogEntry(QStringLiteral("Host is online."));
            terminate();
            // The host's lines as before, or none, and the new one: the store as before the
            // deletion or with it whole.
            const qint64 left = storedLines(QStringLiteral("198.18.0.1"));
            QVERIFY2(left == 1 || left > lines, qPrintable(QString::number(left)));
            QCOMPARE(storedLines(QStringLiteral("198.18.0.2")), others);
            QCOMPARE(storeIntegrity(h.storePath()), QStringLiteral("ok"));
            return;
        }
        host->addLogEntry(QStringLiteral("Host is online."));
        StoredLinesWatch cleared = linesOf(QStringLiteral("198.18.0.1"), 0);
        HX_TRY_VERIFY(cleared.reached(), 600000);
        HX_TRY_COMPARE(model()->rowCount(), 1, 5000);
        qInfo("clear: worst main-thread event %.1f ms of CPU (bound %.0f)", gaps.worstCpuMs(), kMostCpuMs);
        QCOMPARE(model()->index(0, model()->columnCount() - 1).data().toString(), QStringLiteral("Host is online."));
        d->saveAction();
        QCOMPARE(storedLines(QStringLiteral("198.18.0.1")), 1);
        QCOMPARE(storedLines(QStringLiteral("198.18.0.2")), others);
    }

    // Host > Delete Host while the older lines of its log are still read: the read stops at once
    // (no thread goes on reading), the host and its lines leave the store, and the window answers.
    void hostDeletedWhileItsLogIsRead()
    {
        open(kStoredLines);
        QVERIFY(!QTest::currentTestFailed());
        d->hostsArrayController()->setSelectedObjects({ host });
        // Its newest lines show; the rest is still read.
        QVERIFY(model()->rowCount() < lines);
        const qint64 others = storedLines(QStringLiteral("198.18.0.2"));
        QVERIFY(others > 0);
        const qint64 hostRow = host->objectID().row;
        // The threads that read it: the store's readers using CPU now.
        QSet<qint64> readers;
        QHash<qint64, qint64> then = otherThreadTicks();
        HX_TRY_VERIFY(addBusyThreads(readers, then, "Store read"), 30000);
        QVERIFY(model()->rowCount() < lines); // still read
        MainThreadGaps gaps;
        QAction *remove = AppHarness::menuBarItem(d, QStringLiteral("Host"), QStringLiteral("deleteSelectedHost"));
        QVERIFY(remove && remove->isEnabled());
        h.answers = { 0 }; // Delete Host
        remove->trigger();
        QCOMPARE(h.alerts.size(), 1);
        HX_TRY_VERIFY(d->hostsArrayController()->arrangedObjects().size() == 1, 60000);
        HX_TRY_VERIFY(model()->rowCount() < 10 && !model()->hasComingLines(), 5000);
        // The read stops as the window lets the host go: from then on its threads use under a
        // second of CPU before they end (at most the store's sort of the lines it was reading),
        // where reading on would take them seconds more.
        const QHash<qint64, qint64> atRemoval = otherThreadTicks();
        QHash<qint64, qint64> last = atRemoval;
        HX_TRY_VERIFY(haveEnded(readers, last), 120000);
        const qint64 used = ticksOf(readers, atRemoval, last);
        QVERIFY2(used < ::sysconf(_SC_CLK_TCK), qPrintable(QStringLiteral("%1 ticks").arg(used)));
        // Its lines leave the store first, then the save takes the host's row: every Log row
        // counts while that row is stored.
        StoredLinesWatch gone(h.storePath(), QStringLiteral("host_id = ?"), hostRow, 0);
        HX_TRY_VERIFY(gone.reached(), 300000);
        StoredLinesWatch hostGone(h.storePath(), QStringLiteral("? IN (SELECT id FROM Device)"), hostRow, 0);
        HX_TRY_VERIFY(hostGone.reached(), 300000);
        qInfo("host deleted: worst main-thread event %.1f ms of CPU (bound %.0f)", gaps.worstCpuMs(), kMostCpuMs);
        QCOMPARE(storedLines(QStringLiteral("198.18.0.1")), 0);
        QCOMPARE(storedLines(QStringLiteral("198.18.0.2")), others);
    }

    // The long log shown five times, another host's between: the heap holds no more after the
    // fifth showing than after the first, give or take a tenth, and each showing answers.
    void shownAgainHoldsNoMore()
    {
        open();
        QVERIFY(!QTest::currentTestFailed());
        // A cap below the log's length: each showing reads it from the store again.
        auto *cache = pane->findChild<LogLineCache *>();
        QVERIFY(cache);
        LogLineCacheTestAccess::setMaxValueLines(cache, lines / 3);
        qint64 first = 0;
        for (int showing = 1; showing <= 5; ++showing) {
            MainThreadGaps gaps;
            showLongLog();
            QVERIFY(!QTest::currentTestFailed());
            qInfo("showing %d: worst main-thread event %.1f ms of CPU", showing, gaps.worstCpuMs());
            d->hostsArrayController()->setSelectedObjects({ other });
            HX_TRY_VERIFY(model()->rowCount() < lines, 5000);
            if (showing == 1)
                first = heapInUse();
            qInfo("showing %d: %lld bytes in use", showing, heapInUse());
        }
        HX_TRY_VERIFY2(heapInUse() <= first + first / 10,
            qPrintable(QStringLiteral("%1 bytes, after the first %2").arg(heapInUse()).arg(first)), 30000);
    }
};

int main(int argc, char **argv)
{
    // Each function shows a long log of a sanitized build on a busy machine.
    qputenv("QTEST_FUNCTION_TIMEOUT", "1500000");
    QApplication app(argc, argv);
    tst_LongHostLog test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_LongHostLog.moc"
