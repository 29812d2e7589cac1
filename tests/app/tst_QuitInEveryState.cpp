// SIGTERM in the states a long action leaves the application in: an import running over many
// distinct refusals, an import's save, right after Delete Host of a host with a long log, and
// after an import of many pings (the quit's pruning, also on a slow disk). The delegate's quit
// comes within the scaled second in each; the store is then as before the action or holds it
// whole, and passes SQLite's integrity check. SIGTERM while an import's run waits for its question
// stops the run at its next record. An import of many refusals run to its end adds a bounded
// number of log lines.

#include "AppHarness.h"
#include "FailingReads.h"
#include "ImportSheetDriver.h"
#include "StoreIntegrity.h"
#include "Waits.h"
#include "app/ShutdownCleanup.h"
#include "app/TerminationSignals.h"
#include "model/entities/Log.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "platform/PropertyListWriter.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

// Sizes of each state. Unbounded, the deletion of the long log outlasts the quit's second; the
// run's loops and the pruning at these sizes end within it even unchecked.
constexpr int kRefusals = 100000;
constexpr int kSavedHosts = 2000;
constexpr int kPingsPerHost = 100;
constexpr int kLogLines = 100000;
// SIGTERM to the delegate's quit, its final save included.
constexpr int kQuitMs = 1000;
// On a slow disk, a few pings and reads that each take this long: the pruning outlasts the
// quit's part of the second on any machine.
constexpr int kSlowHosts = 20;
constexpr int kSlowReadMs = 50;

enum class State { ImportRun, ImportSave, AfterDeleteHost, AfterManyPings, AfterPingsOnASlowDisk };

QVariantMap scanRecord(const QString &name, int hosts, int pings)
{
    QVariantList list;
    for (int i = 0; i < hosts; ++i) {
        QVariantList ofHost;
        for (int p = 0; p < pings; ++p)
            ofHost << QVariantMap { { "time", 1.5 + p },
                { "date", QStringLiteral("2026-11-01 %1:%2").arg(p / 60, 2, 10, QChar('0')).arg(p % 60, 2, 10, QChar('0')) } };
        list << QVariantMap { { "ip", QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1) }, { "pings", ofHost } };
    }
    return { { "name", name }, { "type", qint64(5) }, { "hosts", list }, { "networks", QVariantList() } };
}

} // namespace

using namespace ImportSheetDriver;

class tst_QuitInEveryState : public QObject
{
    Q_OBJECT

    AppHarness h;

    QString writeBackup(const QVariantList &records)
    {
        QDir().mkpath(h.env.appDataDir());
        const QString path = h.env.appDataDir() + QStringLiteral("/../backup.halvexo");
        if (!PropertyListWriter::writeXmlFile(records, path))
            qFatal("cannot write the fixture");
        return path;
    }
    // One sound scan followed by integers, each refused for its own value.
    QString refusalsBackup()
    {
        QVariantList records { scanRecord(QStringLiteral("Sound"), 1, 1) };
        for (qint64 i = 1; i <= kRefusals; ++i)
            records << i;
        return writeBackup(records);
    }

    // A number the store gives, read with a connection of the test's own (-1 when unreadable).
    qint64 stored(const QString &sql) const
    {
        qint64 value = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(h.storePath());
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(sql) && query.next())
                    value = query.value(0).toLongLong();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return value;
    }
    // The sheet of the backup, its records read and Import clicked.
    QPointer<HXImportScanSheet> startImport(AppDelegate *d, const QString &path)
    {
        d->applicationOpenFiles({ path });
        QPointer<HXImportScanSheet> sheet = d->importScanViewController()->sheet();
        if (!sheet || !QTest::qWaitFor([&] { return sheet && sheet->importButton()->isEnabled(); }, hx::test::waitMs(60000)))
            return nullptr;
        QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
        return sheet;
    }

    // A scan "Office" with one host at 198.18.0.1 and its lines, written without objects.
    void seedLongLog()
    {
        h.withStore([](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Office"));
            auto *host = context.insert<Device>();
            host->setIp(QStringLiteral("198.18.0.1"));
            host->setScan(scan);
            QVariantList values;
            values.reserve(3 * kLogLines);
            const QDateTime t0 = QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
            for (int i = 0; i < kLogLines; ++i)
                values << t0.addSecs(i) << QStringLiteral("Line %1.").arg(i) << QVariant::fromValue<ManagedObject *>(host);
            QVERIFY(context.insertRowsOnSave(
                Log::entityName(), { QStringLiteral("date"), QStringLiteral("message"), QStringLiteral("host") }, values));
            QVERIFY(context.save());
        });
    }

    // A scan "Office" of `hosts` hosts with kPingsPerHost pings each, as an import leaves them.
    void seedManyPings(int hosts)
    {
        h.withStore([hosts](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Office"));
            QVariantList values;
            values.reserve(3 * hosts * kPingsPerHost);
            const QDateTime t0 = QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
            for (int i = 0; i < hosts; ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("198.18.%1.%2").arg(i / 250).arg(i % 250 + 1));
                host->setScan(scan);
                for (int p = 0; p < kPingsPerHost; ++p)
                    values << 1.5 << t0.addSecs(60 * p) << QVariant::fromValue<ManagedObject *>(host);
            }
            QVERIFY(context.insertRowsOnSave(
                Ping::entityName(), { QStringLiteral("time"), QStringLiteral("date"), QStringLiteral("host") }, values));
            QVERIFY(context.save());
        });
    }

    // Host > Delete Host on the selected host, confirmed.
    void deleteSelectedHost(AppDelegate *d)
    {
        QAction *remove = AppHarness::menuBarItem(d, QStringLiteral("Host"), QStringLiteral("deleteSelectedHost"));
        QVERIFY(remove && remove->isEnabled());
        h.answers = { 0 }; // Delete Host
        remove->trigger();
    }

    qint64 pingCount() const { return stored(QStringLiteral("SELECT count(*) FROM \"Ping\"")); }

private Q_SLOTS:
    void init() { h.resetAccount(); }
    void cleanup()
    {
        AppHarness::closeMainWindow();
        h.end();
    }

    void sigtermEndsTheQuitWithinASecond_data()
    {
        QTest::addColumn<State>("state");
        QTest::newRow("import over distinct refusals") << State::ImportRun;
        QTest::newRow("import's save") << State::ImportSave;
        QTest::newRow("right after Delete Host of a long log") << State::AfterDeleteHost;
        QTest::newRow("after an import of many pings") << State::AfterManyPings;
        QTest::newRow("after an import of pings, on a slow disk") << State::AfterPingsOnASlowDisk;
    }
    void sigtermEndsTheQuitWithinASecond()
    {
        QFETCH(State, state);
        AppDelegate *d = nullptr;
        QPointer<HXImportScanSheet> sheet;
        std::optional<SlowReads> slowDisk;
        const int savedHosts = state == State::AfterPingsOnASlowDisk ? kSlowHosts : kSavedHosts;
        switch (state) {
        case State::ImportRun:
        case State::ImportSave: {
            const QString path = state == State::ImportRun
                ? refusalsBackup()
                : writeBackup({ scanRecord(QStringLiteral("Pings"), kSavedHosts, kPingsPerHost) });
            d = launchWithWindow(h);
            watchTerminationSignals(d);
            sheet = startImport(d, path);
            QVERIFY(sheet);
            // The run is under way; the save once it shows.
            const QString shown = state == State::ImportRun ? QStringLiteral("Importing: ")
                                                            : QStringLiteral("Importing: Saving imported data…");
            HX_TRY_VERIFY(!sheet || sheet->statusText().startsWith(shown), 60000);
            break;
        }
        case State::AfterDeleteHost: {
            seedLongLog();
            QVERIFY(!QTest::currentTestFailed());
            QVERIFY(h.openMainWindow());
            d = h.delegate.get();
            watchTerminationSignals(d);
            Scan *office = AppHarness::scanNamed(d, QStringLiteral("Office"));
            QVERIFY(office);
            d->scansTreeController()->selectScan(office);
            HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 1, 5000);
            d->hostsArrayController()->setSelectedObjects(d->hostsArrayController()->arrangedObjects());
            deleteSelectedHost(d);
            QVERIFY(!QTest::currentTestFailed());
            QCOMPARE(h.alerts.size(), 1);
            break;
        }
        case State::AfterManyPings:
        case State::AfterPingsOnASlowDisk:
            seedManyPings(savedHosts);
            QVERIFY(!QTest::currentTestFailed());
            QVERIFY(h.openMainWindow());
            d = h.delegate.get();
            watchTerminationSignals(d);
            // The window's own connection was opened before: the quit's pruning, on a
            // connection of its own, reads slowly.
            if (state == State::AfterPingsOnASlowDisk)
                slowDisk.emplace(QFileInfo(h.storePath()).fileName(), kSlowReadMs);
            break;
        }

        QElapsedTimer clock;
        clock.start();
        ::kill(::getpid(), SIGTERM);
        HX_TRY_COMPARE(h.quitCount, 1, 5000);
        // The quit's second is what a user is promised, not a wait: only the load stretches it.
        const qint64 quitMs = clock.elapsed();
        QVERIFY2(quitMs < hx::test::promisedMs(kQuitMs), qPrintable(QStringLiteral("%1 ms").arg(quitMs)));
        AppHarness::closeMainWindow();
        h.end();
        qInfo("SIGTERM to the delegate's end: %lld ms (its quit %lld ms)", clock.elapsed(), quitMs);
        slowDisk.reset();

        QCOMPARE(storeIntegrity(h.storePath()), QStringLiteral("ok"));
        switch (state) {
        case State::ImportRun: {
            // Before the import, or with its one scan whole.
            const qint64 scans = stored(QStringLiteral("SELECT count(*) FROM \"Scan\" WHERE name = 'Sound'"));
            QVERIFY2(scans == 0 || scans == 1, qPrintable(QString::number(scans)));
            QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM \"Device\"")), scans);
            break;
        }
        case State::ImportSave: {
            const qint64 hosts = stored(QStringLiteral("SELECT count(*) FROM \"Device\""));
            QVERIFY2(hosts == 0 || hosts == kSavedHosts, qPrintable(QString::number(hosts)));
            // The quit keeps at least the latest ping of each host.
            const qint64 pings = pingCount();
            QVERIFY2(hosts == 0 ? pings == 0 : pings >= kSavedHosts, qPrintable(QString::number(pings)));
            break;
        }
        case State::AfterDeleteHost: {
            // The host with every line, or neither.
            const qint64 hosts = stored(QStringLiteral("SELECT count(*) FROM \"Device\""));
            const qint64 lines = stored(QStringLiteral("SELECT count(*) FROM \"Log\""));
            QVERIFY2((hosts == 1 && lines >= kLogLines) || (hosts == 0 && lines == 0),
                qPrintable(QStringLiteral("%1 hosts, %2 lines").arg(hosts).arg(lines)));
            break;
        }
        case State::AfterManyPings:
        case State::AfterPingsOnASlowDisk: {
            // Pruned, or every ping kept and the pruning left for the next start, which does it
            // (a pruning that committed as the quit stopped it leaves the mark too). On the slow
            // disk the pruning cannot end within its part of the second: it is left.
            const qint64 pings = pingCount();
            QVERIFY2(pings == savedHosts || pings == savedHosts * kPingsPerHost, qPrintable(QString::number(pings)));
            const QString mark = h.storePath() + QStringLiteral("-prune");
            QVERIFY(pings == savedHosts || QFile::exists(mark));
            if (state == State::AfterPingsOnASlowDisk) {
                QCOMPARE(pings, qint64(savedHosts * kPingsPerHost));
                QVERIFY(QFile::exists(mark));
            }
            QVERIFY(h.openMainWindow());
            HX_TRY_COMPARE(pingCount(), qint64(savedHosts), 60000);
            HX_TRY_VERIFY(!QFile::exists(mark), 5000);
            break;
        }
        }
    }

    // SIGTERM while the run waits for the answer to its question about a network that already
    // has a scan: the run stops at its next record (the question's end is a record's end), so
    // the log tells nothing of a scan after the question, nor of the refusals before it.
    void sigtermWhileTheRunAsks_data()
    {
        QTest::addColumn<bool>("refusalsFirst");
        QTest::newRow("a scan after the question") << false;
        QTest::newRow("refusals before the question") << true;
    }
    void sigtermWhileTheRunAsks()
    {
        QFETCH(bool, refusalsFirst);
        const QString mac = QStringLiteral("02:00:5e:10:00:01");
        h.withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::NetworkScan);
            scan->setName(QStringLiteral("Home"));
            auto *network = context.insert<Network>();
            network->setMacAddress(mac);
            network->setIpAddress(QStringLiteral("198.18.0.1"));
            scan->addNetwork(network);
            QVERIFY(context.save());
        });
        QVariantMap asking = scanRecord(QStringLiteral("Home again"), 1, 1);
        asking.insert(QStringLiteral("type"), qint64(0));
        asking.insert(QStringLiteral("networks"),
            QVariantList { QVariantMap { { "macAddress", mac }, { "ipAddress", "198.18.0.1" }, { "name", "Home" } } });
        const QString path = writeBackup(refusalsFirst
                ? QVariantList { qint64(1), qint64(2), asking }
                : QVariantList { asking, scanRecord(QStringLiteral("After"), 1, 1) });
        AppDelegate *d = launchWithWindow(h);
        watchTerminationSignals(d);
        const qsizetype before = h.log.size();
        // The question runs its own loop: SIGTERM comes from a timer once it shows.
        bool asked = false;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w);
                    box && box->isVisible() && box->text() == QLatin1String("Potential duplicate found.")) {
                    asked = true;
                    watch.stop();
                    ::kill(::getpid(), SIGTERM);
                    return;
                }
        });
        watch.start();
        QVERIFY(startImport(d, path));
        HX_TRY_COMPARE(h.quitCount, 1, 60000);
        QVERIFY(asked);
        AppHarness::closeMainWindow();
        h.end(); // the sheet's end waits for the run
        const QStringList added = h.log.mid(before);
        QCOMPARE(added.filter(QStringLiteral("Importing... After")), QStringList());
        QCOMPARE(added.filter(QStringLiteral("#xB4kR1")), QStringList());
        QCOMPARE(storeIntegrity(h.storePath()), QStringLiteral("ok"));
        QCOMPARE(stored(QStringLiteral("SELECT count(*) FROM \"Scan\" WHERE name IN ('Home again', 'After')")), 0);
    }

    // An import of many distinct refusals run to its end: the log grows by its grouped refusals
    // and a few lines, not a line per entry.
    void refusalsLogAFewLines()
    {
        const QString path = refusalsBackup();
        AppDelegate *d = launchWithWindow(h);
        const qsizetype before = h.log.size();
        QPointer<HXImportScanSheet> sheet = startImport(d, path);
        QVERIFY(sheet);
        HX_TRY_VERIFY(!sheet || !sheet->isVisible(), 60000);
        QVERIFY(AppHarness::scanNamed(d, QStringLiteral("Sound")));
        const QStringList added = h.log.mid(before);
        QVERIFY2(added.size() <= 300, qPrintable(QString::number(added.size())));
        QCOMPARE(added.filter(QStringLiteral("#xB4kR1")).size(), ScanBackupImport::kShownRefusals + 1);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tst_QuitInEveryState test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_QuitInEveryState.moc"
