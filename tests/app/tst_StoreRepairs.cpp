#include "FakeClock.h"
#include "StoreTestCase.h"
#include "UserDefaultsTestAccess.h"
#include "app/StoreRepairs.h"
#include "engine/HXRulesController.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Header.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/Rule.h"
#include "model/entities/Scan.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

// Each repair step on a store seeded with the records it repairs, saved and fetched anew as
// at a launch.
class tst_StoreRepairs : public StoreTestCase
{
    Q_OBJECT

private:
    FakeClock m_clock;
    UserDefaults *m_defaults = nullptr;

    static const inline QStringList kFlags { QStringLiteral("didFixHostsInAllHostsBug"),
        QStringLiteral("didFixDuplicateNetworkBug"), QStringLiteral("fixTypeLocalisation"),
        QStringLiteral("didFixDuplicateRulesBug"), QStringLiteral("didUpdateStatusUnknown"),
        QStringLiteral("didFixDuplicateHostsBug"), QStringLiteral("didFixDuplicatePortsBug"),
        QStringLiteral("didFixUnwantedNetworksBug"), QStringLiteral("didFixNetworksWithSwitchedBroadcstAndSubnetIP") };

    StoreRepairs repairs()
    {
        StoreRepairs r(m_context.get(), m_defaults);
        r.setNetworkScansTypeHeader([this] { return uniqueHeaderWith(HeaderType::Networks, m_context.get()); });
        r.setCustomScansTypeHeader([this] { return uniqueHeaderWith(HeaderType::CustomScans, m_context.get()); });
        r.setRulesController([this] {
            HXRulesController::sharedInstance()->setManagedObjectContext(m_context.get());
            return HXRulesController::sharedInstance();
        });
        return r;
    }
    // Saves and starts over with a new context, as the next launch would.
    void relaunch()
    {
        QVERIFY(m_context->save());
        m_context = std::make_unique<ManagedObjectContext>(m_coordinator.get());
    }
    Scan *scan(ScanType type, const QString &name)
    {
        auto *s = m_context->insert<Scan>();
        s->setType(type);
        s->setName(name);
        return s;
    }
    Device *host(Scan *owner, const QString &ip, const QString &mac = QString())
    {
        auto *h = m_context->insert<Device>();
        if (!ip.isEmpty())
            h->setIp(ip);
        if (!mac.isEmpty())
            h->setMac(mac);
        h->setScan(owner);
        return h;
    }
    Ping *ping(Device *owner, double time, const QTime &at)
    {
        auto *p = m_context->insert<Ping>();
        p->setTime(time);
        p->setDate(QDateTime(QDate(2026, 1, 15), at, Qt::UTC));
        p->setHost(owner);
        return p;
    }
    Network *network(const QString &mac, Scan *withScan = nullptr)
    {
        auto *n = m_context->insert<Network>();
        if (!mac.isNull())
            n->setMacAddress(mac);
        if (withScan)
            withScan->addNetwork(n);
        return n;
    }

private Q_SLOTS:
    void cleanupTestCase() { releaseLog(); }
    void init()
    {
        // Every test starts as a new user.
        UserDefaultsTestAccess::resetStandard();
        QFile::remove(UserDefaults::defaultFilePath());
        captureLog();
        m_defaults = UserDefaults::standard();
        openFreshStore();
    }
    void cleanup()
    {
        HXRulesController::sharedInstance()->setManagedObjectContext(nullptr);
        closeStore();
    }

    void emptyStoreAtTheFirstLaunch()
    {
        repairs().runAll();
        // The flags are in the file's text as the run ends (the next process reads them there).
        QFile file(UserDefaults::defaultFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        for (const QString &flag : kFlags) {
            QVERIFY2(m_defaults->boolForKey(flag), qPrintable(flag));
            QVERIFY2(text.contains(flag.toUtf8() + '='), qPrintable(flag));
        }
        QVERIFY(!m_defaults->boolForKey(QStringLiteral("hasAdded260Rules")));
        QVERIFY(!m_defaults->boolForKey(QStringLiteral("hasAdded270Rules")));
        m_context->processPendingChanges();
        QVERIFY(!m_context->hasChanges());
    }

    // A scan of a kind that owns hosts, turned into a general scan behind the entity's back
    // the way older versions left them.
    Scan *generalScanWithHost(ScanType type, const QString &ip)
    {
        Scan *s = scan(ScanType::Custom, scantype::name(type));
        host(s, ip);
        s->setPrimitiveValue(QStringLiteral("type"), scantype::rawValue(type));
        return s;
    }

    void aFlagSetByHandSkipsItsStep()
    {
        generalScanWithHost(ScanType::Favorites, QStringLiteral("198.18.0.9"));
        relaunch();
        m_log.clear();
        m_defaults->setBool(true, QStringLiteral("didFixHostsInAllHostsBug"));
        repairs().fixHostsInAllHostsBug();
        QVERIFY(!m_log.contains(QStringLiteral("fixHostsInAllHostsBug")));
        QCOMPARE(logged(QStringLiteral("WARNING")), 0);
        QCOMPARE(all<Device>().size(), 1);
    }

    void scansGetTheirSidebarGroup()
    {
        Scan *net = scan(ScanType::NetworkScan, QStringLiteral("Net"));
        Scan *custom = scan(ScanType::Custom, QStringLiteral("Custom"));
        Scan *folder = scan(ScanType::Folder, QStringLiteral("Folder"));
        Header *folders = folder->header();
        QVERIFY(folders);
        net->setHeader(nullptr);
        custom->setHeader(nullptr);
        relaunch();
        repairs().assignScanHeaders();
        for (Scan *s : all<Scan>()) {
            QVERIFY(s->header());
            const HeaderType expected = s->type() == ScanType::NetworkScan ? HeaderType::Networks
                : s->type() == ScanType::Custom                            ? HeaderType::CustomScans
                                                                           : HeaderType::Folder;
            QCOMPARE(s->header()->type(), std::optional<HeaderType>(expected));
        }
    }

    void hostsOfGeneralScansAndWithoutScan()
    {
        generalScanWithHost(ScanType::Favorites, QStringLiteral("198.18.0.1"));
        Scan *net = scan(ScanType::NetworkScan, QStringLiteral("Net"));
        Scan *folder = scan(ScanType::Folder, QStringLiteral("Folder"));
        host(net, QStringLiteral("198.18.0.2"));
        host(nullptr, QStringLiteral("198.18.0.3"));
        Device *kept = host(nullptr, QStringLiteral("198.18.0.4"));
        folder->addFolderHost(kept);
        relaunch();
        m_log.clear();
        StoreRepairs r = repairs();
        r.fixHostsInAllHostsBug();
        QCOMPARE(logged(QStringLiteral("WARNING: Found host attached to a general scan: ")), 1);
        QVERIFY(m_defaults->boolForKey(QStringLiteral("didFixHostsInAllHostsBug")));
        r.fixHostsWithoutScanBug();
        QCOMPARE(logged(QStringLiteral("WARNING: Found host without scan: ")), 1);
        relaunch();
        QStringList left;
        for (Device *d : all<Device>())
            left << d->ip();
        left.sort();
        // The host in a folder stays although its scan is gone.
        QCOMPARE(left, (QStringList { QStringLiteral("198.18.0.2"), QStringLiteral("198.18.0.4") }));
        // Runs at every launch.
        host(nullptr, QStringLiteral("198.18.0.5"));
        relaunch();
        repairs().fixHostsWithoutScanBug();
        QCOMPARE(logged(QStringLiteral("WARNING: Found host without scan: ")), 2);
    }

    void hostWhoseScanRowIsGone()
    {
        // The row of the host's scan went missing (a store written by an older version):
        // the id reads as no scan, so the repair finds the host.
        Scan *gone = scan(ScanType::NetworkScan, QStringLiteral("Gone"));
        host(gone, QStringLiteral("198.18.0.7"));
        host(scan(ScanType::NetworkScan, QStringLiteral("Kept")), QStringLiteral("198.18.0.8"));
        relaunch();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dangling"));
            db.setDatabaseName(m_coordinator->path());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("DELETE FROM \"Scan\" WHERE \"name\" = 'Gone'")));
            QCOMPARE(q.numRowsAffected(), 1);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("dangling"));
        relaunch();
        FetchRequest request(Device::entityName());
        request.filter = predicateFilter(Predicate::parse(QStringLiteral("scan == nil")));
        QCOMPARE(m_context->fetch<Device>(request).size(), 1);
        request.filter = predicateFilter(Predicate::parse(QStringLiteral("scan != nil")));
        QCOMPARE(m_context->fetch<Device>(request).size(), 1);
        m_log.clear();
        repairs().fixHostsWithoutScanBug();
        QCOMPARE(logged(QStringLiteral("WARNING: Found host without scan: ")), 1);
        relaunch();
        const QList<Device *> left = all<Device>();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first()->ip(), QStringLiteral("198.18.0.8"));
    }

    void duplicateNetworks()
    {
        // Upper and lower case of one gateway; the network whose scan has more unnamed hosts
        // survives; every scan stays, now on the survivor.
        Scan *small = scan(ScanType::NetworkScan, QStringLiteral("Small"));
        Scan *big = scan(ScanType::NetworkScan, QStringLiteral("Big"));
        for (int i = 0; i < 2; ++i)
            host(small, QStringLiteral("198.18.4.%1").arg(i + 1));
        for (int i = 0; i < 4; ++i)
            host(big, QStringLiteral("198.18.5.%1").arg(i + 1));
        Network *upper = network(QStringLiteral("AA:BB:CC:DD:EE:FF"), small);
        upper->setComment(QStringLiteral("from the small one"));
        network(QStringLiteral("aa:bb:cc:dd:ee:ff"), big);
        Network *third = network(QStringLiteral("Aa:bB:cc:dd:ee:ff"));
        Q_UNUSED(third);
        // Only a substring of the doubled text: a different gateway.
        Scan *other = scan(ScanType::NetworkScan, QStringLiteral("Other"));
        network(QStringLiteral("12:0:0:0:0:1"), other);
        network(QStringLiteral("2:0:0:0:0:1"));
        network(QStringLiteral("2:0:0:0:0:1"));
        network(QString()); // no MAC: never touched
        network(QStringLiteral("")); // an empty MAC names no gateway either
        network(QStringLiteral(""));
        relaunch();
        repairs().fixDuplicateNetworkBug();
        QVERIFY(m_defaults->boolForKey(QStringLiteral("didFixDuplicateNetworkBug")));
        relaunch();
        QMap<QString, Network *> byMac;
        int withoutMac = 0;
        for (Network *n : all<Network>()) {
            if (n->macAddress().isEmpty())
                ++withoutMac;
            else
                byMac.insert(n->macAddress(), n);
        }
        QCOMPARE(withoutMac, 3);
        QCOMPARE(byMac.keys(),
            (QStringList {
                QStringLiteral("12:0:0:0:0:1"), QStringLiteral("2:0:0:0:0:1"), QStringLiteral("aa:bb:cc:dd:ee:ff") }));
        Network *survivor = byMac.value(QStringLiteral("aa:bb:cc:dd:ee:ff"));
        QCOMPARE(survivor->comment(), QStringLiteral("from the small one"));
        QStringList scans;
        for (Scan *s : survivor->scans())
            scans << s->primitiveValue(QStringLiteral("name")).toString();
        scans.sort();
        QCOMPARE(scans, (QStringList { QStringLiteral("Big"), QStringLiteral("Small") }));
        QCOMPARE(all<Scan>().size(), 3);
        QCOMPARE(all<Device>().size(), 6);
        QCOMPARE(byMac.value(QStringLiteral("12:0:0:0:0:1"))->scans().size(), 1);
    }

    void hostTypesStoredAsTexts()
    {
        Scan *net = scan(ScanType::NetworkScan, QStringLiteral("Net"));
        const QStringList types { QStringLiteral("Standard-Gateway"), QStringLiteral("This Host"),
            QStringLiteral("Host hat Scan gestartet"), QStringLiteral("Default Gateway"), QStringLiteral("Printer") };
        for (int i = 0; i < types.size(); ++i)
            host(net, QStringLiteral("198.18.6.%1").arg(i + 1))->setPrimitiveValue(QStringLiteral("type"), types.at(i));
        relaunch();
        repairs().fixTypeLocalisation();
        relaunch();
        QMap<QString, QString> byIp;
        for (Device *d : all<Device>())
            byIp.insert(d->ip(), d->primitiveValue(QStringLiteral("type")).toString());
        QCOMPARE(byIp.value(QStringLiteral("198.18.6.1")), Device::autoTypeDefaultGateway);
        QCOMPARE(byIp.value(QStringLiteral("198.18.6.2")), Device::autoTypeHostCreatedScan);
        QCOMPARE(byIp.value(QStringLiteral("198.18.6.3")), Device::autoTypeHostCreatedScan);
        QCOMPARE(byIp.value(QStringLiteral("198.18.6.4")), Device::autoTypeDefaultGateway);
        QCOMPARE(byIp.value(QStringLiteral("198.18.6.5")), QStringLiteral("Printer"));
        QCOMPARE(logged(QStringLiteral("Changing old type format ")), 4);
        // As the user reads them.
        QMap<QString, QString> shown;
        for (Device *d : all<Device>())
            shown.insert(d->ip(), d->type());
        QCOMPARE(shown.value(QStringLiteral("198.18.6.1")), QStringLiteral("Default Gateway"));
        QCOMPARE(shown.value(QStringLiteral("198.18.6.2")), QStringLiteral("This Host"));
        QCOMPARE(shown.value(QStringLiteral("198.18.6.4")), QStringLiteral("Default Gateway"));
        QVERIFY(m_defaults->boolForKey(QStringLiteral("fixTypeLocalisation")));
    }

    void duplicateStandardRules()
    {
        const QString text = StoreRepairs::standardRulePredicates().first();
        for (int i = 0; i < 3; ++i) {
            auto *rule = m_context->insert<Rule>();
            rule->setPredicateString(text);
            rule->setViewPosition(i);
        }
        auto *otherCase = m_context->insert<Rule>();
        otherCase->setPredicateString(QString(text).replace(QStringLiteral("iPhone"), QStringLiteral("IPHONE")));
        auto *printer = m_context->insert<Rule>();
        printer->setPredicateString(StoreRepairs::standardRulePredicates().last());
        relaunch();
        repairs().fixDuplicateRulesBug();
        relaunch();
        int withText = 0;
        for (Rule *rule : all<Rule>())
            withText += rule->predicateString().toString() == text;
        QCOMPARE(withText, 1);
        QCOMPARE(all<Rule>().size(), 3);
    }

    void statusWordInPredicates()
    {
        auto *rule = m_context->insert<Rule>();
        rule->setPredicateString(QStringLiteral("statusText == \"unknown\" OR name CONTAINS \"unknownhost\""));
        auto *capital = m_context->insert<Rule>();
        capital->setPredicateString(QStringLiteral("statusText == \"Unknown\""));
        Scan *smart = scan(ScanType::SmartFolder, QStringLiteral("Smart"));
        smart->setFolderPredicateString(QStringLiteral("statusText == \"unknown\""));
        relaunch();
        repairs().updateStatusUnknown();
        relaunch();
        QStringList texts;
        for (Rule *r : all<Rule>())
            texts << r->predicateString().toString();
        texts.sort();
        QCOMPARE(texts,
            (QStringList { QStringLiteral("statusText == \"Unknown\""),
                QStringLiteral("statusText == \"cached\" OR name CONTAINS \"cachedhost\"") }));
        for (Scan *s : all<Scan>())
            if (s->type() == ScanType::SmartFolder)
                QCOMPARE(s->folderPredicateString().toString(), QStringLiteral("statusText == \"cached\""));
    }

    void duplicateHostsAndSilentPings()
    {
        Scan *net = scan(ScanType::NetworkScan, QStringLiteral("Net"));
        Scan *custom = scan(ScanType::Custom, QStringLiteral("Custom"));
        host(net, QStringLiteral("198.18.0.5"), QStringLiteral("02:00:00:00:00:05"));
        host(net, QStringLiteral("198.18.0.5"));
        host(net, QStringLiteral("198.18.0.6"), QStringLiteral("02:00:00:00:00:06"));
        host(net, QStringLiteral("198.18.0.6"), QStringLiteral("02:00:00:00:00:16"));
        host(custom, QStringLiteral("198.18.0.5"));
        host(custom, QStringLiteral("198.18.0.7"));
        host(custom, QStringLiteral("198.18.0.7"));
        host(custom, QStringLiteral("198.18.0.7"));
        Device *silent = host(custom, QStringLiteral("198.18.0.8"));
        ping(silent, -1, QTime(10, 0));
        ping(silent, -1, QTime(10, 5));
        Device *answered = host(custom, QStringLiteral("198.18.0.9"));
        ping(answered, 3.5, QTime(10, 0));
        ping(answered, -1, QTime(10, 5));
        // Newest pings of one date: the later row is the newest. A silence before the newest
        // ping is left as it is.
        Device *tied = host(custom, QStringLiteral("198.18.0.10"));
        ping(tied, 0, QTime(10, 5));
        Ping *tiedLast = ping(tied, -1, QTime(10, 5));
        Device *older = host(custom, QStringLiteral("198.18.0.11"));
        Ping *olderSilence = ping(older, -1, QTime(10, 0));
        ping(older, 0, QTime(10, 5));
        const ObjectID tiedLastID = tiedLast->objectID(), olderSilenceID = olderSilence->objectID();
        relaunch();
        repairs().fixDuplicateHostsBug();
        relaunch();
        QMap<QString, QStringList> byScan;
        for (Device *d : all<Device>())
            byScan[d->scan()->primitiveValue(QStringLiteral("name")).toString()] << d->ip();
        for (QStringList &ips : byScan)
            ips.sort();
        QCOMPARE(byScan.value(QStringLiteral("Net")),
            (QStringList { QStringLiteral("198.18.0.5"), QStringLiteral("198.18.0.6"), QStringLiteral("198.18.0.6") }));
        QCOMPARE(byScan.value(QStringLiteral("Custom")),
            (QStringList { QStringLiteral("198.18.0.10"), QStringLiteral("198.18.0.11"), QStringLiteral("198.18.0.5"),
                QStringLiteral("198.18.0.7"), QStringLiteral("198.18.0.8"), QStringLiteral("198.18.0.9") }));
        for (Device *d : all<Device>()) {
            if (d->ip() == QLatin1String("198.18.0.5") && d->scan()->type() == ScanType::NetworkScan)
                QVERIFY(!d->mac().isEmpty());
            if (d->ip() == QLatin1String("198.18.0.8"))
                QCOMPARE(d->lastPing()->time().toDouble(), 0.0);
            if (d->ip() == QLatin1String("198.18.0.9"))
                QCOMPARE(d->lastPing()->time().toDouble(), -1.0);
        }
        QCOMPARE(static_cast<Ping *>(m_context->existingObject(tiedLastID))->time().toDouble(), 0.0);
        QCOMPARE(static_cast<Ping *>(m_context->existingObject(olderSilenceID))->time().toDouble(), -1.0);
        QCOMPARE(logged(QStringLiteral("Deleting duplicate host: ")), 3);
    }

    void duplicatePorts()
    {
        Scan *net = scan(ScanType::NetworkScan, QStringLiteral("Net"));
        Device *a = host(net, QStringLiteral("198.18.7.1"));
        Device *b = host(net, QStringLiteral("198.18.7.2"));
        QList<Port *> ports;
        for (int number : { 22, 80, 22 }) {
            auto *port = m_context->insert<Port>();
            port->setNumber(number);
            ports << port;
        }
        a->addToMany(QStringLiteral("ports"), ports.at(0));
        b->addToMany(QStringLiteral("ports"), ports.at(2));
        b->addToMany(QStringLiteral("ports"), ports.at(1));
        relaunch();
        repairs().fixDuplicatePortsBug();
        QCOMPARE(logged(QStringLiteral("Found duplicate port: ")), 1);
        QVERIFY(m_log.contains(QStringLiteral("Found duplicate port: 22")));
        relaunch();
        QCOMPARE(all<Port>().size(), 2);
        for (Device *d : all<Device>()) {
            QStringList numbers;
            for (Port *p : d->ports())
                numbers << p->number().toString();
            numbers.sort();
            QCOMPARE(numbers,
                d->ip() == QLatin1String("198.18.7.1") ? QStringList { QStringLiteral("22") }
                                                       : (QStringList { QStringLiteral("22"), QStringLiteral("80") }));
        }
    }

    void unwantedAndSwappedNetworks()
    {
        Scan *net = scan(ScanType::NetworkScan, QStringLiteral("Net"));
        network(QString(), net); // no MAC, one scan: stays
        // No MAC and no scan: each goes, logged by its name.
        network(QString());
        network(QString())->setName(QStringLiteral("Cellar"));
        network(QString())->setIpAddress(QStringLiteral("198.18.0.1"));
        Network *swapped = network(QStringLiteral("02:00:00:00:00:aa"));
        swapped->setBroadcastIP(QStringLiteral("255.255.255.0"));
        swapped->setSubnetmask(QStringLiteral("192.168.1.255"));
        Network *fine = network(QStringLiteral("02:00:00:00:00:bb"));
        fine->setBroadcastIP(QStringLiteral("198.18.0.255"));
        fine->setSubnetmask(QStringLiteral("255.255.255.0"));
        Network *noMask = network(QStringLiteral("02:00:00:00:00:cc"));
        noMask->setBroadcastIP(QStringLiteral("10.1.0.255"));
        relaunch();
        StoreRepairs r = repairs();
        r.fixUnwantedNetworksBug();
        r.fixNetworksWithSwitchedBroadcastAndSubnet();
        QStringList deleted;
        for (const QString &line : std::as_const(m_log))
            if (line.startsWith(QStringLiteral("Deleting unneded network ")))
                deleted << line.mid(25);
        deleted.sort();
        QCOMPARE(deleted,
            (QStringList {
                QStringLiteral("198.18.0.1"), QStringLiteral("Cellar"), QStringLiteral("Untitled Network") }));
        QCOMPARE(logged(QStringLiteral("Changeing: ")), 1);
        relaunch();
        QCOMPARE(all<Network>().size(), 4);
        for (Network *n : all<Network>()) {
            if (n->macAddress() == QLatin1String("02:00:00:00:00:aa")) {
                QCOMPARE(n->broadcastIP(), QStringLiteral("192.168.1.255"));
                QCOMPARE(n->subnetmask(), QStringLiteral("255.255.255.0"));
            } else if (n->macAddress() == QLatin1String("02:00:00:00:00:bb")) {
                QCOMPARE(n->subnetmask(), QStringLiteral("255.255.255.0"));
            } else if (n->macAddress() == QLatin1String("02:00:00:00:00:cc")) {
                QCOMPARE(n->broadcastIP(), QStringLiteral("10.1.0.255"));
                QVERIFY(n->primitiveValue(QStringLiteral("subnetmask")).isNull());
            }
        }
    }

    void laterRuleSets()
    {
        // A user who had the standard rules before the later sets existed.
        m_defaults->setBool(true, QStringLiteral("StandardRulesHaveBeenSet"));
        repairs().runAll();
        QVERIFY(m_defaults->boolForKey(QStringLiteral("hasAdded260Rules")));
        QVERIFY(m_defaults->boolForKey(QStringLiteral("hasAdded270Rules")));
        relaunch();
        QCOMPARE(all<Rule>().size(), 5);
        repairs().runAll();
        relaunch();
        QCOMPARE(all<Rule>().size(), 5);
    }

    void standardRulesAreAddedOnce()
    {
        // A new user: the engine makes the standard rules with both later sets; the next
        // launch must not add the later sets again.
        HXRulesController::sharedInstance()->setManagedObjectContext(m_context.get());
        HXRulesController::sharedInstance()->createStandardRules();
        relaunch();
        QCOMPARE(all<Rule>().size(), 12);
        repairs().runAll();
        relaunch();
        QCOMPARE(all<Rule>().size(), 12);
    }
};

QTEST_GUILESS_MAIN(tst_StoreRepairs)
#include "tst_StoreRepairs.moc"
