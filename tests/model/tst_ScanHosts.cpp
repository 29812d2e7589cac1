// Scan address lists, member sets per kind and the counts derived from them.

#include "ModelTestFixture.h"
#include "Waits.h"
#include "model/entities/Ping.h"
#include "model/store/FetchRequest.h"

#include <QSignalSpy>

class tst_ScanHosts : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelTestFixture> f;

    static QStringList addresses(const PingTargetList &targets)
    {
        QStringList out;
        for (const PingTarget &t : targets)
            out << t.ipAddress;
        return out;
    }
    static QSet<Device *> asSet(const std::optional<QList<Device *>> &hosts)
    {
        return hosts ? QSet<Device *>(hosts->begin(), hosts->end()) : QSet<Device *>();
    }

private Q_SLOTS:
    void init() { f = std::make_unique<ModelTestFixture>(); }
    void cleanup() { f.reset(); }

    void rangeScans_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("custom") << 5 << "10.0.0.1"
                                << "10.0.0.3" << QStringList { "10.0.0.1", "10.0.0.2", "10.0.0.3" };
        QTest::newRow("network") << 0 << "10.0.0.1"
                                 << "10.0.0.3" << QStringList { "10.0.0.2" };
        QTest::newRow("network of two") << 0 << "10.0.0.1"
                                        << "10.0.0.2" << QStringList {};
        QTest::newRow("network of one") << 0 << "10.0.0.1"
                                        << "10.0.0.1" << QStringList {};
        QTest::newRow("reversed") << 5 << "10.0.0.9"
                                  << "10.0.0.1" << QStringList {};
        QTest::newRow("over a /16") << 0 << "10.0.0.0"
                                    << "10.255.255.255" << QStringList {};
    }
    void rangeScans()
    {
        QFETCH(int, kind);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, expected);
        Scan *scan = f->makeRangeScan(ScanType(kind), from, to);
        const PingTargetList list = scan->ipRange();
        QCOMPARE(addresses(list), expected);
        for (const PingTarget &t : list)
            QCOMPARE(t.scanIdentifier, scan->identifier());
        QCOMPARE(scan->scannableHosts(), int(expected.size()));
        // Also through key-value coding, as dictionaries.
        const QVariantList viaKvc = scan->valueForKey(QStringLiteral("ipRange")).toList();
        QCOMPARE(viaKvc.size(), expected.size());
        if (!expected.isEmpty())
            QCOMPARE(viaKvc.first().toMap().value(QStringLiteral("ipAddress")).toString(), expected.first());
    }

    void rangeChangesDropTheList()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.3"));
        QCOMPARE(scan->ipRange().size(), 3);
        QCOMPARE(scan->scannableHosts(), 3);
        QCOMPARE(scan->numberOfPossibleHosts(), 3);
        const QStringList keys { "ipRange", "isEmptyScanText", "scannableHosts", "numberOfPossibleHosts" };
        QStringList announced;
        for (const QString &key : keys)
            scan->observe(key, this, [&announced, key] { announced << key; });
        scan->setIPTo(QStringLiteral("10.0.0.5"));
        QCOMPARE(announced, keys);
        QCOMPARE(scan->ipRange().size(), 5);
        QCOMPARE(scan->scannableHosts(), 5);
        QCOMPARE(scan->numberOfPossibleHosts(), 5);

        // A new sweep drops the list; letting go of it does not.
        int rangeAnnouncements = 0;
        scan->observe(QStringLiteral("ipRange"), this, [&] { ++rangeAnnouncements; });
        scan->setPrimitiveValue(QStringLiteral("IPTo"), QStringLiteral("10.0.0.2"));
        QCOMPARE(scan->ipRange().size(), 5); // remembered
        DDSimpleMassivePing sweep(QVariant(), 1.0, false);
        scan->setCurrentSimpleMassivePing(&sweep);
        QCOMPARE(rangeAnnouncements, 1);
        QCOMPARE(scan->ipRange().size(), 2);
        scan->setCurrentSimpleMassivePing(nullptr);
        QCOMPARE(rangeAnnouncements, 1);
    }

    void scanWithoutIdentifierGetsOne()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"));
        scan->setPrimitiveValue(QStringLiteral("identifier"), QVariant());
        const PingTargetList list = scan->ipRange();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.first().scanIdentifier.size(), 36);
        QCOMPARE(list.first().scanIdentifier, scan->identifier());
        QCOMPARE(list.last().scanIdentifier, scan->identifier());
    }

    void malformedRangeWarnsAtEveryRead()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("10.0.0"), QStringLiteral("10.0.0.5"));
        QVERIFY(scan->ipRange().isEmpty());
        QVERIFY(scan->ipRange().isEmpty());
        QCOMPARE(
            f->log.count(QStringLiteral("WARNING: #344fd88) 10.0.0\u00A0 and / or 10.0.0.5 are not valid IP addresses")), 2);
    }

    void folderGathersScannableHosts()
    {
        Scan *reachable
            = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.9"));
        Scan *bound = f->makeScan(ScanType::Custom);
        bound->addNetwork(f->makeNetwork(QStringLiteral("aa:bb:cc:dd:ee:ff"))); // not the active gateway
        Device *a = f->makeHost(reachable, QStringLiteral("198.18.0.2"));
        Device *b = f->makeHost(reachable, QStringLiteral("198.18.0.3"));
        Device *c = f->makeHost(bound, QStringLiteral("10.9.9.9"));
        Scan *folder = f->makeScan(ScanType::Folder);
        for (Device *d : { a, b, c })
            folder->addFolderHost(d);
        f->processEvents();
        const PingTargetList list = folder->ipRange();
        QCOMPARE(list.size(), 2);
        for (const PingTarget &t : list)
            QCOMPARE(t.scanIdentifier, reachable->identifier()); // the owning scan's, not the folder's
        QCOMPARE(QSet<QString>({ list[0].ipAddress, list[1].ipAddress }),
            QSet<QString>({ QStringLiteral("198.18.0.2"), QStringLiteral("198.18.0.3") }));
    }

    void memberSetsPerKind()
    {
        Scan *network
            = f->makeRangeScan(ScanType::NetworkScan, QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"));
        Scan *custom = f->makeScan(ScanType::Custom);
        Scan *sandbox = uniqueGeneralScanWithType(ScanType::Sandbox, f->context.get());
        Scan *folder = f->makeScan(ScanType::Folder);
        Scan *allHosts = uniqueGeneralScanWithType(ScanType::AllHosts, f->context.get());
        Scan *favorites = uniqueGeneralScanWithType(ScanType::Favorites, f->context.get());
        Scan *monitored = uniqueGeneralScanWithType(ScanType::MonitoringList, f->context.get());
        Scan *services = uniqueGeneralScanWithType(ScanType::Services, f->context.get());

        Device *n1 = f->makeHost(network, QStringLiteral("198.18.0.2"));
        Device *dying = f->makeHost(network, QStringLiteral("198.18.0.3"));
        Device *c1 = f->makeHost(custom, QStringLiteral("10.0.0.1"));
        Device *s1 = f->makeHost(sandbox, QStringLiteral("10.0.0.2"));
        Device *loose = f->makeHost(nullptr, QStringLiteral("10.0.0.3")); // lives only in a folder
        dying->setWillBeDeleted(true);
        folder->addFolderHost(dying);
        folder->addFolderHost(loose);
        f->processEvents();

        QCOMPARE(asSet(network->hosts()), QSet<Device *>({ n1 }));
        QCOMPARE(asSet(custom->hosts()), QSet<Device *>({ c1 }));
        QCOMPARE(asSet(sandbox->hosts()), QSet<Device *>({ s1 }));
        // A host being deleted leaves its folders too.
        QCOMPARE(asSet(folder->hosts()), QSet<Device *>({ loose }));
        QCOMPARE(asSet(allHosts->hosts()), QSet<Device *>({ n1, c1, s1 }));
        QCOMPARE(asSet(services->hosts()), QSet<Device *>());

        // Favourites and monitored hosts are fetched at every read.
        QVERIFY(asSet(favorites->hosts()).isEmpty());
        c1->setIsFavorite(true);
        QCOMPARE(asSet(favorites->hosts()), QSet<Device *>({ c1 }));
        QVERIFY(asSet(monitored->hosts()).isEmpty());
        network->setIsMonitoring(true);
        // Hosts are monitored unless unticked; one being deleted is not listed.
        QCOMPARE(asSet(monitored->hosts()), QSet<Device *>({ n1 }));
        n1->setWillBeMonitored(false);
        QVERIFY(asSet(monitored->hosts()).isEmpty());
        n1->setWillBeMonitored(true);
        QCOMPARE(*monitored->monitoringScansList(), *network->name());
        network->setIsMonitoring(false);

        // Remembered sets change through the relationships or refetchDevices only.
        Device *n2 = f->makeHost(network, QStringLiteral("198.18.0.4"));
        f->processEvents();
        QVERIFY(asSet(network->hosts()).contains(n2));
        QVERIFY(!asSet(allHosts->hosts()).contains(n2));
        QCOMPARE(allHosts->totalDevices(), 3);
        const QString before = allHosts->descriptionText1().value_or(QString());
        allHosts->refetchDevices();
        QVERIFY(asSet(allHosts->hosts()).contains(n2));
        // The counts and the summary follow the new set, not the cached one.
        QCOMPARE(allHosts->totalDevices(), 4);
        QVERIFY(allHosts->descriptionText1().value_or(QString()).startsWith(QStringLiteral("4 ")));
        QVERIFY(allHosts->descriptionText1() != before);
    }

    void favoritesAddressListIsRemembered()
    {
        Scan *favorites = uniqueGeneralScanWithType(ScanType::Favorites, f->context.get());
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.9"));
        f->makeHost(scan, QStringLiteral("198.18.0.2"))->setIsFavorite(true);
        QCOMPARE(addresses(favorites->ipRange()), QStringList({ "198.18.0.2" }));
        f->makeHost(scan, QStringLiteral("198.18.0.3"))->setIsFavorite(true);
        f->processEvents();
        QCOMPARE(favorites->hosts()->size(), 2); // fetched at every read
        QCOMPARE(favorites->ipRange().size(), 1); // remembered until dropped
        favorites->refetchDevices();
        QCOMPARE(favorites->ipRange().size(), 2);
    }

    void monitoringScansListNamesEachScanOnce()
    {
        Scan *list = uniqueGeneralScanWithType(ScanType::MonitoringList, f->context.get());
        QVERIFY(!list->monitoringScansList()); // no monitored host
        Scan *office = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.9"));
        office->setName(QStringLiteral("Office"));
        Scan *lab = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.1.1"), QStringLiteral("198.18.1.9"));
        lab->setName(QStringLiteral("Lab"));
        for (const QString &ip : { QStringLiteral("198.18.0.2"), QStringLiteral("198.18.0.3") })
            f->makeHost(office, ip)->setWillBeMonitored(true);
        f->makeHost(lab, QStringLiteral("198.18.1.2"))->setWillBeMonitored(true);
        office->setIsMonitoring(true);
        lab->setIsMonitoring(true);
        f->processEvents();
        QCOMPARE(list->hosts()->size(), 3);
        const QString text = *list->monitoringScansList();
        QVERIFY2(text == QStringLiteral("Office, Lab") || text == QStringLiteral("Lab, Office"), qPrintable(text));
        QVERIFY(!office->monitoringScansList()); // only the monitored-hosts scan lists names
    }

    void smartFolder()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.9"));
        Device *printer = f->makeHost(scan, QStringLiteral("198.18.0.2"));
        printer->setName(QStringLiteral("Office printer"));
        Device *other = f->makeHost(scan, QStringLiteral("198.18.0.3"));
        other->setName(QStringLiteral("Laptop"));
        Scan *smart = f->makeScan(ScanType::SmartFolder);
        QVERIFY(!smart->hosts()); // no predicate text yet
        QVERIFY(smart->ipRange().isEmpty());

        int hostsAnnounced = 0;
        smart->observe(QStringLiteral("hosts"), this, [&] { ++hostsAnnounced; });
        smart->setFolderPredicateString(QStringLiteral("name CONTAINS[c] \"printer\""));
        QCOMPARE(hostsAnnounced, 1);
        QCOMPARE(asSet(smart->hosts()), QSet<Device *>({ printer }));
        QCOMPARE(addresses(smart->ipRange()), QStringList({ "198.18.0.2" }));
        // The smart folder's list is never remembered.
        other->setName(QStringLiteral("Second printer"));
        smart->refetchDevices();
        QCOMPARE(smart->ipRange().size(), 2);
    }

    void smartFolderWithBadPredicate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("loggedHere"); // the predicate module logs parse failures itself
        QTest::newRow("does not parse") << "name CONTAINS[c] (" << false;
        QTest::newRow("unknown key") << "noSuchKey == 3" << true;
        QTest::newRow("injection attempt") << "name == \"x\") OR (1 == 1" << false;
    }
    void smartFolderWithBadPredicate()
    {
        QFETCH(QString, text);
        QFETCH(bool, loggedHere);
        Scan *scan = f->makeScan(ScanType::Custom);
        f->makeHost(scan, QStringLiteral("198.18.0.2"));
        Scan *smart = f->makeScan(ScanType::SmartFolder);
        f->log.clear();
        smart->setFolderPredicateString(text);
        const std::optional<QList<Device *>> hosts = smart->hosts();
        QVERIFY(hosts);
        QVERIFY(hosts->isEmpty());
        QVERIFY(smart->ipRange().isEmpty());
        QCOMPARE(smart->isEmptyScanText(), QStringLiteral("The rule for this Smart Folder matches no Host."));
        if (loggedHere) {
            QVERIFY(!f->log.isEmpty());
            QVERIFY(f->log.first().startsWith(QStringLiteral("WARNING: #x)89M")));
        }
    }

    void countsAfterPings_data()
    {
        QTest::addColumn<QVariantList>("times"); // last ping per host; invalid: no ping
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("offline");
        QTest::newRow("one online, cached, silent, never pinged")
            << QVariantList { 12.5, 0.0, -1.0, QVariant() } << 1 << 3;
        QTest::newRow("all online") << QVariantList { 1.0, 2.0 } << 2 << 0;
        QTest::newRow("none") << QVariantList {} << 0 << 0;
    }
    void countsAfterPings()
    {
        QFETCH(QVariantList, times);
        QFETCH(int, online);
        QFETCH(int, offline);
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.20"));
        int i = 2;
        for (const QVariant &time : times) {
            Device *host = f->makeHost(scan, QStringLiteral("198.18.0.") + QString::number(i++));
            if (time.isValid()) {
                host->addPing(-1.0);
                f->clock.advance(10);
                host->addPing(time);
            }
        }
        f->processEvents();
        QCOMPARE(scan->totalDevices(), int(times.size()));
        QCOMPARE(scan->onlineDevices(), online);
        QCOMPARE(scan->offlineDevices(), offline);
    }

    void onlineCountReadsTheStore()
    {
        // Two scans of one identifier share the pings of an address; equal dates go to the
        // later row.
        Scan *lab = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.20"));
        lab->setName(QStringLiteral("Lab"));
        Scan *copy = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.20"));
        copy->setName(QStringLiteral("Copy"));
        copy->setIdentifier(lab->identifier());
        const auto pings = [this](Device *host, const QList<double> &times) {
            for (double time : times) {
                f->clock.advance(10);
                host->addPing(time);
            }
        };
        pings(f->makeHost(lab, QStringLiteral("198.18.0.2")), { -1.0, 5.0 }); // online
        pings(f->makeHost(lab, QStringLiteral("198.18.0.3")), { 5.0, -1.0 }); // offline, but see below
        f->makeHost(lab, QStringLiteral("198.18.0.4")); // never pinged
        Device *tied = f->makeHost(lab, QStringLiteral("198.18.0.5"));
        f->makeHost(copy, QStringLiteral("198.18.0.2")); // the pings of .2 in Lab: online
        pings(f->makeHost(copy, QStringLiteral("198.18.0.3")), { 2.0 }); // newer: .3 online in both
        f->clock.advance(10);
        for (double time : { 3.0, -1.0 }) { // offline
            auto *ping = f->context->insert<Ping>();
            ping->setDate(f->clock.now());
            ping->setTime(time);
            ping->setHost(tied);
        }
        QVERIFY(f->context->save());
        QList<ObjectID> stored;
        for (Ping *ping : f->context->fetch<Ping>(FetchRequest(Ping::entityName())))
            stored << ping->objectID();
        QCOMPARE(stored.size(), 7);

        f->reopenStore();
        const auto scanNamed = [this](const QString &name) {
            for (Scan *scan : f->context->fetch<Scan>(FetchRequest(Scan::entityName())))
                if (scan->name() == name)
                    return scan;
            return static_cast<Scan *>(nullptr);
        };
        const auto allHosts = [this] { return f->context->fetch<Device>(FetchRequest(Device::entityName())); };
        const auto oneByOne = [](const QList<Device *> &hosts) {
            int online = 0;
            for (Device *host : hosts)
                online += host->lastPing() && host->lastPing()->time().toDouble() > 0 ? 1 : 0;
            return online;
        };
        QCOMPARE(Device::countLatestPings(allHosts()), 4);
        QCOMPARE(scanNamed(QStringLiteral("Lab"))->onlineDevices(), 2);
        QCOMPARE(scanNamed(QStringLiteral("Copy"))->onlineDevices(), 2);
        int made = 0;
        for (const ObjectID &id : std::as_const(stored))
            made += f->context->registeredObject(id) ? 1 : 0;
        QCOMPARE(made, 0);
        QCOMPARE(oneByOne(allHosts()), 4);

        // Unsaved pings and hosts: .2 goes offline in both scans, a new host answers.
        f->reopenStore();
        Scan *labAgain = scanNamed(QStringLiteral("Lab"));
        Scan *copyAgain = scanNamed(QStringLiteral("Copy"));
        QCOMPARE(labAgain->onlineDevices(), 2);
        for (Device *host : labAgain->devices())
            if (host->ip() == QLatin1String("198.18.0.2"))
                pings(host, { -1.0 });
        pings(f->makeHost(copyAgain, QStringLiteral("198.18.0.9")), { 1.0 });
        f->processEvents();
        QCOMPARE(Device::countLatestPings(allHosts()), 3);
        QCOMPARE(labAgain->onlineDevices(), 1);
        QCOMPARE(copyAgain->onlineDevices(), 2);
        f->reopenStore();
        QCOMPARE(Device::countLatestPings(allHosts()), 3);
        QCOMPARE(oneByOne(allHosts()), 3);
    }

    // A re-fetch (the window's search does one after each key) recounts and announces the hosts
    // of a scan that owns them only when other hosts come back: their own pings recount it. A
    // folder gathers hosts of other scans, whose pings recount only those, so the re-fetch
    // recounts it always.
    void refetchRecountsOnlyOtherHosts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("leaving"); // the host marked for deletion before the re-fetch, if any
        QTest::addColumn<bool>("recounted");
        QTest::addColumn<int>("online"); // of .2 (answered), .3 and .4
        QTest::newRow("custom scan, the same hosts") << int(ScanType::Custom) << -1 << false << 1;
        QTest::newRow("custom scan, the first host leaving") << int(ScanType::Custom) << 0 << true << 0;
        QTest::newRow("custom scan, the last host leaving") << int(ScanType::Custom) << 2 << true << 1;
        QTest::newRow("folder, the same hosts") << int(ScanType::Folder) << -1 << true << 1;
    }
    void refetchRecountsOnlyOtherHosts()
    {
        QFETCH(int, kind);
        QFETCH(int, leaving);
        QFETCH(bool, recounted);
        QFETCH(int, online);
        Scan *owner = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.20"));
        Scan *folder = f->makeScan(ScanType::Folder);
        QList<Device *> hosts;
        for (int i = 2; i <= 4; ++i) {
            Device *host = f->makeHost(owner, QStringLiteral("198.18.0.%1").arg(i));
            host->addPing(i == 2 ? 3.0 : -1.0);
            folder->addFolderHost(host);
            hosts << host;
        }
        Scan *scan = ScanType(kind) == ScanType::Folder ? folder : owner;
        f->processEvents();
        QCOMPARE(scan->totalDevices(), 3);
        QCOMPARE(scan->onlineDevices(), 1);
        int announced = 0, listed = 0;
        connect(scan, &ManagedObject::valueChanged, this, [&announced, &listed](const QString &key) {
            announced += key == QLatin1String("onlineDevices") ? 1 : 0;
            listed += key == QLatin1String("hosts") ? 1 : 0;
        });
        if (leaving >= 0)
            hosts.at(leaving)->setWillBeDeleted(true);
        scan->refetchDevices();
        QCOMPARE(announced > 0, recounted);
        // The same hosts back are no change of the list.
        QCOMPARE(listed > 0, recounted);
        QCOMPARE(scan->totalDevices(), leaving >= 0 ? 2 : 3);
        QCOMPARE(scan->onlineDevices(), online);
    }

    // A save of many pings merged from another context recounts the scan once: its observers
    // hear of the counts once for the burst, and read them right.
    void mergedPingsRecountOnce()
    {
        constexpr int kHosts = 12;
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.20"));
        for (int i = 0; i < kHosts; ++i)
            f->makeHost(scan, QStringLiteral("198.18.0.%1").arg(i + 2));
        QVERIFY(f->context->save());
        f->processEvents();
        QCOMPARE(scan->onlineDevices(), 0);
        int announced = 0;
        connect(scan, &ManagedObject::valueChanged, this,
            [&announced](const QString &key) { announced += key == QLatin1String("onlineDevices") ? 1 : 0; });
        std::unique_ptr<ManagedObjectContext> worker = f->context->newWorkerContext(true);
        int answered = 0;
        for (Device *host : worker->fetch<Device>(FetchRequest(Device::entityName()))) {
            auto *ping = worker->insert<Ping>();
            ping->setDate(f->clock.now());
            ping->setTime(host->ip().endsWith(QLatin1Char('5')) ? -1.0 : 2.0);
            answered += host->ip().endsWith(QLatin1Char('5')) ? 0 : 1;
            ping->setHost(host);
        }
        QVERIFY(answered > 1 && answered < kHosts);
        QSignalSpy merged(f->context.get(), &ManagedObjectContext::changesMerged);
        QVERIFY(worker->save());
        HX_TRY_COMPARE(merged.count(), 1, 5000);
        f->processEvents();
        QCOMPARE(announced, 1);
        QCOMPARE(scan->onlineDevices(), answered);
        QCOMPARE(scan->offlineDevices(), kHosts - answered);
    }

    void recountWaitsForUpdatesStatus()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.20"));
        Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"));
        f->processEvents();
        QCOMPARE(scan->onlineDevices(), 0);
        scan->setUpdatesStatus(false);
        host->addPing(3.0);
        f->processEvents();
        QCOMPARE(scan->onlineDevices(), 0);
        scan->setUpdatesStatus(true);
        scan->recountStatus();
        QCOMPARE(scan->onlineDevices(), 1);
    }

    void missingMemberSet()
    {
        Scan *smart = f->makeScan(ScanType::SmartFolder);
        QCOMPARE(smart->totalDevices(), 0);
        QVERIFY(!smart->onlineDevices());
        QCOMPARE(smart->offlineDevices(), 0);
    }

    void numberOfPossibleHosts()
    {
        Scan *general = uniqueGeneralScanWithType(ScanType::AllHosts, f->context.get());
        QVERIFY(!general->numberOfPossibleHosts());
        QVERIFY(!general->numberOfPossibleHosts());
        Scan *custom = f->makeScan(ScanType::Custom);
        QCOMPARE(custom->numberOfPossibleHosts(), 0);
        custom->setIPFrom(QStringLiteral("10.0.0.1"));
        custom->setIPTo(QStringLiteral("10.0.0.4"));
        QCOMPARE(custom->numberOfPossibleHosts(), 4); // 0 is computed again
        custom->setIPTo(QStringLiteral("10.0.0.8"));
        QCOMPARE(custom->numberOfPossibleHosts(), 8); // a range change counts again
        custom->setIPFrom(QStringLiteral("10.0.0.5"));
        QCOMPARE(custom->numberOfPossibleHosts(), 4);
    }

    void hostsAttachedToAFolderAreRemoved()
    {
        Scan *folder = f->makeScan(ScanType::Folder, QStringLiteral("Group"));
        Device *host = f->makeHost(nullptr, QStringLiteral("10.0.0.7"));
        host->setScan(folder);
        f->processEvents();
        QVERIFY(host->isDeleted());
        QCOMPARE(f->log.filter(QStringLiteral("WARNING: Found host attached to Group scan: ")).size(), 1);
    }

    void activeNetwork()
    {
        Scan *scan = f->makeScan(ScanType::Custom);
        Network *other = f->makeNetwork(QStringLiteral("aa:bb:cc:dd:ee:ff"));
        scan->addNetwork(other);
        QVERIFY(!scan->activeNetwork());
        Network *active = f->makeNetwork(ModelTestFixture::gatewayMAC);
        scan->addNetwork(active);
        QCOMPARE(scan->activeNetwork(), active);
        QVERIFY(scan->isScannable());
    }
};

QTEST_MAIN(tst_ScanHosts)
#include "tst_ScanHosts.moc"
