// Backups at and past the reader's limits through File > Import… in the running application:
// many records listed and closed at once, files that would make more than a backup holds
// refused with their reason, a file cut while it is read, and a named pipe; and the choices
// made in the sheet's rows.

#include "AppHarness.h"
#include "HXImportScanSheetTestAccess.h"
#include "HostileBackups.h"
#include "ImportSheetDriver.h"
#include "MainThreadGaps.h"
#include "TestParts.h"
#include "Waits.h"
#include "app/TerminationSignals.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/exchange/ScanBackupDocument.h"
#include "model/store/FetchRequest.h"
#include "platform/PropertyListWriter.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ImportSheetDriver;

// Trees of many values freed by plist_free(), in all and on the main thread: the
// application's calls come here (this program's definition goes before libplist's).
std::atomic<int> g_bigFrees = 0, g_bigFreesOnMain = 0;
extern "C" void plist_free(plist_t node)
{
    static const auto libplistFree = reinterpret_cast<void (*)(plist_t)>(::dlsym(RTLD_NEXT, "plist_free"));
    if (node && plist_get_node_type(node) == PLIST_ARRAY && plist_array_get_size(node) > 10000) {
        ++g_bigFrees;
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            ++g_bigFreesOnMain;
    }
    libplistFree(node);
}

// Trees libplist builds from bytes: begun, and being built now. While g_holdParse holds (a
// minute at most), a tree is not begun: the file is still being read.
std::atomic<int> g_parses = 0, g_parsing = 0;
std::atomic<bool> g_holdParse = false;
extern "C" void plist_from_memory(const char *data, uint32_t length, plist_t *plist)
{
    static const auto parse
        = reinterpret_cast<void (*)(const char *, uint32_t, plist_t *)>(::dlsym(RTLD_NEXT, "plist_from_memory"));
    ++g_parses;
    ++g_parsing;
    for (int held = 0; g_holdParse.load() && held < 60000; ++held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    parse(data, length, plist);
    --g_parsing;
}

// Armed, the 1,000th ping row a save writes off the main thread sends SIGTERM, and each later
// one is held back 1 ms: a save that went on after the signal would outlast the quit's bound
// many times over. The steady clock's time of the signal, in ms.
std::atomic<bool> g_signalInPingSave = false;
std::atomic<int> g_pingRows = 0;
std::atomic<qint64> g_signalSentAt = 0;
const std::thread::id g_mainThread = std::this_thread::get_id();
static qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
extern "C" int sqlite3_step(sqlite3_stmt *statement)
{
    static const auto next = reinterpret_cast<int (*)(sqlite3_stmt *)>(::dlsym(RTLD_NEXT, "sqlite3_step"));
    const char *sql = g_signalInPingSave.load() && std::this_thread::get_id() != g_mainThread && statement
        ? sqlite3_sql(statement)
        : nullptr;
    if (sql && std::strncmp(sql, "INSERT INTO \"Ping\"", 18) == 0) {
        const int row = ++g_pingRows;
        if (row == 1000) {
            g_signalSentAt = steadyMs();
            ::kill(::getpid(), SIGTERM);
        } else if (row > 1000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return next(statement);
}

namespace {

// Resident size now (VmRSS) or at its peak since resetPeak() (VmHWM), in bytes.
qint64 residentBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// What reading and listing a backup may take, as the README states it: its bytes twice (read
// into memory, and the text libplist copies out of an XML list), the text a binary list copies,
// 120 bytes per value and 56 per record listed; besides a few MB of the sheet's own. The
// sanitized build's allocator adds red zones to each block: a value takes about twice as much.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kValueAllowance = 2, kByteAllowance = 1.25;
#else
constexpr double kValueAllowance = 1, kByteAllowance = 1;
#endif
constexpr qint64 kBytesPerValue = 120 + 56;
constexpr qint64 kSheetBytes = qint64(32) << 20;
qint64 readingBound(qint64 fileBytes, quint64 values, qint64 copiedText)
{
    return qint64(double(kSheetBytes + 2 * fileBytes + copiedText) * kByteAllowance
        + double(kBytesPerValue * qint64(values)) * kValueAllowance);
}

QByteArray oneScanXml(int hosts)
{
    QVariantList list;
    for (int i = 0; i < hosts; ++i)
        list << QVariantMap { { "ip", QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1) } };
    return PropertyListWriter::toXml(QVariantList {
        QVariantMap { { "name", QStringLiteral("Office") }, { "type", qint64(5) }, { "hosts", list } } });
}

} // namespace

class tst_ImportSheetLimits : public QObject
{
    Q_OBJECT

    AppHarness h;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = h.env.root() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture");
        return path;
    }

    // The alert that refuses the file named `name` gives `reason`, and the sheet is gone.
    void refusedWith(QPointer<HXImportScanSheet> &sheet, const QString &name, const QString &reason)
    {
        HX_TRY_COMPARE(h.alerts.size(), 1, 120000);
        QCOMPARE(h.alerts.first().message, QStringLiteral("The file \u201c%1\u201d cannot be imported.").arg(name));
        QCOMPARE(h.alerts.first().informativeText, reason);
        HX_TRY_VERIFY(!sheet, 5000);
    }

    static int scansNamed(AppDelegate *d, const QString &name)
    {
        int found = 0;
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            found += scan->name() == name;
        return found;
    }

    // The columns of filesAtAndPastTheSizeLimit and filesAtAndPastTheLimits.
    static void limitColumns()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("size"); // of a file with a hole beyond "bplist00"
        QTest::addColumn<quint64>("values");
        QTest::addColumn<qint64>("copiedText");
        QTest::addColumn<int>("rows"); // listed; 0 when refused
        QTest::addColumn<QString>("reason");
    }
    // See filesAtAndPastTheSizeLimit.
    void fileAtOrPastALimit()
    {
        QFETCH(QString, file);
        QFETCH(qint64, size);
        QFETCH(quint64, values);
        QFETCH(qint64, copiedText);
        QFETCH(int, rows);
        QFETCH(QString, reason);
        AppDelegate *d = launchWithWindow(h);
        watchTerminationSignals(d);
        const QString path = h.env.root() + QStringLiteral("/limit.halvexo");
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            using HostileBackups::Shared;
            QByteArray bytes;
            if (file == QLatin1String("string") || file == QLatin1String("name"))
                bytes = HostileBackups::longStringXml(size, file == QLatin1String("name"));
            else if (file == QLatin1String("hole"))
                bytes = "bplist00";
            else if (file == QLatin1String("integers"))
                bytes = HostileBackups::manyReferences(quint32(values - 6), Shared::Integer);
            else if (file == QLatin1String("records"))
                bytes = HostileBackups::manyReferences(quint32(values - 6), Shared::EmptyDictionary, 2);
            else if (file == QLatin1String("xml"))
                bytes = HostileBackups::emptyRecordsXml(quint32(values - 1));
            else if (file == QLatin1String("text"))
                bytes = HostileBackups::sharedText(1 << 20, quint32(values - 1));
            else
                bytes = HostileBackups::nestedBinary(quint32(values - 1));
            QVERIFY(out.write(bytes) == bytes.size());
            if (size == 0)
                size = bytes.size();
            QCOMPARE(bytes.size() == size || file == QLatin1String("hole"), true);
            QVERIFY(out.resize(size));
        }
        if (reason == QLatin1String("values"))
            reason = QStringLiteral("The file holds more values than a Halvexo backup of its size (over %1).")
                         .arg(QLocale().toString(ScanBackupDocument::maxValues(size)));
        // The file's values as the reader counts them.
        if (file != QLatin1String("hole") && file != QLatin1String("string") && file != QLatin1String("name"))
            QCOMPARE(values <= ScanBackupDocument::maxValues(size),
                rows > 0 || file == QLatin1String("text") || file == QLatin1String("nested"));
        const qint64 before = residentBytes("VmRSS:");
        QVERIFY(resetPeak());
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        if (rows > 0) {
            HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 300000);
            QCOMPARE(sheet->tableView()->model()->rowCount(), rows);
            QVERIFY(h.alerts.isEmpty());
        } else {
            refusedWith(sheet, QStringLiteral("limit.halvexo"), reason);
        }
        const qint64 grown = residentBytes("VmHWM:") - before;
        // A file refused past its values or text has been read; one past the size has not.
        const qint64 bound
            = readingBound(file == QLatin1String("hole") ? 0 : size, rows > 0 ? values : 0, rows > 0 ? copiedText : 0);
        QVERIFY2(grown <= bound, qPrintable(QStringLiteral("%1 MB, bound %2 MB").arg(grown >> 20).arg(bound >> 20)));
        qInfo("peak %lld MB above the %lld MB before (bound %lld MB)", grown >> 20, before >> 20, bound >> 20);
        QElapsedTimer quit;
        quit.start();
        ::kill(::getpid(), SIGTERM);
        HX_TRY_COMPARE(h.quitCount, 1, 5000);
        QVERIFY2(quit.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(quit.elapsed())));
    }

private Q_SLOTS:
    void init() { h.resetAccount(); }
    void cleanup() { h.end(); }

    // A backup of many records that are no scans, each one reference to one empty dictionary (a
    // byte each): every row is listed, the reason once with its count. Escape, the close box and
    // SIGTERM act at once while the file is read (its tree held back); Escape once it is listed.
    // The sheet over a million records is the release bench's (bench/exchange/bench_backup_limits.cpp).
    void manyRecords_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("listed");
        for (const char *action : { "Escape", "Close", "SIGTERM" })
            QTest::addRow("%s, reading", action) << QString::fromLatin1(action) << false;
        QTest::newRow("Escape, listed") << QStringLiteral("Escape") << true;
    }
    void manyRecords()
    {
        QFETCH(QString, action);
        QFETCH(bool, listed);
        // More than the trees plist_free() counts above.
        constexpr quint32 kRecords = 20'000;
        AppDelegate *d = launchWithWindow(h);
        watchTerminationSignals(d);
        const QString path = writeFile(QStringLiteral("records.halvexo"),
            HostileBackups::manyReferences(kRecords, HostileBackups::Shared::EmptyDictionary));
        g_holdParse = !listed;
        const auto release = qScopeGuard([] {
            g_holdParse = false;
            // The next case starts without this one's tree being built beside it.
            QTest::qWaitFor([] { return g_parsing.load() == 0; }, hx::test::waitMs(60000));
        });
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet && sheet->isVisible());
        if (!listed) {
            HX_TRY_VERIFY(g_parsing.load() > 0, 30000);
            QVERIFY(!sheet->importButton()->isEnabled());
        }
        if (listed) {
            HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 30000);
            QCOMPARE(rows(sheet), int(kRecords) + 1);
            // The last row is there to scroll to.
            sheet->tableView()->scrollToBottom();
            QCOMPARE(sheet->tableView()->lineAt(sheet->tableView()->viewport()->height() - 1), int(kRecords));
            QCOMPARE(text(sheet, 0), QStringLiteral("Sound"));
            QVERIFY(importBox(sheet, 0).isChecked());
            const QString reason = QStringLiteral(
                "A scan without a name is of no stated kind; only network scans and custom scans can be imported.");
            for (const int row : { 1, int(kRecords) }) {
                QVERIFY(!importBox(sheet, row).isEnabled() && !importBox(sheet, row).isChecked());
                QCOMPARE(importBox(sheet, row).toolTip(), reason);
            }
            QCOMPARE(HXImportScanSheetTestAccess::problemsLabel(sheet)->text(),
                QStringLiteral("These scans of \u201crecords.halvexo\u201d cannot be imported:\n%1 (%2 entries)")
                    .arg(reason, QLocale().toString(kRecords)));
        }
        if (action == QLatin1String("SIGTERM")) {
            ::kill(::getpid(), SIGTERM);
            HX_TRY_COMPARE(h.quitCount, 1, 5000);
            return;
        }
        const int bigFrees = g_bigFrees;
        if (action == QLatin1String("Escape"))
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            QTest::mouseClick(HXImportScanSheetTestAccess::closeButton(sheet), Qt::LeftButton);
        QVERIFY(!sheet->isVisible());
        HX_TRY_VERIFY(!sheet, 5000);
        QVERIFY(h.alerts.isEmpty());
        // The file's tree, built once the reader goes on, is freed, and not on the main thread.
        g_holdParse = false;
        HX_TRY_COMPARE(g_bigFrees.load(), bigFrees + 1, 30000);
        QCOMPARE(g_bigFreesOnMain.load(), 0);
    }

    // One sound scan and many entries that are no scans, imported: the window answers
    // throughout, the scan is imported, one message tells the refused entries once with their
    // count, and SIGTERM then ends the application at once.
    void entriesThatAreNoScansImported_data()
    {
        QTest::addColumn<int>("entries");
        QTest::newRow("10,000") << 10'000;
        QTest::newRow("1,000,000") << 1'000'000;
    }
    void entriesThatAreNoScansImported()
    {
        QFETCH(int, entries);
        AppDelegate *d = launchWithWindow(h);
        watchTerminationSignals(d);
        const QString path = writeFile(QStringLiteral("entries.halvexo"),
            HostileBackups::manyReferences(quint32(entries), HostileBackups::Shared::Integer));
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        // From the sheet on screen: reading, listing, the import, its message.
        MainThreadGaps gaps;
        gaps.start();
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 120000);
        const QString refused
            = QStringLiteral("An entry of the file is not a scan (7). (%1 entries)").arg(QLocale().toString(entries));
        QCOMPARE(HXImportScanSheetTestAccess::problemsLabel(sheet)->text(),
            QStringLiteral("These scans of \u201centries.halvexo\u201d cannot be imported:\n") + refused);
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        const auto messages = [] {
            QList<QMessageBox *> boxes;
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
                    boxes << box;
            return boxes;
        };
        HX_TRY_VERIFY(!messages().isEmpty(), 120000);
        HX_TRY_VERIFY(!sheet, 5000);
        QCOMPARE(messages().size(), 1);
        QCOMPARE(messages().first()->text(), QStringLiteral("Some scans of the file could not be imported."));
        QCOMPARE(messages().first()->informativeText(), refused);
        QCOMPARE(scansNamed(d, QStringLiteral("Sound")), 1);
        gaps.stop();
        // A message of a line per entry held the window for seconds (minutes at a million). In
        // this sanitized build the sheet's first showing and listing take 100-550 ms of the main
        // thread's CPU, whatever the count of entries: the 50 ms bound is the release bench's.
        QVERIFY2(gaps.worstCpuMs() <= 2000, qPrintable(QStringLiteral("%1 ms").arg(gaps.worstCpuMs())));
        QElapsedTimer quit;
        quit.start();
        ::kill(::getpid(), SIGTERM);
        HX_TRY_COMPARE(h.quitCount, 1, 5000);
        QVERIFY2(quit.elapsed() < hx::test::promisedMs(1000), qPrintable(QStringLiteral("%1 ms").arg(quit.elapsed())));
    }

    // SIGTERM from within an import's save (at its 1,000th of 30,000 pings): the quit does not
    // wait for the save, and nothing of the import is kept.
    void signalWhileAnImportSaves()
    {
        AppDelegate *d = launchWithWindow(h);
        watchTerminationSignals(d);
        QVariantList hosts;
        for (int i = 0; i < 200; ++i) {
            QVariantList pings;
            for (int p = 0; p < 150; ++p)
                pings << QVariantMap { { "time", 1.5 + p }, { "date", QStringLiteral("2026-11-01 08:00") } };
            hosts << QVariantMap { { "ip", QStringLiteral("198.18.0.%1").arg(i + 1) }, { "pings", pings } };
        }
        const QString path = writeFile(QStringLiteral("big.halvexo"),
            PropertyListWriter::toXml(QVariantList {
                QVariantMap { { "name", QStringLiteral("Big") }, { "type", qint64(5) }, { "hosts", hosts } } }));
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 120000);
        g_pingRows = 0;
        g_signalSentAt = 0;
        g_signalInPingSave = true;
        const auto disarm = qScopeGuard([] { g_signalInPingSave = false; });
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        HX_TRY_COMPARE(h.quitCount, 1, 120000);
        const qint64 quitAt = steadyMs();
        QVERIFY(g_signalSentAt > 0);
        QVERIFY2(quitAt - g_signalSentAt < 1000, qPrintable(QStringLiteral("%1 ms").arg(quitAt - g_signalSentAt)));
        HX_TRY_VERIFY(!sheet || !sheet->isRunning(), 5000);
        QCOMPARE(scansNamed(d, QStringLiteral("Big")), 0);
        QCOMPARE(d->managedObjectContext()->countForFetch(FetchRequest(QStringLiteral("Ping"))), 0);
    }

    // Files past the limits, refused with their reason before a tree is built: references
    // that make more values than a backup of the file's size has, text copied past what a
    // backup holds, and a file larger than a backup can be (not read at all).
    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size"); // of a file with a hole, when no bytes are given
        QTest::addColumn<QString>("reason");
        const QByteArray references = HostileBackups::manyReferences(10'000'000, HostileBackups::Shared::Integer);
        QTest::newRow("10 MB of ten million references to one integer")
            << references << qint64(0)
            << QStringLiteral("The file holds more values than a Halvexo backup of its size (over %1).")
                   .arg(QLocale().toString(ScanBackupDocument::maxValues(references.size())));
        QTest::newRow("a text of 1 MB referred to 600 times") << HostileBackups::sharedText(1 << 20,
            600) << qint64(0) << QStringLiteral("The file holds more text than a Halvexo backup can (512 MB).");
        QTest::newRow("1 GB") << QByteArray() << (qint64(1) << 30)
                              << QStringLiteral("The file is larger than a Halvexo backup can be (512 MB).");
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        AppDelegate *d = launchWithWindow(h);
        const int scans = d->managedObjectContext()->countForFetch(FetchRequest(QStringLiteral("Scan")));
        const QString path = writeFile(QStringLiteral("refused.halvexo"), bytes);
        if (size > 0)
            QVERIFY(QFile::resize(path, size));
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        refusedWith(sheet, QStringLiteral("refused.halvexo"), reason);
        QCOMPARE(d->managedObjectContext()->countForFetch(FetchRequest(QStringLiteral("Scan"))), scans);
    }

    // Files at each limit the README states and one past it, through File > Import…: those at
    // it are listed within the memory it states (the sheet's peak above what the application
    // held before), those past it refused with their reason; SIGTERM then ends the application
    // at once. The largest files at the limits (16 million values) are the benchmark's: here
    // they are refused one value past them. The file's size first, then its values, text and
    // depth.
    void filesAtAndPastTheSizeLimit_data()
    {
        limitColumns();
        const qint64 kMax = ScanBackupDocument::kMaxFileBytes;
        QTest::newRow("512 MB") << QStringLiteral("string") << kMax << quint64(2) << qint64(0) << 1 << QString();
        QTest::newRow("512 MB, a scan's name")
            << QStringLiteral("name") << kMax << quint64(5) << qint64(0) << 1 << QString();
        QTest::newRow("512 MB and a byte")
            << QStringLiteral("hole") << kMax + 1 << quint64(0) << qint64(0) << 0
            << QStringLiteral("The file is larger than a Halvexo backup can be (512 MB).");
    }
    void filesAtAndPastTheSizeLimit() { fileAtOrPastALimit(); }
    void filesAtAndPastTheLimits_data()
    {
        limitColumns();
        const QString tooMany = QStringLiteral("values"); // the reason, told with the file's size
        // References to one integer, 1 byte each: copies + 6 values in copies + 100 bytes.
        const quint32 perByte = quint32(2 * (ScanBackupDocument::kFreeValues + 50 - 6));
        const quint32 texts = quint32(ScanBackupDocument::kMaxTextBytes / ((1 << 20) + 1));
        QTest::newRow("values per byte") << QStringLiteral("integers") << qint64(perByte + 100) << quint64(perByte + 6)
                                         << qint64(0) << int(perByte) + 1 << QString();
        QTest::newRow("values per byte, one more")
            << QStringLiteral("integers") << qint64(perByte + 101) << quint64(perByte + 7) << qint64(0) << 0 << tooMany;
        const quint64 past = ScanBackupDocument::kMaxValues + 1;
        QTest::newRow("16 million values and one, binary")
            << QStringLiteral("records") << qint64(0) << past << qint64(0) << 0 << tooMany;
        QTest::newRow("16 million values and one, XML")
            << QStringLiteral("xml") << qint64(0) << past << qint64(0) << 0 << tooMany;
        QTest::newRow("512 MB of copied text") << QStringLiteral("text") << qint64(0) << quint64(texts + 1)
                                               << qint64(texts) * ((1 << 20) + 1) << int(texts) << QString();
        QTest::newRow("512 MB of copied text, one more")
            << QStringLiteral("text") << qint64(0) << quint64(texts + 2) << qint64(texts + 1) * ((1 << 20) + 1) << 0
            << QStringLiteral("The file holds more text than a Halvexo backup can (512 MB).");
        QTest::newRow("256 deep") << QStringLiteral("nested") << qint64(0) << quint64(257) << qint64(0) << 1
                                  << QString();
        QTest::newRow("257 deep") << QStringLiteral("nested") << qint64(0) << quint64(258) << qint64(0) << 0
                                  << QStringLiteral("The file holds values nested deeper than a backup has them.");
    }
    void filesAtAndPastTheLimits() { fileAtOrPastALimit(); }

    // SIGTERM while the sheet reads a file at the limits of values and size, as soon as it is
    // shown or once libplist builds its tree: the application ends at once, and a reader that
    // has not reached libplist does not start it.
    void signalWhileAFileAtTheLimitsIsRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("parsing");
        QTest::newRow("16 million values, binary (32 MB), reading") << QStringLiteral("records") << false;
        QTest::newRow("16 million values, binary (32 MB), parsing") << QStringLiteral("records") << true;
        QTest::newRow("16 million values, XML (112 MB), reading") << QStringLiteral("xml") << false;
        QTest::newRow("512 MB, reading") << QStringLiteral("string") << false;
    }
    void signalWhileAFileAtTheLimitsIsRead()
    {
        QFETCH(QString, file);
        QFETCH(bool, parsing);
        AppDelegate *d = launchWithWindow(h);
        watchTerminationSignals(d);
        const quint64 values = ScanBackupDocument::kMaxValues;
        const QString path = writeFile(QStringLiteral("limit.halvexo"),
            file == QLatin1String("records")
                ? HostileBackups::manyReferences(quint32(values - 6), HostileBackups::Shared::EmptyDictionary, 2)
                : file == QLatin1String("xml") ? HostileBackups::emptyRecordsXml(quint32(values - 1))
                                               : HostileBackups::longStringXml(ScanBackupDocument::kMaxFileBytes));
        const int parses = g_parses;
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet && sheet->isVisible());
        if (parsing)
            HX_TRY_VERIFY(g_parsing.load() > 0, 120000);
        QVERIFY(!sheet->importButton()->isEnabled());
        QElapsedTimer quit;
        quit.start();
        ::kill(::getpid(), SIGTERM);
        HX_TRY_COMPARE(h.quitCount, 1, 5000);
        QVERIFY2(quit.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(quit.elapsed())));
        // The next case starts without this one's tree being built beside it.
        HX_TRY_VERIFY(g_parsing.load() == 0, 600000);
        if (!parsing)
            QCOMPARE(g_parses.load(), parses);
    }

    // Another program cuts the file to 1,000 bytes and writes it again, over and over, while
    // the sheet reads it (three times): each read gets some version of it, whole or cut, and
    // the application lists it or says it is damaged.
    void fileCutWhileRead()
    {
        AppDelegate *d = launchWithWindow(h);
        const QByteArray whole = oneScanXml(100000);
        const QString path = writeFile(QStringLiteral("cut.halvexo"), whole);
        std::atomic<bool> stop = false;
        std::thread cutter([&] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
            while (fd >= 0 && !stop.load()) {
                [[maybe_unused]] int cut = ::ftruncate(fd, 1000);
                [[maybe_unused]] ssize_t n = ::pwrite(fd, whole.constData(), size_t(whole.size()), 0);
            }
            if (fd >= 0)
                ::close(fd);
        });
        const auto stopCutting = qScopeGuard([&] {
            stop = true;
            cutter.join();
        });
        for (int read = 0; read < 3; ++read) {
            h.alerts.clear();
            QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
            QVERIFY(sheet);
            HX_TRY_VERIFY(!h.alerts.isEmpty() || sheet->importButton()->isEnabled(), 60000);
            if (!h.alerts.isEmpty()) {
                refusedWith(sheet, QStringLiteral("cut.halvexo"),
                    QStringLiteral("The file is damaged or is not a Halvexo backup."));
                continue;
            }
            QCOMPARE(rows(sheet), 1);
            QCOMPARE(text(sheet, 0, HXImportRecordsModel::HostsColumn), QStringLiteral("100000"));
            QTest::keyClick(sheet, Qt::Key_Escape);
            HX_TRY_VERIFY(!sheet, 5000);
        }
    }

    // Reasons that refuse records are listed once each, with how many records they refuse;
    // past ten reasons the rest are only counted.
    void reasonsListedOnce()
    {
        AppDelegate *d = launchWithWindow(h);
        QVariantList records;
        QStringList reasons;
        for (int i = 1; i <= 12; ++i) {
            const QString name = QStringLiteral("S%1").arg(i);
            for (int copy = 0; copy < (i == 1 ? 3 : 1); ++copy)
                records << QVariantMap { { "name", name }, { "type", qint64(11) }, { "hosts", QVariantList() } };
            reasons << QStringLiteral("The scan \u201c%1\u201d is of a kind this version does not know (11); only "
                                      "network scans and custom scans can be imported.")
                           .arg(name);
        }
        QPointer<HXImportScanSheet> sheet
            = importThroughTheMenu(d, writeFile(QStringLiteral("kinds.halvexo"), PropertyListWriter::toXml(records)));
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QCOMPARE(rows(sheet), 14);
        reasons[0] += QStringLiteral(" (3 entries)");
        QCOMPARE(HXImportScanSheetTestAccess::problemsLabel(sheet)->text(),
            QStringLiteral("These scans of \u201ckinds.halvexo\u201d cannot be imported:\n")
                + reasons.mid(0, 10).join(u'\n') + QStringLiteral("\n\u2026 and 2 more."));
    }

    // The choices of a row go into its record: a preset target is shown, the user picks the
    // target of another row in its menu and ticks its "Only latest ping"; both records' hosts
    // land in the existing scan, the second with its latest ping only.
    void choicesPerRecord()
    {
        AppDelegate *d = launchWithWindow(h);
        const auto record = [](const QString &name, const QStringList &ips) {
            QVariantList hosts;
            for (const QString &ip : ips)
                hosts << QVariantMap { { "ip", ip },
                    { "pings",
                        QVariantList { QVariantMap { { "time", 1.5 }, { "date", QStringLiteral("2026-11-01 08:00") } },
                            QVariantMap { { "time", 2.5 }, { "date", QStringLiteral("2026-11-01 08:01") } } } } };
            return QVariantMap { { "name", name }, { "type", qint64(5) }, { "hosts", hosts } };
        };
        QVariantMap office
            = record(QStringLiteral("Office"), { QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.2") });
        office.insert(QStringLiteral("addHostsToScan"), QStringLiteral("Existing"));
        const QString path = writeFile(QStringLiteral("choices.halvexo"),
            PropertyListWriter::toXml(
                QVariantList { office, record(QStringLiteral("Lab"), { QStringLiteral("198.18.1.1") }) }));
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 5000);
        QCOMPARE(text(sheet, 0, HXImportRecordsModel::TargetColumn), QStringLiteral("Existing"));
        QCOMPARE(text(sheet, 1, HXImportRecordsModel::TargetColumn), QStringLiteral("New scan"));
        // The target's menu opens on a click in its cell; the arrow key picks the next entry.
        QTableView *table = sheet->tableView();
        const QModelIndex target = cell(sheet, 1, HXImportRecordsModel::TargetColumn);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(target).center());
        QComboBox *menu = nullptr;
        HX_TRY_VERIFY((menu = table->viewport()->findChild<QComboBox *>()), 5000);
        QCOMPARE(menu->currentText(), QStringLiteral("New scan"));
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(text(sheet, 1, HXImportRecordsModel::TargetColumn), QStringLiteral("Existing"));
        clickCheckBox(sheet, 1, HXImportRecordsModel::LatestPingsColumn);
        QCOMPARE(
            cell(sheet, 1, HXImportRecordsModel::LatestPingsColumn).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 20000);
        Scan *existing = nullptr;
        HX_TRY_VERIFY(
            [&] {
                for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
                    if (scan->name() == QLatin1String("Existing") && scan->devices().size() == 3)
                        existing = scan;
                return existing != nullptr;
            }(),
            20000);
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            QVERIFY(scan->name() != QLatin1String("Office") && scan->name() != QLatin1String("Lab"));
        for (Device *host : existing->devices())
            QCOMPARE(host->toMany(QStringLiteral("pings")).size(), host->ip() == QLatin1String("198.18.1.1") ? 1 : 2);
    }

    // A file of sound scans (references 8 bytes wide, for the values each record makes), three
    // times the stretch a key or type-ahead looks through and one: rows far down the list are
    // reached with the keys and the scroll bar, and act as the first do: a click ticks off the row
    // under it, a click on its target opens that row's menu over it. Each step holds the main
    // thread briefly, type-ahead for a text no row starts with included. The keys' cost over a
    // million rows is the release bench's (bench/exchange/bench_backup_limits.cpp).
    void rowsFarDownTheList()
    {
        constexpr int kRows = 3 * HXLeanTableView::kSearchedRows + 1;
        // The row the scroll bar puts at the top, and the row whose target menu opens.
        constexpr int kTop = kRows - 1000;
        constexpr int kMenuRow = kRows - 500;
        AppDelegate *d = launchWithWindow(h);
        const QString path = writeFile(QStringLiteral("scans.halvexo"),
            HostileBackups::manyReferences(kRows - 1, HostileBackups::Shared::Scan, 8));
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(sheet->importButton()->isEnabled(), 30000);
        QCOMPARE(rows(sheet), kRows);
        HXLeanTableView *table = sheet->tableView();
        HX_TRY_VERIFY(table->isVisible() && table->viewport()->height() > 4 * table->lineHeight(), 5000);
        const auto name = [&](int row) { return cell(sheet, row, HXImportRecordsModel::NameColumn); };
        const auto onScreen = [&](int row) {
            return table->viewport()->rect().contains(table->visualRect(name(row)));
        };
        const auto placed = [&](int row) {
            const QRect rect = table->visualRect(name(row));
            return QStringLiteral("row %1 at y %2 of %3 px, scrolled %4 of %5")
                .arg(row)
                .arg(rect.y())
                .arg(table->viewport()->height())
                .arg(table->verticalScrollBar()->value())
                .arg(table->verticalScrollBar()->maximum());
        };
        const int page = table->viewport()->height() / table->lineHeight();
        MainThreadGaps gaps;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(name(0)).center());
        QCOMPARE(table->currentIndex(), name(0));
        struct Key
        {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int row;
        };
        for (const Key &key : { Key { Qt::Key_End, Qt::ControlModifier, kRows - 1 },
                 Key { Qt::Key_Up, {}, kRows - 2 }, Key { Qt::Key_PageUp, {}, kRows - 2 - page },
                 Key { Qt::Key_Down, {}, kRows - 1 - page }, Key { Qt::Key_X, {}, kRows - 1 - page },
                 Key { Qt::Key_Home, Qt::ControlModifier, 0 } }) {
            QTest::keyClick(table, key.key, key.modifiers);
            QCOMPARE(table->currentIndex(), name(key.row));
            QVERIFY2(onScreen(key.row), qPrintable(placed(key.row)));
        }
        QCOMPARE(table->verticalScrollBar()->value(), 0);
        // The scroll bar to row kTop; that row is the top one, and the one under a click.
        table->verticalScrollBar()->setValue(kTop * table->lineHeight());
        QCOMPARE(
            table->indexAt(QPoint(table->columnViewportPosition(HXImportRecordsModel::NameColumn) + 2, 1)), name(kTop));
        QVERIFY(importBox(sheet, kTop + 3).isChecked());
        clickCheckBox(sheet, kTop + 3);
        QVERIFY(!importBox(sheet, kTop + 3).isChecked());
        QVERIFY(importBox(sheet, kTop + 2).isChecked() && importBox(sheet, kTop + 4).isChecked());
        // The target's menu on row kMenuRow, over its cell.
        const QModelIndex target = cell(sheet, kMenuRow, HXImportRecordsModel::TargetColumn);
        table->scrollTo(target);
        QVERIFY(onScreen(kMenuRow));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(target).center());
        QComboBox *menu = nullptr;
        HX_TRY_VERIFY((menu = table->viewport()->findChild<QComboBox *>()), 5000);
        QVERIFY(menu->isVisible() && table->visualRect(target).contains(menu->geometry()));
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(text(sheet, kMenuRow, HXImportRecordsModel::TargetColumn), QStringLiteral("Existing"));
        for (const int row : { kMenuRow - 1, kMenuRow + 1 })
            QCOMPARE(text(sheet, row, HXImportRecordsModel::TargetColumn), QStringLiteral("New scan"));
        QCoreApplication::processEvents();
        gaps.stop();
        // Each step paints and asks for the rows on screen only; a walk over a million rows took
        // seconds in this sanitized build.
        QVERIFY2(gaps.worstCpuMs() <= 250, qPrintable(QStringLiteral("%1 ms").arg(gaps.worstCpuMs())));
        qInfo("longest step %.1f ms", gaps.worstCpuMs());
        QTest::keyClick(sheet, Qt::Key_Escape);
        HX_TRY_VERIFY(!sheet, 5000);
    }

    // A named pipe is read as it comes, on the reader's thread: a writer that never stops is
    // refused once it passed the size of a backup, and one that keeps writing after the sheet
    // closed finds the pipe closed by the reader.
    void namedPipe_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("fed without end") << false;
        QTest::newRow("closed while fed") << true;
    }
    void namedPipe()
    {
        QFETCH(bool, close);
        AppDelegate *d = launchWithWindow(h);
        const QString path = h.env.root() + QStringLiteral("/pipe.halvexo");
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QPointer<HXImportScanSheet> sheet = importThroughTheMenu(d, path);
        QVERIFY(sheet && sheet->isVisible());
        // The writer: blocks until the reader opened the pipe, then writes until it is closed.
        std::atomic<qint64> written = 0;
        std::atomic<bool> stop = false, broken = false;
        std::thread writer([&] {
            std::signal(SIGPIPE, SIG_IGN);
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
            const QByteArray block(1 << 20, ' ');
            while (fd >= 0 && !stop.load()) {
                const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
                if (n < 0) {
                    broken = errno == EPIPE;
                    break;
                }
                written += n;
            }
            if (fd >= 0)
                ::close(fd);
        });
        const auto stopWriting = qScopeGuard([&] {
            stop = true;
            // A writer still waiting for a reader gets one that goes at once.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer.join();
            if (fd >= 0)
                ::close(fd);
        });
        if (close) {
            HX_TRY_VERIFY(written.load() > 0, 5000);
            QTest::keyClick(sheet, Qt::Key_Escape);
            QVERIFY(!sheet->isVisible());
            // The reader stops at once, far short of the size it would read.
            HX_TRY_VERIFY(broken.load(), 5000);
            QVERIFY(written.load() < ScanBackupDocument::kMaxFileBytes / 2);
            HX_TRY_VERIFY(!sheet, 5000);
            QVERIFY(h.alerts.isEmpty());
            return;
        }
        refusedWith(sheet, QStringLiteral("pipe.halvexo"),
            QStringLiteral("The file is larger than a Halvexo backup can be (512 MB)."));
        QVERIFY(written.load() > ScanBackupDocument::kMaxFileBytes);
        HX_TRY_VERIFY(broken.load(), 5000);
    }
};

HALVEXO_TEST_MAIN_PARTS(tst_ImportSheetLimits)
#include "tst_ImportSheetLimits.moc"
