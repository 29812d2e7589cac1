// Backups at and past the reader's limits, each read in a process of its own: the reader's
// outcome, time and peak memory against plain libplist reading and parsing the same file in
// the same run. Then the import sheet over a million records (one reference each to one empty
// dictionary): the time until they are listed and the main thread's longest gap while it reads,
// lists and closes, against a plain QTableView over a model of as many rows.

#include "BenchShort.h"
#include "HostileBackups.h"
#include "StallProbe.h"
#include "model/entities/HalvexoModel.h"
#include "model/exchange/ScanBackupDocument.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/PropertyListWriter.h"
#include "ui/exchange/HXImportScanSheet.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <plist/plist.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs `work` in a child process; its line of output and its peak resident size in MB.
std::pair<QByteArray, double> inChild(const std::function<QByteArray()> &work)
{
    int out[2];
    if (::pipe(out) != 0)
        std::exit(1);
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
    const std::pair<const char *, QString> files[] = {
        { "1,000,000 empty records (1 MB)", million },
        { "10,000,000 references to one integer (10 MB)",
            write("refs",
                HostileBackups::manyReferences(
                    quint32(benchSize(10'000'000, 100'000)), HostileBackups::Shared::Integer)) },
        { "1 MB text referred to 600 times", write("text", HostileBackups::sharedText(1 << 20, 600)) },
        { "XML 255 deep, 10 million values (70 MB)", write("wide", wideXml(benchSize(39'000, 400))) },
        { "1-byte offset table of 2^28 objects (256 MB)", write("table", longOffsetTable()) },
        { "1 GB (a hole)", write("huge", QByteArray("bplist00"), qint64(1) << 30) },
    };
    std::printf(
        "%-48s %-44s %9s %9s | %9s %9s | %6s\n", "file", "reader", "ms", "peak MB", "libplist", "peak MB", "memory");
    for (const auto &[name, path] : files) {
        const auto [reader, readerPeak] = inChild([path = path] {
            QElapsedTimer t;
            t.start();
            QString error;
            const std::optional<ScanBackupDocument> document = ScanBackupDocument::read(path, &error);
            const QString outcome = document ? QStringLiteral("%1 records").arg(document->size()) : error.left(44);
            return QStringLiteral("%1\t%2").arg(outcome).arg(ms(t), 0, 'f', 0).toUtf8();
        });
        const auto [peer, peerPeak] = inChild([path = path] {
            QElapsedTimer t;
            t.start();
            QFile file(path);
            const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            plist_t root = nullptr;
            if (data.size() < (qsizetype(1) << 30))
                plist_from_memory(data.constData(), uint32_t(data.size()), &root);
            if (root)
                plist_free(root);
            return QByteArray::number(ms(t), 'f', 0);
        });
        const QList<QByteArray> fields = reader.split('\t');
        std::printf("%-48s %-44s %9s %9.0f | %9s %9.0f | %5.2fx\n", name, fields.value(0).constData(),
            fields.value(1).constData(), readerPeak, peer.constData(), peerPeak, readerPeak / peerPeak);
        std::fflush(stdout);
    }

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
    view->setModel(&model);
    view->resizeColumnsToContents();
    view->show();
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    const double peerShownMs = ms(t);
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    const double peerWorst = probe.worstCpuMs();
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
    return 0;
}
