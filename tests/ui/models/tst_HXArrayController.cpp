// The array controller: content bound to a key follows it row by row, the filter predicate
// and the sort descriptors arrange the rows, and the context-menu objects.

#include "../../model/ModelTestFixture.h"
#include "HXArrayControllerTestAccess.h"
#include "StatementCount.h"
#include "Waits.h"
#include "model/entities/Ping.h"
#include "model/store/FetchRequest.h"
#include "platform/kvc/KeyValueCoding.h"
#include "ui/hostlist/HostListColumns.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/models/HXArrayController.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>

class tst_HXArrayController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ModelTestFixture> f;

    static QStringList ips(HXArrayController &c)
    {
        QStringList out;
        for (ManagedObject *o : c.arrangedObjects())
            out << o->value(QStringLiteral("ip")).toString();
        return out;
    }
    static QList<SortDescriptor> byIp(bool ascending = true)
    {
        return { { QStringLiteral("ip"), ascending, SortDescriptor::LocalizedStandard } };
    }
    // The store reopened, its first scan's hosts bound to `c` with the host list's columns.
    Scan *bindStoredHosts(HXArrayController &c)
    {
        f->reopenStore();
        Scan *scan = f->context->fetch<Scan>(FetchRequest(Scan::entityName())).value(0);
        if (!scan)
            return nullptr;
        hostlist::installColumns(&c);
        c.setSortDescriptors(byIp());
        c.bindContent(scan, QStringLiteral("hosts"));
        return scan;
    }

private Q_SLOTS:
    void init() { f = std::make_unique<ModelTestFixture>(); }
    void cleanup() { f.reset(); }

    void boundContentFollowsTheKeyWithoutResets()
    {
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        f->makeHost(scan, QStringLiteral("198.18.0.10"));
        f->makeHost(scan, QStringLiteral("198.18.0.9"));
        f->processEvents();

        HXArrayController c;
        c.contentModel()->setColumns({ { QStringLiteral("ip"), QStringLiteral("IP") } });
        c.setSortDescriptors(byIp());
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.bindContent(scan, QStringLiteral("hosts"));
        QCOMPARE(ips(c), QStringList({ QStringLiteral("198.18.0.9"), QStringLiteral("198.18.0.10") }));

        QSignalSpy resets(&c, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&c, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&c, &QAbstractItemModel::rowsRemoved);
        Device *added = f->makeHost(scan, QStringLiteral("198.18.0.2"));
        f->processEvents();
        QCOMPARE(ips(c),
            QStringList({ QStringLiteral("198.18.0.2"), QStringLiteral("198.18.0.9"), QStringLiteral("198.18.0.10") }));
        QCOMPARE(inserted.count(), 1);

        // An edit re-sorts the row in place.
        added->setIp(QStringLiteral("198.18.0.99"));
        f->processEvents();
        QCOMPARE(ips(c).last(), QStringLiteral("198.18.0.99"));

        f->context->deleteObject(added);
        f->processEvents();
        QCOMPARE(ips(c), QStringList({ QStringLiteral("198.18.0.9"), QStringLiteral("198.18.0.10") }));
        QVERIFY(removed.count() >= 1);
        QCOMPARE(resets.count(), 0);

        c.setSortDescriptors(byIp(false));
        QCOMPARE(ips(c), QStringList({ QStringLiteral("198.18.0.10"), QStringLiteral("198.18.0.9") }));
    }

    void filterPredicateFollowsEdits()
    {
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Device *printer = f->makeHost(scan, QStringLiteral("198.18.0.1"));
        printer->setName(QStringLiteral("Office Printer"));
        Device *nas = f->makeHost(scan, QStringLiteral("198.18.0.2"));
        nas->setName(QStringLiteral("nas"));
        f->processEvents();

        HXArrayController c;
        c.setSortDescriptors(byIp());
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.bindContent(scan, QStringLiteral("hosts"));
        // The text is an argument: quotes and operators in it are plain characters.
        c.setFilterPredicate(Predicate::parse(QStringLiteral("(name contains[c] %@) OR (ip contains[c] %@)"),
            { QStringLiteral("PRINT"), QStringLiteral("PRINT") }));
        QCOMPARE(ips(c), QStringList({ QStringLiteral("198.18.0.1") }));
        nas->setName(QStringLiteral("printer two"));
        f->processEvents();
        QCOMPARE(ips(c), QStringList({ QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.2") }));
        // Typing on: rows that matched on their first key are still found by a later key.
        for (const auto &[text, found] : { std::pair { "o", QStringList { "198.18.0.1", "198.18.0.2" } },
                 std::pair { ".2", QStringList { "198.18.0.2" } }, std::pair { "OFF", QStringList { "198.18.0.1" } } }) {
            const QString typed = QString::fromLatin1(text);
            c.setFilterPredicate(
                Predicate::parse(QStringLiteral("(name contains[c] %@) OR (ip contains[c] %@)"), { typed, typed }));
            QCOMPARE(ips(c), found);
        }
        c.setFilterPredicate(
            Predicate::parse(QStringLiteral("name contains[c] %@"), { QStringLiteral("\" OR 1 == 1") }));
        QVERIFY(ips(c).isEmpty());

        // Removing all objects removes only the arranged ones.
        c.setFilterPredicate(Predicate::parse(QStringLiteral("name contains[c] %@"), { QStringLiteral("two") }));
        HXArrayControllerTestAccess::removeAllObjects(&c);
        QCOMPARE(c.content(), QList<ManagedObject *>({ printer }));
        c.setFilterPredicate(std::nullopt);
        QCOMPARE(ips(c), QStringList({ QStringLiteral("198.18.0.1") }));

        // A filter on SELF reads the object, next to plain keys.
        c.setContent({ printer, nas });
        c.setFilterPredicate(Predicate::parse(QStringLiteral("(ip BEGINSWITH %@) AND NOT (SELF IN %@) "),
            { QStringLiteral("198.18."), QVariantList { kvc::objectValue(printer) } }));
        QCOMPARE(ips(c), QStringList({ QStringLiteral("198.18.0.2") }));
    }

    // The window's search keeps each row's texts: a host changed after a search is found
    // (or not) by the next one, whether the search ran during the change or was cleared,
    // and after a shorter text that the row did not match.
    void searchFollowsHostChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("cleared");
        const QStringList none, first { "198.18.0.1" }, both { "198.18.0.1", "198.18.0.2" };
        for (const bool cleared : { false, true }) {
            const char *how = cleared ? "cleared" : "live";
            QTest::addRow("name, %s", how) << "name" << "Printer" << none << first << cleared;
            QTest::addRow("name gone, %s", how) << "rename" << "alpha" << first << none << cleared;
            // A vendor set for a prefix reaches the other host of that prefix too.
            QTest::addRow("vendor, %s", how) << "vendor" << "umbrella" << none << both << cleared;
            QTest::addRow("DNS name from a scan, %s", how) << "dns" << "nas.LAB" << none << first << cleared;
            QTest::addRow("new address, %s", how) << "ip" << "198.18.7" << none << first << cleared;
        }
    }
    void searchFollowsHostChanges()
    {
        QFETCH(QString, change);
        QFETCH(QString, text);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, cleared);
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Device *a = f->makeHost(scan, QStringLiteral("198.18.0.1"), QStringLiteral("02:00:5E:00:00:01"));
        a->setName(QStringLiteral("alpha"));
        f->makeHost(scan, QStringLiteral("198.18.0.2"), QStringLiteral("02:00:5E:00:00:02"));
        f->processEvents();

        HXArrayController c;
        c.setSortDescriptors(byIp());
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.bindContent(scan, QStringLiteral("hosts"));
        const auto search = [&c](const QString &typed) {
            c.setFilterPredicate(HXMainWindowController::hostSearchPredicate(typed));
        };
        search(text.left(1));
        search(text);
        QCOMPARE(ips(c), before);
        if (cleared)
            c.setFilterPredicate(std::nullopt);
        if (change == QLatin1String("name"))
            a->setName(QStringLiteral("Office printer"));
        else if (change == QLatin1String("rename"))
            a->setName(QStringLiteral("beta"));
        else if (change == QLatin1String("vendor"))
            a->setVendor(QStringLiteral("Umbrella"));
        else if (change == QLatin1String("dns"))
            a->updateDNSNames({ QStringLiteral("nas.lab") });
        else
            a->setIp(QStringLiteral("198.18.7.1"));
        f->processEvents();
        if (after.contains(QStringLiteral("198.18.0.1")) && change == QLatin1String("ip"))
            after = { QStringLiteral("198.18.7.1") };
        if (cleared) {
            search(text.left(1));
            search(text);
        }
        QCOMPARE(ips(c), after);
        // Typing on from a text the rows do not match finds none of them.
        search(text + QStringLiteral("zz"));
        QVERIFY(ips(c).isEmpty());
        search(text);
        QCOMPARE(ips(c), after);
    }

    // A search of many stored hosts reads their texts a slice at a time, also of hosts whose
    // state changes while the text is matched or while the rows found are shown (the network
    // comes up): never a query per host, and the rows found are those of the text.
    void searchReadsChangedHostsTogether_data()
    {
        QTest::addColumn<bool>("whileMatched");
        QTest::newRow("while the text is matched") << true;
        QTest::newRow("while the rows found are shown") << false;
    }
    void searchReadsChangedHostsTogether()
    {
        QFETCH(bool, whileMatched);
        constexpr int kHosts = 3000; // matched over several passes of the event loop
        f->setNetwork(false);
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        for (int i = 0; i < kHosts; ++i) {
            Device *host = f->makeHost(scan, QStringLiteral("198.18.0.%1").arg(i % 250 + 1));
            host->setName(i % 100 == 0 ? QStringLiteral("printer %1").arg(i) : QStringLiteral("host %1").arg(i));
        }
        HXArrayController c;
        scan = bindStoredHosts(c);
        QVERIFY(scan);
        QCOMPARE(c.rowCount(), kHosts);
        scan->resetScannability();
        QVERIFY(!scan->isScannable());
        StatementCount statements(sqliteHandleOf(f->coordinator->connection()));
        c.setFilterPredicate(HXMainWindowController::hostSearchPredicate(QStringLiteral("printer")));
        QVERIFY(HXArrayControllerTestAccess::isSearchPending(&c));
        const auto networkComesUp = [&] {
            f->setNetwork(true);
            scan->resetScannability();
            QVERIFY(scan->isScannable());
        };
        if (whileMatched) {
            QCoreApplication::processEvents(); // a pass
            QVERIFY(HXArrayControllerTestAccess::isSearchPending(&c));
            networkComesUp();
        }
        HX_TRY_VERIFY(!HXArrayControllerTestAccess::isSearchPending(&c), 60000);
        if (!whileMatched)
            networkComesUp();
        f->processEvents();
        QCOMPARE(c.rowCount(), kHosts / 100);
        for (ManagedObject *o : c.arrangedObjects())
            QVERIFY(static_cast<Device *>(o)->name().startsWith(QStringLiteral("printer")));
        QVERIFY2(statements.stop() < kHosts / 20, qPrintable(statements.mostRun()));
    }

    // Pings saved by another context and merged while a search is shown change only their
    // hosts' rows: every other row keeps its place from the last full sort, so clearing the
    // search orders the rows by those places, not by comparing every key again.
    void mergedPingsKeepTheOtherRowsPlaces()
    {
        constexpr int kHosts = 40;
        constexpr int kPinged = 5;
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        for (int i = 0; i < kHosts; ++i)
            f->makeHost(scan, QStringLiteral("198.18.%1.%2").arg(i % 3).arg(i + 1))
                ->setName(i % 2 ? QStringLiteral("printer %1").arg(i) : QStringLiteral("desk %1").arg(i));
        QVERIFY(f->context->save());
        f->processEvents();

        HXArrayController c;
        hostlist::installColumns(&c);
        c.setSortDescriptors(byIp());
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.bindContent(scan, QStringLiteral("hosts"));
        const QStringList sorted = ips(c);
        QCOMPARE(HXArrayControllerTestAccess::placedRows(&c), kHosts);
        c.setFilterPredicate(HXMainWindowController::hostSearchPredicate(QStringLiteral("printer")));
        QCOMPARE(c.rowCount(), kHosts / 2);

        // A burst of saves, each merged into the list's context.
        std::unique_ptr<ManagedObjectContext> worker = f->context->newWorkerContext(true);
        const QList<ManagedObject *> content = c.content();
        for (int i = 0; i < kPinged; ++i) {
            auto *host = qobject_cast<Device *>(worker->existingObject(content.at(i * 7)->objectID()));
            QVERIFY(host);
            auto *ping = worker->insert<Ping>();
            ping->setDate(QDateTime::currentDateTimeUtc());
            ping->setTime(1.5);
            ping->setHost(host);
            QVERIFY(worker->save());
        }
        QSignalSpy merged(f->context.get(), &ManagedObjectContext::changesMerged);
        HX_TRY_COMPARE(merged.count(), kPinged, 5000);
        f->processEvents();
        c.processPendingChanges();
        QCOMPARE(HXArrayControllerTestAccess::placedRows(&c), kHosts - kPinged);
        QCOMPARE(c.rowCount(), kHosts / 2);

        c.setFilterPredicate(std::nullopt);
        QCOMPARE(ips(c), sorted);
        // Placed anew by the sort of every row.
        QCOMPARE(HXArrayControllerTestAccess::placedRows(&c), kHosts);
    }

    // Pings of hosts far apart in a list sorted by ping time, saved together by another context
    // and merged: the views hear of the burst as one change of layout, the rows end in the
    // order a fresh sort gives and the selection stays on its host. A ping that shows a
    // filtered row is told as an inserted row.
    void mergedBurstRefreshesTheListOnce_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("layouts"); // -1: any number
        QTest::newRow("every row") << QString() << 1;
        QTest::newRow("a search shown") << QStringLiteral("printer") << 1;
        QTest::newRow("pings show rows") << QStringLiteral("pingTime != nil") << -1;
    }
    void mergedBurstRefreshesTheListOnce()
    {
        QFETCH(QString, filter);
        QFETCH(int, layouts);
        constexpr int kHosts = 40;
        constexpr int kPinged = 6;
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        for (int i = 0; i < kHosts; ++i)
            f->makeHost(scan, QStringLiteral("198.18.0.%1").arg(i + 1))
                ->setName(i % 2 ? QStringLiteral("printer %1").arg(i) : QStringLiteral("desk %1").arg(i));
        QVERIFY(f->context->save());
        f->processEvents();
        const std::optional<Predicate> predicate = filter.isEmpty() ? std::nullopt
            : filter.contains(QLatin1Char(' '))                     ? std::optional(Predicate::parse(filter, {}))
                                                : HXMainWindowController::hostSearchPredicate(filter);
        const QList<SortDescriptor> byPing { { QStringLiteral("pingTime"), true, SortDescriptor::Default } };
        const auto arrange = [&](HXArrayController &list) {
            hostlist::installColumns(&list);
            list.setSortDescriptors(byPing);
            list.bindContent(scan, QStringLiteral("hosts"));
            list.setFilterPredicate(predicate);
        };
        HXArrayController c;
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        arrange(c);
        const int shownBefore = c.rowCount();

        // Odd rows, far apart, each pinged faster than the one before it: each moves.
        const QList<ManagedObject *> content = c.content();
        auto *selected = qobject_cast<Device *>(content.at(kPinged * 5 + 1));
        c.setSelectedObjects({ selected });
        const QList<ManagedObject *> selection = c.selectedObjects();
        QCOMPARE(selection.size(), shownBefore ? 1 : 0);
        std::unique_ptr<ManagedObjectContext> worker = f->context->newWorkerContext(true);
        for (int i = 0; i < kPinged; ++i) {
            auto *host = qobject_cast<Device *>(worker->existingObject(content.at(i * 6 + 1)->objectID()));
            QVERIFY(host);
            auto *ping = worker->insert<Ping>();
            ping->setDate(QDateTime::currentDateTimeUtc());
            ping->setTime(10.0 - i);
            ping->setHost(host);
        }
        QSignalSpy layoutChanges(&c, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(&c, &QAbstractItemModel::rowsInserted);
        QSignalSpy merged(f->context.get(), &ManagedObjectContext::changesMerged);
        QVERIFY(worker->save());
        HX_TRY_COMPARE(merged.count(), 1, 5000);
        f->processEvents();
        c.processPendingChanges();
        if (layouts >= 0)
            QCOMPARE(layoutChanges.count(), layouts);
        else
            QCOMPARE(c.rowCount(), shownBefore + kPinged);
        // The views hear of every row that comes.
        int insertedRows = 0;
        for (const QList<QVariant> &args : std::as_const(inserted))
            insertedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
        QCOMPARE(insertedRows, c.rowCount() - shownBefore);

        HXArrayController fresh;
        arrange(fresh);
        QCOMPARE(ips(c), ips(fresh));
        QCOMPARE(c.selectedObjects(), selection);
    }

    // Every cell of a column read row by row in a fresh context, as a scrolled table reads
    // them: the pings, vendors and records of a page of hosts come in one query, never one
    // query per host.
    void cellsReadAPageOfHostsAtOnce_data()
    {
        QTest::addColumn<QString>("column");
        for (const char *column : { "Status", "Ping", "Last Activity", "Vendor", "Open Ports", "DNS Name", "IPv6" })
            QTest::newRow(column) << QString::fromLatin1(column);
    }
    void cellsReadAPageOfHostsAtOnce()
    {
        QFETCH(QString, column);
        constexpr int kHosts = 1000; // several pages
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        for (int i = 0; i < kHosts; ++i)
            f->makeHost(scan, QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1),
                QStringLiteral("02:00:00:00:%1:%2")
                    .arg(i / 256, 2, 16, QLatin1Char('0'))
                    .arg(i % 256, 2, 16, QLatin1Char('0')));
        HXArrayController c;
        scan = bindStoredHosts(c);
        QVERIFY(scan);
        QCOMPARE(c.rowCount(), kHosts);
        const int index = hostlist::columnIndex(column);
        QVERIFY(index >= 0);
        StatementCount statements(sqliteHandleOf(f->coordinator->connection()));
        for (int row = 0; row < c.rowCount(); ++row) {
            c.index(row, index).data(Qt::DisplayRole);
            c.index(row, index).data(Qt::DecorationRole);
        }
        QVERIFY2(statements.stop() < kHosts / 20, qPrintable(statements.mostRun()));
    }

    // The rows keep their sorted order across searches typed and cleared, and a sort key that
    // changes while a search hides some rows (on the host, through the vendor its prefix
    // shares, or a host coming or going) places the rows anew when the search is cleared.
    void sortedOrderFollowsChangesDuringASearch_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("none") << "name" << "" << QStringList { "198.18.0.2", "198.18.0.3", "198.18.0.1" };
        QTest::newRow("name") << "name" << "name" << QStringList { "198.18.0.3", "198.18.0.2", "198.18.0.1" };
        QTest::newRow("vendor of the prefix")
            << "vendor" << "vendor" << QStringList { "198.18.0.1", "198.18.0.3", "198.18.0.2" };
        QTest::newRow("host added") << "name" << "added"
                                    << QStringList { "198.18.0.4", "198.18.0.2", "198.18.0.3", "198.18.0.1" };
        QTest::newRow("host removed") << "name" << "removed" << QStringList { "198.18.0.2", "198.18.0.1" };
    }
    void sortedOrderFollowsChangesDuringASearch()
    {
        QFETCH(QString, key);
        QFETCH(QString, change);
        QFETCH(QStringList, after);
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        // Names c, a, b; the vendors follow the MAC prefixes: .1 and .3 share one.
        const QStringList names = { "charlie", "alpha", "bravo" };
        const QStringList macs = { "02:00:5E:00:00:01", "0A:00:5E:00:00:02", "02:00:5E:00:00:03" };
        QList<Device *> hosts;
        for (int i = 0; i < 3; ++i) {
            hosts << f->makeHost(scan, QStringLiteral("198.18.0.%1").arg(i + 1), macs.at(i));
            hosts.last()->setName(names.at(i));
        }
        hosts.at(1)->setVendor(QStringLiteral("Beta"));
        hosts.at(0)->setVendor(QStringLiteral("Gamma"));
        f->processEvents();

        HXArrayController c;
        c.setSortDescriptors({ { key, true, SortDescriptor::LocalizedStandard } });
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.bindContent(scan, QStringLiteral("hosts"));
        const auto search = [&c](const QString &typed) {
            c.setFilterPredicate(typed.isEmpty() ? std::optional<Predicate>() : HXMainWindowController::hostSearchPredicate(typed));
        };
        const QStringList sorted = key == QLatin1String("name")
            ? QStringList { "198.18.0.2", "198.18.0.3", "198.18.0.1" }
            : QStringList { "198.18.0.2", "198.18.0.1", "198.18.0.3" };
        QCOMPARE(ips(c), sorted);
        // Typed, cleared and typed again: the same order each time.
        search(QStringLiteral("a"));
        search(QString());
        QCOMPARE(ips(c), sorted);
        search(QStringLiteral("alpha"));
        QCOMPARE(ips(c), QStringList { "198.18.0.2" });

        if (change == QLatin1String("name"))
            hosts.at(2)->setName(QStringLiteral("Aaron"));
        else if (change == QLatin1String("vendor"))
            hosts.at(2)->setVendor(QStringLiteral("Aleph")); // also the vendor of .1
        else if (change == QLatin1String("added"))
            f->makeHost(scan, QStringLiteral("198.18.0.4"))->setName(QStringLiteral("aardvark"));
        else if (change == QLatin1String("removed"))
            f->context->deleteObject(hosts.at(2));
        f->processEvents();
        c.processPendingChanges();
        QCOMPARE(ips(c), QStringList { "198.18.0.2" });
        search(QString());
        QCOMPARE(ips(c), after);
        search(QStringLiteral("a"));
        search(QString());
        QCOMPARE(ips(c), after);
    }

    // A change reaches the cells of the columns showing its key; one of a sort key also
    // moves the row when the proxy's first column shows something else.
    void changesReachTheirColumnsAndSortKeysResort()
    {
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Device *a = f->makeHost(scan, QStringLiteral("198.18.0.1"));
        a->setName(QStringLiteral("alpha"));
        Device *b = f->makeHost(scan, QStringLiteral("198.18.0.2"));
        b->setName(QStringLiteral("bravo"));
        f->processEvents();

        HXArrayController c;
        c.contentModel()->setColumns({ { QStringLiteral("ip"), QStringLiteral("IP") },
            { QStringLiteral("name"), QStringLiteral("Name") }, { QStringLiteral("comment"), QStringLiteral("Comment") } });
        c.setSortDescriptors({ { QStringLiteral("name"), true, SortDescriptor::CaseInsensitive } });
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.bindContent(scan, QStringLiteral("hosts"));
        QCOMPARE(ips(c), QStringList({ QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.2") }));

        QSignalSpy changed(&c, &QAbstractItemModel::dataChanged);
        a->setComment(QStringLiteral("rack 4"));
        f->processEvents();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().column(), 2);
        QCOMPARE(changed.at(0).at(1).toModelIndex().column(), 2);
        QCOMPARE(c.index(0, 2).data().toString(), QStringLiteral("rack 4"));

        // The name is the sort key: the row moves.
        changed.clear();
        a->setName(QStringLiteral("zulu"));
        f->processEvents();
        QCOMPARE(ips(c), QStringList({ QStringLiteral("198.18.0.2"), QStringLiteral("198.18.0.1") }));
        QCOMPARE(c.index(1, 1).data().toString(), QStringLiteral("zulu"));

        // A key no column shows refreshes the whole row.
        changed.clear();
        b->setMac(QStringLiteral("02:00:00:00:00:02"));
        f->processEvents();
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.at(0).at(0).toModelIndex().column(), 0);
        QCOMPARE(changed.at(0).at(1).toModelIndex().column(), 2);
    }

    // Keys compare as their values do, however the comparison is made: texts by code unit (or
    // without case), numbers and dates by value, no value first; equal keys by creation.
    void sortKeysCompareAsTheirValues()
    {
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        const QDateTime t(QDate(2026, 3, 1), QTime(9, 30));
        const QStringList names = { "b", "B", "a", QString(), "a", "10", "ä" };
        const QVariantList ports = { 80, QVariant(), 8080, 22, 80, 443, 65535 };
        const QList<QDateTime> dates = { t, QDateTime(), t.addSecs(-1), t.addMSecs(1), t, t.addYears(-1), t.toUTC() };
        for (int i = 0; i < names.size(); ++i) {
            Device *host = f->makeHost(scan, QStringLiteral("198.18.0.%1").arg(i + 1));
            host->setName(names.at(i));
            host->setPortScanToolFirstPort(ports.at(i));
            host->setFirstActivity(dates.at(i));
        }
        f->processEvents();
        HXArrayController c;
        c.contentModel()->setColumns({ { QStringLiteral("ip"), QStringLiteral("IP") } });
        c.bindContent(scan, QStringLiteral("hosts"));
        for (const QString key : { "name", "portScanToolFirstPort", "firstActivity" })
            for (SortDescriptor::Comparison comparison : { SortDescriptor::Default, SortDescriptor::CaseInsensitive })
                for (bool ascending : { true, false }) {
                    c.setSortDescriptors({ { key, ascending, comparison } });
                    QList<ManagedObject *> expected = c.contentModel()->objects();
                    std::sort(expected.begin(), expected.end(), [&](ManagedObject *a, ManagedObject *b) {
                        const QVariant x = a->valueForKey(key), y = b->valueForKey(key);
                        int order = comparison == SortDescriptor::CaseInsensitive && x.typeId() == QMetaType::QString
                                && y.typeId() == QMetaType::QString
                            ? x.toString().compare(y.toString(), Qt::CaseInsensitive)
                            : kvc::compareValues(x, y);
                        order = ascending ? order : -order;
                        return order != 0 ? order < 0 : a->objectID().row < b->objectID().row;
                    });
                    QVERIFY2(c.arrangedObjects() == expected, qPrintable(QStringLiteral("%1 %2 %3").arg(key).arg(comparison).arg(ascending)));
                }
    }

    // Rows follow their objects whichever context holds them, also when the content's
    // context changes under rows that stay.
    void changesOfObjectsOfAnotherContextReachTheirRows()
    {
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Device *a = f->makeHost(scan, QStringLiteral("198.18.0.1"));
        Device *b = f->makeHost(scan, QStringLiteral("198.18.0.2"));
        QVERIFY(f->context->save());
        ManagedObjectContext other(f->coordinator.get());
        auto *otherB = qobject_cast<Device *>(other.existingObject(b->objectID()));
        QVERIFY(otherB);

        HXArrayController c;
        c.contentModel()->setColumns({ { QStringLiteral("ip"), QStringLiteral("IP") },
            { QStringLiteral("comment"), QStringLiteral("Comment") } });
        QAbstractItemModelTester tester(&c, QAbstractItemModelTester::FailureReportingMode::QtTest);
        c.setContent({ a, otherB });
        QSignalSpy changed(&c, &QAbstractItemModel::dataChanged);
        const auto changedRows = [&] {
            QList<int> rows;
            for (const QList<QVariant> &signal : std::as_const(changed))
                for (int r = signal.at(0).toModelIndex().row(); r <= signal.at(1).toModelIndex().row(); ++r)
                    rows << r;
            changed.clear();
            return rows;
        };
        otherB->setComment(QStringLiteral("rack 2"));
        f->processEvents();
        QCOMPARE(changedRows(), QList<int>({ 1 }));
        QCOMPARE(c.index(1, 1).data().toString(), QStringLiteral("rack 2"));
        b->setComment(QStringLiteral("not shown"));
        f->processEvents();
        QCOMPARE(changedRows(), QList<int>());

        c.setContext(&other);
        a->setComment(QStringLiteral("rack 1"));
        f->processEvents();
        QCOMPARE(changedRows(), QList<int>({ 0 }));
        otherB->setComment(QStringLiteral("rack 3"));
        f->processEvents();
        QCOMPARE(changedRows(), QList<int>({ 1 }));
        QCOMPARE(c.index(0, 1).data().toString(), QStringLiteral("rack 1"));
        QCOMPARE(c.index(1, 1).data().toString(), QStringLiteral("rack 3"));
    }

    void clickedOrSelectedObjects_data()
    {
        QTest::addColumn<int>("clickedRow");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("selected row clicked") << 3 << QList<int> { 2, 3, 5 };
        QTest::newRow("other row clicked") << 7 << QList<int> { 7 };
        QTest::newRow("no click") << -1 << QList<int> { 2, 3, 5 };
        QTest::newRow("row beyond the list") << 12 << QList<int> { 2, 3, 5 };
    }
    void clickedOrSelectedObjects()
    {
        QFETCH(int, clickedRow);
        QFETCH(QList<int>, expected);
        QList<ManagedObject *> hosts;
        for (int i = 0; i < 10; ++i)
            hosts << f->makeHost(nullptr, QStringLiteral("198.18.0.%1").arg(i + 10));
        HXArrayController c;
        c.setSortDescriptors(byIp());
        c.setContent(hosts);
        QVERIFY(!c.selectedObject());
        QVERIFY(!c.clickedObject()); // no table view
        QTableView view;
        view.setModel(&c);
        c.setTableView(&view);
        c.setSelectionIndexes({ 2, 3, 5 });
        QCOMPARE(c.selectedObject(), hosts.at(2));
        c.setClickedRow(clickedRow);
        QList<ManagedObject *> want;
        for (int row : expected)
            want << hosts.at(row);
        QCOMPARE(c.clickedOrSelectedObjects(), want);
    }
};

QTEST_MAIN(tst_HXArrayController)
#include "tst_HXArrayController.moc"
