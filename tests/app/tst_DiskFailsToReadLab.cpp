// A disk that fails to read the store under the running application, with a store of 2,500
// hosts in a custom scan of a lab's LAN: the user sorts the host list, searches it, shows a
// host's log and refreshes the scan over the wire while reads fail, and the disk then reads
// again. What the disk failed to give is taken for nothing: no host shows offline for it, no
// name goes, nothing is added; the status line says the disk could not read, and the log says
// so once, whatever the number of reads that failed; once it reads, the status line goes
// without a click, and every host shows its state and sorts by it without a restart.

#include "AppHarness.h"
#include "FailingReads.h"
#include "HXArrayControllerTestAccess.h"
#include "HXStatusbarViewControllerTestAccess.h"
#include "HostValues.h"
#include "LabTestMain.h"
#include "StatementCount.h"
#include "Waits.h"
#include "engine/HXScanController.h"
#include "model/entities/Device.h"
#include "model/entities/Log.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "model/store/StoreReads.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/GatewayMemory.h"
#include "platform/OperationQueue.h"
#include "ui/hostlist/HostListColumns.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <sqlite3.h>

namespace {

// Thousands: well above the count from which a scan's pings are counted in the background,
// and enough that a read per host stands out from a search's reads in slices.
constexpr int kHosts = 2500;
static_assert(kHosts > 2 * Device::kFewestHostsCountedInBackground);
constexpr qint64 kNever = qint64(1) << 50;
// A host of the store at an address of the LAN where nobody answers any more; the lab's hosts
// file still names it, so a look-up of the address finds that name.
const QString kGoneAddress = QStringLiteral("198.18.0.99");
const QString kGoneName = QStringLiteral("gone.lab");

// The stored hosts: the gateway, the lab's three hosts with their names, the gone host, and the
// rest of the 2,500 at addresses the scan's sweep does not reach, every 25th of them offline.
// Each has one ping; an offline one also an answer before.
struct StoredHost
{
    QString ip, mac, name;
    double time;
};
QList<StoredHost> storedHosts()
{
    QList<StoredHost> hosts { { NetworkLab::gatewayAddress(), NetworkLab::gatewayMac(), QString(), 1.5 } };
    for (int i = 1; i <= 3; ++i)
        hosts.append({ NetworkLab::hostAddress(i), NetworkLab::hostMac(i), QStringLiteral("host%1.lab").arg(i), 2.0 });
    hosts.append({ kGoneAddress, QStringLiteral("02:18:00:00:00:63"), kGoneName, 2.0 });
    for (int k = 0; hosts.size() < kHosts; ++k)
        hosts.append({ QStringLiteral("198.18.%1.%2").arg(1 + k / 250).arg(1 + k % 250),
            QStringLiteral("02:19:00:00:%1:%2").arg(k / 256, 2, 16, QLatin1Char('0')).arg(k % 256, 2, 16, QLatin1Char('0')),
            QString(), k % 25 == 0 ? -1.0 : 2.0 });
    return hosts;
}
QString expectedState(const StoredHost &host)
{
    return host.time > 0 ? QStringLiteral("online") : QStringLiteral("offline");
}

bool exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    qWarning("%s: %s", sql, sqlite3_errmsg(db));
    return false;
}

} // namespace

class tst_DiskFailsToReadLab : public QObject
{
    Q_OBJECT

    AppHarness h;
    QList<StoredHost> stored = storedHosts();
    qint64 pingsFrom = 0; // the offset of the first page of pings and names in the seeded store

    static NetworkLab *lab() { return NetworkLab::current(); }
    static QString ns() { return lab()->scannerNamespace(); }
    DDNetworkInterface *active() const { return h.delegate->interfaceInfo()->activeInterface(); }
    QMainWindow *window() const { return h.delegate->mainWindow(); }
    ManagedObjectContext *context() const { return h.delegate->managedObjectContext(); }
    HXStatusbarViewController *statusBar() const
    {
        return HXViewControllerManager::sharedInstance()->slotAs<HXStatusbarViewController>(
            HXViewControllerManager::StatusbarViewController);
    }
    QString summary() const { return statusBar()->statusTextButton()->text(); }

    // The network, its scan and the hosts with one ping each (names for those that have one),
    // written into the store's file by plain statements; then opened and closed cleanly.
    bool seedTheStore()
    {
        bool made = false;
        h.withStore([&](ManagedObjectContext &context) {
            Network *network = Network::findOrCreateNetwork(NetworkLab::gatewayMac(), NetworkLab::gatewayAddress(),
                QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"),
                QStringLiteral("Lab"), &context);
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            scan->setIPFrom(QStringLiteral("198.18.0.0"));
            scan->setIPTo(QStringLiteral("198.18.0.255"));
            scan->setTimeout(500);
            scan->setLookForDNSNames(true);
            scan->setIncludeCashedHosts(true);
            scan->setLookForNetBIOSName(false);
            scan->setLookForOpenPorts(false);
            scan->addNetwork(network);
            made = network && context.save();
        });
        if (!made)
            return false;
        sqlite3 *db = nullptr;
        const auto close = qScopeGuard([&] { sqlite3_close(db); });
        if (sqlite3_open(h.storePath().toUtf8().constData(), &db) != SQLITE_OK || !exec(db, "BEGIN"))
            return false;
        sqlite3_stmt *host = nullptr, *ping = nullptr, *name = nullptr;
        const auto finalize = qScopeGuard([&] {
            sqlite3_finalize(host);
            sqlite3_finalize(ping);
            sqlite3_finalize(name);
        });
        if (sqlite3_prepare_v2(db,
                "INSERT INTO \"Device\" (id, \"ip\", \"mac\", \"firstActivity\", scan_id) "
                "VALUES (?, ?, ?, ?, (SELECT id FROM \"Scan\" WHERE \"name\" = 'Lab'))",
                -1, &host, nullptr)
                != SQLITE_OK
            || sqlite3_prepare_v2(db, "INSERT INTO \"Ping\" (\"date\", \"time\", host_id) VALUES (?, ?, ?)", -1, &ping,
                   nullptr)
                != SQLITE_OK
            || sqlite3_prepare_v2(db, "INSERT INTO \"DNS\" (\"name\", host_id) VALUES (?, ?)", -1, &name, nullptr)
                != SQLITE_OK)
            return false;
        const qint64 first = h.clock.now().addDays(-2).toMSecsSinceEpoch();
        const qint64 last = h.clock.now().addSecs(-3600).toMSecsSinceEpoch();
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const StoredHost &s = stored.at(i);
            const QByteArray ip = s.ip.toUtf8(), mac = Device::canonicalMAC(s.mac).toUtf8();
            sqlite3_bind_int64(host, 1, i + 1);
            sqlite3_bind_text(host, 2, ip.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(host, 3, mac.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(host, 4, first);
            if (sqlite3_step(host) != SQLITE_DONE)
                return false;
            sqlite3_reset(host);
        }
        // The pings and names take the pages after the hosts'.
        pingsFrom = 0;
        sqlite3_stmt *pages = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", -1, &pages,
                nullptr)
                == SQLITE_OK
            && sqlite3_step(pages) == SQLITE_ROW)
            pingsFrom = sqlite3_column_int64(pages, 0);
        sqlite3_finalize(pages);
        if (pingsFrom <= 4096)
            return false;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const StoredHost &s = stored.at(i);
            // An offline host answered before (one that never did shows as seen in a cache).
            for (const auto &[date, time] : s.time > 0 ? QList<std::pair<qint64, double>> { { last, s.time } }
                                                       : QList<std::pair<qint64, double>> { { first, 2.0 }, { last, s.time } }) {
                sqlite3_bind_int64(ping, 1, date);
                sqlite3_bind_double(ping, 2, time);
                sqlite3_bind_int64(ping, 3, i + 1);
                if (sqlite3_step(ping) != SQLITE_DONE)
                    return false;
                sqlite3_reset(ping);
            }
            if (!s.name.isEmpty()) {
                const QByteArray dns = s.name.toUtf8();
                sqlite3_bind_text(name, 1, dns.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(name, 2, i + 1);
                if (sqlite3_step(name) != SQLITE_DONE)
                    return false;
                sqlite3_reset(name);
            }
        }
        if (!exec(db, "COMMIT") || !exec(db, "PRAGMA wal_checkpoint(TRUNCATE)"))
            return false;
        PersistentStoreCoordinator coordinator(halvexoManagedObjectModel());
        return !coordinator.addSqliteStore(h.storePath()); // its clean close stamps the file
    }

    void press(QKeyCombination key)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        h.delegate->updateMainMenuState();
        QTest::keyClick(window(), key.key(), key.keyboardModifiers());
    }
    // Ctrl+R and the run followed to its end, its look-ups over.
    void refresh(Scan *scan)
    {
        QSignalSpy ended(HXScanController::sharedInstance(), &HXScanController::runEnded);
        press(QKeyCombination(Qt::CTRL, Qt::Key_R));
        HX_TRY_VERIFY(scan->isRefreshing(), 5000);
        h.clock.advance(200);
        QVERIFY(ended.wait(hx::test::waitMs(120000)));
        h.clock.advanceSeconds(5);
        HXScanController *engine = HXScanController::sharedInstance();
        QVERIFY(engine->pingOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(60000)));
        QVERIFY(engine->dnsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(60000)));
        QCoreApplication::processEvents();
    }

    // Reads fail under the open store: past its first page, or only on the pages of the pings
    // and names (the hosts read). The user sorts the host list by status and refreshes. Where
    // no host reads, no answer can be given its host and nothing is written; where the hosts
    // read, the answers and the gone host's silence are recorded, with no change told from a
    // state the store could not read. No host shows another state than its own, the summary
    // counts no offline host, no name goes, no host is made twice, and the status line says the
    // disk could not read. The disk reads again: every host shows its state, counted and
    // sorted, without a restart.
    void aRefreshWhileTheDiskFailsToRead(bool hostsRead)
    {
        h.end();
        h.resetAccount();
        QVERIFY(seedTheStore());
        GatewayMemory::setFilePath(h.dataFolder() + QStringLiteral("/Gateways.ini"));
        h.readTheNetworkAfresh();
        FailingReads disk(QStringLiteral("Halvexo.sqlite"), kNever); // under the store from its open
        // The status line shows the second summary: nothing reads every host's pings before the
        // disk fails (a store of thousands counts them in the background, keeping none).
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return true; };
        h.make(options)->defaults()->setInteger(2, QStringLiteral("StatusDescriptionTextSelection"));
        h.delegate->applicationDidFinishLaunching();
        h.clock.advance(1100);
        QVERIFY(window() && window()->isVisible());
        HX_TRY_VERIFY(active() && active()->name() == QLatin1String("br0"), 5000);
        HX_TRY_VERIFY(active()->isGatewayMACConfirmed(), 15000);
        AppDelegate *d = h.delegate.get();
        Scan *scan = AppHarness::scanNamed(d, QStringLiteral("Lab"));
        QVERIFY(scan);
        d->scansTreeController()->selectScan(scan);
        HX_TRY_VERIFY(scan->isScannable(), 5000);
        HXArrayController *list = d->hostsArrayController();
        auto *table = qobject_cast<QTableView *>(list->tableView());
        QVERIFY(table);
        HX_TRY_COMPARE(table->model()->rowCount(), kHosts, 60000);
        QVERIFY(!HXStatusbarViewControllerTestAccess::readErrorButton(statusBar())->isVisible());
        QHash<QString, QString> expected;
        for (const StoredHost &s : std::as_const(stored))
            expected.insert(s.ip, expectedState(s));
        const int offline = int(std::count(expected.cbegin(), expected.cend(), QStringLiteral("offline")));

        const auto clickStatusHeader = [table] {
            QHeaderView *header = table->horizontalHeader();
            const int column = hostlist::columnForSortKey(QStringLiteral("statusImageName"));
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
        };
        // The states of the rows in view.
        const auto inView = [table, list] {
            QList<std::pair<QString, QString>> states;
            const QList<ManagedObject *> arranged = list->arrangedObjects();
            const int first = std::max(0, table->rowAt(0));
            int last = table->rowAt(table->viewport()->height() - 1);
            last = last < 0 ? int(arranged.size()) - 1 : last;
            for (int row = first; row <= last && row < arranged.size(); ++row)
                states.append({ static_cast<Device *>(arranged.at(row))->ip(), static_cast<Device *>(arranged.at(row))->statusText() });
            return states;
        };
        // Each host's state, in the list's order.
        const auto shownStates = [list] {
            QList<std::pair<QString, QString>> states;
            for (ManagedObject *object : list->arrangedObjects())
                states.append({ static_cast<Device *>(object)->ip(), static_cast<Device *>(object)->statusText() });
            return states;
        };

        // A search reads each searched key of the 2,500 hosts in slices, never a query per host,
        // also of hosts whose state changes meanwhile (the scan becoming scannable).
        auto *search = window()->findChild<QLineEdit *>(QStringLiteral("searchField"));
        QVERIFY(search);
        const auto connection = [d] { return sqliteHandleOf(d->persistentStoreCoordinator()->connection()); };
        QVERIFY(connection());
        const auto typeIntoSearch = [&](const QString &text) {
            window()->activateWindow();
            QApplication::setActiveWindow(window());
            search->setFocus();
            QTest::keyClicks(search, text);
            h.clock.advance(20); // the scan's hosts are fetched again after a change of the text
            QCoreApplication::processEvents();
            // Every host matched, in passes of the event loop.
            HX_TRY_VERIFY(!HXArrayControllerTestAccess::isSearchPending(list), 120000);
        };
        const auto clearSearch = [&] {
            search->setFocus();
            QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(search, Qt::Key_Backspace);
            h.clock.advance(20);
            HX_TRY_COMPARE(table->model()->rowCount(), int(list->content().size()), 5000);
        };
        {
            StatementCount statements(connection());
            typeIntoSearch(QStringLiteral("h1"));
            const int run = statements.stop();
            QVERIFY2(run < kHosts / 20, qPrintable(statements.mostRun()));
            QVERIFY(table->model()->rowCount() < kHosts);
        }
        clearSearch();

        HX_TRY_VERIFY(!summary().isEmpty(), 30000);
        // Of a store this size few pages stay in memory: none do here.
        QVERIFY(QSqlQuery(d->persistentStoreCoordinator()->connection()).exec(QStringLiteral("PRAGMA shrink_memory")));
        const int failedBefore = FailingReads::failedReads();
        disk.failFrom(hostsRead ? pingsFrom : 4096);
        clickStatusHeader();
        HX_TRY_VERIFY(FailingReads::failedReads() > failedBefore, 5000); // the sort's keys
        // A search, and a host's log shown in the inspector.
        typeIntoSearch(QStringLiteral("h12"));
        clearSearch();
        HXMainWindowController *controller = HXViewControllerManager::sharedInstance()->existingMainWindowController();
        if (controller->inspectorSegmentedControl()->selectedSegment() != 0)
            controller->inspectorSegmentedControl()->button(0)->click();
        auto *hostLog = window()->findChild<QTableView *>(QStringLiteral("hostLogTableView"));
        QVERIFY(hostLog);
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 2)).center());
        HX_TRY_COMPARE(list->selectedObjects().size(), 1, 5000);
        HX_TRY_VERIFY(hostLog->isVisible(), 5000);
        hostLog->viewport()->repaint();
        refresh(scan);
        if (QTest::currentTestFailed())
            return;
        // The first summary, counted now.
        QTest::mouseClick(statusBar()->statusTextButton(), Qt::LeftButton);
        QTest::mouseClick(statusBar()->statusTextButton(), Qt::LeftButton);
        QCOMPARE(d->defaults()->integerForKey(QStringLiteral("StatusDescriptionTextSelection")), 1);
        // What the run learnt from the wire: with the hosts readable, the answers of the lab's
        // hosts, the gone host's silence and this computer; with nothing readable, nothing.
        QHash<QString, QString> learnt = expected;
        if (hostsRead) {
            learnt.insert(kGoneAddress, QStringLiteral("offline"));
            learnt.insert(NetworkLab::scannerAddress(), QStringLiteral("online"));
        }
        const int hostsNow = int(learnt.size());
        const int offlineNow = int(std::count(learnt.cbegin(), learnt.cend(), QStringLiteral("offline")));
        table->viewport()->repaint();
        HX_TRY_VERIFY(HXStatusbarViewControllerTestAccess::readErrorButton(statusBar())->isVisible(), 5000);
        QCOMPARE(HXStatusbarViewControllerTestAccess::readErrorButton(statusBar())->text(),
            QStringLiteral("The disk could not read Halvexo's saved data"));
        QVERIFY2(!summary().contains(QStringLiteral(" offline")), qPrintable(summary()));
        // The hosts in view and those the run heard from or about show their states, before or
        // after the run, or none.
        QStringList wrong;
        for (const auto &[ip, state] : inView()) {
            if (!state.isNull() && state != expected.value(ip) && state != learnt.value(ip))
                wrong << ip + QLatin1Char(' ') + state;
        }
        for (Device *host : scan->devices())
            if (const QString ip = host->ip(), state = host->statusText();
                ip.startsWith(QStringLiteral("198.18.0.")) && !state.isNull() && state != expected.value(ip)
                && state != learnt.value(ip))
                wrong << ip + QLatin1Char(' ') + state;
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join(QLatin1Char('\n'))));
        QCOMPARE(table->model()->rowCount(), hostsNow);
        // Told, and not for each address the run asked about, nor for each host or vendor the
        // list read; in the words of a disk that could not read, not of a damaged file.
        QCOMPARE(h.logged(QStringLiteral("ERROR: the disk could not read the store (")), 1);
        QCOMPARE(h.logged(QStringLiteral("ERROR: Couldn't fetch hosts")), 0);
        h.answers << 0;
        QTest::mouseClick(HXStatusbarViewControllerTestAccess::readErrorButton(statusBar()), Qt::LeftButton);
        QCOMPARE(h.alerts.size(), 1);
        for (const QString &text : { HXStatusbarViewControllerTestAccess::readErrorButton(statusBar())->text(),
                 HXStatusbarViewControllerTestAccess::readErrorButton(statusBar())->toolTip(), h.alerts.last().message,
                 h.alerts.last().informativeText, h.log.join(QLatin1Char('\n')) })
            QVERIFY2(!text.contains(QStringLiteral("malformed"), Qt::CaseInsensitive)
                    && !text.contains(QStringLiteral("damaged"), Qt::CaseInsensitive),
                qPrintable(text.right(2000)));

        // The disk reads again: the status line goes without a click once the failed read is
        // tried again, and the list sorted by status takes the hosts' states, announced again,
        // with each host's state read once for them all, not a query per host.
        {
            StatementCount statements(connection());
            disk.failFrom(kNever);
            h.clock.advance(StoreReads::kRetryMs);
            HX_TRY_VERIFY(!HXStatusbarViewControllerTestAccess::readErrorButton(statusBar())->isVisible(), 5000);
            const QRegularExpression counted(QStringLiteral("(^|, )%1 Hosts, %2 offline").arg(hostsNow).arg(offlineNow));
            HX_TRY_VERIFY2(summary().contains(counted), qPrintable(summary()), 30000);
            QCoreApplication::processEvents();
            const int run = statements.stop();
            QVERIFY2(run < 300, qPrintable(QString::number(run)));
        }
        QCOMPARE(h.logged(QStringLiteral("ERROR: the disk could not read the store (")), 1);
        QCOMPARE(h.logged(QStringLiteral("The disk reads the store again; ")), 1);
        // Every host shows its state, sorted by it.
        QStringList order;
        wrong.clear();
        const auto states = shownStates();
        QCOMPARE(int(states.size()), hostsNow);
        for (const auto &[ip, state] : states) {
            if (state != learnt.value(ip))
                wrong << ip + QLatin1Char(' ') + state;
            if (order.isEmpty() || order.last() != state)
                order << state;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 20).join(QLatin1Char('\n'))));
        QCOMPARE(order.size(), 2);

        // The store: one host at each address; the stored names kept; a ping more for the hosts
        // the run heard from or about; no change-log line of a state, of a name gone or of a
        // host found anew.
        QCOMPARE(context()->countForFetch(FetchRequest(Device::entityName())), hostsNow);
        for (const StoredHost &s : std::as_const(stored).mid(0, 5)) {
            const QList<Device *> at = [&] {
                QList<Device *> found;
                for (Device *host : scan->devices())
                    if (!host->isDeleted() && host->ip() == s.ip)
                        found << host;
                return found;
            }();
            QCOMPARE(at.size(), 1);
            QVERIFY(s.name.isEmpty() || dnsNames(at.first()).contains(s.name));
            QCOMPARE(at.first()->pings().size(), (s.time > 0 ? 1 : 2) + (hostsRead ? 1 : 0));
        }
        QStringList lines;
        for (Log *log : context()->fetch<Log>(FetchRequest(Log::entityName())))
            if (log->host() && log->host()->ip() != NetworkLab::scannerAddress())
                lines << log->host()->ip() + QLatin1Char(' ') + log->message();
        const QStringList told = lines.filter(QRegularExpression(QStringLiteral("offline|Removed|responded|cache"),
            QRegularExpression::CaseInsensitiveOption));
        QVERIFY2(told.isEmpty() && (hostsRead || lines.isEmpty()), qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(h.alerts.size(), 1); // the one asked for
    }

private Q_SLOTS:
    void initTestCase()
    {
        h.useTheMachinesNetwork(); // the lab's
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvexo-test-bus");
        QFile hosts(QStringLiteral("/etc/netns/%1/hosts").arg(ns()));
        QVERIFY(hosts.open(QIODevice::Append));
        hosts.write((kGoneAddress + QLatin1Char(' ') + kGoneName + QLatin1Char('\n')).toLatin1());
        hosts.close();
    }

    void cleanupTestCase() { h.end(); }

    // The two cases, each a ctest entry of its own.
    void everyPageButTheFirstFails() { aRefreshWhileTheDiskFailsToRead(false); }
    void theHostsReadTheirPingsAndNamesDoNot() { aRefreshWhileTheDiskFailsToRead(true); }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_DiskFailsToReadLab, { .hosts = 3 })
#include "tst_DiskFailsToReadLab.moc"
