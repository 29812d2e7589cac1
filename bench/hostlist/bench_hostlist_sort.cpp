// The host list's controller with 10,000 hosts against a plain QSortFilterProxyModel over a
// QStandardItemModel holding the same cell texts, sorting in the same order (texts without case,
// addresses by their numbers), in the same run: sorting by each column,
// the first sort by each column (ours in a fresh context, the peer a fresh proxy), one
// keystroke of the search filter, a refresh that changes 254 hosts (whose model
// resets are counted), and the list sorted by status taking every host's state anew after the
// disk failed to read them (the hosts announced a page to an event: the longest event, and all
// of it against the peer reading every host's newest ping with plain SQL and a fresh proxy's
// sort). Most
// hosts have two pings, and DNS names, IPv6 addresses and open ports (BENCH_RECORDS=0: none).
// The hosts can be scanned (a hand-made interface is up), so their status comes from their
// newest pings. Prints milliseconds (median of runs) and our/peer ratios.
#include "HXArrayControllerTestAccess.h"
#include "BenchShort.h"
#include "FailingReads.h"
#include "HandMadeNetwork.h"
#include "model/entities/DNS.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/IPv6.h"
#include "model/entities/NewestPing.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/Scan.h"
#include "model/predicate/Predicate.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoreReads.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"
#include "ui/hostlist/HostListColumns.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/models/HXArrayController.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double medianMs(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// The peer sorts as the list does: texts without case, addresses by their numbers (a numeric
// collator, the plain Qt way).
class PeerProxy : public QSortFilterProxyModel
{
public:
    explicit PeerProxy(int addressColumn)
        : m_addressColumn(addressColumn)
    {
        m_collator.setNumericMode(true);
        setSortCaseSensitivity(Qt::CaseInsensitive);
    }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        if (left.column() == m_addressColumn)
            return m_collator.compare(left.data().toString(), right.data().toString()) < 0;
        return QSortFilterProxyModel::lessThan(left, right);
    }

private:
    int m_addressColumn;
    QCollator m_collator;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char *name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
        qputenv(name, (home.path() + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8());
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Bench"));

    // A disk that reads until told to fail, under the store from its open.
    constexpr qint64 kNever = qint64(1) << 50;
    FailingReads disk(QStringLiteral("Halvexo.sqlite"), kNever);
    const QString dataDir = home.path() + QStringLiteral("/data");
    QDir().mkpath(dataDir);
    PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
    if (StoreError e = coordinator.addSqliteStore(dataDir + QStringLiteral("/Halvexo.sqlite"))) {
        std::fprintf(stderr, "store: %s\n", qPrintable(e.message));
        return 1;
    }
    // An interface up with a default route, as on a user's machine: the hosts can be scanned,
    // so their status comes from their newest pings.
    HandMadeNetwork network(HandMadeNetwork::Ethernet { QStringLiteral("198.18.0.10"), 24, QStringLiteral("198.18.0.1"),
        QStringLiteral("02:00:00:00:00:01"), QString() });
    ManagedObjectContext context(&coordinator);
    const int hostCount = benchSize(10000, 300);
    Scan *scan = context.insert<Scan>();
    scan->setType(ScanType::Custom);
    scan->setName(QStringLiteral("Bench"));
    QList<Device *> devices;
    const QStringList vendors
        = { QStringLiteral("Acme"), QStringLiteral("Globex"), QStringLiteral("Initech"), QStringLiteral("Umbrella") };
    for (int i = 0; i < hostCount; ++i) {
        auto *d = context.insert<Device>();
        d->setIp(QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256));
        d->setName(QStringLiteral("host-%1").arg((i * 7919) % hostCount));
        d->setMac(QStringLiteral("02:00:%1:%2:%3:%4")
                      .arg(i % 256, 2, 16, QLatin1Char('0'))
                      .arg((i / 256) % 256, 2, 16, QLatin1Char('0'))
                      .arg((i * 13) % 256, 2, 16, QLatin1Char('0'))
                      .arg((i * 31) % 256, 2, 16, QLatin1Char('0')));
        d->setVendor(vendors.at(i % vendors.size()));
        d->setComment(QStringLiteral("rack %1").arg(i % 97));
        d->setScan(scan);
        devices << d;
    }
    // Two pings for nine hosts in ten (the newest offline for every fifth), none for the rest.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < hostCount; ++i) {
        if (i % 10 == 9)
            continue;
        for (int k = 0; k < 2; ++k) {
            auto *ping = context.insert<Ping>();
            ping->setDate(start.addSecs((i * 7) % 3600 + k * 60));
            ping->setTime(k == 1 && i % 5 == 0 ? -1.0 : 0.5 + (i * 13) % 200);
            ping->setHost(devices.at(i));
        }
    }
    // Seven hosts in ten with a DNS name (some capitalised, every twentieth with a second),
    // one in three with an IPv6 address, every other one with one to three of seven ports.
    const bool records = qEnvironmentVariable("BENCH_RECORDS") != QLatin1String("0");
    if (records) {
        QList<Port *> ports;
        for (int number : { 22, 80, 443, 8080, 3389, 5900, 631 }) {
            auto *port = context.insert<Port>();
            port->setNumber(number);
            ports << port;
        }
        for (int i = 0; i < hostCount; ++i) {
            Device *d = devices.at(i);
            if (i % 10 < 7) {
                auto *dns = context.insert<DNS>();
                dns->setName(QStringLiteral("%1%2.lab.example")
                                 .arg(i % 13 == 0 ? QStringLiteral("N") : QStringLiteral("n"))
                                 .arg((i * 7919) % hostCount));
                dns->setHost(d);
                if (i % 20 == 1) {
                    auto *alias = context.insert<DNS>();
                    alias->setName(QStringLiteral("alias-%1.lab.example").arg(i % 50));
                    alias->setHost(d);
                }
            }
            if (i % 3 == 0) {
                auto *address = context.insert<IPv6>();
                address->setAddress(QStringLiteral("fd00::%1").arg(i, 0, 16));
                address->setHost(d);
            }
            if (i % 2 == 0)
                for (int k = 0; k <= i % 3; ++k)
                    d->addToMany(QStringLiteral("ports"), ports.at((i / 2 + k * 3) % ports.size()));
        }
    }
    context.save();
    context.processPendingChanges();
    QCoreApplication::processEvents();

    // Ours: the hosts controller with the host list's columns, shown in a table.
    HXArrayController ours;
    ours.setContext(&context);
    hostlist::installColumns(&ours);
    ours.setSortDescriptors({ hostlist::sortDescriptorForColumn(hostlist::columnIndex(QStringLiteral("IP")), true) });
    ours.bindContent(scan, QStringLiteral("hosts"));
    QTableView ourView;
    ourView.setModel(&ours);
    ourView.resize(1000, 600);
    ourView.show();

    // Peer: the same cell texts in a standard item model behind a standard proxy; a column that
    // shows an image (and no text) holds the name of the image, which it sorts by.
    const int columns = int(hostlist::columns().size());
    QStandardItemModel items(0, columns);
    for (int r = 0; r < ours.contentModel()->rowCount(); ++r) {
        QList<QStandardItem *> row;
        for (int c = 0; c < columns; ++c) {
            const hostlist::Column &column = hostlist::columns().at(c);
            row << new QStandardItem(column.kind == hostlist::Column::Image
                    ? ours.contentModel()->objectAt(r)->valueForKey(column.sortKey).toString()
                    : ours.contentModel()->index(r, c).data().toString());
        }
        items.appendRow(row);
    }
    // Each host's row in the peer's model, by its row in the store.
    QHash<qint64, int> peerRowOf;
    for (int r = 0; r < ours.contentModel()->rowCount(); ++r)
        peerRowOf.insert(ours.contentModel()->objectAt(r)->objectID().row, r);
    const bool shapes = devices.first()->usesStatusShapes();
    const int addressColumn = hostlist::columnIndex(QStringLiteral("IP"));
    PeerProxy peer(addressColumn);
    peer.setSourceModel(&items);
    peer.setFilterKeyColumn(-1);
    peer.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QTableView peerView;
    peerView.setModel(&peer);
    peerView.resize(1000, 600);
    peerView.show();
    QCoreApplication::processEvents();

    const int runs = benchSize(5, 3);
    std::printf("%d hosts%s; milliseconds, median of %d runs\n", hostCount, records ? "" : " without records", runs);
    std::printf("%-22s %10s %10s %8s\n", "operation", "ours", "peer", "ratio");
    double worstRatio = 0, worstOurs = 0, coldMs = 0;
    const auto report = [&](const QString &what, double a, double b) {
        const double ratio = b > 0 ? a / b : 0;
        worstRatio = std::max(worstRatio, ratio);
        worstOurs = std::max(worstOurs, a);
        std::printf("%-22s %10.2f %10.2f %8.2f\n", qPrintable(what), a, b, ratio);
    };

    for (int c = 0; c < columns; ++c) {
        bool ascending = true;
        const double a = medianMs(
            runs, [&] { ascending = !ascending; },
            [&] { ours.setSortDescriptors({ hostlist::sortDescriptorForColumn(c, ascending) }); });
        Qt::SortOrder order = Qt::AscendingOrder;
        const double b = medianMs(
            runs, [&] { order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder; },
            [&] { peer.sort(c, order); });
        report(QStringLiteral("sort ") + hostlist::columns().at(c).identifier, a, b);
    }
    ours.setSortDescriptors({ hostlist::sortDescriptorForColumn(hostlist::columnIndex(QStringLiteral("IP")), true) });
    peer.sort(hostlist::columnIndex(QStringLiteral("IP")));

    // What a scan leaves unsaved in the window's context: a new ping of a known host and a
    // new host with its first ping.
    const auto addScanResults = [&](ManagedObjectContext &fresh, Scan *again) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto *ping = fresh.insert<Ping>();
        ping->setDate(now);
        ping->setTime(1.5);
        ping->setHost(fresh.fetch<Device>(FetchRequest(Device::entityName())).value(7));
        auto *added = fresh.insert<Device>();
        added->setIp(QStringLiteral("198.18.200.1"));
        added->setScan(again);
        auto *first = fresh.insert<Ping>();
        first->setDate(now);
        first->setTime(0.75);
        first->setHost(added);
    };
    // The first sort by a column with nothing read yet (a fresh context, as after a start),
    // median of three; `change`: with a scan's unsaved results in that context.
    const auto coldSort = [&](int column, bool change) {
        QList<double> times;
        for (int i = 0; i < 3; ++i) {
            ManagedObjectContext fresh(&coordinator);
            Scan *again = fresh.fetch<Scan>(FetchRequest(Scan::entityName())).value(0);
            if (change)
                addScanResults(fresh, again);
            HXArrayController cold;
            cold.setContext(&fresh);
            hostlist::installColumns(&cold);
            cold.bindContent(again, QStringLiteral("hosts"));
            QElapsedTimer timer;
            timer.start();
            cold.setSortDescriptors({ hostlist::sortDescriptorForColumn(column, true) });
            times << timer.nsecsElapsed() / 1e6;
        }
        std::sort(times.begin(), times.end());
        return times.at(1);
    };
    // The first sort by each column, ours in a fresh context (the ping-derived columns read
    // every host's newest pings from the store), against a fresh proxy's first sort.
    const auto peerFirstSort = [&](int column) {
        QList<double> times;
        for (int i = 0; i < 3; ++i) {
            PeerProxy fresh(addressColumn);
            fresh.setSourceModel(&items);
            QElapsedTimer timer;
            timer.start();
            fresh.sort(column, Qt::AscendingOrder);
            times << timer.nsecsElapsed() / 1e6;
        }
        std::sort(times.begin(), times.end());
        return times.at(1);
    };
    double worstFirstRatio = 0, slowestFirst = 0;
    for (int c = 0; c < columns; ++c) {
        coldMs = coldSort(c, false);
        const double sorted = peerFirstSort(c);
        worstFirstRatio = std::max(worstFirstRatio, sorted > 0 ? coldMs / sorted : 0);
        slowestFirst = std::max(slowestFirst, coldMs);
        report(QStringLiteral("first sort ") + hostlist::columns().at(c).identifier, coldMs, sorted);
    }
    std::printf(
        "first sorts: worst ratio %.2f (goal <= 1), slowest %.2f ms (goal <= 50)\n", worstFirstRatio, slowestFirst);
    ours.setSortDescriptors({ hostlist::sortDescriptorForColumn(hostlist::columnIndex(QStringLiteral("IP")), true) });
    peer.sort(hostlist::columnIndex(QStringLiteral("IP")));

    // The same first sorts after a scan added a ping and a host, against none; then every cell
    // of the list read once in a fresh context with those changes, against the peer's cells.
    std::printf("%-34s %10s %10s %8s\n", "with a new ping and host unsaved", "ours", "no change", "ratio");
    double worstChangeRatio = 0, slowestChange = 0;
    for (const char *identifier : { "Ping", "First Activity", "Last Activity" }) {
        const int c = hostlist::columnIndex(QString::fromLatin1(identifier));
        const double none = coldSort(c, false), one = coldSort(c, true);
        worstChangeRatio = std::max(worstChangeRatio, none > 0 ? one / none : 0);
        slowestChange = std::max(slowestChange, one);
        std::printf("%-34s %10.2f %10.2f %8.2f\n",
            qPrintable(QStringLiteral("first sort ") + QString::fromLatin1(identifier)), one, none,
            none > 0 ? one / none : 0);
    }
    const auto readEveryCell = [columns](const QAbstractItemModel &model) {
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < columns; ++c) {
                const QModelIndex index = model.index(r, c);
                index.data(Qt::DisplayRole);
                index.data(Qt::DecorationRole);
            }
        return timer.nsecsElapsed() / 1e6;
    };
    double cellsOurs = 0;
    {
        ManagedObjectContext fresh(&coordinator);
        Scan *again = fresh.fetch<Scan>(FetchRequest(Scan::entityName())).value(0);
        addScanResults(fresh, again);
        HXArrayController cold;
        cold.setContext(&fresh);
        hostlist::installColumns(&cold);
        cold.bindContent(again, QStringLiteral("hosts"));
        cold.setSortDescriptors(
            { hostlist::sortDescriptorForColumn(hostlist::columnIndex(QStringLiteral("IP")), true) });
        cellsOurs = readEveryCell(cold);
    }
    const double cellsPeer = readEveryCell(peer);
    std::printf("%-34s %10.2f %10.2f %8.2f (peer: the standard model)\n", "every cell, new ping and host", cellsOurs,
        cellsPeer, cellsPeer > 0 ? cellsOurs / cellsPeer : 0);
    std::printf(
        "new ping and host unsaved: worst ratio %.2f (goal <= 1.5), slowest sort %.2f ms (goal < 250), cells %.0f ms "
        "(goal < 1000)\n",
        worstChangeRatio, slowestChange, cellsOurs);

    // The list sorted by status in a fresh context while the disk fails to read the pings; the
    // disk reads again and every host's state is announced anew: the list re-sorts, each key
    // read once for all, against a fresh proxy's sort by the same column.
    {
        const int statusColumn = hostlist::columnIndex(QStringLiteral("Status"));
        QList<double> times, wholes;
        int rows = 0;
        for (int i = 0; i < 3; ++i) {
            ManagedObjectContext fresh(&coordinator);
            Scan *again = fresh.fetch<Scan>(FetchRequest(Scan::entityName())).value(0);
            HXArrayController cold;
            cold.setContext(&fresh);
            hostlist::installColumns(&cold);
            cold.bindContent(again, QStringLiteral("hosts"));
            QSqlQuery(coordinator.connection()).exec(QStringLiteral("PRAGMA shrink_memory"));
            disk.failFrom(4096);
            cold.setSortDescriptors({ hostlist::sortDescriptorForColumn(statusColumn, true) });
            // Every host asked for its state meanwhile, as shown rows and counts ask.
            for (ManagedObject *object : cold.content())
                static_cast<Device *>(object)->statusImageName();
            disk.failFrom(kNever);
            QCoreApplication::processEvents();
            // The hosts are announced a page at a time, each page re-sorted in a round of
            // the event loop; the scan counts after the last.
            bool counted = false;
            QObject::connect(again, &ManagedObject::valueChanged, &cold, [&](const QString &key) {
                counted = counted || key == QLatin1String("descriptionText1");
            });
            QElapsedTimer timer;
            timer.start();
            Device::storeReadsAgain(&fresh);
            double longest = timer.nsecsElapsed() / 1e6, all = longest;
            for (int round = 0; round < rows && !counted; ++round) {
                QElapsedTimer each;
                each.start();
                QCoreApplication::processEvents();
                longest = std::max(longest, each.nsecsElapsed() / 1e6);
            }
            all = timer.nsecsElapsed() / 1e6;
            cold.contentModel()->processPendingChanges();
            times << longest;
            wholes << all;
            rows = cold.rowCount();
        }
        std::sort(times.begin(), times.end());
        std::sort(wholes.begin(), wholes.end());
        // The peer reads the states too: each host's newest ping with plain SQL from a cache as
        // cold as ours, its status name set where it changed, then a fresh proxy's sort.
        QList<double> peerTimes;
        for (int i = 0; i < 3; ++i) {
            QSqlQuery(coordinator.connection()).exec(QStringLiteral("PRAGMA shrink_memory"));
            QElapsedTimer timer;
            timer.start();
            QSqlQuery states(coordinator.connection());
            states.prepare(QStringLiteral("SELECT d.id, %1 FROM \"Device\" d WHERE d.\"scan_id\" = ?")
                               .arg(NewestPing::ownNewest(QStringLiteral("d.id"), QStringLiteral("\"time\""))));
            states.addBindValue(scan->objectID().row);
            if (!states.exec())
                return 1;
            int read = 0;
            while (states.next()) {
                ++read;
                QStandardItem *item = items.item(peerRowOf.value(states.value(0).toLongLong()), statusColumn);
                const QString name = Device::statusImageNameOfTime(states.value(1), shapes);
                if (item->text() != name)
                    item->setText(name);
            }
            if (read != hostCount)
                return 1;
            PeerProxy fresh(addressColumn);
            fresh.setSourceModel(&items);
            fresh.sort(statusColumn, Qt::AscendingOrder);
            peerTimes << timer.nsecsElapsed() / 1e6;
        }
        std::sort(peerTimes.begin(), peerTimes.end());
        const double peerSort = peerTimes.at(1);
        report(QStringLiteral("re-sort, states anew"), wholes.at(1), peerSort);
        std::printf("re-sort by status after the disk read again: longest event %.2f ms (goal < 50), all %.2f ms, for "
                    "%d rows\n",
            times.at(1), wholes.at(1), rows);
    }

    // One keystroke: "10.0.1" becomes "10.0.12", then back.
    int keystroke = 0;
    const double filterOurs = medianMs(runs, nullptr, [&] {
        ours.setFilterPredicate(HXMainWindowController::hostSearchPredicate(
            keystroke++ % 2 ? QStringLiteral("10.0.1") : QStringLiteral("10.0.12")));
        // Until every row is matched and the rows shown changed.
        while (HXArrayControllerTestAccess::isSearchPending(&ours))
            QCoreApplication::processEvents();
    });
    keystroke = 0;
    const double filterPeer = medianMs(runs, nullptr,
        [&] { peer.setFilterFixedString(keystroke++ % 2 ? QStringLiteral("10.0.1") : QStringLiteral("10.0.12")); });
    report(QStringLiteral("filter keystroke"), filterOurs, filterPeer);
    ours.setFilterPredicate(std::nullopt);
    peer.setFilterFixedString(QString());

    // The context frees what its saves left over in slices, one per event-loop pass; those
    // passes run before the refresh, so that it times the list's own intake.
    {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // A refresh that changes 254 hosts (a new ping time each, a comment): rows update in place.
    int resets = 0;
    QObject::connect(&ours, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&ours, &QAbstractItemModel::layoutChanged, [&] {}); // re-sorts are fine
    int pass = 0;
    // 254 hosts spread over the list (37 and the host count share no factor but 1).
    const auto changedRow = [&](int i) { return i * 37 % hostCount; };
    // The hosts change first (the object layer's own work); timed is how the list takes it in.
    const double refreshOurs = medianMs(
        runs,
        [&] {
            ++pass;
            for (int i = 0; i < 254; ++i)
                devices.at(changedRow(i))->setComment(QStringLiteral("pass %1").arg(pass));
            context.processPendingChanges();
        },
        [&] {
            ours.processPendingChanges();
            ours.contentModel()->processPendingChanges();
            QCoreApplication::processEvents();
        });
    pass = 0;
    const int commentColumn = hostlist::columnIndex(QStringLiteral("Comment"));
    const double refreshPeer = medianMs(runs, nullptr, [&] {
        ++pass;
        for (int i = 0; i < 254; ++i)
            items.item(changedRow(i), commentColumn)->setText(QStringLiteral("pass %1").arg(pass));
        QCoreApplication::processEvents();
    });
    report(QStringLiteral("refresh of 254 hosts"), refreshOurs, refreshPeer);
    std::printf("model resets during the refreshes: %d\n", resets);
    std::printf("worst ratio %.2f (goal <= 2), slowest operation %.2f ms (goal < 50)\n", worstRatio, worstOurs);
    return resets == 0 ? 0 : 1;
}
