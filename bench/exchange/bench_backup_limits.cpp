// Backups at each of the reader's limits and one past it, each read in processes of its own:
// the reader's outcome, CPU time and memory (peak resident size above the process's own before
// it reads), the import sheet's listing of it (CPU time until its rows are shown, and the main
// thread's longest event while it reads and lists them), against plain
// libplist reading and parsing the same bytes in the same run; memory per value and per file
// byte; for a file that is read, the main thread's longest event while the sheet imports it.
// The same for the application's own backup of 10,000 hosts x 100 pings and for a million
// records (one reference each to one empty dictionary). Then the import sheet over those
// records: the time until they are listed and the main thread's longest gap while it reads,
// lists and closes, and the longest key step over its rows (Ctrl+End, Up, Page Up, a type-ahead
// letter no row starts with, Ctrl+Home: the main thread's CPU time of each), against a plain
// QTableView over a model of as many rows.

#include "BenchShort.h"
#include "HXLogTestAccess.h"
#include "HostileBackups.h"
#include "OwnBackup.h"
#include "PanelsTestAccess.h"
#include "StallProbe.h"
#include "model/entities/HalvexoModel.h"
#include "model/exchange/ScanBackupDocument.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/PropertyListWriter.h"
#include "ui/exchange/HXImportScanSheet.h"
#include "ui/widgets/Alert.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <plist/plist.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// CPU time of the whole process (every thread), in ms.
double processCpuMs()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Resident size now, in MB.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Runs `work` in a child process; its line of output and its peak resident size in MB.
std::pair<QByteArray, double> inChild(const std::function<QByteArray()> &work)
{
    int out[2];
    if (::pipe(out) != 0)
        std::exit(1);
    std::fflush(stdout); // nothing buffered is printed again by the child
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const QByteArray line = work();
        [[maybe_unused]] ssize_t n = ::write(out[1], line.constData(), size_t(line.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray line;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    rusage usage = {};
    ::wait4(child, &status, 0, &usage);
    return { line, double(usage.ru_maxrss) / 1024.0 };
}

// A file of the case: its bytes written to disk, or a named pipe fed with them by a thread of
// the reading process (without end, when `endless`).
struct Case
{
    const char *limit;
    const char *name;
    QString path;
    qint64 size = 0;
    quint64 values = 0; // what libplist makes of it
    bool pipe = false, endless = false, past = false;
};

// The main thread's longest event (CPU ms) while the sheet imports what it listed, or -1 when
// it listed nothing or the import did not end within a bound.
double worstImportEventMs(HXImportScanSheet *sheet, QEventLoop &loop)
{
    if (!sheet->importButton()->isEnabled())
        return -1;
    bool ended = false;
    QObject::connect(sheet, &HXImportScanSheet::importEnded, &loop, [&] {
        ended = true;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(600'000);
    StallProbe probe;
    probe.start();
    sheet->startImport();
    loop.exec();
    return ended ? probe.worstCpuMs() : -1;
}

// Feeds the case's pipe while `run` reads it; the feeder ends when the reader closes the pipe.
template <typename Run> auto throughPipe(const Case &c, const QString &source, Run run)
{
    std::thread feeder;
    if (c.pipe) {
        feeder = std::thread([&c, source] {
            std::signal(SIGPIPE, SIG_IGN);
            QFile from(source);
            if (!from.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "cannot read %s\n", qPrintable(source));
            const int fd = ::open(QFile::encodeName(c.path).constData(), O_WRONLY | O_CLOEXEC);
            const QByteArray block = c.endless ? QByteArray(1 << 20, ' ') : QByteArray();
            for (bool open = fd >= 0; open;) {
                const QByteArray bytes = c.endless ? block : from.read(1 << 20);
                qsizetype done = 0;
                for (ssize_t n = 0; done < bytes.size() && n >= 0; done += std::max<ssize_t>(n, 0))
                    n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                open = !bytes.isEmpty() && done == bytes.size();
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    auto result = run();
    if (feeder.joinable())
        feeder.join();
    return result;
}

// 255 arrays in one another, each holding `wide` true values besides the next.
QByteArray wideXml(int wide)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n");
    const QByteArray level = QByteArray("<true/>").repeated(wide);
    for (int i = 0; i < 255; ++i)
        xml += "<array>" + level;
    xml += QByteArray("</array>").repeated(255) + "</plist>\n";
    return xml;
}

// A binary list of 2^28 one-byte offsets, all to one empty array at its root.
QByteArray longOffsetTable()
{
    constexpr quint32 kObjects = 1u << 28;
    QByteArray bytes("bplist00\xa0", 9);
    bytes.append(QByteArray(qsizetype(kObjects), char(8)));
    bytes.append(QByteArray(6, 0));
    bytes.append(char(1));
    bytes.append(char(1));
    for (const quint64 v : { quint64(kObjects), quint64(0), quint64(9) })
        for (int i = 7; i >= 0; --i)
            bytes.append(char(v >> (8 * i)));
    return bytes;
}

class Rows : public QAbstractTableModel
{
public:
    explicit Rows(int rows)
        : m_rows(rows)
    {
    }
    int rowCount(const QModelIndex & = {}) const override { return m_rows; }
    int columnCount(const QModelIndex & = {}) const override { return 7; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }

private:
    int m_rows;
};

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The main thread's CPU time of the longest of a few keys a user moves through a long list
// with, each with the events it leaves (paints included).
double worstKeyStepCpuMs(QWidget *view)
{
    struct Key
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    double worst = 0;
    view->setFocus();
    for (const Key &key :
        { Key { Qt::Key_End, Qt::ControlModifier, {} }, Key { Qt::Key_Up, {}, {} }, Key { Qt::Key_PageUp, {}, {} },
            Key { Qt::Key_X, {}, QStringLiteral("x") }, Key { Qt::Key_Home, Qt::ControlModifier, {} } }) {
        const double before = threadCpuMs();
        QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.text);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, key.text);
        QApplication::sendEvent(view, &release);
        QCoreApplication::processEvents();
        worst = std::max(worst, threadCpuMs() - before);
    }
    return worst;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The files are read in children forked before the application starts any thread.
    QTemporaryDir dir;
    const auto write = [&](const char *name, const QByteArray &bytes, qint64 size = 0) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || (size && !file.resize(size)))
            std::exit(1);
        return file.fileName();
    };
    const quint32 kRecords = quint32(benchSize(1'000'000, 10'000));
    const QString million
        = write("million", HostileBackups::manyReferences(kRecords, HostileBackups::Shared::EmptyDictionary));
    // The short form reads the same kinds of files far within the limits.
    const bool full = !benchShort();
    const qint64 kSize = full ? ScanBackupDocument::kMaxFileBytes : 1 << 20;
    const quint32 kValues = quint32(full ? ScanBackupDocument::kMaxValues : 20'000);
    // Values of references to an integer at one per two bytes beyond the free ones: the file
    // is copies + 100 bytes and makes copies + 6 values.
    const quint32 kPerByte = quint32(full ? 2 * (ScanBackupDocument::kFreeValues + 50 - 6) : 20'000);
    const quint32 kTextCopies = full ? quint32(ScanBackupDocument::kMaxTextBytes / ((1 << 20) + 1)) : 4;
    const QString longString = write("string", HostileBackups::longStringXml(kSize));
    std::vector<Case> cases;
    const auto add = [&](Case c, const QByteArray &bytes, quint64 values, qint64 hole = 0) {
        c.path = write(QByteArray::number(qsizetype(cases.size())).constData(), bytes, hole);
        c.size = hole ? hole : bytes.size();
        c.values = values;
        cases.push_back(c);
    };
    const auto addPipe = [&](Case c) {
        c.path = dir.filePath(QStringLiteral("pipe%1").arg(cases.size()));
        if (::mkfifo(QFile::encodeName(c.path).constData(), 0600) != 0)
            std::exit(1);
        c.size = c.endless ? kSize + 1 : kSize;
        c.values = 2;
        c.pipe = true;
        cases.push_back(c);
    };
    cases.push_back({ "file size", "XML of one string at the size", longString, kSize, 2 });
    add({ "file size", "past: 1 byte more (a hole)", {}, 0, 0, false, false, true }, QByteArray("bplist00"), 0,
        kSize + 1);
    addPipe({ "pipe", "pipe of the XML at the size" });
    // A pipe is refused past 512 MB whatever the form: the short form leaves it out.
    if (full)
        addPipe({ "pipe", "past: pipe fed without end", {}, 0, 0, true, true, true });
    using HostileBackups::Shared;
    add({ "values", "binary, empty records, 2-byte refs" },
        HostileBackups::manyReferences(kValues - 6, Shared::EmptyDictionary, 2), kValues);
    add({ "values", "past: 1 value more", {}, 0, 0, false, false, true },
        HostileBackups::manyReferences(kValues - 5, Shared::EmptyDictionary, 2), kValues + 1);
    add({ "values", "XML, empty records" }, HostileBackups::emptyRecordsXml(kValues - 1), kValues);
    add({ "values", "past: XML, 1 value more", {}, 0, 0, false, false, true }, HostileBackups::emptyRecordsXml(kValues),
        kValues + 1);
    add({ "values per byte", "refs to one integer, 1-byte refs" },
        HostileBackups::manyReferences(kPerByte, Shared::Integer), kPerByte + 6);
    add({ "values per byte", "past: 1 reference more", {}, 0, 0, false, false, true },
        HostileBackups::manyReferences(kPerByte + 1, Shared::Integer), kPerByte + 7);
    add({ "copied text", "1 MB text referred to from the root" }, HostileBackups::sharedText(1 << 20, kTextCopies),
        kTextCopies + 1);
    add({ "copied text", "past: 1 reference more", {}, 0, 0, false, false, true },
        HostileBackups::sharedText(1 << 20, kTextCopies + 1), kTextCopies + 2);
    add({ "nesting", "256 arrays deep" }, HostileBackups::nestedBinary(256), 257);
    add({ "nesting", "past: 257 deep", {}, 0, 0, false, false, true }, HostileBackups::nestedBinary(257), 258);
    add({ "(other)", "XML 255 deep, wide" }, wideXml(benchSize(39'000, 400)), 0);
    // The application's own backup, and many records: not at a limit, listed and imported.
    {
        const int hosts = benchSize(10'000, 200), pings = benchSize(100, 20);
        const QString own = dir.filePath(QStringLiteral("own"));
        if (!PropertyListWriter::writeXmlFile(ownBackupDocument(hosts, pings), own))
            std::exit(1);
        cases.push_back(
            { "(own backup)", qstrdup(qPrintable(QStringLiteral("%1 hosts x %2 pings").arg(hosts).arg(pings))), own,
                QFileInfo(own).size(), 0 });
    }
    cases.push_back({ "(records)", qstrdup(qPrintable(QStringLiteral("%1 empty records").arg(kRecords))), million,
        QFileInfo(million).size(), kRecords + 2 });
    if (full)
        add({ "(other)", "1-byte offset table of 2^28 objects" }, longOffsetTable(), 0);

    std::printf("CPU time in ms (all threads); memory: peak resident size above the process's own before the read, "
                "in MB; gap: the sheet's longest main-thread event (CPU ms); bytes per value (or per file byte, B/B, "
                "for a file of few values); import: the longest main-thread event while the sheet imports the file "
                "(CPU ms; goal for both <= 50)\n"
                "%-15s %-38s %-22s %8s %7s | %8s %7s | %5s %5s | %8s %7s %5s %5s %6s | %9s\n",
        "limit", "file", "reader", "CPU", "MB", "libplist", "MB", "CPU", "mem", "sheet", "MB", "/lib", "gap", "import",
        "per");
    bool faults = false;
    double worstListing = 0, worstImport = 0, recordsRatio = -1;
    // BENCH_LIMIT=<limit> runs the cases of one limit ("file size", "values", …).
    const QByteArray only = qgetenv("BENCH_LIMIT");
    for (const Case &c : cases) {
        if (!only.isEmpty() && only != c.limit)
            continue;
        // The reader alone: its outcome, CPU time and growth.
        const auto [reader, readerPeak] = inChild([&c, &longString] {
            const double before = residentMb();
            const double cpu = processCpuMs();
            return throughPipe(c, longString, [&] {
                std::atomic<bool> abandoned = false;
                QString error;
                const std::optional<ScanBackupDocument> document = ScanBackupDocument::read(c.path, &error, &abandoned);
                const QString outcome
                    = document ? QStringLiteral("read, %1 records").arg(document->size()) : error.left(22);
                return QStringLiteral("%1\t%2\t%3")
                    .arg(outcome)
                    .arg(processCpuMs() - cpu, 0, 'f', 0)
                    .arg(before)
                    .toUtf8();
            });
        });
        // libplist: the bytes read into memory and parsed.
        const auto [peer, peerPeak] = inChild([&c, &longString] {
            const double before = residentMb();
            const double cpu = processCpuMs();
            return throughPipe(c, longString, [&] {
                QByteArray data;
                QFile file(c.path);
                if (file.open(QIODevice::ReadOnly))
                    for (QByteArray chunk; data.size() <= c.size && !(chunk = file.read(1 << 20)).isEmpty();)
                        data += chunk;
                plist_t root = nullptr;
                if (!c.past || c.values > 0)
                    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
                if (root)
                    plist_free(root);
                return QStringLiteral("%1\t%2").arg(processCpuMs() - cpu, 0, 'f', 0).arg(before).toUtf8();
            });
        });
        // The import sheet: CPU time from its start until it lists the records or refuses the file.
        const auto [sheet, sheetPeak] = inChild([&c, &longString, &dir] {
            int argc = 1;
            char name[] = "bench_backup_limits";
            char *argv[] = { name, nullptr };
            // BENCH_SLOW_EVENTS=1 names the slow events of the listing and the import.
            SlowEventApp<QApplication> app(argc, argv);
            const bool named = qEnvironmentVariableIsSet("BENCH_SLOW_EVENTS");
            AlertTestAccess::setHandler([](const AlertRequest &) { return 0; });
            HXLogTestAccess::setObserver([](const QString &) {});
            PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
            const QString store = dir.filePath(QStringLiteral("sheet-%1.sqlite").arg(::getpid()));
            if (coordinator.addSqliteStore(store))
                return QByteArray("-");
            ManagedObjectContext context(&coordinator);
            // The process's first paint (fonts, style) before the sheet's.
            QTableView().grab();
            const double before = residentMb();
            const double cpu = processCpuMs();
            return throughPipe(c, longString, [&, named] {
                QEventLoop loop;
                auto *sheet = new HXImportScanSheet(&context, c.path);
                double spent = 0;
                QObject::connect(sheet, &HXImportScanSheet::fileRead, &loop, [&] {
                    spent = processCpuMs() - cpu;
                    // What the listing leaves to the next turns (layout, paint) counts too.
                    QTimer::singleShot(200, &loop, &QEventLoop::quit);
                });
                // The main thread's longest event while the sheet reads and lists.
                StallProbe probe;
                sheet->show();
                QTimer::singleShot(0, &loop, [&probe] { probe.start(); });
                loop.exec();
                const double listed = probe.worstCpuMs();
                if (named)
                    app.recorder().print(c.name);
                const double imported = worstImportEventMs(sheet, loop);
                if (named && imported >= 0)
                    app.recorder().print("import");
                std::fflush(stdout); // the child ends with _exit()
                delete sheet;
                return QStringLiteral("%1\t%2\t%3\t%4")
                    .arg(spent, 0, 'f', 0)
                    .arg(before)
                    .arg(listed, 0, 'f', 0)
                    .arg(imported, 0, 'f', 0)
                    .toUtf8();
            });
        });
        const QList<QByteArray> r = reader.split('\t'), p = peer.split('\t'), l = sheet.split('\t');
        const double readerMb = readerPeak - r.value(2).toDouble(), peerMb = peerPeak - p.value(1).toDouble();
        const double readerCpu = r.value(1).toDouble(), peerCpu = p.value(0).toDouble();
        const bool read = r.value(0).startsWith("read");
        faults = faults || (full && read == c.past);
        const double sheetCpu = l.value(0).toDouble(), sheetMb = sheetPeak - l.value(1).toDouble();
        const double sheetGap = l.value(2).toDouble(), importGap = l.value(3).toDouble();
        const bool perValue = c.values > 1000;
        const double per = readerMb * 1024 * 1024 / double(perValue ? c.values : std::max<qint64>(c.size, 1));
        std::printf(
            "%-15s %-38s %-22s %8.0f %7.0f | %8.0f %7.0f | %4.2fx %4.2fx | %8.0f %7.0f %4.2fx %5.0f %6s | %5.1f %s\n",
            c.limit, c.name, r.value(0).constData(), readerCpu, readerMb, peerCpu, peerMb,
            readerCpu / std::max(peerCpu, 1.0), readerMb / std::max(peerMb, 1.0), sheetCpu, sheetMb,
            sheetCpu / std::max(peerCpu, 1.0), sheetGap,
            importGap < 0 ? "-" : QByteArray::number(importGap, 'f', 0).constData(), read ? per : 0.0,
            perValue ? "B/val" : "B/B");
        worstListing = std::max(worstListing, sheetGap);
        worstImport = std::max(worstImport, importGap);
        std::fflush(stdout);
        if (c.path == million)
            recordsRatio = sheetCpu / std::max(peerCpu, 1.0);
        if (!c.pipe && c.path != longString && c.path != million)
            QFile::remove(c.path);
    }
    if (faults)
        std::printf("a file at a limit was refused, or one past it was read\n");
    std::printf("longest main-thread event of the sheet: listing %.0f ms, importing %.0f ms (goal <= 50: %s)\n",
        worstListing, worstImport, std::max(worstListing, worstImport) <= 50 ? "met" : "MISSED");
    if (full && recordsRatio >= 0) // the short form's few records are mostly the sheet's fixed cost
        std::printf("the sheet lists %u records in %.2fx libplist's parse of them (goal <= 2: %s)\n", kRecords,
            recordsRatio, recordsRatio <= 2 ? "met" : "MISSED");

    // The sheet over a million records, then a plain view of as many rows.
    QApplication app(argc, argv);
    PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
    if (StoreError e = coordinator.addSqliteStore(dir.filePath(QStringLiteral("bench.sqlite"))))
        return 1;
    ManagedObjectContext context(&coordinator);
    StallProbe probe;
    QEventLoop loop;
    QElapsedTimer t;
    // The plain view first: it pays for the first paint of the process (fonts and styles).
    probe.start();
    t.start();
    auto *view = new QTableView;
    Rows model(kRecords + 1);
    view->show();
    // The rows come once the probe ticks, as the sheet's come from its reader: their cost is in
    // a measured gap, and "shown" counts from them.
    QTimer::singleShot(50, &loop, [&] {
        t.restart();
        view->setModel(&model);
        view->resizeColumnsToContents();
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    loop.exec();
    const double peerShownMs = ms(t);
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    const double peerWorst = probe.worstCpuMs();
    const double peerKeys = worstKeyStepCpuMs(view);
    delete view;
    probe.start();
    t.restart();
    auto *sheet = new HXImportScanSheet(&context, million);
    sheet->show();
    double listedMs = 0;
    QObject::connect(sheet, &HXImportScanSheet::fileRead, &loop, [&] {
        listedMs = ms(t);
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
    });
    loop.exec();
    const int rows = sheet->tableView()->model()->rowCount();
    const double readWorst = probe.worstCpuMs();
    const double sheetKeys = worstKeyStepCpuMs(sheet->tableView());
    probe.start();
    sheet->reject();
    delete sheet;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    const double closeWorst = probe.worstCpuMs();

    std::printf("\nimport sheet, %d rows: listed after %.0f ms (read on its own thread); main-thread CPU of the "
                "longest gap while reading and listing %.1f ms, closing %.1f ms\n",
        rows, listedMs, readWorst, closeWorst);
    std::printf("plain QTableView, %d rows: shown after %.0f ms, longest gap %.1f ms; sheet/plain %.2fx\n", rows,
        peerShownMs, peerWorst, std::max(readWorst, closeWorst) / std::max(peerWorst, 0.001));
    std::printf("longest key step (Ctrl+End, Up, Page Up, type-ahead, Ctrl+Home), main-thread CPU: sheet %.1f ms, "
                "plain %.1f ms; sheet/plain %.2fx\n",
        sheetKeys, peerKeys, sheetKeys / std::max(peerKeys, 0.001));
    return faults ? 1 : 0;
}
