// Exports the host list of a scan of 10,000 hosts as CSV (every column), as the text list and
// as PDF through the export controller, and compares each with a plain peer doing the same work
// in the same run: for a fresh context's CSV the cells read with plain sqlite3 from the store
// file, formatted and joined into the same bytes; for the CSV of a list already read the same
// rows held in plain structs, formatted and joined; for text the same cell texts joined; for
// PDF the same layout drawn with a plain QPainter onto a PDF writer. Peers and exports write
// their bytes the same way, through a temporary file that replaces the target. A 1 ms timer
// on the main thread records every gap between its ticks while an export runs: the window's
// longest wait; the longest single event delivery on the main thread beside it tells its own
// work from a machine that ran something else. The status line shows the progress as in the
// window.
// Under `valgrind --tool=callgrind` each export and peer is dumped as a part of its own, named
// after the step (callgrind_annotate per part gives repeatable instruction counts).

#include "BenchShort.h"
#include "HXLogTestAccess.h"
#include "SlowEvents.h"
#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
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
#include "refdata/HXExternalDataResourceController.h"
#include "ui/exchange/HXExportController.h"
#include "ui/exchange/PrintView.h"
#include "ui/mainwindow/ApplicationServices.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QThreadPool>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

namespace {

const int kHosts
    = qEnvironmentVariableIsSet("BENCH_HOSTS") ? qEnvironmentVariableIntValue("BENCH_HOSTS") : benchSize(10000, 300);
constexpr int kPingsPerHost = 5;

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs `step` as one callgrind part named `name` (nothing outside callgrind).
template <class Step> auto profiled(const char *name, Step &&step)
{
    CALLGRIND_ZERO_STATS;
    auto result = step();
    CALLGRIND_DUMP_STATS_AT(name);
    return result;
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

// A fresh context as at launch with the scans tree and the host list over it, installed as the
// application's; the host list holds the selected scan's hosts, sorted by address.
struct FreshHostList
{
    explicit FreshHostList(PersistentStoreCoordinator *coordinator)
        : context(coordinator)
        , tree(&context)
        , services(&context, &tree, &hosts)
    {
        hosts.setContext(&context);
        hosts.setSortDescriptors({ { "ip", true, SortDescriptor::LocalizedStandard } });
        QObject::connect(&tree, &HXTreeController::selectionChanged, &hosts, [this] {
            if (Scan *scan = tree.selectedScan())
                hosts.bindContent(scan, QStringLiteral("hosts"));
        });
        ApplicationServices::install(&services);
    }
    ManagedObjectContext context;
    HXTreeController tree;
    HXArrayController hosts;
    BenchServices services;
};

struct Run
{
    double elapsed = 0;
    double longestGap = 0;
    double longestDelivery = 0; // of one event on the main thread: its own work in the gap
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
    SlowEvents *recorder = SlowEvents::active();
    recorder->reset();
    probe.start();
    tick.start();
    total.start();
    start(); // the gap of the call itself counts too
    run.longestGap = std::max(run.longestGap, ms(tick));
    run.longestDelivery = ms(tick);
    tick.restart();
    loop.exec();
    probe.stop();
    run.longestDelivery = std::max(run.longestDelivery, recorder->longestDeliveryMs());
    if (qEnvironmentVariableIsSet("BENCH_SLOW_EVENTS"))
        recorder->print(qPrintable(QFileInfo(path).fileName()), 3);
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
            painter.drawText(
                QRectF(10 * d, top, 8 * d, lineHeight), flags | Qt::AlignRight, QString::asprintf("%2d.", int(k + 1)));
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

// The cells through the generic key-value path, as every key of a host reads: the reference
// the export's own column readers must match byte for byte.
void genericCsvFields(const Device *host, const QStringList &keys, QList<QString> &fields)
{
    for (const QString &key : keys)
        fields << (key == QLatin1String("pingTime") ? Ping::timeText(host->pingTime())
                                                    : hostlistexport::csvField(host->valueForKey(key)));
}

void genericTextCells(const Device *host, QList<QString> &cells)
{
    for (const char *key : { "ip", "name", "localizedOriginalStatusText" })
        cells << hostlistexport::nullText(host->valueForKey(QLatin1String(key)));
}

// A host's cells as plain sqlite3 reads them from the store file.
struct StoreHost
{
    QString name, ip, mac, bonjour, netbios, domain, vendor, type, model, comment, dns, ipv6;
    QList<int> ports;
    std::optional<qint64> first, refresh, activity;
    std::optional<double> time;
};
using StoreHosts = QHash<qint64, StoreHost>;

// Plain sqlite3: the cells of a fresh context's export read straight from the store file (hosts,
// DNS names, IPv6 addresses, ports, each host's newest ping and newest answered ping, custom
// vendors). The connection is open and its page cache warm, as the application's is.
StoreHosts readStoreHosts(sqlite3 *db, qint64 scanRow, qsizetype count)
{
    const auto each = [db, scanRow](const char *sql, const std::function<void(sqlite3_stmt *)> &row) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "store peer: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        if (sqlite3_bind_parameter_count(statement) > 0)
            sqlite3_bind_int64(statement, 1, scanRow);
        while (sqlite3_step(statement) == SQLITE_ROW)
            row(statement);
        sqlite3_finalize(statement);
    };
    const auto text = [](sqlite3_stmt *statement, int column) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return QString();
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
            sqlite3_column_bytes(statement, column));
    };
    StoreHosts hosts;
    hosts.reserve(count);
    QHash<QString, QString> vendors;
    each("SELECT \"oui\", \"name\" FROM \"CustomVendor\"",
        [&](sqlite3_stmt *s) { vendors.insert(text(s, 0), text(s, 1)); });
    each("SELECT id, \"name\", \"ip\", \"mac\", \"bonjourName\", \"netbiosName\", \"netBiosDomain\", \"vendor\", "
         "\"type\", \"modelID\", \"comment\", \"firstActivity\" FROM \"Device\" WHERE scan_id = ?",
        [&](sqlite3_stmt *s) {
            StoreHost &h = hosts[sqlite3_column_int64(s, 0)];
            h.name = text(s, 1);
            h.ip = text(s, 2);
            h.mac = text(s, 3);
            h.bonjour = text(s, 4);
            h.netbios = text(s, 5);
            h.domain = text(s, 6);
            h.vendor = h.mac.size() >= 8 ? vendors.value(h.mac.left(8)) : text(s, 7);
            h.type = text(s, 8);
            h.model = text(s, 9);
            h.comment = text(s, 10);
            if (sqlite3_column_type(s, 11) != SQLITE_NULL)
                h.first = sqlite3_column_int64(s, 11);
        });
    const auto list = [&](QString StoreHost::*member, const char *sql) {
        each(sql, [&](sqlite3_stmt *s) {
            QString &joined = hosts[sqlite3_column_int64(s, 0)].*member;
            if (!joined.isNull())
                joined += QStringLiteral(", ");
            joined += text(s, 1);
        });
    };
    list(&StoreHost::dns,
        "SELECT n.host_id, n.\"name\" FROM \"DNS\" n JOIN \"Device\" d ON d.id = n.host_id "
        "WHERE d.scan_id = ? ORDER BY n.id");
    list(&StoreHost::ipv6,
        "SELECT a.host_id, a.\"address\" FROM \"IPv6\" a JOIN \"Device\" d ON d.id = a.host_id "
        "WHERE d.scan_id = ? ORDER BY a.id");
    each("SELECT z.src, p.\"number\" FROM \"Z_Device_ports\" z JOIN \"Port\" p ON p.id = z.dst JOIN \"Device\" d "
         "ON d.id = z.src WHERE d.scan_id = ?",
        [&](sqlite3_stmt *s) { hosts[sqlite3_column_int64(s, 0)].ports << sqlite3_column_int(s, 1); });
    each("SELECT d.id, p.\"time\", p.\"date\" FROM \"Device\" d JOIN \"Ping\" p ON p.id = (SELECT id FROM \"Ping\" "
         "WHERE host_id = d.id ORDER BY \"date\" DESC, id ASC LIMIT 1) WHERE d.scan_id = ?",
        [&](sqlite3_stmt *s) {
            StoreHost &h = hosts[sqlite3_column_int64(s, 0)];
            h.time = sqlite3_column_double(s, 1);
            h.refresh = sqlite3_column_int64(s, 2);
        });
    each("SELECT d.id, p.\"date\" FROM \"Device\" d JOIN \"Ping\" p ON p.id = (SELECT id FROM \"Ping\" "
         "WHERE host_id = d.id AND \"time\" > 0 ORDER BY \"date\" DESC, id ASC LIMIT 1) WHERE d.scan_id = ?",
        [&](sqlite3_stmt *s) { hosts[sqlite3_column_int64(s, 0)].activity = sqlite3_column_int64(s, 1); });
    return hosts;
}

// Plain: the held rows' cells made into the export's bytes (texts quoted, dates and times
// formatted, port numbers named, sorted and joined) in the host list's order, and written.
void writeStoreHostsCsv(const StoreHosts &hosts, const QList<qint64> &order, const QString &path)
{
    const auto field = [](QString value) {
        if (!value.isEmpty() && QStringView(u"=+-@").contains(value.front()))
            value.prepend(QLatin1Char('\''));
        if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('\n'))
            || value.contains(QLatin1Char('\r')))
            value = QLatin1Char('"') + value.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        return value;
    };
    const auto date = [](qint64 msecs) {
        const std::time_t seconds = std::time_t(msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0));
        std::tm utc {};
        gmtime_r(&seconds, &utc);
        char buffer[40];
        return QString::fromLatin1(
            buffer, qsizetype(std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc)));
    };
    QHash<int, QString> services;
    const auto service = [&services](int number) {
        auto it = services.find(number);
        if (it == services.end()) {
            QString name = QString::number(number);
            if (auto entry = HXExternalDataResourceController::sharedInstance()->serviceEntryForPort(number))
                if (const QVariant scheme = entry->value(QStringLiteral("scheme"));
                    scheme.typeId() == QMetaType::QString)
                    name = scheme.toString();
            it = services.insert(number, name);
        }
        return it.value();
    };
    QStringList lines { hostlistexport::csvLayout(hostlistexport::csvTitles()).header.join(QLatin1Char(',')) };
    for (const qint64 id : order) {
        const StoreHost &h = hosts[id];
        QStringList names;
        for (const int number : h.ports)
            names << service(number);
        std::stable_sort(
            names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
        names.removeDuplicates();
        QString time, status;
        if (h.time) {
            char buffer[32];
            time = QString::fromLatin1(
                buffer, std::to_chars(buffer, buffer + sizeof buffer, float(*h.time)).ptr - buffer);
            status = *h.time >= 0.001 && *h.time < 9223372036854775808.0 ? QStringLiteral("online")
                : *h.time == -1.0                                        ? QStringLiteral("offline")
                                                                         : QStringLiteral("cached");
        }
        const auto when = [&](const std::optional<qint64> &msecs) {
            return msecs ? date(*msecs) : h.first ? date(*h.first) : QString();
        };
        lines << QStringList { field(h.name), field(h.ip), field(h.ipv6), field(h.mac), when(h.refresh),
            h.first ? date(*h.first) : QString(), when(h.activity), time, status, field(h.dns), field(h.bonjour),
            field(h.netbios), field(h.domain), field(h.vendor), field(h.type), field(h.model),
            field(names.join(QStringLiteral(", "))), field(h.comment) }
                     .join(QLatin1Char(','));
    }
    if (!writeAll(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
        std::exit(1);
}

// A fresh export's peer: the rows read with plain sqlite3, then made into the same bytes.
double peerCsvFromStore(sqlite3 *db, qint64 scanRow, const QList<qint64> &order, const QString &path)
{
    QElapsedTimer t;
    t.start();
    writeStoreHostsCsv(readStoreHosts(db, scanRow, order.size()), order, path);
    return ms(t);
}

// A loaded list's peer: the same bytes made from rows already held.
double peerCsvFromRows(const StoreHosts &hosts, const QList<qint64> &order, const QString &path)
{
    QElapsedTimer t;
    t.start();
    writeStoreHostsCsv(hosts, order, path);
    return ms(t);
}

// Exports already read from the store run `kRounds` times, each round ours then the peer, on a
// machine others load too: the medians, and the longest gap of any round.
const int kRounds
    = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : benchSize(5, 1);

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

std::pair<Run, double> rounds(const char *step, const std::function<Run()> &ours, const std::function<double()> &peer)
{
    const QByteArray ourPart = QByteArray(step) + " ours", peerPart = QByteArray(step) + " peer";
    QList<double> elapsed, plain;
    Run result { 0, 0, 0, true };
    for (int i = 0; i < kRounds; ++i) {
        const Run run = profiled(ourPart.constData(), ours);
        elapsed << run.elapsed;
        result.longestGap = std::max(result.longestGap, run.longestGap);
        result.longestDelivery = std::max(result.longestDelivery, run.longestDelivery);
        result.ok = result.ok && run.ok;
        plain << profiled(peerPart.constData(), peer);
    }
    result.elapsed = median(elapsed);
    return { result, median(plain) };
}

void row(const char *step, const Run &ours, double plain, double goal)
{
    const double ratio = plain > 0 ? ours.elapsed / plain : 0.0;
    std::printf("%-34s %9.1f ms %9.1f ms %7.2fx (goal <= %.1fx: %s)   longest main-thread gap %6.1f ms (<= 50: %s), "
                "longest event %6.1f ms%s\n",
        step, ours.elapsed, plain, ratio, goal, ratio <= goal ? "met" : "MISSED", ours.longestGap,
        ours.longestGap <= 50 ? "met" : "MISSED", ours.longestDelivery, ours.ok ? "" : "   EXPORT FAILED");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SlowEventApp<QApplication> app(argc, argv);
    // BENCH_POOL_THREADS=2: Qt's shared thread pool as on a two-core machine (its painting
    // shares that pool).
    if (const int threads = qEnvironmentVariableIntValue("BENCH_POOL_THREADS"); threads > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    TestEnvironment environment;
    HXLogTestAccess::setObserver([](const QString &) {});
    UserDefaultsTestAccess::resetStandard();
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
            // The hosts share one address prefix, so one vendor name: set once, as setting it
            // on every host touches every host made before.
            if (i == kHosts - 1)
                host->setVendor(QStringLiteral("Example, Devices"));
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

    FreshHostList list(&coordinator);
    ManagedObjectContext &context = list.context;
    HXTreeController &tree = list.tree;
    HXArrayController &hosts = list.hosts;
    // The status line shows each export's progress, painted on the main thread as in the window.
    HXStatusbarViewController statusbar;
    statusbar.loadViewIfNeeded();
    statusbar.resize(1000, 24);
    statusbar.show();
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

    // perf record --control fifo:CTL,ACK -D -1 with BENCH_PERF_CONTROL=CTL profiles the exports only.
    QFile perfControl(qEnvironmentVariable("BENCH_PERF_CONTROL"));
    if (!perfControl.fileName().isEmpty() && perfControl.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        perfControl.write("enable\n");

    std::printf("%-34s %12s %12s %8s   (medians of %d rounds)\n", "export", "ours", "plain peer", "ratio", kRounds);
    // First export of a fresh context: every ping, DNS name and port is read from the store.
    // Each round but the last has a fresh context, tree and host list of its own; the last is
    // the one above, which the later exports go on with. Their median, and the longest gap.
    const QString coldCsv = dir + QStringLiteral("/cold.csv");
    const auto freshCsv = [&] {
        return profiled("csv fresh ours", [&] { return measure(coldCsv, [&] { exports->exportCSV(coldCsv, titles); }); });
    };
    QList<double> coldTimes;
    Run cold { 0, 0, 0, true };
    const auto addCold = [&](const Run &run) {
        coldTimes << run.elapsed;
        cold.longestGap = std::max(cold.longestGap, run.longestGap);
        cold.longestDelivery = std::max(cold.longestDelivery, run.longestDelivery);
        cold.ok = cold.ok && run.ok;
    };
    for (int i = 1; i < kRounds; ++i) {
        FreshHostList round(&coordinator);
        round.tree.selectScan(round.context.fetch<Scan>(FetchRequest(Scan::entityName())).value(0));
        QCoreApplication::processEvents();
        addCold(freshCsv());
        ApplicationServices::install(&list.services);
    }
    addCold(freshCsv());

    // The peers take the cells that the exports wrote.
    const hostlistexport::CsvLayout layout = hostlistexport::csvLayout(titles);
    QList<QString> fields, textCells;
    QList<PrintView::Row> rows;
    const QString key = PrintView::lastColumnKey();
    for (const Device *host : std::as_const(listed)) {
        genericCsvFields(host, layout.keys, fields);
        genericTextCells(host, textCells);
        rows << PrintView::rowFor(host, key);
    }
    if (qEnvironmentVariableIsSet("BENCH_KEYS")) {
        for (const QString &k : layout.keys) {
            QElapsedTimer kt;
            kt.start();
            QList<QString> scratch;
            for (const Device *host : std::as_const(listed))
                genericCsvFields(host, { k }, scratch);
            std::printf("  key %-20s %7.1f ms\n", qPrintable(k), ms(kt));
        }
    }
    // The cells through the generic path joined: the bytes both exports must match.
    peerCsv(layout.header, fields, dir + QStringLiteral("/peer.csv"));
    QList<qint64> order;
    for (const Device *host : std::as_const(listed))
        order << host->objectID().row;
    const QString storeCsv = dir + QStringLiteral("/store-peer.csv");
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((environment.appDataDir() + QStringLiteral("/Halvexo.sqlite")).toUtf8().constData(), &db,
            SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return 1;
    sqlite3_exec(db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    peerCsvFromStore(db, big->objectID().row, order, storeCsv); // fills the page cache
    QList<double> storeTimes;
    for (int i = 0; i < kRounds; ++i)
        storeTimes << profiled(
            "csv fresh sqlite3 peer", [&] { return peerCsvFromStore(db, big->objectID().row, order, storeCsv); });
    const double fromStore = median(storeTimes);
    cold.elapsed = median(coldTimes);
    // The loaded list's peer holds the same rows, read once.
    const StoreHosts held = readStoreHosts(db, big->objectID().row, order.size());
    sqlite3_close(db);
    row("CSV, 18 columns, fresh context", cold, fromStore, 2.0);

    const QString warmCsv = dir + QStringLiteral("/warm.csv"), heldCsv = dir + QStringLiteral("/held-peer.csv");
    const auto [csv, plainCsvs] = rounds(
        "csv loaded", [&] { return measure(warmCsv, [&] { exports->exportCSV(warmCsv, titles); }); },
        [&] { return peerCsvFromRows(held, order, heldCsv); });
    row("CSV, 18 columns, lists read", csv, plainCsvs, 2.0);
    const auto same = [](const QString &one, const QString &other) {
        QFile a(one), b(other);
        return a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
    };
    if (!same(coldCsv, dir + QStringLiteral("/peer.csv")) || !same(warmCsv, dir + QStringLiteral("/peer.csv")))
        std::printf("    (the CSV differs from the peer's bytes)\n");
    if (!same(coldCsv, storeCsv) || !same(warmCsv, heldCsv))
        std::printf("    (the CSV differs from the sqlite3 peer's bytes)\n");

    const QString text = dir + QStringLiteral("/list.txt");
    const auto [txt, plainText] = rounds(
        "text", [&] { return measure(text, [&] { exports->exportTXT(text); }); },
        [&] { return peerText(QStringLiteral("Big"), textCells, dir + QStringLiteral("/peer.txt")); });
    row("text list", txt, plainText, 2.0);
    if (!same(text, dir + QStringLiteral("/peer.txt")))
        std::printf("    (the text differs from the peer's bytes)\n");

    big->descriptionText1(); // the status bar shows the summary the page heads with
    const QString pdf = dir + QStringLiteral("/list.pdf");
    const auto [printed, plainPdf] = rounds(
        "pdf", [&] { return measure(pdf, [&] { exports->exportPDF(pdf); }); },
        [&] { return peerPdf(QStringLiteral("Big"), rows, dir + QStringLiteral("/peer.pdf")); });
    row("PDF", printed, plainPdf, 1.5);
    std::printf("\nPDF sizes: ours %.1f MB, peer %.1f MB\n", double(QFile(pdf).size()) / 1e6,
        double(QFile(dir + QStringLiteral("/peer.pdf")).size()) / 1e6);
    if (perfControl.isOpen())
        perfControl.write("disable\n");
    ApplicationServices::install(nullptr);
    if (!cold.ok || !csv.ok || !txt.ok || !printed.ok) {
        std::fprintf(stderr, "an export failed or did not end\n");
        return 1;
    }
    return 0;
}
