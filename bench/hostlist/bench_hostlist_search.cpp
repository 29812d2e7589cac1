// A search typed into the application's own window (its delegate, main window and controllers)
// over a custom scan of 10,000 and one of 50,000 hosts, against a QLineEdit filtering a plain
// QSortFilterProxyModel (QStandardItemModel of the same searched texts, every key a column) in a
// plain window, in the same run: "h", "1", "2" typed one key at a time, then three backspaces.
// Each key is measured from its press until the list has settled (every host matched, the
// scan's hosts fetched again as the window does after a change of the search text): the main
// thread's CPU time in that span, the most of it in one event (between two fires of a 2 ms
// timer), and the worst gap in wall time. Most hosts have a MAC whose vendor is looked up, seven
// in ten a DNS name, one in three an IPv6 address. The rows shown must be the peer's: exit 1
// otherwise. Short form (HALVEXO_BENCH_SHORT=1): 300 and 1,500 hosts.
// Run: taskset -c 0,1 build/<dir>/bench/hostlist/bench_hostlist_search

#include "HXArrayControllerTestAccess.h"
#include "AppHarness.h"
#include "BenchShort.h"
#include "SlowEvents.h"
#include "StallProbe.h"
#include "model/entities/DNS.h"
#include "model/entities/IPv6.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QList<int> kSizes = { benchSize(10000, 300), benchSize(50000, 1500) };
constexpr double kMostCpuMs = 50;

// The keys the window's search field searches.
const QStringList kSearchKeys = { "macFormatted", "ip", "vendor", "name", "bonjourName", "netbiosName", "dnsListText",
    "mac", "imageName", "type", "ipv6ListText", "modelID", "netBiosDomain", "osVersion" };

QString scanName(int hosts)
{
    return QStringLiteral("Search %1").arg(hosts);
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One scan per size; its hosts saved in slices.
void seed(AppHarness &h)
{
    int address = 0;
    const QStringList ouis = { "00:1b:63", "3c:22:fb", "f4:f5:d8", "00:50:56", "b8:27:eb", "02:00:00" };
    h.withStore([&](ManagedObjectContext &context) {
        for (int size : kSizes) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(scanName(size));
            for (int i = 0; i < size; ++i, ++address) {
                auto *host = context.insert<Device>();
                // In the lab's range: nothing is sent to them, and nothing could reach a real host.
                host->setIp(QStringLiteral("198.%1.%2.%3")
                                .arg(18 + address / 65536)
                                .arg((address / 256) % 256)
                                .arg(address % 256));
                host->setMac(QStringLiteral("%1:%2:%3:%4")
                                 .arg(ouis.at(i % ouis.size()))
                                 .arg((i >> 16) & 0xff, 2, 16, QLatin1Char('0'))
                                 .arg((i >> 8) & 0xff, 2, 16, QLatin1Char('0'))
                                 .arg(i & 0xff, 2, 16, QLatin1Char('0')));
                if (i % 2)
                    host->setName(QStringLiteral("desk-%1").arg(i));
                host->setScan(scan);
                if (i % 10 < 7) {
                    auto *dns = context.insert<DNS>();
                    dns->setName(QStringLiteral("node%1.lab.example").arg(i));
                    dns->setHost(host);
                }
                if (i % 3 == 0) {
                    auto *address6 = context.insert<IPv6>();
                    address6->setAddress(QStringLiteral("fd00::%1").arg(i, 0, 16));
                    address6->setHost(host);
                }
                if (i % 500 == 499 && !context.save())
                    qFatal("save failed");
            }
        }
        if (!context.save())
            qFatal("save failed");
    });
}

struct Key
{
    Qt::Key key;
    char text;
};
const QList<Key> kTyped = { { Qt::Key_H, 'h' }, { Qt::Key_1, '1' }, { Qt::Key_2, '2' }, { Qt::Key_Backspace, 0 },
    { Qt::Key_Backspace, 0 }, { Qt::Key_Backspace, 0 } };

struct Figure
{
    double cpuMs = 0; // the main thread's CPU from the key until settled
    double eventCpuMs = 0; // the most of it in one event
    double gapMs = 0; // the worst gap meanwhile, in wall time
    int rows = 0;
};

// Types `key` into `field`, runs `after` (the window's delayed work), lets things settle:
// until `settled` holds, then a little longer.
Figure typeKey(QLineEdit *field, const Key &key, const std::function<void()> &after, const QAbstractItemModel *shown,
    const std::function<bool()> &settled)
{
    StallProbe probe(true);
    const double cpuBefore = slowevents::threadCpuMs();
    probe.start();
    if (key.text)
        QTest::keyClick(field, key.key, Qt::NoModifier);
    else
        QTest::keyClick(field, Qt::Key_Backspace);
    if (after)
        after();
    for (int i = 0; i < 12000 && settled && !settled(); ++i)
        spin(5);
    spin(100);
    probe.stop();
    Figure f;
    // The probe's own fires are a few microseconds each.
    f.cpuMs = slowevents::threadCpuMs() - cpuBefore;
    f.eventCpuMs = probe.worstCpuMs();
    f.gapMs = probe.worstMs();
    f.rows = shown->rowCount();
    if (const int slow = qEnvironmentVariableIntValue("BENCH_SLOW_EVENTS"); slow > 0 && f.gapMs > slow)
        SlowEvents::active()->print(qPrintable(QStringLiteral("a gap of %1 ms").arg(f.gapMs, 0, 'f', 1)));
    return f;
}

QString shownText(const QLineEdit *field)
{
    return field->text().isEmpty() ? QStringLiteral("(empty)") : QLatin1Char('"') + field->text() + QLatin1Char('"');
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SlowEventApp<QApplication> app(argc, argv);
    AppHarness h;
    h.resetAccount();
    QElapsedTimer seeding;
    seeding.start();
    seed(h);
    std::printf("store seeded in %.1f s\n", double(seeding.elapsed()) / 1000.0);
    HXMainWindowController *controller = h.openMainWindow();
    if (!controller)
        qFatal("no main window");
    AppDelegate *d = h.delegate.get();
    QMainWindow *window = d->mainWindow();
    window->resize(1200, 700);
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("searchField"));
    if (!search)
        qFatal("no search field");
    spin(300);

    std::printf("main-thread CPU per key, from the key until the list settled, and the most of it in one event;\n"
                "worst gap in wall time; ratio: ours / peer CPU per key\n");
    std::printf("%-8s %-10s %10s %10s %8s %10s %10s %10s %10s %8s\n", "hosts", "text", "ours cpu", "peer cpu", "ratio",
        "ours event", "peer event", "ours gap", "peer gap", "rows");
    double worstEvent = 0;
    int differ = 0;
    for (int size : kSizes) {
        Scan *scan = AppHarness::scanNamed(d, scanName(size));
        d->scansTreeController()->selectScan(scan);
        HXArrayController *hosts = d->hostsArrayController();
        for (int i = 0; i < 600 && hosts->rowCount() != size; ++i)
            spin(50);
        if (hosts->rowCount() != size)
            qFatal("the list shows %d hosts of %d", hosts->rowCount(), size);
        spin(300);

        // The peer: the same texts of the same hosts, each searched key a column.
        QStandardItemModel items(0, int(kSearchKeys.size()));
        items.setRowCount(size);
        const QList<ManagedObject *> content = hosts->content();
        for (int r = 0; r < content.size(); ++r)
            for (int c = 0; c < kSearchKeys.size(); ++c)
                items.setItem(r, c, new QStandardItem(content.at(r)->valueForKey(kSearchKeys.at(c)).toString()));
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&items);
        proxy.setFilterKeyColumn(-1);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        QWidget peer;
        auto *layout = new QVBoxLayout(&peer);
        auto *peerField = new QLineEdit(&peer);
        auto *peerTable = new QTableView(&peer);
        peerTable->setModel(&proxy);
        layout->addWidget(peerField);
        layout->addWidget(peerTable);
        QObject::connect(peerField, &QLineEdit::textChanged, &proxy, &QSortFilterProxyModel::setFilterFixedString);
        peer.resize(1200, 700);
        peer.show();

        for (const Key &key : kTyped) {
            window->activateWindow();
            QApplication::setActiveWindow(window);
            search->setFocus();
            const Figure ours = typeKey(
                search, key, [&] { h.clock.advance(20); }, hosts, [&] { return !HXArrayControllerTestAccess::isSearchPending(hosts); });
            const QString typed = shownText(search);
            peer.activateWindow();
            QApplication::setActiveWindow(&peer);
            peerField->setFocus();
            const Figure plain = typeKey(peerField, key, nullptr, &proxy, nullptr);
            worstEvent = std::max(worstEvent, ours.eventCpuMs);
            std::printf("%-8d %-10s %10.1f %10.1f %8.2f %10.1f %10.1f %10.1f %10.1f %8d\n", size, qPrintable(typed),
                ours.cpuMs, plain.cpuMs, plain.cpuMs > 0 ? ours.cpuMs / plain.cpuMs : 0.0, ours.eventCpuMs,
                plain.eventCpuMs, ours.gapMs, plain.gapMs, ours.rows);
            if (ours.rows != plain.rows) {
                ++differ;
                std::printf("    (rows differ: %d against %d)\n", ours.rows, plain.rows);
            }
        }
    }
    std::printf("worst main-thread CPU in one event of a key: %.1f ms (%s %.0f ms)\n", worstEvent,
        worstEvent <= kMostCpuMs ? "within" : "OVER", kMostCpuMs);
    AppHarness::closeMainWindow();
    return differ ? 1 : 0;
}
