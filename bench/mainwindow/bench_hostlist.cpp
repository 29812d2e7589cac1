// Shows the host list of a scan of 10,000 hosts through the shared controller layer (scans
// tree selection, hosts array controller, table view) and filters it by a search text,
// against a plain QStandardItemModel of the same rows behind a QSortFilterProxyModel in the
// same run. Also the heap the models take per host.

#include "BenchShort.h"
#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <cstdio>
#include <malloc.h>

namespace {

const int kHosts = benchSize(10000, 500);

// The keys the window's search field searches.
const QStringList kSearchKeys = { "macFormatted", "ip", "vendor", "name", "bonjourName", "netbiosName", "dnsListText",
    "mac", "imageName", "type", "ipv6ListText", "modelID", "netBiosDomain", "osVersion" };
const QStringList kColumns = { "name", "ip", "mac", "vendor" };

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

double ms(QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void settle(QTableView &view)
{
    QCoreApplication::processEvents();
    view.viewport()->repaint();
}

void row(const char *step, double ours, double plain, const char *goal)
{
    std::printf("%-40s %9.1f ms %9.1f ms %7.2fx   %s\n", step, ours, plain, plain > 0 ? ours / plain : 0.0, goal);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestEnvironment environment;
    UserDefaultsTestAccess::resetStandard();
    RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Bench"));
    QDir().mkpath(environment.appDataDir());
    PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
    if (StoreError e = coordinator.addSqliteStore(environment.appDataDir() + QStringLiteral("/Halvexo.sqlite"))) {
        std::fprintf(stderr, "store: %s\n", qPrintable(e.message));
        return 1;
    }

    // The store: one scan of 10,000 hosts, saved, then read by a fresh context as at launch.
    {
        ManagedObjectContext seed(&coordinator);
        auto *scan = seed.insert<Scan>();
        scan->setType(ScanType::Custom);
        scan->setName(QStringLiteral("Big"));
        auto *other = seed.insert<Scan>();
        other->setType(ScanType::Custom);
        other->setName(QStringLiteral("Other"));
        for (int i = 0; i < kHosts; ++i) {
            auto *host = seed.insert<Device>();
            host->setIp(QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256));
            host->setMac(QStringLiteral("02:00:00:%1:%2:%3")
                             .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                             .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                             .arg(i & 0xff, 2, 16, QLatin1Char('0')));
            host->setName(QStringLiteral("host-%1").arg(i));
            host->setVendor(i % 3 ? QStringLiteral("Acme Networks") : QStringLiteral("Example Devices"));
            host->setScan(scan);
            // Saved in slices: a context with thousands of unsaved hosts matches every fetch against them.
            if (i % 500 == 499 && !seed.save()) {
                std::fprintf(stderr, "save failed\n");
                return 1;
            }
        }
        if (!seed.save()) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
    }

    ManagedObjectContext context(&coordinator);
    QTableView ourView, plainView;
    ourView.resize(900, 600);
    plainView.resize(900, 600);
    ourView.show();
    plainView.show();

    // ---- ours: select the scan in the tree; the hosts controller follows -------------------
    const size_t heapBefore = heapInUse();
    HXTreeController tree(&context);
    tree.setSortDescriptors({ { "type", true, SortDescriptor::Default }, { "name", true, SortDescriptor::Default } });
    HXArrayController hosts;
    hosts.setContext(&context);
    QList<ObjectListModel::Column> columns;
    for (const QString &key : kColumns)
        columns << ObjectListModel::Column { key, key };
    hosts.contentModel()->setColumns(columns);
    hosts.setSortDescriptors({ { "ip", true, SortDescriptor::LocalizedStandard } });
    QObject::connect(&tree, &HXTreeController::selectionChanged, &hosts, [&] {
        if (Scan *scan = tree.selectedScan())
            hosts.bindContent(scan, QStringLiteral("hosts"));
    });
    ourView.setModel(&hosts);
    ourView.setSelectionModel(hosts.selectionModel());

    Scan *big = nullptr;
    Scan *other = nullptr;
    for (Scan *scan : context.fetch<Scan>(FetchRequest(Scan::entityName())))
        (scan->name() == QStringLiteral("Big") ? big : other) = scan;
    // Hosts loaded once (as after launch), so both sides start from objects in memory.
    const int count = big->hosts().value_or(QList<Device *>()).size();

    QElapsedTimer t;
    t.start();
    tree.selectScan(big);
    settle(ourView);
    const double ourSelect = ms(t);
    const size_t heapOurs = heapInUse() - heapBefore;

    // ---- plain: the same rows as items (every searched key as a column) -------------------
    const size_t heapPlainBefore = heapInUse();
    t.restart();
    auto *plain = new QStandardItemModel(0, int(kSearchKeys.size()));
    plain->setRowCount(count);
    {
        int r = 0;
        for (Device *host : big->hosts().value_or(QList<Device *>())) {
            for (int c = 0; c < kSearchKeys.size(); ++c)
                plain->setItem(r, c, new QStandardItem(host->value(kSearchKeys.at(c)).toString()));
            ++r;
        }
    }
    QSortFilterProxyModel plainProxy;
    plainProxy.setSourceModel(plain);
    plainProxy.setFilterKeyColumn(-1);
    plainProxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    plainProxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    plainProxy.sort(1);
    plainView.setModel(&plainProxy);
    settle(plainView);
    const double plainSelect = ms(t);
    const size_t heapPlain = heapInUse() - heapPlainBefore;

    std::printf("%d hosts in the selected scan (%d rows shown)\n\n", count, hosts.rowCount());
    std::printf("%-40s %12s %12s %8s   %s\n", "step", "ours", "plain", "ratio", "goal");
    row("select the scan, list shown", ourSelect, plainSelect, ourSelect < 200 ? "< 200 ms: met" : "< 200 ms: MISSED");

    // ---- filter keystrokes ------------------------------------------------------------------
    const QStringList typed = { "1", "10", "10.", "10.0.3" };
    double firstOurs = 0, firstPlain = 0;
    for (const QString &text : typed) {
        t.restart();
        hosts.setFilterPredicate(HXMainWindowController::hostSearchPredicate(text));
        settle(ourView);
        const double ours = ms(t);
        t.restart();
        plainProxy.setFilterFixedString(text);
        settle(plainView);
        const double plainMs = ms(t);
        if (text == typed.first()) {
            firstOurs = ours;
            firstPlain = plainMs;
        }
        const QByteArray label
            = QStringLiteral("filter keystroke \"%1\" (%2 rows)").arg(text).arg(hosts.rowCount()).toUtf8();
        row(label.constData(), ours, plainMs, ours < 50 ? "< 50 ms: met" : "< 50 ms: MISSED");
        if (hosts.rowCount() != plainProxy.rowCount())
            std::printf("    (row counts differ: %d against %d)\n", hosts.rowCount(), plainProxy.rowCount());
    }
    // The first search reads every searched value; the plain model read them when it was filled.
    row("select and first keystroke together", ourSelect + firstOurs, plainSelect + firstPlain, "");
    t.restart();
    hosts.setFilterPredicate(std::nullopt);
    settle(ourView);
    const double ourClear = ms(t);
    t.restart();
    plainProxy.setFilterFixedString(QString());
    settle(plainView);
    row("clear the filter", ourClear, ms(t), "");

    // ---- another scan and back (the content changes source) ---------------------------------
    t.restart();
    tree.selectScan(other);
    settle(ourView);
    tree.selectScan(big);
    settle(ourView);
    std::printf("%-40s %9.1f ms\n", "away and back to the scan", ms(t));

    std::printf("\nheap per host: ours %.0f bytes (tree, controller, caches, view), plain %.0f bytes\n",
        double(heapOurs) / count, double(heapPlain) / count);
    return 0;
}
