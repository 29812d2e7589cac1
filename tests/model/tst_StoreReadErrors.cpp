#include "FailingReads.h"
#include "HostStoreFixture.h"
#include "StoreReadsTestAccess.h"
#include "Waits.h"
#include "model/entities/DNS.h"
#include "model/entities/Log.h"
#include "model/entities/NewestPing.h"
#include "model/entities/Ping.h"
#include "model/store/StoreReads.h"

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr qint64 kNever = qint64(1) << 50; // an offset no read reaches

// A store of a few hundred hosts on a disk that reads until told to fail. The disk's file
// layer is in place before the store opens, so that it can fail under the open store.
struct FailingDiskFixture
{
    FailingReads disk { QStringLiteral("Halvexo.sqlite"), kNever };
    HostStoreFixture f;
    Scan *scan = nullptr;
    QList<Device *> hosts;

    // `count` hosts, each pinged twice; every third is offline now, the others answer.
    void seed(int count)
    {
        Scan *made = f.newScan();
        for (int i = 0; i < count; ++i) {
            Device *host = f.newHost(made, QStringLiteral("198.18.%1.%2").arg(i / 200).arg(i % 200 + 1));
            host->addPing(1.5);
            f.clock.advance(10);
            host->addPing(i % 3 == 0 ? -1.0 : 2.0 + i % 7);
        }
        f.reopenStore();
        load();
    }

    // The scan and its hosts as a new start reads them, before any of their pings.
    void load()
    {
        scan = f.context->fetch<Scan>(FetchRequest(Scan::entityName())).value(0);
        QVERIFY(scan);
        hosts = scan->hosts().value_or(QList<Device *>());
    }

    QList<ManagedObject *> objects() const { return { hosts.cbegin(), hosts.cend() }; }
};

// What the user sees of each host's state.
QStringList statesOf(const QList<Device *> &hosts)
{
    QStringList states;
    for (const Device *host : hosts)
        states << host->ip() + QLatin1Char(' ') + host->statusImageName() + QLatin1Char(' ')
                + host->pingTime().toString() + QLatin1Char(' ') + host->lastActivity().toString(Qt::ISODateWithMs);
    return states;
}

} // namespace

// Reads of the store that fail during the session: a read error is told once, is never taken
// for an answer (no host without pings, offline or counted for it), and once the disk reads
// again every host reads right without a restart.
class tst_StoreReadErrors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failedReadsAreNoAnswer()
    {
        FailingDiskFixture d;
        d.seed(300);
        HostStoreFixture &f = d.f;
        const QStringList states = statesOf(d.hosts);
        const std::optional<QString> summary = d.scan->descriptionText1();
        QCOMPARE(summary, QStringLiteral("300 Hosts, 100 offline"));
        QCOMPARE(states.filter(QStringLiteral("NSStatusUnavailable")).size(), 100);
        // A new start: nothing of the pings is known, and the disk fails under the store.
        f.reopenStore();
        d.load();
        QCOMPARE(d.hosts.size(), 300);
        f.log.clear();
        QSignalSpy told(StoreReads::instance(), &StoreReads::failingChanged);
        const int failedBefore = FailingReads::failedReads();
        d.disk.failFrom(4096);

        // A sort by ping time, activity and status reads no key and asks no host.
        for (const Device::LatestPings which : { Device::NewestPings, Device::AnsweredPings }) {
            const std::vector<std::optional<QVariant>> keys = Device::readLatestPingKeys(d.objects(), which);
            QCOMPARE(keys.size(), size_t(300));
            for (const std::optional<QVariant> &key : keys)
                QVERIFY(key && key->isNull());
        }
        QVERIFY(FailingReads::failedReads() > failedBefore);
        // The summary counts no host offline, and asks no host one by one for it; no host
        // shows a state, none is kept as without pings.
        const int failedBeforeSummary = FailingReads::failedReads();
        QCOMPARE(d.scan->descriptionText1(), std::nullopt);
        QVERIFY2(FailingReads::failedReads() - failedBeforeSummary < 10,
            qPrintable(QString::number(FailingReads::failedReads() - failedBeforeSummary)));
        QCOMPARE(d.scan->offlineDevices(), 0);
        Device::prefetchLatestPings(d.hosts);
        for (Device *host : std::as_const(d.hosts)) {
            QVERIFY(!host->lastPing());
            QVERIFY(host->lastPingUnread());
            QVERIFY(!host->lastActivePing());
            QVERIFY(host->lastActivePingUnread());
            QVERIFY(!host->knowsLastPing());
            QVERIFY(!host->knowsLastActivePing());
            QVERIFY2(host->statusImageName().isNull(), qPrintable(host->statusImageName()));
        }
        // Told once, in the window's state and in one line of the log, not once per host.
        QVERIFY(QTest::qWaitFor([&] { return StoreReads::instance()->failing(); }, hx::test::waitMs(30000)));
        QCOMPARE(told.size(), 1);
        QVERIFY(StoreReadsTestAccess::failedReads(StoreReads::instance()) > 300);
        QVERIFY(!StoreReads::instance()->failure().isEmpty());
        QCOMPARE(f.log.filter(QStringLiteral("ERROR: the disk could not read the store (")).size(), 1);
        QCOMPARE(f.log.size(), 1);
        // Told as the disk's failure to read, never as a damaged file.
        QVERIFY2(!StoreReads::instance()->failure().contains(QStringLiteral("malformed"))
                && !f.log.join(QLatin1Char('\n')).contains(QStringLiteral("malformed")),
            qPrintable(f.log.join(QLatin1Char('\n'))));

        // The disk reads again: the failed read, tried again, ends the spell, and every host
        // reads right.
        d.disk.failFrom(kNever);
        QVERIFY(d.hosts.first()->lastPing());
        f.clock.advance(StoreReads::kRetryMs);
        QVERIFY(QTest::qWaitFor([&] { return !StoreReads::instance()->failing(); }, hx::test::waitMs(30000)));
        QCOMPARE(told.size(), 2);
        QCOMPARE(told.at(1).at(0).toBool(), false);
        // What was shown without an answer is announced, for the window to ask again.
        QSignalSpy announced(d.hosts.last(), &ManagedObject::valueChanged);
        QSignalSpy scanAnnounced(d.scan, &ManagedObject::valueChanged);
        Device::storeReadsAgain(f.context.get());
        QVERIFY(HostStoreFixture::changedKeys(announced).contains(QStringLiteral("statusImage")));
        QVERIFY(HostStoreFixture::changedKeys(scanAnnounced).contains(QStringLiteral("descriptionText1")));
        QCOMPARE(d.scan->descriptionText1(), summary);
        Device::prefetchLatestPings(d.hosts);
        for (const Device *host : std::as_const(d.hosts))
            QVERIFY(!host->lastPingUnread() && !host->lastActivePingUnread());
        QCOMPARE(statesOf(d.hosts), states);
        QCOMPARE(f.log.size(), 2);
        QVERIFY2(f.log.at(1).startsWith(QStringLiteral("The disk reads the store again; ")), qPrintable(f.log.at(1)));
    }

    // What ends a spell of failed reads: the read that failed, tried again every few seconds
    // without the application reading anything, once it passes; not a read the connection's
    // cache answers, nor one of another part of the file, nor a try that fails again.
    void spellEndsWhenTheFailedReadReads()
    {
        FailingDiskFixture d;
        d.seed(30);
        ManagedObjectContext *context = d.f.context.get();
        QSignalSpy told(StoreReads::instance(), &StoreReads::failingChanged);
        const auto count = [context](const QString &entity) { return context->countForFetch(FetchRequest(entity)); };
        d.disk.failFrom(4096);
        // A failure, then a read from the cache (the hosts were read): still failing.
        QCOMPARE(count(Ping::entityName()), 0);
        QCOMPARE(count(Device::entityName()), 30);
        QVERIFY(QTest::qWaitFor([&] { return told.size() == 1; }, hx::test::waitMs(30000)));
        QVERIFY(StoreReads::instance()->failing());
        // Another part of the file reads from the disk: still failing.
        d.disk.failFrom(kNever);
        QVERIFY(count(Log::entityName()) > 0);
        d.disk.failFrom(4096);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(told.size(), 1);
        // The failed read tried again, and failing again: still failing.
        const int failedBefore = FailingReads::failedReads();
        d.f.clock.advance(StoreReads::kRetryMs);
        QVERIFY(QTest::qWaitFor([&] { return FailingReads::failedReads() > failedBefore; }, hx::test::waitMs(30000)));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(told.size(), 1);
        // The disk reads again: the next try ends it, with no read of the application's own.
        d.disk.failFrom(kNever);
        d.f.clock.advance(StoreReads::kRetryMs);
        QVERIFY(QTest::qWaitFor([&] { return told.size() == 2; }, hx::test::waitMs(30000)));
        QVERIFY(!StoreReads::instance()->failing());
    }

    // A host that counts for itself (its unsaved change may move its newest ping) and whose
    // ping the disk fails to give, among hosts the store counts: the count is known short.
    void countWithAnUnreadHostIsUnknown()
    {
        FailingDiskFixture d;
        d.seed(30);
        Device *changed = d.hosts.value(1);
        changed->setComment(QStringLiteral("unsaved"));
        d.disk.failFrom(4096);
        d.disk.failOnly(1); // the changed host's own read, the first
        bool unread = false;
        const int online = Device::countLatestPings(d.hosts, Device::CountAnswered, &unread);
        d.disk.failFrom(kNever);
        QVERIFY(changed->lastPingUnread());
        QVERIFY(unread);
        QCOMPARE(online, 19); // 20 answer
        unread = false;
        QCOMPARE(Device::countLatestPings(d.hosts, Device::CountAnswered, &unread), 20);
        QVERIFY(!unread);
        d.f.clock.advance(StoreReads::kRetryMs); // the failed read is tried again
        QVERIFY(QTest::qWaitFor([&] { return !StoreReads::instance()->failing(); }, hx::test::waitMs(30000)));
    }

    // A summary the disk failed to count, where no host was asked on its own: once the disk
    // reads again the scan announces it, for the window to ask again.
    void summaryIsCountedAgainOnceTheDiskReads()
    {
        FailingDiskFixture d;
        d.seed(30);
        d.disk.failFrom(4096);
        QCOMPARE(d.scan->descriptionText1(), std::nullopt);
        d.disk.failFrom(kNever);
        QCOMPARE(d.f.context->countForFetch(FetchRequest(Ping::entityName())), 60);
        d.f.clock.advance(StoreReads::kRetryMs); // the failed read is tried again
        QVERIFY(QTest::qWaitFor([&] { return !StoreReads::instance()->failing(); }, hx::test::waitMs(30000)));
        QSignalSpy announced(d.scan, &ManagedObject::valueChanged);
        Device::storeReadsAgain(d.f.context.get());
        QVERIFY(HostStoreFixture::changedKeys(announced).contains(QStringLiteral("descriptionText1")));
        QCOMPARE(d.scan->descriptionText1(), QStringLiteral("30 Hosts, 10 offline"));
    }

    // Many hosts whose pings failed to read are announced a page an event, so that a list
    // sorted by their state re-sorts for a page at a time and the window answers between
    // pages: each host once (none deleted meanwhile), the scan counted after the last.
    void hostsReadAgainAreAnnouncedAPageAnEvent()
    {
        FailingDiskFixture d;
        const int count = int(NewestPing::kPageOfHosts) + 100;
        d.seed(count);
        d.disk.failFrom(4096);
        for (const Device *host : std::as_const(d.hosts)) // as shown rows ask
            QVERIFY(host->statusImageName().isNull());
        QVERIFY(QTest::qWaitFor([&] { return StoreReads::instance()->failing(); }, hx::test::waitMs(30000)));
        d.disk.failFrom(kNever);
        d.f.clock.advance(StoreReads::kRetryMs); // the failed read is tried again
        QVERIFY(QTest::qWaitFor([&] { return !StoreReads::instance()->failing(); }, hx::test::waitMs(30000)));
        QHash<const ManagedObject *, int> announced;
        qsizetype countedAfter = -1; // hosts announced when the scan last counted
        for (Device *host : std::as_const(d.hosts))
            QObject::connect(host, &ManagedObject::valueChanged, host, [&, host](const QString &key) {
                if (key == QLatin1String("statusImage"))
                    ++announced[host];
            });
        QObject::connect(d.scan, &ManagedObject::valueChanged, d.scan, [&](const QString &key) {
            if (key == QLatin1String("descriptionText1"))
                countedAfter = announced.size();
        });
        Device::storeReadsAgain(d.f.context.get());
        QCOMPARE(announced.size(), qsizetype(NewestPing::kPageOfHosts));
        QCOMPARE(countedAfter, -1);
        // A host of a later page deleted before its page.
        Device *gone = nullptr;
        for (Device *host : std::as_const(d.hosts))
            if (!announced.contains(host))
                gone = host;
        QVERIFY(gone);
        d.f.context->deleteObject(gone);
        QVERIFY(QTest::qWaitFor([&] { return countedAfter == count - 1; }, hx::test::waitMs(30000)));
        QVERIFY(!announced.contains(gone));
        for (auto it = announced.cbegin(); it != announced.cend(); ++it)
            QCOMPARE(it.value(), 1);
        QVERIFY(d.scan->descriptionText1().has_value());
    }

    // A summary of hosts enough to be counted on another thread, asked again and again while
    // reads fail (as the window asks at each announcement): once a count failed, each ask
    // fails at once here and starts no count elsewhere, so nothing is announced again and
    // again. Once the disk reads again the summary comes back.
    void summaryIsNotCountedAgainAndAgainWhileReadsFail()
    {
        FailingDiskFixture d;
        d.seed(Device::kFewestHostsCountedInBackground);
        d.disk.failFrom(4096);
        QSignalSpy announced(d.scan, &ManagedObject::valueChanged);
        const auto summaryAnnounced
            = [&] { return HostStoreFixture::changedKeys(announced).contains(QStringLiteral("descriptionText1")); };
        QCOMPARE(d.scan->descriptionText1WithoutWaiting(), std::nullopt); // counted elsewhere
        QVERIFY(QTest::qWaitFor(summaryAnnounced, hx::test::waitMs(30000)));
        announced.clear();
        const int failed = FailingReads::failedReads();
        const int failedHere = FailingReads::failedReadsOnThisThread();
        for (int ask = 0; ask < 5; ++ask) {
            const int before = FailingReads::failedReadsOnThisThread();
            QCOMPARE(d.scan->descriptionText1WithoutWaiting(), std::nullopt);
            QVERIFY2(FailingReads::failedReadsOnThisThread() > before, qPrintable(QString::number(ask)));
            QCoreApplication::processEvents();
        }
        QCOMPARE(FailingReads::failedReads() - failed, FailingReads::failedReadsOnThisThread() - failedHere);
        QVERIFY(!summaryAnnounced());

        d.disk.failFrom(kNever);
        QCOMPARE(
            d.f.context->countForFetch(FetchRequest(Ping::entityName())), 2 * Device::kFewestHostsCountedInBackground);
        d.f.clock.advance(StoreReads::kRetryMs); // the failed read is tried again
        QVERIFY(QTest::qWaitFor([&] { return !StoreReads::instance()->failing(); }, hx::test::waitMs(30000)));
        Device::storeReadsAgain(d.f.context.get());
        QVERIFY(summaryAnnounced());
        const QString summary = QStringLiteral("%1 Hosts, %2 offline")
                                    .arg(Device::kFewestHostsCountedInBackground)
                                    .arg((Device::kFewestHostsCountedInBackground + 2) / 3);
        QVERIFY(QTest::qWaitFor(
            [&] { return d.scan->descriptionText1WithoutWaiting() == summary; }, hx::test::waitMs(30000)));
    }

    // An answer of an offline host whose newest ping the store failed to read when last asked
    // tells no change: no first answer in its log, no rule of a host that became reachable;
    // also when the disk reads again during the answer. Once the store has read again since,
    // the change is told.
    void pingAddedWhileReadsFailTellsNoChange_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QList<int>>("triggers");
        const QList<int> everyPing { RulesEngine::EveryPing };
        QTest::newRow("fails through the answer") << "fails" << everyPing;
        QTest::newRow("reads again during the answer") << "recovers" << everyPing;
        QTest::newRow("read again before the answer")
            << "recovered" << QList<int> { RulesEngine::HostBecameReachable, RulesEngine::EveryPing };
    }
    void pingAddedWhileReadsFailTellsNoChange()
    {
        QFETCH(QString, disk);
        QFETCH(QList<int>, triggers);
        FailingDiskFixture d;
        d.seed(3);
        Device *host = d.hosts.value(0);
        QVERIFY(host);
        QList<int> checked;
        FakeRulesEngine::instance()->onCheck = [&](int trigger, Device *) { checked << trigger; };
        const auto unhook = qScopeGuard([] { FakeRulesEngine::instance()->onCheck = nullptr; });
        d.disk.failFrom(4096);
        QVERIFY(!host->lastPing()); // as the engine asks before it records an answer
        QVERIFY(host->lastPingUnread());
        if (disk != QLatin1String("fails"))
            d.disk.failFrom(kNever);
        if (disk == QLatin1String("recovered"))
            Device::storeReadsAgain(d.f.context.get());
        host->addPing(3.0);
        d.disk.failFrom(kNever);
        d.f.clock.advance(1000);
        QCOMPARE(checked, triggers);
        int firstAnswers = 0;
        for (Log *entry : host->logs())
            firstAnswers += entry->message() == QStringLiteral("Host has responded to a ping for the first time.");
        QCOMPARE(firstAnswers, 1); // the one of its first ping
        d.f.clock.advance(StoreReads::kRetryMs); // the failed read is tried again
        QVERIFY(QTest::qWaitFor([&] { return !StoreReads::instance()->failing(); }, hx::test::waitMs(30000)));
    }

    // Names the disk fails to give are not taken for none: a name update while reads fail
    // adds, removes and logs nothing, and once the disk reads again the names read right.
    void nameUpdateWhileReadsFailChangesNothing()
    {
        FailingDiskFixture d;
        HostStoreFixture &f = d.f;
        const QStringList stored { QStringLiteral("a.lab.test"), QStringLiteral("b.lab.test") };
        f.newHost(f.newScan(), QStringLiteral("198.18.0.1"))->updateDNSNames(stored);
        f.reopenStore();
        d.load();
        Device *host = d.hosts.value(0);
        QVERIFY(host);
        const QStringList log = HostStoreFixture::logMessages(host);
        const auto names = [host] {
            QStringList out;
            for (DNS *record : host->dnsNames())
                out << record->name().toString();
            return out;
        };

        d.disk.failFrom(4096);
        const int failedBefore = FailingReads::failedReads();
        for (const QStringList &update : { stored, QStringList { QStringLiteral("c.lab.test") } })
            host->updateDNSNames(update);
        QVERIFY(FailingReads::failedReads() > failedBefore);
        QCOMPARE(host->dnsListText(), QString()); // unknown, not cached as none
        d.disk.failFrom(kNever);

        QCOMPARE(names(), stored);
        QCOMPARE(HostStoreFixture::logMessages(host), log);
        QCOMPARE(host->dnsListText(), QStringLiteral("a.lab.test, b.lab.test"));
        // The same names once read: still no change.
        host->updateDNSNames(stored);
        QCOMPARE(names(), stored);
        QCOMPARE(HostStoreFixture::logMessages(host), log);
        d.f.clock.advance(StoreReads::kRetryMs); // the failed read is tried again
        QVERIFY(QTest::qWaitFor([&] { return !StoreReads::instance()->failing(); }, hx::test::waitMs(30000)));
    }
};

QTEST_MAIN(tst_StoreReadErrors)
#include "tst_StoreReadErrors.moc"
