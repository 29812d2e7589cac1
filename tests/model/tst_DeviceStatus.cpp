#include "HostStoreFixture.h"
#include "model/HXImportController.h"
#include "model/DurationFormatter.h"
#include "model/entities/DNS.h"
#include "model/entities/Ping.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
#include <optional>

// A host's state from its newest ping, the rule events of new pings, its activity dates
// and its own ping target.
class tst_DeviceStatus : public QObject
{
    Q_OBJECT

private:
    // Records the rule checks as "trigger@ms-after-start".
    struct RuleRecorder
    {
        explicit RuleRecorder(HostStoreFixture &f)
            : fixture(f)
            , start(f.clock.now())
        {
            FakeRulesEngine::instance()->onCheck = [this](int trigger, Device *device) {
                checks << QStringLiteral("%1@%2").arg(trigger).arg(start.msecsTo(fixture.clock.now()));
                devices << device;
            };
        }
        ~RuleRecorder() { FakeRulesEngine::instance()->onCheck = nullptr; }
        HostStoreFixture &fixture;
        QDateTime start;
        QStringList checks;
        QList<Device *> devices;
    };

private Q_SLOTS:
    void stateOfTheNewestPing_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("image");

        QTest::newRow("answer") << 12.5 << "online"
                                << "NSStatusAvailable";
        QTest::newRow("answer at the bound") << 0.001 << "online"
                                             << "NSStatusAvailable";
        QTest::newRow("below a microsecond") << 0.0005 << "cached"
                                             << "NSStatusNone";
        QTest::newRow("cache") << 0.0 << "cached"
                               << "NSStatusPartiallyAvailable";
        QTest::newRow("no answer") << -1.0 << "offline"
                                   << "NSStatusUnavailable";
        QTest::newRow("other negative") << -5.0 << "cached"
                                        << "NSStatusNone";
    }

    void stateOfTheNewestPing()
    {
        QFETCH(double, time);
        QFETCH(QString, state);
        QFETCH(QString, image);

        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        QVERIFY(host->originalStatusText().isNull());
        QVERIFY(host->statusImageName().isNull());
        host->addPing(-1.0);
        f.clock.advance(1000);
        host->addPing(time);
        QCOMPARE(host->pingTime().toDouble(), time);
        QCOMPARE(host->originalStatusText(), state);
        QCOMPARE(host->statusText(), state);
        QCOMPARE(host->localizedStatusText(), state);
        QCOMPARE(host->localizedOriginalStatusText(), state);
        QCOMPARE(host->statusImageName(), image);
        QCOMPARE(host->statusUnreachableDetailText(), QString(QLatin1String("")));

        QSignalSpy spy(host, &ManagedObject::valueChanged);
        f.setDefault(QStringLiteral("UseShapesToIndicateStatus"), true);
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("statusImage")));
        QCOMPARE(host->statusImageName(), image + QStringLiteral("Flat"));
    }

    void unreachableHostKeepsItsLastKnownState()
    {
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Device *host = f.newHost(scan, QStringLiteral("198.18.0.7"));
        host->addPing(3.2);
        QCOMPARE(host->statusText(), QStringLiteral("online"));

        f.setNetwork(false);
        scan->resetScannability();
        f.setDefault(QStringLiteral("UseShapesToIndicateStatus"), true);
        QVERIFY(!host->isScannable());
        QCOMPARE(host->statusText(), QStringLiteral("unreachable"));
        QCOMPARE(host->originalStatusText(), QStringLiteral("online"));
        QCOMPARE(host->statusImageName(), QStringLiteral("NSStatusInvisible"));
        QCOMPARE(host->statusUnreachableDetailText(),
            QStringLiteral("Last known status is: online ") + scan->scannableDetailText().value());
        QVERIFY(host->pingDictionary().isEmpty());

        f.setNetwork(true);
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->invalidateStatus();
        QCOMPARE(HostStoreFixture::changedKeys(spy),
            (QStringList { QStringLiteral("isScannable"), QStringLiteral("statusImage"), QStringLiteral("statusText"),
                QStringLiteral("localizedStatusText"), QStringLiteral("statusUnreachableDetailText") }));
        scan->resetScannability();
        QVERIFY(host->isScannable());
        QCOMPARE(host->statusText(), QStringLiteral("online"));
    }

    // A network scan's range is its network's subnet: a host outside it is not in the current
    // network, whatever its last ping said, until the range or its address holds it again.
    void hostOutsideTheNetworkScansRange_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("inCurrentNetwork");
        const int network = int(ScanType::NetworkScan), custom = int(ScanType::Custom);
        QTest::newRow("network scan, inside") << network << "198.18.0.7" << true;
        QTest::newRow("network scan, network address") << network << "198.18.0.0" << true;
        QTest::newRow("network scan, broadcast address") << network << "198.18.0.255" << true;
        QTest::newRow("network scan, another subnet") << network << "198.18.1.7" << false;
        QTest::newRow("network scan, below") << network << "198.17.255.255" << false;
        QTest::newRow("custom scan, outside its range") << custom << "198.18.1.7" << true;
    }
    void hostOutsideTheNetworkScansRange()
    {
        QFETCH(int, kind);
        QFETCH(QString, address);
        QFETCH(bool, inCurrentNetwork);
        HostStoreFixture f;
        Scan *scan = f.newScan(ScanType(kind));
        scan->setIPFrom(QStringLiteral("198.18.0.0"));
        scan->setIPTo(QStringLiteral("198.18.0.255"));
        Device *host = f.newHost(scan, address);
        host->addPing(1.0);
        QVERIFY(scan->isScannable());
        QCOMPARE(host->isScannable(), inCurrentNetwork);
        QCOMPARE(host->originalStatusText(), QStringLiteral("online"));
        QCOMPARE(host->statusText(), inCurrentNetwork ? QStringLiteral("online") : QStringLiteral("unreachable"));
        QCOMPARE(host->statusImageName(),
            inCurrentNetwork ? QStringLiteral("NSStatusAvailable") : QStringLiteral("NSStatusInvisible"));
        QCOMPARE(host->statusUnreachableDetailText(),
            inCurrentNetwork ? QString(QLatin1String(""))
                             : QStringLiteral("Last known status is: online The Host is not part of the current network."));
        QCOMPARE(host->pingDictionary().isEmpty(), !inCurrentNetwork);
        if (inCurrentNetwork || kind != int(ScanType::NetworkScan))
            return;

        // The range moves to hold it (the network's subnet moved), and away again.
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        scan->setIPFrom(QStringLiteral("198.16.0.0"));
        scan->setIPTo(QStringLiteral("198.19.255.255"));
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("statusImage")));
        QCOMPARE(host->statusText(), QStringLiteral("online"));
        scan->setIPFrom(QStringLiteral("198.18.0.0"));
        scan->setIPTo(QStringLiteral("198.18.0.255"));
        QCOMPARE(host->statusText(), QStringLiteral("unreachable"));
        // A host without an address is judged by its scan alone.
        QVERIFY(f.newHost(scan)->isScannable());
        // Its own address moves into the range.
        host->setIp(QStringLiteral("198.18.0.8"));
        QCOMPARE(host->statusText(), QStringLiteral("online"));
        QCOMPARE(host->statusImageName(), QStringLiteral("NSStatusAvailable"));
        host->setIp(QStringLiteral("198.18.3.8"));
        QCOMPARE(host->statusImageName(), QStringLiteral("NSStatusInvisible"));
    }

    void ruleTriggersOfPingTransitions_data()
    {
        QTest::addColumn<QVariantList>("previous"); // earlier pings, oldest first
        QTest::addColumn<QVariant>("time");
        QTest::addColumn<QStringList>("checks");
        QTest::addColumn<bool>("firstAnswerLogged");

        const QStringList reachable { QStringLiteral("2@1000"), QStringLiteral("0@1000") };
        const QStringList unreachable { QStringLiteral("3@1000"), QStringLiteral("0@1000") };
        const QStringList everyPing { QStringLiteral("0@1000") };
        QTest::newRow("first answer") << QVariantList {} << QVariant(3.2) << reachable << true;
        QTest::newRow("first, no answer") << QVariantList {} << QVariant(-1.0) << unreachable << false;
        QTest::newRow("first, cache") << QVariantList {} << QVariant(0.0) << unreachable << false;
        QTest::newRow("answer to answer") << QVariantList { 3.2 } << QVariant(4.1) << everyPing << false;
        QTest::newRow("answer to none") << QVariantList { 3.2 } << QVariant(-1.0) << unreachable << false;
        QTest::newRow("none to cache") << QVariantList { -1.0 } << QVariant(0.0) << unreachable << false;
        QTest::newRow("cache to cache") << QVariantList { 0.0 } << QVariant(0.0) << everyPing << false;
        QTest::newRow("cache to answer") << QVariantList { 0.0 } << QVariant(2.0) << reachable << true;
        QTest::newRow("none to far below") << QVariantList { -1.0 } << QVariant(-100000.0) << everyPing << false;
        QTest::newRow("none to far above") << QVariantList { -1.0 } << QVariant(100000.0) << everyPing << true;
        QTest::newRow("answer to upper bound") << QVariantList { -1.0 } << QVariant(99999.0) << reachable << true;
        QTest::newRow("no time") << QVariantList { -1.0 } << QVariant() << everyPing << false;
        QTest::newRow("again after an answer") << QVariantList { 5.0, -1.0 } << QVariant(4.0) << reachable << false;
    }

    void ruleTriggersOfPingTransitions()
    {
        QFETCH(QVariantList, previous);
        QFETCH(QVariant, time);
        QFETCH(QStringList, checks);
        QFETCH(bool, firstAnswerLogged);

        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        for (const QVariant &t : previous) {
            host->addPing(t);
            f.clock.advance(5000);
        }
        const QString firstAnswer = QStringLiteral("Host has responded to a ping for the first time.");
        const int answersBefore = HostStoreFixture::logMessages(host).count(firstAnswer);

        RuleRecorder rules(f);
        host->addPing(time);
        QVERIFY(rules.checks.isEmpty()); // each check waits 1.0 s
        f.clock.advance(999);
        QVERIFY(rules.checks.isEmpty());
        f.clock.advance(1);
        QCOMPARE(rules.checks, checks);
        for (Device *d : rules.devices)
            QCOMPARE(d, host);
        QCOMPARE(HostStoreFixture::logMessages(host).count(firstAnswer) - answersBefore, firstAnswerLogged ? 1 : 0);
        QCOMPARE(host->pings().size(), previous.size() + 1);
    }

    void newPingResetsTheStateCaches()
    {
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Device *host = f.newHost(scan, QStringLiteral("198.18.0.7"));
        host->addPing(-1.0);
        QCOMPARE(host->statusText(), QStringLiteral("offline"));
        QVERIFY(host->hasBeenCreatedRecently()); // first read after the first ping
        QCOMPARE(host->lastActivityDateText(), DurationFormatter::mediumDateMediumTime(host->firstActivity()));

        QSignalSpy spy(host, &ManagedObject::valueChanged);
        QSignalSpy scanSpy(scan, &ManagedObject::valueChanged);
        f.clock.advance(20000);
        host->addPing(7.0);
        const QStringList keys = HostStoreFixture::changedKeys(spy);
        for (const char *key : { "pings", "pingTime", "lastActivity", "lastActivityTime", "statusImage", "statusText",
                 "originalStatusText", "localizedOriginalStatusText", "localizedStatusText", "lastPing",
                 "lastActivePing", "lastActivityTimeText", "lastActivityDateText", "hasBeenCreatedRecently",
                 "hasBeenCreatedRecentlyFont" })
            QVERIFY2(keys.contains(QLatin1String(key)), key);
        // The scan is told of its hosts' new pings once the pass of the event loop ends.
        QCoreApplication::processEvents();
        QVERIFY(HostStoreFixture::changedKeys(scanSpy).contains(QStringLiteral("averageResponseTime")));
        QCOMPARE(host->lastActivityDateText(), DurationFormatter::mediumDateMediumTime(f.clock.now()));
        QCOMPARE(host->statusText(), QStringLiteral("online"));
        QVERIFY(!host->hasBeenCreatedRecently()); // false once a ping came after it read as recent
        QCOMPARE(host->lastActivePing()->time().toDouble(), 7.0);
        QCOMPARE(host->lastActivity(), f.clock.now());
    }

    void hostWithoutPings()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        QVERIFY(!host->lastPing());
        QVERIFY(host->originalStatusText().isNull());
        QVERIFY(host->statusImageName().isNull());
        QCOMPARE(host->lastActivity(), host->firstActivity());
        QCOMPARE(host->lastRefresh(), host->firstActivity());
        QVERIFY(host->hasBeenCreatedRecently());
        QCOMPARE(host->hasBeenCreatedRecentlyFont().weight(), QFont::Medium);
        // Having no ping is remembered only until a ping comes.
        host->addPing(1.5);
        QVERIFY(host->lastPing());
        QCOMPARE(host->lastActivePing()->time().toDouble(), 1.5);
    }

    void hostsOfOneAddressShareTheNewestPing()
    {
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Scan *other = f.newScan(ScanType::Custom, QStringLiteral("Other"));
        Device *a = f.newHost(scan, QStringLiteral("198.18.0.7"));
        Device *b = f.newHost(scan, QStringLiteral("198.18.0.7"));
        Device *c = f.newHost(other, QStringLiteral("198.18.0.7"));
        a->addPing(-1.0);
        f.clock.advance(1000);
        b->addPing(2.5);
        f.clock.advance(1000);
        c->addPing(0.0);
        QCOMPARE(a->statusText(), QStringLiteral("online"));
        QCOMPARE(b->statusText(), QStringLiteral("online"));
        QCOMPARE(c->statusText(), QStringLiteral("cached"));
    }

    void newestPingIsTheOneOfTheLatestDate()
    {
        // Whatever order the pings were recorded in (an import adds older results after
        // newer ones): the latest date wins, among the hosts of this address in this scan.
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Device *a = f.newHost(scan, QStringLiteral("198.18.0.7"));
        Device *b = f.newHost(scan, QStringLiteral("198.18.0.7"));
        Device *elsewhere
            = f.newHost(f.newScan(ScanType::Custom, QStringLiteral("Other")), QStringLiteral("198.18.0.7"));
        Device *neighbour = f.newHost(scan, QStringLiteral("198.18.0.8"));
        const QDateTime start = f.clock.now();
        const auto record = [&](Device *host, double time, int seconds) {
            auto *ping = f.context->insert<Ping>();
            ping->setDate(start.addSecs(seconds));
            ping->setTime(time);
            ping->setHost(host);
        };
        record(a, 2.0, 10);
        record(a, -1.0, 30);
        record(b, 4.0, 20);
        record(a, 0.0, 5);
        record(elsewhere, 9.0, 40);
        record(neighbour, 7.0, 50);

        const auto check = [&](Device *host, double newest, double answered, int answeredAt) {
            QVERIFY(host->lastPing());
            QCOMPARE(host->lastPing()->time().toDouble(), newest);
            QVERIFY(host->lastActivePing());
            QCOMPARE(host->lastActivePing()->time().toDouble(), answered);
            QCOMPARE(host->lastActivity(), start.addSecs(answeredAt));
        };
        check(a, -1.0, 4.0, 20);
        check(b, -1.0, 4.0, 20);
        check(elsewhere, 9.0, 9.0, 40);
        QCOMPARE(a->statusText(), QStringLiteral("offline"));

        // The same answers from the store file.
        f.reopenStore();
        QList<Device *> lab;
        for (Device *host : f.context->fetch<Device>(FetchRequest(Device::entityName()))) {
            if (host->ip() == QLatin1String("198.18.0.7") && host->scan()->name() == QStringLiteral("Lab"))
                lab << host;
        }
        QCOMPARE(lab.size(), 2);
        for (Device *host : lab)
            check(host, -1.0, 4.0, 20);

        // Read for all hosts at once (both pings, or either one first): the same answers, and
        // none for a host without pings.
        f.reopenStore();
        const QString quietAddress = QStringLiteral("198.18.0.9");
        f.newHost(f.context->fetch<Scan>(FetchRequest(Scan::entityName())).value(0), quietAddress);
        QVERIFY(f.context->save());
        for (Device::LatestPings which : { Device::BothPings, Device::NewestPings, Device::AnsweredPings }) {
            f.reopenStore();
            const QList<Device *> all = f.context->fetch<Device>(FetchRequest(Device::entityName()));
            Device::prefetchLatestPings(all, 0, which);
            for (Device *host : all) {
                if (host->ip() == quietAddress) {
                    QVERIFY(!host->lastPing());
                    QVERIFY(!host->lastActivePing());
                } else if (host->ip() == QLatin1String("198.18.0.8")) {
                    check(host, 7.0, 7.0, 50);
                } else if (host->scan()->name() == QStringLiteral("Lab")) {
                    check(host, -1.0, 4.0, 20);
                } else {
                    check(host, 9.0, 9.0, 40);
                }
            }
        }

        // With a ping not yet saved, each host reads through the context and sees it.
        f.reopenStore();
        const QList<Device *> again = f.context->fetch<Device>(FetchRequest(Device::entityName()));
        Device *first = nullptr;
        for (Device *host : again)
            if (host->ip() == QLatin1String("198.18.0.8"))
                first = host;
        QVERIFY(first);
        auto *pending = f.context->insert<Ping>();
        pending->setDate(start.addSecs(60));
        pending->setTime(-1.0);
        pending->setHost(first);
        Device::prefetchLatestPings(again);
        QCOMPARE(first->lastPing(), pending);
        QCOMPARE(first->lastActivePing()->time().toDouble(), 7.0);
    }

    void newestPingOfEqualDatesIsTheLaterRow()
    {
        // Equal dates in one host and across the hosts of an address: the later row is the
        // newest, as the pings came. The host's own read, the read for many hosts at once, the
        // sort keys and the counts pick the same ping, unsaved and from the store.
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Device *a = f.newHost(scan, QStringLiteral("198.18.0.7"));
        Device *b = f.newHost(scan, QStringLiteral("198.18.0.7"));
        const QDateTime at = f.clock.now();
        auto *older = f.context->insert<Ping>();
        older->setDate(at.addSecs(-10));
        older->setTime(9.0);
        older->setHost(b);
        // The newest ping is the last silence; the newest answered one the last answer.
        const QList<double> times { 1.0, 2.0, 3.0, -1.0 };
        QList<Ping *> tied;
        for (Device *host : { a, b, a, b }) {
            auto *ping = f.context->insert<Ping>();
            ping->setDate(at);
            ping->setTime(times.at(tied.size()));
            ping->setHost(host);
            tied << ping;
        }
        const ObjectID newest = tied.last()->objectID(), newestAnswered = tied.at(2)->objectID();
        QVERIFY(newest.row > newestAnswered.row);
        const auto check = [&](const QList<Device *> &hosts) {
            QCOMPARE(hosts.size(), 2);
            for (Device *host : hosts) {
                QVERIFY(host->lastPing() && host->lastActivePing());
                QCOMPARE(host->lastPing()->objectID(), newest);
                QCOMPARE(host->lastActivePing()->objectID(), newestAnswered);
            }
        };
        check({ a, b });
        QCOMPARE(Device::countLatestPings({ a, b }, Device::CountAnswered), 0);
        QVERIFY(f.context->save());

        const auto reopened = [&] {
            f.reopenStore();
            return f.context->fetch<Device>(FetchRequest(Device::entityName()));
        };
        for (bool together : { false, true }) {
            const QList<Device *> hosts = reopened();
            if (together)
                Device::prefetchLatestPings(hosts);
            check(hosts);
        }
        // The sort keys read for both at once are those of these pings.
        QList<Device *> hosts = reopened();
        const QList<ManagedObject *> objects(hosts.cbegin(), hosts.cend());
        const auto keys = Device::readLatestPingKeys(objects, Device::NewestPings);
        const auto activity = Device::readLatestPingKeys(objects, Device::AnsweredPings);
        for (size_t i = 0; i < size_t(hosts.size()); ++i) {
            QVERIFY(keys[i].has_value() && activity[i].has_value());
            QCOMPARE(*keys[i], QVariant(-1.0));
            QCOMPARE(*activity[i], QVariant(at));
        }
        // Counted by the store: none answers.
        hosts = reopened();
        QCOMPARE(Device::countLatestPings(hosts, Device::CountAnswered), 0);
        check(hosts);
    }

    void manyHostsReadTheNewestPingOfTheirGroups()
    {
        // Two scans of one identifier share the pings of an address; a third scan does not.
        // The hosts of the first scan are read together (a page of them, and more than a page
        // with filler hosts), the twin scan's hosts not loaded: each answer is the one the
        // host finds alone.
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Scan *twin = f.newScan(ScanType::Custom, QStringLiteral("Twin"));
        twin->setIdentifier(scan->identifier());
        Scan *other = f.newScan(ScanType::Custom, QStringLiteral("Other"));
        const QDateTime start = f.clock.now();
        const auto record = [&](Device *host, double time, std::optional<int> seconds) {
            auto *ping = f.context->insert<Ping>();
            if (seconds)
                ping->setDate(start.addSecs(*seconds));
            ping->setTime(time);
            ping->setHost(host);
        };
        // .7: the twin's ping is the newest, dated ahead of the clock; the other scan's newer
        // still. .8: one undated ping, and one host with none. .9: a dated ping over an
        // undated one, of one host and (.12) of two. .10: two hosts in the scan, the newest
        // answered ping on the second.
        Device *seven = f.newHost(scan, QStringLiteral("198.18.0.7"));
        record(seven, 1.0, 10);
        record(f.newHost(twin, QStringLiteral("198.18.0.7")), -1.0, 3600);
        record(f.newHost(twin, QStringLiteral("198.18.0.7")), 5.0, 20);
        record(f.newHost(other, QStringLiteral("198.18.0.7")), 9.0, 7200);
        record(f.newHost(scan, QStringLiteral("198.18.0.8")), 2.0, std::nullopt);
        f.newHost(twin, QStringLiteral("198.18.0.8"));
        Device *nine = f.newHost(scan, QStringLiteral("198.18.0.9"));
        record(nine, 3.0, std::nullopt);
        record(nine, -1.0, 5);
        record(f.newHost(scan, QStringLiteral("198.18.0.10")), -1.0, 40);
        record(f.newHost(scan, QStringLiteral("198.18.0.10")), 6.0, 30);
        f.newHost(scan, QStringLiteral("198.18.0.11"));
        record(f.newHost(scan, QStringLiteral("198.18.0.12")), 4.0, std::nullopt);
        record(f.newHost(twin, QStringLiteral("198.18.0.12")), -1.0, 1);
        QVERIFY(f.context->save());
        const QString lab = scan->name().value_or(QString());

        // (address, row) -> (newest time, newest answered time), each host asked alone.
        const auto hostsOf = [&](const QString &name) {
            QList<Device *> hosts;
            for (Device *host : f.context->fetch<Device>(FetchRequest(Device::entityName())))
                if (host->scan() && host->scan()->name() == name)
                    hosts << host;
            return hosts;
        };
        const auto labHosts = [&] { return hostsOf(lab); };
        const auto answers = [](const QList<Device *> &hosts) {
            QMap<qint64, QPair<QVariant, QVariant>> out;
            for (Device *host : hosts) {
                const Ping *newest = host->lastPing(), *answered = host->lastActivePing();
                out.insert(host->objectID().row,
                    { newest ? newest->time() : QVariant(), answered ? answered->time() : QVariant() });
            }
            return out;
        };
        QMap<qint64, QPair<QVariant, QVariant>> alone;
        for (int filler : { 0, 600 }) {
            if (filler) {
                Scan *labScan = labHosts().first()->scan();
                for (int i = 0; i < filler; ++i)
                    f.newHost(labScan, QStringLiteral("198.18.%1.%2").arg(1 + i / 250).arg(i % 250));
                QVERIFY(f.context->save());
            }
            f.reopenStore();
            alone = answers(labHosts());
            QCOMPARE(alone.size(), 7 + filler);
            const auto times = [&](const char *address) {
                for (Device *host : labHosts())
                    if (host->ip() == QLatin1String(address))
                        return alone.value(host->objectID().row);
                return QPair<QVariant, QVariant>();
            };
            QCOMPARE(times("198.18.0.7"), (QPair<QVariant, QVariant>(-1.0, 5.0)));
            QCOMPARE(times("198.18.0.8"), (QPair<QVariant, QVariant>(2.0, 2.0)));
            QCOMPARE(times("198.18.0.9"), (QPair<QVariant, QVariant>(-1.0, 3.0)));
            QCOMPARE(times("198.18.0.10"), (QPair<QVariant, QVariant>(-1.0, 6.0)));
            QCOMPARE(times("198.18.0.11"), (QPair<QVariant, QVariant>()));
            QCOMPARE(times("198.18.0.12"), (QPair<QVariant, QVariant>(-1.0, 4.0)));
            for (Device::LatestPings which : { Device::BothPings, Device::NewestPings, Device::AnsweredPings }) {
                f.reopenStore();
                const QList<Device *> hosts = labHosts();
                Device::prefetchLatestPings(hosts, 0, which);
                for (Device *host : hosts)
                    QVERIFY(which & Device::NewestPings ? host->knowsLastPing() : host->knowsLastActivePing());
                QCOMPARE(answers(hosts), alone);
            }
            // The sort keys read for all hosts at once, without the pings, are the ones each
            // host gives alone; with them the other scan's host of an address the lab has.
            for (Device::LatestPings which : { Device::NewestPings, Device::AnsweredPings }) {
                f.reopenStore();
                const QList<Device *> hosts = labHosts() + hostsOf(QStringLiteral("Other"));
                const auto keys = Device::readLatestPingKeys(QList<ManagedObject *>(hosts.cbegin(), hosts.cend()), which);
                QCOMPARE(keys.size(), size_t(hosts.size()));
                for (qsizetype i = 0; i < hosts.size(); ++i) {
                    QVERIFY2(keys[size_t(i)].has_value(), qPrintable(hosts.at(i)->ip()));
                    QVERIFY(!hosts.at(i)->knowsLastPing() && !hosts.at(i)->knowsLastActivePing());
                    const QString key = which == Device::NewestPings ? QStringLiteral("pingTime") : QStringLiteral("lastActivity");
                    QCOMPARE(*keys[size_t(i)], hosts.at(i)->valueForKey(key));
                }
            }
        }

        // A host whose group has an unsaved ping, and one that knows its ping, read their own.
        f.reopenStore();
        const QList<Device *> hosts = labHosts();
        const auto at = [&](const char *address) {
            return std::find_if(hosts.cbegin(), hosts.cend(),
                       [address](const Device *host) { return host->ip() == QLatin1String(address); })
                - hosts.cbegin();
        };
        auto *pending = f.context->insert<Ping>();
        pending->setDate(start.addSecs(9000));
        pending->setTime(8.0);
        pending->setHost(hosts.at(at("198.18.0.7")));
        hosts.at(at("198.18.0.9"))->lastPing();
        hosts.at(at("198.18.0.9"))->lastActivePing();
        for (Device::LatestPings which : { Device::NewestPings, Device::AnsweredPings }) {
            const auto keys = Device::readLatestPingKeys(QList<ManagedObject *>(hosts.cbegin(), hosts.cend()), which);
            for (qsizetype i = 0; i < hosts.size(); ++i)
                QCOMPARE(keys[size_t(i)].has_value(), i != at("198.18.0.7") && i != at("198.18.0.9"));
        }
    }

    void newestPingIsReadWithoutLoadingTheOthers()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        for (int i = 0; i < 30; ++i) {
            f.clock.advance(1000);
            host->addPing(i % 3 == 0 ? -1.0 : 1.0 + i);
        }
        QList<ObjectID> pings;
        for (Ping *ping : host->pings())
            pings << ping->objectID();
        f.reopenStore();

        Device *back = f.context->fetch<Device>(FetchRequest(Device::entityName())).value(0);
        QVERIFY(back);
        QCOMPARE(back->lastPing()->time().toDouble(), 30.0);
        QCOMPARE(back->lastActivePing()->time().toDouble(), 30.0);
        QCOMPARE(back->lastRefresh(), f.clock.now());
        int loaded = 0;
        for (const ObjectID &id : pings)
            loaded += f.context->registeredObject(id) ? 1 : 0;
        QCOMPARE(loaded, 1);
    }

    void storeWithTheOldPingIndexGetsTheNewOne()
    {
        // A file written while the ping index kept the newest first: its (host, date DESC)
        // index gives way to (host, date) at the open, and the newest pings read together stay
        // those each host reads alone. Undated, unanswered and equal-dated pings, a host
        // without any.
        HostStoreFixture f;
        Scan *scan = f.newScan();
        const QDateTime at = f.clock.now();
        const struct
        {
            const char *address;
            double time;
            std::optional<int> seconds;
        } pings[] = {
            { "198.18.0.7", -1.0, 0 },
            { "198.18.0.7", 3.0, 0 },
            { "198.18.0.7", 2.0, 0 },
            { "198.18.0.7", 1.0, -10 },
            { "198.18.0.8", -1.0, 5 },
            { "198.18.0.8", 4.0, std::nullopt },
            { "198.18.0.9", -1.0, std::nullopt },
            { "198.18.0.9", 0.0, std::nullopt },
        };
        QHash<QString, Device *> hosts;
        for (const char *address : { "198.18.0.7", "198.18.0.8", "198.18.0.9", "198.18.0.10" })
            hosts.insert(QLatin1String(address), f.newHost(scan, QLatin1String(address)));
        for (const auto &p : pings) {
            auto *ping = f.context->insert<Ping>();
            if (p.seconds)
                ping->setDate(at.addSecs(*p.seconds));
            ping->setTime(p.time);
            ping->setHost(hosts.value(QLatin1String(p.address)));
        }
        QVERIFY(f.context->save());

        const QString connection = QStringLiteral("storeWithTheOldPingIndex");
        const auto onFile = [&](const std::function<void(QSqlQuery &)> &work) {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
                db.setDatabaseName(f.storePath());
                QVERIFY(db.open());
                QSqlQuery query(db);
                work(query);
            }
            QSqlDatabase::removeDatabase(connection);
        };
        // Each index of the pings with its columns, "-" before one kept largest first.
        const auto pingIndexes = [&] {
            QMap<QString, QStringList> indexes;
            onFile([&](QSqlQuery &q) {
                QStringList names;
                QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Ping'")));
                while (q.next())
                    names << q.value(0).toString();
                for (const QString &name : std::as_const(names)) {
                    QVERIFY(q.exec(QStringLiteral("PRAGMA index_xinfo(\"%1\")").arg(name)));
                    QStringList &columns = indexes[name];
                    while (q.next())
                        if (q.value(5).toInt())
                            columns << (q.value(3).toInt() ? QStringLiteral("-") : QString()) + q.value(2).toString();
                }
            });
            return indexes;
        };
        const QMap<QString, QStringList> current = pingIndexes();
        const QStringList newest = { QStringLiteral("host_id"), QStringLiteral("date") };
        QCOMPARE(current.values(), (QList<QStringList> { { QStringLiteral("date") }, newest }));

        FakeScanEngine::instance()->setManagedObjectContext(nullptr);
        f.context.reset();
        f.coordinator.reset();
        onFile([&](QSqlQuery &q) {
            for (const QString &name : current.keys())
                if (current.value(name) == newest)
                    QVERIFY(q.exec(QStringLiteral("DROP INDEX \"%1\"").arg(name)));
            QVERIFY(
                q.exec(QStringLiteral("CREATE INDEX \"Ping_host_date_desc\" ON \"Ping\" (host_id, \"date\" DESC)")));
        });
        QVERIFY(pingIndexes().contains(QStringLiteral("Ping_host_date_desc")));
        f.openStore();
        QCOMPARE(pingIndexes(), current);

        // (newest time, newest answered time) of each host, asked alone or all together.
        const auto answers = [&](bool together) {
            const QList<Device *> all = f.context->fetch<Device>(FetchRequest(Device::entityName()));
            if (together)
                Device::prefetchLatestPings(all);
            QMap<QString, QPair<QVariant, QVariant>> out;
            for (Device *host : all) {
                const Ping *last = host->lastPing(), *answered = host->lastActivePing();
                out.insert(host->ip(), { last ? last->time() : QVariant(), answered ? answered->time() : QVariant() });
            }
            return out;
        };
        const QMap<QString, QPair<QVariant, QVariant>> alone = answers(false);
        QCOMPARE(alone.value(QStringLiteral("198.18.0.7")), (QPair<QVariant, QVariant>(2.0, 2.0)));
        QCOMPARE(alone.value(QStringLiteral("198.18.0.8")), (QPair<QVariant, QVariant>(-1.0, 4.0)));
        QCOMPARE(alone.value(QStringLiteral("198.18.0.9")), (QPair<QVariant, QVariant>(0.0, QVariant())));
        QCOMPARE(alone.value(QStringLiteral("198.18.0.10")), (QPair<QVariant, QVariant>()));
        f.reopenStore();
        QCOMPARE(answers(true), alone);

        // A file that has the new index is opened without a change to its schema.
        const auto schemaVersion = [&] {
            qint64 version = -1;
            onFile([&](QSqlQuery &q) {
                QVERIFY(q.exec(QStringLiteral("PRAGMA schema_version")) && q.next());
                version = q.value(0).toLongLong();
            });
            return version;
        };
        const qint64 before = schemaVersion();
        f.reopenStore();
        QCOMPARE(schemaVersion(), before);
    }

    void lastActivityTexts()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        host->addPing(1.0);
        f.clock.advance((2 * 3600 + 5 * 60 + 3) * 1000);
        QCOMPARE(host->lastActivityTimeText(), QStringLiteral("2 hours, 5 minutes, 3 seconds ago."));
        // A snapshot: it does not move with the clock.
        f.clock.advance(60000);
        QCOMPARE(host->lastActivityTimeText(), QStringLiteral("2 hours, 5 minutes, 3 seconds ago."));
        QVERIFY(!host->lastActivityDateText().isEmpty());
    }

    void pingTarget()
    {
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Device *host = f.newHost(scan, QStringLiteral("198.18.0.7"));
        QCOMPARE(host->pingDictionary(), (PingTargetList { { QStringLiteral("198.18.0.7"), scan->identifier() } }));

        host->setPingVia(1);
        QCOMPARE(host->pingVia(), Device::PingViaSetting::dnsName);
        QCOMPARE(host->pingDictionary().first().ipAddress, QStringLiteral("198.18.0.7")); // no names yet
        host->updateDNSNames({ QStringLiteral("a.example"), QStringLiteral("b.example") });
        const PingTargetList targets = host->pingDictionary();
        QCOMPARE(targets.size(), 1);
        // One name: the sweep resolves one host name per entry.
        QVERIFY(targets.first().ipAddress == QStringLiteral("a.example")
            || targets.first().ipAddress == QStringLiteral("b.example"));
        QCOMPARE(targets.first().scanIdentifier, scan->identifier());

        Device *noAddress = f.newHost(scan);
        QVERIFY(noAddress->pingDictionary().isEmpty());
        QCOMPARE(f.newHost(scan)->pingVia(), Device::PingViaSetting::ipAddress);
    }

    void folderOnlyHostTakesScannabilityFromAFolder()
    {
        HostStoreFixture f;
        Scan *folder = f.newScan(ScanType::Folder, QStringLiteral("Lab"));
        Device *host = f.newHost(nullptr, QStringLiteral("198.18.0.7"));
        QVERIFY(host->isCustomHost());
        QVERIFY(!host->isScannable());
        folder->addFolderHost(host);
        QVERIFY(host->isScannable());
        QVERIFY(host->pingDictionary().isEmpty()); // no scan identifier
    }

    void observersAreRegisteredOnce()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        QVERIFY(host->hasObservers());
        host->addObservers();
        host->addPing(1.0);
        QCOMPARE(host->statusText(), QStringLiteral("online"));
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        f.clock.advance(1000);
        host->addPing(-1.0);
        QCOMPARE(HostStoreFixture::changedKeys(spy).count(QStringLiteral("statusText")), 1);
        QCOMPARE(host->statusText(), QStringLiteral("offline"));

        // Without observers (a bulk writer at work) the caches stay as they are.
        host->removeObservers();
        host->removeObservers();
        QVERIFY(!host->hasObservers());
        spy.clear();
        f.clock.advance(1000);
        host->addPing(2.0);
        f.setDefault(QStringLiteral("UseShapesToIndicateStatus"), true);
        QCOMPARE(HostStoreFixture::changedKeys(spy).count(QStringLiteral("statusText")), 0);
        QCOMPARE(host->statusText(), QStringLiteral("offline"));
        host->addObservers();
        f.clock.advance(1000);
        host->addPing(3.0);
        QCOMPARE(host->statusText(), QStringLiteral("online"));
    }

    void importKeepsTheCaches()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        host->addPing(1.0);
        HXImportController::sharedInstance()->setIsDoingAnImport(true);
        QVERIFY(!host->lastPing());
        QVERIFY(host->imageName().isNull());
        QVERIFY(host->portListText().isNull());
        QVERIFY(host->dnsListText().isNull());
        host->updateDNSNames({ QStringLiteral("box.home") });
        QVERIFY(host->dnsListText().isNull());
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
        QCOMPARE(host->dnsListText(), QStringLiteral("box.home"));
        QCOMPARE(host->lastPing()->time().toDouble(), 1.0);
        QCOMPARE(host->imageName(), QStringLiteral("public.generic-pc"));
    }

    void checkForAHostThatWentAwayIsDropped()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        RuleRecorder rules(f);
        host->addPing(1.0);
        f.context->deleteObject(host);
        f.clock.advance(1000);
        QVERIFY(rules.checks.isEmpty());
        RulesEngine::shared()->checkRulesForEventTrigger(RulesEngine::CheckAllRules, nullptr, 0);
        QCOMPARE(rules.checks, QStringList { QStringLiteral("-1@1000") });
        QCOMPARE(rules.devices, QList<Device *> { nullptr });
    }

    void deletedHostGetsNoPing()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        RuleRecorder rules(f);
        f.context->deleteObject(host);
        host->addPing(1.0);
        f.clock.advance(2000);
        QVERIFY(rules.checks.isEmpty());
    }
};

QTEST_MAIN(tst_DeviceStatus)
#include "tst_DeviceStatus.moc"
