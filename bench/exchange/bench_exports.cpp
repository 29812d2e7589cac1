// Exports the host list of a scan of 10,000 hosts as CSV (every column), as the text list and
// as PDF through the export controller, and compares each with a plain peer in the same run:
// for CSV and text the same cell texts joined into the same bytes and written, for PDF the same
// layout drawn with a plain QPainter onto a PDF writer. Peers and exports write their bytes
// the same way, through a temporary file that replaces the target. A 1 ms timer on the main thread records
// every gap between its ticks while an export runs: the window's longest wait.

#include "TestEnvironment.h"
#include "model/entities/DNS.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/IPv6.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/Scan.h"
#include "model/exchange/HostListExport.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"
#include "ui/exchange/HXExportController.h"
#include "ui/exchange/PrintView.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

const int kHosts = qEnvironmentVariableIsSet("BENCH_HOSTS") ? qEnvironmentVariableIntValue("BENCH_HOSTS") : 10000;
constexpr int kPingsPerHost = 5;

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The application's side of the export controller: the context and the two controllers.
class BenchServices : public ApplicationServices
{
public:
    BenchServices(ManagedObjectContext *context, HXTreeController *tree, HXArrayController *hosts)
        : m_context(context)
        , m_tree(tree)
        , m_hosts(hosts)
    {
    }
    ManagedObjectContext *managedObjectContext() override { return m_context; }
    HXTreeController *scansTreeController() override { return m_tree; }
    HXArrayController *hostsArrayController() override { return m_hosts; }
    Scan *allHostsScan() override { return nullptr; }
    Scan *sandboxScan() override { return nullptr; }
    bool automaticallySelectLastScan() const override { return false; }
    void setAutomaticallySelectLastScan(bool) override { }
    bool mainWindowIsVisible() const override { return false; }
    void mainWindowDidClose() override { }
    void setHostListSortDescriptors(const QList<SortDescriptor> &) override { }
    QList<SortDescriptor> scansTreeSortDescriptors() const override { return {}; }
    void saveAction() override { }
    QList<QMenu *> mainMenus() override { return {}; }
    QMenu *hostMenu() override { return nullptr; }
    const HXCommandActions &commandActions() override { return m_actions; }
    void updateMainMenuState() override { }
    void updateInspectorToggleTitles(int) override { }
    void updateHostDetailsToggleTitle(bool) override { }
    void updateSidebarToggleTitle(bool) override { }
    void updateStatusbarToggleTitle(bool) override { }

private:
    ManagedObjectContext *m_context;
    HXTreeController *m_tree;
    HXArrayController *m_hosts;
    HXCommandActions m_actions;
};

struct Run
{
    double elapsed = 0;
    double longestGap = 0;
    bool ok = false;
};

// Runs one export and waits for it on a real event loop while a 1 ms timer probes the gaps.
Run measure(const QString &path, const std::function<void()> &start)
{
    HXExportController *exports = HXExportController::sharedInstance();
    Run run;
    QEventLoop loop;
    QElapsedTimer tick, total;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        run.longestGap = std::max(run.longestGap, ms(tick));
        tick.restart();
    });
    const QMetaObject::Connection done
        = QObject::connect(exports, &HXExportController::exportFinished, [&](const QString &written, bool ok) {
              if (written != path)
                  return;
              run.elapsed = ms(total);
              run.ok = ok;
              loop.quit();
          });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(600000);
    probe.start();
    tick.start();
    total.start();
    start(); // the gap of the call itself counts too
    run.longestGap = std::max(run.longestGap, ms(tick));
    tick.restart();
    loop.exec();
    probe.stop();
    QObject::disconnect(done);
    return run;
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    return hostlistexport::writeFile(path, bytes);
}

// Plain: the fields joined by "," and line feeds, UTF-8, written.
double peerCsv(const QStringList &header, const QList<QString> &fields, const QString &path)
{
    QElapsedTimer t;
    t.start();
    const qsizetype width = header.size();
    QStringList lines { header.join(QLatin1Char(',')) };
    for (qsizetype i = 0; i + width <= fields.size(); i += width)
        lines << QStringList(fields.mid(i, width)).join(QLatin1Char(','));
    if (!writeAll(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
        std::exit(1);
    return ms(t);
}

double peerText(const QString &heading, const QList<QString> &cells, const QString &path)
{
    QElapsedTimer t;
    t.start();
    QStringList lines { heading + QStringLiteral("\n----------------------\n") };
    for (qsizetype i = 0; i + 2 < cells.size(); i += 3)
        lines << QString::number(i / 3 + 1) + QStringLiteral(". ") + cells.at(i) + QStringLiteral(" | ")
                + cells.at(i + 1) + QStringLiteral(" | ") + cells.at(i + 2);
    if (!writeAll(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
        std::exit(1);
    return ms(t);
}

// Plain QPainter: the page layout of the export (heading, rule, two lines, four cells per row).
double peerPdf(const QString &name, const QList<PrintView::Row> &rows, const QString &path)
{
    QElapsedTimer t;
    t.start();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.scale(writer.logicalDpiX() / 72.0, writer.logicalDpiY() / 72.0);
    const QRectF page(QPointF(0, 0), writer.pageLayout().paintRect(QPageLayout::Point).size());
    QFont normal, big;
    normal.setPixelSize(10);
    big.setPixelSize(16);
    big.setWeight(QFont::DemiBold);
    const qreal lineHeight = QFontMetricsF(normal).capHeight() * 1.9;
    const int perPage = int((page.height() - 160) / lineHeight);
    const int d = PrintView::positionDigits(int(rows.size()));
    const qreal c = 10 * d + 8 * d;
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    for (qsizetype first = 0; first < rows.size(); first += perPage) {
        if (first > 0)
            writer.newPage();
        painter.setFont(big);
        painter.drawText(QRectF(30, 30, page.width() - 60, 22), Qt::AlignLeft | Qt::AlignVCenter, name);
        painter.fillRect(QRectF(30, 52, page.width() - 60, 1), Qt::black);
        painter.setFont(normal);
        painter.drawText(QRectF(30, 55, page.width() - 60, 18), flags, QStringLiteral("Created with Halvexo"));
        painter.drawText(QRectF(30, 71, page.width() - 60, 18), flags, QStringLiteral("description"));
        for (qsizetype k = first; k < std::min<qsizetype>(first + perPage, rows.size()); ++k) {
            const qreal top = 98 + (k - first) * lineHeight;
            painter.drawText(QRectF(10 * d, top, 8 * d, lineHeight), flags | Qt::AlignRight,
                QString::asprintf("%2d.", int(k + 1)));
            painter.drawText(QRectF(c + 5, top, 90, lineHeight), flags, rows.at(k).ip);
            painter.drawText(QRectF(c + 105, top, 48, lineHeight), flags, rows.at(k).responseTime);
            painter.drawText(QRectF(c + 163, top, page.width() - 30 - (c + 163), lineHeight), flags, rows.at(k).last);
        }
    }
    painter.end();
    if (!writeAll(path, buffer.data()))
        std::exit(1);
    return ms(t);
}

void row(const char *step, const Run &ours, double plain, double goal)
{
    const double ratio = plain > 0 ? ours.elapsed / plain : 0.0;
    std::printf("%-34s %9.1f ms %9.1f ms %7.2fx (goal <= %.1fx: %s)   longest main-thread gap %6.1f ms (<= 50: %s)%s\n",
        step, ours.elapsed, plain, ratio, goal, ratio <= goal ? "met" : "MISSED", ours.longestGap,
        ours.longestGap <= 50 ? "met" : "MISSED", ours.ok ? "" : "   EXPORT FAILED");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestEnvironment environment;
    HXLog::setObserver([](const QString &) {});
    UserDefaults::resetStandard();
    RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Bench"));
    QDir().mkpath(environment.appDataDir());
    PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
    if (StoreError e = coordinator.addSqliteStore(environment.appDataDir() + QStringLiteral("/Halvexo.sqlite"))) {
        std::fprintf(stderr, "store: %s\n", qPrintable(e.message));
        return 1;
    }

    // One scan of hosts with names, addresses, DNS names, ports, notes and a few pings each.
    QElapsedTimer t;
    t.start();
    {
        ManagedObjectContext seed(&coordinator);
        auto *scan = seed.insert<Scan>();
        scan->setType(ScanType::Custom);
        scan->setName(QStringLiteral("Big"));
        Port *ssh = Port::uniquePortNumber(22, &seed);
        Port *http = Port::uniquePortNumber(80, &seed);
        const QDateTime start(QDate(2026, 11, 1), QTime(8, 0), QTimeZone::utc());
        for (int i = 0; i < kHosts; ++i) {
            auto *host = seed.insert<Device>();
            host->setIp(QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1));
            host->setMac(QStringLiteral("02:00:00:%1:%2:%3")
                             .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                             .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                             .arg(i & 0xff, 2, 16, QLatin1Char('0')));
            host->setName(QStringLiteral("host-%1").arg(i));
            host->setVendor(i % 3 ? QStringLiteral("Acme Networks") : QStringLiteral("Example, Devices"));
            host->setComment(i % 10 ? QString() : QStringLiteral("rack \"B\", shelf %1").arg(i % 7));
            host->setFirstActivity(start);
            host->setScan(scan);
            for (int n = 0; n < 2; ++n) {
                auto *dns = seed.insert<DNS>();
                dns->setName(QStringLiteral("h%1-%2.lab.example").arg(i).arg(n));
                dns->setHost(host);
            }
            auto *v6 = seed.insert<IPv6>();
            v6->setAddress(QStringLiteral("fd00::%1").arg(i, 0, 16));
            v6->setHost(host);
            host->addToMany(QStringLiteral("ports"), ssh);
            if (i % 2)
                host->addToMany(QStringLiteral("ports"), http);
            for (int p = 0; p < kPingsPerHost; ++p) {
                auto *ping = seed.insert<Ping>();
                ping->setTime(p == kPingsPerHost - 1 && i % 5 == 0 ? -1.0 : double(0.25f + float(i % 97) * 0.173f));
                ping->setDate(start.addSecs(60 * p));
                ping->setHost(host);
            }
        }
        if (!seed.save()) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
    }
    std::printf("fixture: %d hosts, %d pings each, made in %.1f s\n\n", kHosts, kPingsPerHost, ms(t) / 1000.0);

    // A fresh context as at launch; the host list holds the scan's hosts, sorted by address.
    ManagedObjectContext context(&coordinator);
    HXTreeController tree(&context);
    HXArrayController hosts;
    hosts.setContext(&context);
    hosts.setSortDescriptors({ { "ip", true, SortDescriptor::LocalizedStandard } });
    QObject::connect(&tree, &HXTreeController::selectionChanged, &hosts, [&] {
        if (Scan *scan = tree.selectedScan())
            hosts.bindContent(scan, QStringLiteral("hosts"));
    });
    BenchServices services(&context, &tree, &hosts);
    ApplicationServices::install(&services);
    Scan *big = context.fetch<Scan>(FetchRequest(Scan::entityName())).value(0);
    tree.selectScan(big);
    QCoreApplication::processEvents();
    QList<Device *> listed;
    for (ManagedObject *o : hosts.arrangedObjects())
        listed << qobject_cast<Device *>(o);
    std::printf("%d hosts in the host list\n\n", int(listed.size()));

    // The window has laid out text before any export: the font database is loaded.
    QFontMetricsF(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).horizontalAdvance(QStringLiteral("Halvexo"));

    HXExportController *exports = HXExportController::sharedInstance();
    const QString dir = environment.root();
    const QStringList titles = hostlistexport::csvTitles();

    std::printf("%-34s %12s %12s %8s\n", "export", "ours", "plain peer", "ratio");
    // First export of a fresh context: every ping, DNS name and port is read from the store.
    const QString coldCsv = dir + QStringLiteral("/cold.csv");
    const Run cold = measure(coldCsv, [&] { exports->exportCSV(coldCsv, titles); });

    // The peers take the cells that the exports wrote.
    const hostlistexport::CsvLayout layout = hostlistexport::csvLayout(titles);
    QList<QString> fields, textCells;
    QList<PrintView::Row> rows;
    const QString key = PrintView::lastColumnKey();
    for (const Device *host : std::as_const(listed)) {
        hostlistexport::appendCsvFields(host, layout.keys, fields);
        hostlistexport::appendTextCells(host, textCells);
        rows << PrintView::rowFor(host, key);
    }
    if (qEnvironmentVariableIsSet("BENCH_KEYS")) {
        for (const QString &k : layout.keys) {
            QElapsedTimer kt;
            kt.start();
            QList<QString> scratch;
            for (const Device *host : std::as_const(listed))
                hostlistexport::appendCsvFields(host, { k }, scratch);
            std::printf("  key %-20s %7.1f ms\n", qPrintable(k), ms(kt));
        }
    }
    const double plainCsv = peerCsv(layout.header, fields, dir + QStringLiteral("/peer.csv"));
    row("CSV, 18 columns, fresh context", cold, plainCsv, 2.0);

    const QString warmCsv = dir + QStringLiteral("/warm.csv");
    const Run csv = measure(warmCsv, [&] { exports->exportCSV(warmCsv, titles); });
    row("CSV, 18 columns, lists read", csv, plainCsv, 2.0);
    QFile a(coldCsv), b(dir + QStringLiteral("/peer.csv"));
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
        std::printf("    (the CSV differs from the peer's bytes)\n");

    const QString text = dir + QStringLiteral("/list.txt");
    const Run txt = measure(text, [&] { exports->exportTXT(text); });
    row("text list", txt, peerText(QStringLiteral("Big"), textCells, dir + QStringLiteral("/peer.txt")), 2.0);

    big->descriptionText1(); // the status bar shows the summary the page heads with
    const QString pdf = dir + QStringLiteral("/list.pdf");
    const Run printed = measure(pdf, [&] { exports->exportPDF(pdf); });
    row("PDF", printed, peerPdf(QStringLiteral("Big"), rows, dir + QStringLiteral("/peer.pdf")), 1.5);
    std::printf("\nPDF sizes: ours %.1f MB, peer %.1f MB\n", double(QFile(pdf).size()) / 1e6,
        double(QFile(dir + QStringLiteral("/peer.pdf")).size()) / 1e6);
    ApplicationServices::install(nullptr);
    return 0;
}
