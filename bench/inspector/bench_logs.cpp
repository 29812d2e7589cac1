// The inspector's host log and scan log of 5,000, 50,000, 250,000 and 1,000,000 lines in the
// application's own window (its delegate, main window and controllers, 1200x700), against a plain
// QTableView with rows of one height over the same texts in a plain window of the same size, in the
// same run: selection to paint (the first selection, which reads the lines from the store, and a
// later one after another host or scan; for the first, the newest lines painted and every line in),
// and the worst main-thread gap, in wall time and in the main thread's CPU time, while selecting,
// scrolling, browsing with keys and a click, adding a host to the scan, adding a line to the shown
// log, showing and dismissing a two-line status message, dragging the splitter beside the inspector
// in 10 px steps, and going to the window's minimum size and back; for the host log also Select All
// and Copy (until the clipboard holds the text) and Clear Log (until the store holds none of its
// lines), Host > Delete Host while its log is still read (until the host and its lines are gone),
// and the heap and resident memory after the first and the fifth showing of the log (the plain
// table's: its rows set five times). The plain table's counterpart of a new host or line is one row
// inserted at its top, of Copy its selected rows' texts joined onto the clipboard, of Clear Log its
// rows removed. The log lines are written to the store with plain sqlite3 in one transaction,
// oldest first. Short form (HALVEXO_BENCH_SHORT=1): 2,000 lines.
// Run: taskset -c 0,1 build/<dir>/bench/inspector/bench_logs

#include "AppHarness.h"
#include "BenchShort.h"
#include "HXSplitViewControllerTestAccess.h"
#include "HXStatusbarViewControllerTestAccess.h"
#include "HeapInUse.h"
#include "SlowEvents.h"
#include "StallProbe.h"
#include "StoredLinesWatch.h"
#include "model/entities/Log.h"
#include "model/store/FetchRequest.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXPropertiesViewController.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXScansSplitViewController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace {

const QStringList kMessages = {
    QStringLiteral("Host is online."),
    QStringLiteral("New MAC address:\n4E:00:3E:B5:EB:92."),
    QStringLiteral("New IP address:\n198.18.3.7."),
    QStringLiteral("Host is offline."),
    QStringLiteral("New DNS name:\nprinter-on-the-third-floor.office.example.com."),
    QStringLiteral("Host has been found in the local ARP cache."),
    QStringLiteral("The host answers again after it had been offline for a long time."),
    QStringLiteral("New open port:\n8080."),
};
// Too long for the status bar's first line at 1200 px: it takes a line of its own.
const QString kStatusMessage
    = QStringLiteral("Echo requests are not allowed: no host can answer a ping, so the scan shows only the hosts that "
                     "answer on other ways and the ones found in the caches of this machine. Allow them in the "
                     "firewall's settings and refresh the scan to see every host.");

QString messageFor(int i)
{
    return kMessages.at(i % kMessages.size());
}

struct Result
{
    double paintMs = 0; // from the action to the painted view
    double gapMs = 0; // the worst main-thread gap from the action until things settled
    double gapCpuMs = 0; // the main thread's CPU time in its worst gap by CPU time
    bool timedOut = false; // the awaited state never came
    double wholeMs = 0; // from the action until every row is in (a log: its oldest line too)
};

bool g_timedOut = false; // some step never reached its state: the figures are not valid

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~PaintCounter() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

// Runs the event loop until `done` holds (checked each pass), for at most `maxMs`.
void spinUntil(const std::function<bool()> &done, int maxMs)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void spin(int ms)
{
    spinUntil([] { return false; }, ms);
}

// Runs `act`, then the event loop until `done` holds and `view` has painted since, then 150 ms
// more for what follows on timers; a probe timer on the main thread measures the gaps. With
// `painted`, the paint time is when `view` has painted with `painted` holding (e.g. the newest
// lines of a log on screen), and `done` the whole.
Result measure(QWidget *view, const std::function<void()> &act, const std::function<bool()> &done,
    const std::function<bool()> &painted = nullptr)
{
    const qint64 startNs = slowevents::nowNs();
    PaintCounter counter(view);
    StallProbe probe(true);
    QElapsedTimer clock;
    probe.start();
    clock.start();
    act();
    Result r;
    if (painted) {
        spinUntil([&] { return painted() && counter.paints > 0; }, 60000);
        r.paintMs = double(clock.nsecsElapsed()) / 1e6;
        r.timedOut = !painted();
    }
    const auto reached = [&] { return done() && counter.paints > 0; };
    spinUntil(reached, 60000);
    r.wholeMs = double(clock.nsecsElapsed()) / 1e6;
    if (!painted)
        r.paintMs = r.wholeMs;
    r.timedOut = r.timedOut || !reached();
    g_timedOut = g_timedOut || r.timedOut;
    spin(150);
    probe.stop();
    r.gapMs = probe.worstMs();
    r.gapCpuMs = probe.worstCpuMs();
    // BENCH_MARKS=1: each step's bounds on CLOCK_MONOTONIC (perf record -k CLOCK_MONOTONIC, then --time).
    if (qEnvironmentVariableIsSet("BENCH_MARKS"))
        std::fprintf(
            stderr, "step %.6f,%.6f gap %.1f ms\n", double(startNs) / 1e9, double(slowevents::nowNs()) / 1e9, r.gapMs);
    // BENCH_SLOW_EVENTS=<ms>: what ran in a gap over that many ms.
    if (const int slow = qEnvironmentVariableIntValue("BENCH_SLOW_EVENTS"); slow > 0 && r.gapMs > slow)
        SlowEvents::active()->print(qPrintable(QStringLiteral("a gap of %1 ms").arg(r.gapMs, 0, 'f', 1)));
    return r;
}

Result worst(const std::vector<Result> &results)
{
    Result out;
    for (const Result &r : results) {
        out.paintMs = std::max(out.paintMs, r.paintMs);
        out.gapMs = std::max(out.gapMs, r.gapMs);
        out.gapCpuMs = std::max(out.gapCpuMs, r.gapCpuMs);
        out.timedOut = out.timedOut || r.timedOut;
    }
    return out;
}

void print(const QString &step, double ours, double plain)
{
    std::printf("  %-44s %9.1f ms %9.1f ms %8.2fx\n", qPrintable(step), ours, plain, plain > 0 ? ours / plain : 0.0);
    std::fflush(stdout);
}

void print(const QString &step, const Result &ours, const Result &plain, double Result::*figure)
{
    if (ours.timedOut || plain.timedOut)
        std::printf("  %-44s %s\n", qPrintable(step), ours.timedOut ? "ours timed out" : "the plain table timed out");
    else
        print(step, ours.*figure, plain.*figure);
    std::fflush(stdout);
}

// ---- the peer: a plain table with rows of one height ------------------------------------------

class PlainLogModel : public QAbstractTableModel
{
public:
    struct Row
    {
        QString date, message;
    };
    void setRows(const QList<Row> &rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    void prepend(const Row &row)
    {
        beginInsertRows(QModelIndex(), 0, 0);
        m_rows.prepend(row);
        endInsertRows();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const Row &row = m_rows.at(index.row());
        return index.column() == 0 ? row.date : row.message;
    }

private:
    QList<Row> m_rows;
};

struct Peer
{
    QMainWindow window;
    QSplitter *splitter = nullptr;
    QTableView *table = nullptr;
    PlainLogModel model;
    QLabel *status = nullptr;

    Peer()
    {
        splitter = new QSplitter;
        auto *left = new QWidget;
        left->setMinimumWidth(200);
        splitter->addWidget(left);
        table = new QTableView;
        table->setModel(&model);
        table->setWordWrap(false);
        table->setAlternatingRowColors(true);
        table->setShowGrid(false);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        table->horizontalHeader()->resizeSection(
            0, table->fontMetrics().horizontalAdvance(QStringLiteral("12/28/26")) + 8);
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        splitter->addWidget(table);
        splitter->setSizes({ 900, 300 });
        window.setCentralWidget(splitter);
        status = new QLabel;
        status->setWordWrap(true);
        window.statusBar()->addWidget(status, 1);
        window.resize(1200, 700);
        window.show();
    }
};

// ---- the store ------------------------------------------------------------------------------------

constexpr int kHostsPerScan = 10;

QString scanName(int lines, bool scanLog)
{
    return (scanLog ? QStringLiteral("Scan log %1") : QStringLiteral("Log %1")).arg(lines);
}

// The scan whose long-log host is deleted while its log is read.
QString deletedScanName(int lines)
{
    return QStringLiteral("Deleted %1").arg(lines);
}

void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        qFatal("%s: %s", what, sqlite3_errmsg(db));
}

// Two scans of ten hosts for each size, one for the host log and one for the scan log (so that
// each log's first showing reads its lines from the store); the first host of each has all
// the lines, 37 s apart up to now, written oldest first with plain sqlite3.
void seed(AppHarness &h, const QList<int> &sizes)
{
    const QDateTime now = h.clock.now();
    QList<QPair<qint64, int>> logs; // host row, lines
    h.withStore([&](ManagedObjectContext &context) {
        auto *office = context.insert<Scan>();
        office->setType(ScanType::Custom);
        office->setName(QStringLiteral("Office"));
        int address = 1;
        QList<QPair<Device *, int>> owners;
        for (int lines : sizes)
            for (int kind = 0; kind < 3; ++kind) {
                auto *scan = context.insert<Scan>();
                scan->setType(ScanType::Custom);
                scan->setName(kind == 2 ? deletedScanName(lines) : scanName(lines, kind == 1));
                for (int i = 0; i < kHostsPerScan; ++i) {
                    auto *host = context.insert<Device>();
                    host->setIp(QStringLiteral("198.18.%1.%2").arg(address / 250).arg(address % 250 + 1));
                    ++address;
                    host->setScan(scan);
                    if (i == 0)
                        owners.append({ host, lines });
                }
            }
        if (!context.save())
            qFatal("save failed");
        for (const auto &[host, lines] : std::as_const(owners))
            logs.append({ host->objectID().row, lines });
    });
    sqlite3 *db = nullptr;
    check(sqlite3_open(h.storePath().toUtf8().constData(), &db), db, "open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(
              db, "INSERT INTO \"Log\" (\"date\", \"message\", host_id) VALUES (?, ?, ?)", -1, &insert, nullptr),
        db, "log");
    QList<QByteArray> messages;
    for (int i = 0; i < kMessages.size(); ++i)
        messages << messageFor(i).toUtf8();
    const qint64 newest = now.toMSecsSinceEpoch();
    for (const auto &[host, lines] : std::as_const(logs))
        for (int l = lines - 1; l >= 0; --l) {
            const QByteArray &message = messages.at(l % messages.size());
            sqlite3_bind_int64(insert, 1, newest - 37000 * qint64(l));
            sqlite3_bind_text(insert, 2, message.constData(), int(message.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, host);
            check(sqlite3_step(insert), db, "log row");
            sqlite3_reset(insert);
        }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db, "checkpoint");
    sqlite3_close(db);
}

// Whether the clipboard holds a text, asked without making a string of it.
bool clipboardHasText()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

// The process's resident memory.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

template <typename T> QList<T *> all(AppDelegate *d)
{
    return d->managedObjectContext()->fetch<T>(FetchRequest(T::entityName()));
}

Scan *scanNamed(AppDelegate *d, const QString &name)
{
    for (Scan *scan : all<Scan>(d))
        if (scan->name() == name)
            return scan;
    return nullptr;
}

struct Ours
{
    AppHarness &h;
    AppDelegate *d;
    QMainWindow *window;
    HXInspectorViewController *inspector;
    HXStatusbarViewController *statusbar;
    HXScansSplitViewController *split;

    QTableView *table(bool scanLog) const
    {
        return inspector->findChild<QTableView *>(
            scanLog ? QStringLiteral("scanLogsTableView") : QStringLiteral("hostLogTableView"));
    }
};

struct Figures
{
    Result first, again, scroll, keys, addHost, addLine, status, dismiss, splitter, minimum, restore, minimumSelect;
    Result copy, clear; // Select All and Copy to the clipboard's text; Clear Log to the store emptied
    Result deleted; // the host deleted while its log is read, until it and its lines are gone
    qint64 heapFirst = 0, heapFifth = 0, rssFirst = 0, rssFifth = 0; // after the first and fifth showing
    int resets = 0; // of the log's model while a host was added
};

void showInspectorProperties(Ours &o)
{
    HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController();
    if (controller->inspectorSegmentedControl()->selectedSegment() != 0)
        controller->inspectorSegmentedControl()->button(0)->click();
    spinUntil([&] { return o.inspector->childViewController(0)->isVisible(); }, 5000);
}

std::vector<std::function<void(QTableView *)>> scrollSteps()
{
    std::vector<std::function<void(QTableView *)>> steps;
    for (int i = 0; i < 10; ++i)
        steps.push_back([](QTableView *view) {
            const QPoint at(view->viewport()->width() / 2, view->viewport()->height() / 2);
            QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view->viewport(), &wheel);
        });
    steps.push_back(
        [](QTableView *view) { view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum()); });
    steps.push_back(
        [](QTableView *view) { view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2); });
    steps.push_back([](QTableView *view) { view->verticalScrollBar()->setValue(0); });
    return steps;
}

// Ctrl+End, Page Up, Up, a click on the row at the middle, Ctrl+Home, each until the current
// row moves: the worst step.
Result browseWithKeys(QTableView *view)
{
    std::vector<Result> steps;
    const auto step = [&](const std::function<void()> &act) {
        const int before = view->currentIndex().row();
        steps.push_back(measure(view->viewport(), act, [&] { return view->currentIndex().row() != before; }));
    };
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    step([&] { QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier); });
    step([&] { QTest::keyClick(view, Qt::Key_PageUp); });
    step([&] { QTest::keyClick(view, Qt::Key_Up); });
    step([&] {
        const QPoint middle(view->viewport()->width() / 2, view->viewport()->height() / 2);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, middle);
    });
    step([&] { QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier); });
    view->clearSelection();
    return worst(steps);
}

// Ten wheel steps down, then the end, the middle and the top by the scroll bar: the worst step.
Result scrollThrough(QTableView *view)
{
    std::vector<Result> scrolls;
    for (const auto &step : scrollSteps()) {
        const int before = view->verticalScrollBar()->value();
        scrolls.push_back(measure(
            view->viewport(), [&] { step(view); }, [&] { return view->verticalScrollBar()->value() != before; }));
    }
    return worst(scrolls);
}

Figures runOurs(Ours &o, int lines, bool scanLog)
{
    Figures f;
    Scan *scan = scanNamed(o.d, scanName(lines, scanLog));
    Scan *office = scanNamed(o.d, QStringLiteral("Office"));
    HXTreeController *tree = o.d->scansTreeController();
    HXArrayController *hosts = o.d->hostsArrayController();
    UserDefaults *defaults = o.h.delegate->defaults();
    defaults->setBool(scanLog, QStringLiteral("IsShowingScansLog"));
    defaults->setInteger(scanLog ? 1 : 0, QStringLiteral("SelectedInfosSettingsTab"));
    QTableView *view = o.table(scanLog);
    QAbstractItemModel *model = view->model();
    Device *host = nullptr;
    for (Device *h : scan->devices())
        if (h->toManyCount(QStringLiteral("logs")) >= lines)
            host = h;
    const auto shown = [&] { return view->isVisible() && model->rowCount() >= lines; };
    // The newest screenful: more rows than the view holds (the tests check they are the newest).
    const auto newest = [&] { return view->isVisible() && model->rowCount() >= std::min(lines, 40); };

    if (scanLog) {
        tree->selectScan(office);
        spin(200);
        f.first = measure(
            view->viewport(), [&] { tree->selectScan(scan); }, shown, newest);
        tree->selectScan(office);
        spinUntil([&] { return model->rowCount() < lines; }, 10000);
        spin(200);
        f.again = measure(
            view->viewport(), [&] { tree->selectScan(scan); }, shown);
    } else {
        tree->selectScan(scan);
        spinUntil([&] { return hosts->arrangedObjects().size() >= kHostsPerScan; }, 10000);
        Device *other = nullptr;
        for (ManagedObject *object : hosts->arrangedObjects())
            if (object != host)
                other = qobject_cast<Device *>(object);
        hosts->setSelectedObjects({ other });
        spin(200);
        f.first = measure(
            view->viewport(), [&] { hosts->setSelectedObjects({ host }); }, shown, newest);
        hosts->setSelectedObjects({ other });
        spinUntil([&] { return model->rowCount() < lines; }, 10000);
        spin(200);
        f.again = measure(
            view->viewport(), [&] { hosts->setSelectedObjects({ host }); }, shown);
        // Shown five times, another host's log between: what the process holds after the first
        // and the fifth (the log is longer than the cache keeps, or forgotten by another's).
        for (int showing = 1; showing <= 5; ++showing) {
            hosts->setSelectedObjects({ other });
            spinUntil([&] { return model->rowCount() < lines; }, 10000);
            hosts->setSelectedObjects({ host });
            spinUntil(shown, 60000);
            spin(300);
            if (showing == 1 || showing == 5) {
                (showing == 1 ? f.heapFirst : f.heapFifth) = heapInUse();
                (showing == 1 ? f.rssFirst : f.rssFifth) = residentBytes();
            }
        }
    }

    f.scroll = scrollThrough(view);
    f.keys = browseWithKeys(view);
    if (!scanLog) {
        QGuiApplication::clipboard()->clear();
        o.window->activateWindow();
        QApplication::setActiveWindow(o.window);
        view->setFocus();
        f.copy = measure(
            view->viewport(),
            [&] {
                QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
                // Ctrl+C in an event of its own, as a user's second key comes.
                QTimer::singleShot(0, view, [view] { QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier); });
            },
            [] { return clipboardHasText(); });
        view->clearSelection();
    }

    int resets = 0;
    const QMetaObject::Connection counting
        = QObject::connect(model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    const qsizetype hostCount = hosts->arrangedObjects().size();
    f.addHost = measure(
        o.window,
        [&] {
            auto *added = o.d->managedObjectContext()->insert<Device>();
            added->setIp(QStringLiteral("198.18.200.%1").arg(lines % 250));
            added->setScan(scan);
        },
        [&] { return hosts->arrangedObjects().size() > hostCount; });
    QObject::disconnect(counting);
    f.resets = resets;

    const int rows = model->rowCount();
    f.addLine = measure(
        view->viewport(), [&] { host->addLogEntry(QStringLiteral("Host is online.")); },
        [&] { return model->rowCount() > rows; });

    // BENCH_IDLE_SECONDS=<s>: the worst gap while the log just shows, for that long.
    if (const int idle = qEnvironmentVariableIntValue("BENCH_IDLE_SECONDS"); idle > 0) {
        StallProbe probe;
        probe.start();
        spin(idle * 1000);
        probe.stop();
        std::printf("  worst gap in %d s of showing the log: %.1f ms\n", idle, probe.worstMs());
        SlowEvents::active()->print("showing the log");
    }
    f.status = measure(
        o.window, [&] { o.statusbar->showToolCommandStatus(kStatusMessage, 0); },
        [&] { return HXStatusbarViewControllerTestAccess::isMessageOnItsOwnLine(o.statusbar); });
    f.dismiss = measure(
        o.window, [&] { o.statusbar->dismissToolCommandStatus(); },
        [&] { return !HXStatusbarViewControllerTestAccess::isMessageOnItsOwnLine(o.statusbar); });

    std::vector<Result> drags;
    const int width = o.inspector->width();
    for (int step = 1; step <= 10; ++step) {
        const int target = width + 10 * step;
        drags.push_back(measure(
            view->viewport(),
            [&] {
                HXSplitViewControllerTestAccess::setThicknessOfItem(o.split, o.split->inspectorSplitViewItem(), target);
            },
            [&] { return o.inspector->width() != width + 10 * (step - 1); }));
    }
    for (int step = 9; step >= 0; --step) {
        const int target = width + 10 * step;
        drags.push_back(measure(
            view->viewport(),
            [&] {
                HXSplitViewControllerTestAccess::setThicknessOfItem(o.split, o.split->inspectorSplitViewItem(), target);
            },
            [&] { return o.inspector->width() != width + 10 * (step + 1); }));
    }
    f.splitter = worst(drags);

    const QSize full = o.window->size();
    f.minimum = measure(
        o.window, [&] { o.window->resize(o.window->minimumSize()); },
        [&] { return o.window->size() == o.window->minimumSize(); });
    if (scanLog) {
        tree->selectScan(office);
        spinUntil([&] { return model->rowCount() < lines; }, 10000);
        spin(100);
        f.minimumSelect = measure(
            view->viewport(), [&] { tree->selectScan(scan); }, shown);
    } else {
        hosts->setSelectedObjects({});
        spinUntil([&] { return model->rowCount() < lines; }, 10000);
        spin(100);
        f.minimumSelect = measure(
            view->viewport(), [&] { hosts->setSelectedObjects({ host }); }, shown);
    }
    f.restore = measure(
        o.window, [&] { o.window->resize(full); }, [&] { return o.window->size() == full; });
    if (!scanLog) {
        auto *pane = o.inspector->findChild<HXPropertiesViewController *>();
        // The store is asked on a thread of its own: a count of a long log here would be measured
        // as the window's own gap.
        StoredLinesWatch cleared(o.h.storePath(), QStringLiteral("host_id = ?"), host->objectID().row, 1);
        f.clear = measure(
            view->viewport(), [&] { pane->clearLog(); }, [&] { return model->rowCount() <= 1 && cleared.reached(); });
        // Host > Delete Host while the older lines of its log are read.
        tree->selectScan(scanNamed(o.d, deletedScanName(lines)));
        spinUntil([&] { return hosts->arrangedObjects().size() >= kHostsPerScan; }, 10000);
        QPointer<Device> doomed;
        for (ManagedObject *object : hosts->arrangedObjects())
            if (auto *h = qobject_cast<Device *>(object); h->toManyCount(QStringLiteral("logs")) >= lines)
                doomed = h;
        // The Host menu acts for the active main window only.
        o.window->activateWindow();
        QApplication::setActiveWindow(o.window);
        spinUntil([&] { return o.window->isActiveWindow(); }, 10000);
        // The Host menu's items follow the selection when the menu opens.
        hosts->setSelectedObjects({ doomed });
        QAction *remove = nullptr;
        for (QMenu *menu : o.d->mainMenus()) {
            Q_EMIT menu->aboutToShow();
            for (QAction *action : menu->actions())
                if (action->objectName() == QLatin1String("deleteSelectedHost"))
                    remove = action;
        }
        StoredLinesWatch gone(
            o.h.storePath(), QStringLiteral("host_id = ?"), doomed ? doomed->objectID().row : qint64(0), 0);
        o.h.answers = { 0 };
        f.deleted = measure(
            o.window, [&] { remove->trigger(); },
            [&] { return (!doomed || doomed->isDeleted() || !doomed->managedObjectContext()) && gone.reached(); });
    }
    return f;
}

Figures runPeer(Peer &p, const QList<PlainLogModel::Row> &rows)
{
    Figures f;
    QTableView *view = p.table;
    const auto shown = [&] { return p.model.rowCount() == rows.size(); };
    p.model.setRows({});
    spin(100);
    f.first = measure(
        view->viewport(), [&] { p.model.setRows(rows); }, shown);
    p.model.setRows({});
    spin(100);
    f.again = measure(
        view->viewport(), [&] { p.model.setRows(rows); }, shown);
    // Shown five times, emptied between: what the process holds after the first and the fifth.
    for (int showing = 1; showing <= 5; ++showing) {
        p.model.setRows({});
        spin(50);
        p.model.setRows(rows);
        spin(300);
        if (showing == 1 || showing == 5) {
            (showing == 1 ? f.heapFirst : f.heapFifth) = heapInUse();
            (showing == 1 ? f.rssFirst : f.rssFifth) = residentBytes();
        }
    }
    f.scroll = scrollThrough(view);
    f.keys = browseWithKeys(view);
    // A plain table's copy: every selected row's texts, joined, to the clipboard.
    QGuiApplication::clipboard()->clear();
    f.copy = measure(
        view->viewport(),
        [&] {
            view->selectAll();
            QStringList lines;
            for (const QModelIndex &index : view->selectionModel()->selectedRows())
                lines << p.model.index(index.row(), 0).data().toString() + QStringLiteral(" : ")
                        + p.model.index(index.row(), 1).data().toString();
            QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
        },
        [] { return clipboardHasText(); });
    view->clearSelection();
    const int count = p.model.rowCount();
    f.addHost = measure(
        view->viewport(),
        [&] {
            p.model.prepend({ QStringLiteral("10:58"), messageFor(0) });
        },
        [&] { return p.model.rowCount() > count; });
    f.addLine = measure(
        view->viewport(),
        [&] {
            p.model.prepend({ QStringLiteral("10:59"), messageFor(0) });
        },
        [&] { return p.model.rowCount() > count + 1; });
    const int barHeight = p.window.statusBar()->height();
    f.status = measure(
        &p.window, [&] { p.status->setText(QStringLiteral("Pinging…\n") + kStatusMessage); },
        [&] { return p.window.statusBar()->height() > barHeight; });
    f.dismiss = measure(
        &p.window, [&] { p.status->setText(QString()); }, [&] { return p.window.statusBar()->height() <= barHeight; });
    std::vector<Result> drags;
    const QList<int> sizes = p.splitter->sizes();
    for (int step = 1; step <= 10; ++step)
        drags.push_back(measure(
            view->viewport(),
            [&] {
                p.splitter->setSizes({ sizes.at(0) - 10 * step, sizes.at(1) + 10 * step });
            },
            [&] { return p.splitter->sizes().at(1) != sizes.at(1) + 10 * (step - 1); }));
    for (int step = 9; step >= 0; --step)
        drags.push_back(measure(
            view->viewport(),
            [&] {
                p.splitter->setSizes({ sizes.at(0) - 10 * step, sizes.at(1) + 10 * step });
            },
            [&] { return p.splitter->sizes().at(1) != sizes.at(1) + 10 * (step + 1); }));
    f.splitter = worst(drags);
    const QSize full = p.window.size();
    const QSize minimum(760, 420);
    f.minimum = measure(
        &p.window, [&] { p.window.resize(minimum); }, [&] { return p.window.size() == minimum; });
    p.model.setRows({});
    spin(100);
    f.minimumSelect = measure(
        view->viewport(), [&] { p.model.setRows(rows); }, shown);
    f.restore = measure(
        &p.window, [&] { p.window.resize(full); }, [&] { return p.window.size() == full; });
    f.clear = measure(
        view->viewport(), [&] { p.model.setRows({}); }, [&] { return p.model.rowCount() == 0; });
    return f;
}

// The steps that must stay within kMostCpuMs of main-thread CPU at any size.
constexpr double kMostCpuMs = 50;

void report(const char *title, const Figures &ours, const Figures &plain)
{
    std::printf("%s                                             ours      plain table   ratio\n", title);
    // Each step and the figure of it shown.
    struct Line
    {
        const char *step;
        Result Figures::*figures;
        double Result::*figure;
    };
    static const Line lines[] = {
        { "selection to paint, first", &Figures::first, &Result::paintMs },
        { "every line in, first", &Figures::first, &Result::wholeMs },
        { "selection to paint, again", &Figures::again, &Result::paintMs },
        { "selection to paint at the minimum size", &Figures::minimumSelect, &Result::paintMs },
        { "worst gap: selecting, first", &Figures::first, &Result::gapMs },
        { "worst gap: selecting, again", &Figures::again, &Result::gapMs },
        { "worst gap: selecting at the minimum size", &Figures::minimumSelect, &Result::gapMs },
        { "worst gap: scrolling", &Figures::scroll, &Result::gapMs },
        { "worst gap: keys and a click", &Figures::keys, &Result::gapMs },
        { "worst gap: a host added to the scan", &Figures::addHost, &Result::gapMs },
        { "worst gap: a line added to the log", &Figures::addLine, &Result::gapMs },
        { "worst gap: two-line status message", &Figures::status, &Result::gapMs },
        { "worst gap: status message dismissed", &Figures::dismiss, &Result::gapMs },
        { "worst gap: splitter, 10 px steps", &Figures::splitter, &Result::gapMs },
        { "worst gap: window to its minimum size", &Figures::minimum, &Result::gapMs },
        { "worst gap: window back to 1200x700", &Figures::restore, &Result::gapMs },
        { "Select All and Copy, to the clipboard", &Figures::copy, &Result::paintMs },
        { "worst gap: Select All and Copy", &Figures::copy, &Result::gapMs },
        { "Clear Log, to the store emptied", &Figures::clear, &Result::paintMs },
        { "worst gap: Clear Log", &Figures::clear, &Result::gapMs },
        { "host deleted while read, to its lines gone", &Figures::deleted, &Result::paintMs },
        { "worst gap: host deleted while read", &Figures::deleted, &Result::gapMs },
    };
    for (const Line &line : lines)
        print(QString::fromUtf8(line.step), ours.*line.figures, plain.*line.figures, line.figure);
    std::printf("  main-thread CPU in the worst gap:\n");
    for (const Line &line : lines)
        if (line.figure == &Result::gapMs)
            print(QString::fromUtf8(line.step).replace(QStringLiteral("worst gap: "), QStringLiteral("cpu: ")),
                ours.*line.figures, plain.*line.figures, &Result::gapCpuMs);
    // The first selection, the selection again after another host or scan, a new line, a new host.
    double most = 0;
    for (const Result Figures::*step : { &Figures::first, &Figures::again, &Figures::addLine, &Figures::addHost })
        most = std::max(most, (ours.*step).gapCpuMs);
    std::printf("  selecting, again, new line, new host: worst %.1f ms of main-thread CPU, %s %.0f ms\n", most,
        most <= kMostCpuMs ? "within" : "OVER", kMostCpuMs);
    std::printf("  log model resets while a host was added: %d\n", ours.resets);
    if (ours.heapFirst)
        for (const Figures *f : { &ours, &plain })
            std::printf(
                "  shown five times, %-11s heap %.1f -> %.1f MB (%+.1f %%), resident %.1f -> %.1f MB (%+.1f %%)\n",
                f == &ours ? "ours:" : "plain table:", double(f->heapFirst) / 1e6, double(f->heapFifth) / 1e6,
                100.0 * double(f->heapFifth - f->heapFirst) / double(f->heapFirst), double(f->rssFirst) / 1e6,
                double(f->rssFifth) / 1e6, 100.0 * double(f->rssFifth - f->rssFirst) / double(f->rssFirst));
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SlowEventApp<QApplication> app(argc, argv);
    // BENCH_LOG_SIZES=50000 runs one size.
    QList<int> sizes = benchShort() ? QList<int> { 2000 } : QList<int> { 5000, 50000, 250000, 1000000 };
    if (const QByteArray only = qgetenv("BENCH_LOG_SIZES"); !only.isEmpty()) {
        sizes.clear();
        for (const QByteArray &size : only.split(','))
            sizes << size.toInt();
    }
    AppHarness h;
    h.resetAccount();
    QElapsedTimer seeding;
    seeding.start();
    seed(h, sizes);
    std::printf("store seeded in %.1f s\n", double(seeding.elapsed()) / 1000.0);
    if (!h.openMainWindow())
        qFatal("no main window");
    AppDelegate *d = h.delegate.get();
    Ours o { h, d, d->mainWindow(),
        HXViewControllerManager::sharedInstance()->slotAs<HXInspectorViewController>(
            HXViewControllerManager::InspectorViewController),
        HXViewControllerManager::sharedInstance()->statusbarViewController(), nullptr };
    o.window->resize(1200, 700);
    o.split = o.window->findChild<HXScansSplitViewController *>();
    if (!o.inspector || !o.statusbar || !o.split)
        qFatal("window parts missing");
    showInspectorProperties(o);
    spin(300);
    std::printf("window %dx%d, minimum %dx%d, inspector %d px wide\n\n", o.window->width(), o.window->height(),
        o.window->minimumWidth(), o.window->minimumHeight(), o.inspector->width());

    Peer peer;
    for (int lines : sizes) {
        QList<PlainLogModel::Row> rows;
        rows.reserve(lines);
        const QDateTime now = h.clock.now();
        for (int l = 0; l < lines; ++l)
            rows.append({ QLocale().toString(now.addSecs(-37 * qint64(l)), QLocale::ShortFormat),
                messageFor(l).replace(QLatin1Char('\n'), QLatin1Char(' ')) });
        for (bool scanLog : { false, true }) {
            const Figures ours = runOurs(o, lines, scanLog);
            const Figures plain = runPeer(peer, rows);
            const QByteArray title = QStringLiteral("%1 log of %2 lines")
                                         .arg(scanLog ? QStringLiteral("scan") : QStringLiteral("host"))
                                         .arg(lines)
                                         .toUtf8();
            report(title.constData(), ours, plain);
        }
    }
    AppHarness::closeMainWindow();
    if (g_timedOut)
        std::printf("A step never reached its state: its figures are left out.\n");
    return g_timedOut ? 1 : 0;
}
