// A search typed into the application's own window (its delegate, main window and controllers)
// over a custom scan of 10,000 and one of 50,000 hosts, against a QLineEdit filtering a plain
// QSortFilterProxyModel (QStandardItemModel of the same searched texts, every key a column,
// sorted by the address as the window's list is) in a plain window, in the same run: "d", "e",
// "s" typed one key at a time, then three backspaces; then the same keys while pings arrive, one
// every 100 ms: ours saved by a context of another thread and merged into the window's context,
// the peer's a value set on a row of its model.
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
#include "model/entities/Ping.h"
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
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QList<int> kSizes = { benchSize(10000, 300), benchSize(50000, 1500) };
constexpr double kMostCpuMs = 50;
constexpr int kPingEveryMs = 100;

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
// A text that matches many hosts ("d": DNS and host names), then fewer ("des": host names).
const QList<Key> kTyped = { { Qt::Key_D, 'd' }, { Qt::Key_E, 'e' }, { Qt::Key_S, 's' }, { Qt::Key_Backspace, 0 },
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

// Pings of the shown hosts, one every kPingEveryMs, each saved by a context of a thread of its own
// and merged into the window's context (as a save of another context is).
class PingFeed
{
public:
    PingFeed(ManagedObjectContext *main, const QList<ManagedObject *> &hosts)
        : m_worker(main->newWorkerContext(true))
    {
        for (ManagedObject *host : hosts)
            m_hosts << host->objectID();
        m_merged = QObject::connect(main, &ManagedObjectContext::changesMerged, main, [this] { ++merged; });
        m_worker->moveToThread(&m_thread);
        m_anchor->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_anchor,
            [this] {
                auto *timer = new QTimer(m_anchor);
                timer->setInterval(kPingEveryMs);
                QObject::connect(timer, &QTimer::timeout, m_anchor, [this] { ping(); });
                timer->start();
                ping(); // the first lands while the key's search runs
            },
            Qt::BlockingQueuedConnection);
    }
    ~PingFeed()
    {
        QObject::disconnect(m_merged);
        QMetaObject::invokeMethod(
            m_anchor,
            [this] {
                delete m_anchor;
                m_worker.reset();
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        // Merges still queued have nothing to do with the list measured next.
        QCoreApplication::processEvents();
    }
    int merged = 0;

private:
    void ping()
    {
        auto *host = qobject_cast<Device *>(m_worker->existingObject(m_hosts.at(m_next++ % m_hosts.size())));
        if (!host)
            return;
        auto *ping = m_worker->insert<Ping>();
        ping->setDate(QDateTime::currentDateTimeUtc());
        ping->setTime(QVariant(1.5f + float(m_next % 7)));
        ping->setHost(host);
        if (!m_worker->save())
            qFatal("a ping's save failed");
    }
    QThread m_thread;
    QObject *m_anchor = new QObject;
    std::unique_ptr<ManagedObjectContext> m_worker;
    QList<ObjectID> m_hosts;
    qsizetype m_next = 0;
    QMetaObject::Connection m_merged;
};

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
                "worst gap in wall time; ratio: ours / peer CPU per key; pings: merged (ours) / set (peer) meanwhile\n");
    std::printf("%-8s %-10s %10s %10s %8s %10s %10s %10s %10s %8s %7s\n", "hosts", "text", "ours cpu", "peer cpu",
        "ratio", "ours event", "peer event", "ours gap", "peer gap", "rows", "pings");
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
        proxy.sort(1, Qt::AscendingOrder);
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

        for (const bool pinging : { false, true }) {
            if (pinging)
                std::printf("while a ping arrives every %d ms:\n", kPingEveryMs);
            std::unique_ptr<PingFeed> feed;
            QTimer peerPings;
            int peerPinged = 0;
            peerPings.setInterval(kPingEveryMs);
            QObject::connect(&peerPings, &QTimer::timeout, &items, [&] {
                items.item(peerPinged % size, 0)->setData(peerPinged, Qt::UserRole + 1);
                ++peerPinged;
            });
            for (const Key &key : kTyped) {
                window->activateWindow();
                QApplication::setActiveWindow(window);
                search->setFocus();
                if (pinging)
                    feed = std::make_unique<PingFeed>(d->managedObjectContext(), content);
                const Figure ours = typeKey(
                    search, key, [&] { h.clock.advance(20); }, hosts,
                    [&] { return !HXArrayControllerTestAccess::isSearchPending(hosts); });
                const int oursPinged = feed ? feed->merged : 0;
                feed.reset();
                const QString typed = shownText(search);
                peer.activateWindow();
                QApplication::setActiveWindow(&peer);
                peerField->setFocus();
                peerPinged = 0;
                if (pinging)
                    peerPings.start();
                const Figure plain = typeKey(peerField, key, nullptr, &proxy, nullptr);
                peerPings.stop();
                worstEvent = std::max(worstEvent, ours.eventCpuMs);
                std::printf("%-8d %-10s %10.1f %10.1f %8.2f %10.1f %10.1f %10.1f %10.1f %8d %3d/%-3d\n", size,
                    qPrintable(typed), ours.cpuMs, plain.cpuMs, plain.cpuMs > 0 ? ours.cpuMs / plain.cpuMs : 0.0,
                    ours.eventCpuMs, plain.eventCpuMs, ours.gapMs, plain.gapMs, ours.rows, oursPinged, peerPinged);
                if (ours.rows != plain.rows) {
                    ++differ;
                    std::printf("    (rows differ: %d against %d)\n", ours.rows, plain.rows);
                }
            }
        }
    }
    std::printf("worst main-thread CPU in one event of a key: %.1f ms (%s %.0f ms)\n", worstEvent,
        worstEvent <= kMostCpuMs ? "within" : "OVER", kMostCpuMs);
    AppHarness::closeMainWindow();
    return differ ? 1 : 0;
}
