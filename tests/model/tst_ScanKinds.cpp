// Scan kinds, general scans, headers, names, options and saving through the store.

#include "ModelTestFixture.h"
#include "model/entities/Header.h"
#include "platform/NotificationHub.h"

#include <QSignalSpy>

class tst_ScanKinds : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelTestFixture> f;

private Q_SLOTS:
    void init() { f = std::make_unique<ModelTestFixture>(); }
    void cleanup() { f.reset(); }

    void kindFromNumber_data()
    {
        QTest::addColumn<QVariant>("number");
        QTest::addColumn<int>("kind"); // -1: none
        QTest::newRow("0") << QVariant(0) << 0;
        QTest::newRow("10") << QVariant(10) << 10;
        QTest::newRow("5.0 by value") << QVariant(5.0) << 5;
        QTest::newRow("5.5") << QVariant(5.5) << -1;
        QTest::newRow("11") << QVariant(11) << -1;
        QTest::newRow("-1") << QVariant(-1) << -1;
        QTest::newRow("missing") << QVariant() << -1;
        QTest::newRow("text") << QVariant(QStringLiteral("abc")) << -1;
    }
    void kindFromNumber()
    {
        QFETCH(QVariant, number);
        QFETCH(int, kind);
        const std::optional<ScanType> t = scantype::fromRawValue(number);
        QCOMPARE(t.has_value(), kind >= 0);
        if (t)
            QCOMPARE(int(*t), kind);
    }

    void hostIdentification()
    {
        QCOMPARE(hostidentification::fromRawValue(0), HostIdentificationType::MACOrIP);
        QCOMPARE(hostidentification::fromRawValue(1), HostIdentificationType::IPOnly);
        QVERIFY(!hostidentification::fromRawValue(2));

        Scan *scan = f->makeScan(ScanType::Custom);
        QCOMPARE(scan->hostIdentificationType(), HostIdentificationType::MACOrIP);
        QCOMPARE(scan->hostIdentificationTypeRaw(), 0);
        scan->setValueForKey(QStringLiteral("hostIdentificationTypeRaw"), 1);
        QCOMPARE(scan->hostIdentificationType(), HostIdentificationType::IPOnly);
        Scan *odd = f->makeScan(ScanType::Custom);
        odd->setPrimitiveValue(QStringLiteral("hostIdentificationType"), 7);
        QCOMPARE(odd->hostIdentificationType(), HostIdentificationType::MACOrIP);
        QCOMPARE(odd->hostIdentificationTypeRaw(), 7);
    }

    void generalScans()
    {
        Scan *favorites = uniqueGeneralScanWithType(ScanType::Favorites, f->context.get());
        QVERIFY(favorites);
        QCOMPARE(favorites->type(), ScanType::Favorites);
        QCOMPARE(favorites->primitiveValue(QStringLiteral("type")).toInt(), 6);
        QCOMPARE(uniqueGeneralScanWithType(ScanType::Favorites, f->context.get()), favorites);

        for (ScanType t : { ScanType::NetworkScan, ScanType::Folder, ScanType::SmartFolder, ScanType::Custom })
            QVERIFY(!uniqueGeneralScanWithType(t, f->context.get()));
        QCOMPARE(f->context->insertedObjects().size(), 2); // the favourites scan and its header

        // Two stored all-hosts scans: one is returned, neither is touched.
        const QString a = f->makeScan(ScanType::AllHosts)->identifier();
        const QString b = f->makeScan(ScanType::AllHosts)->identifier();
        f->reopenStore();
        Scan *found = uniqueGeneralScanWithType(ScanType::AllHosts, f->context.get());
        QVERIFY(found);
        QVERIFY(found->identifier() == a || found->identifier() == b);
        QCOMPARE(f->context->countForFetch(FetchRequest(Scan::entityName())), 3);
        QVERIFY(!f->context->hasChanges());
    }

    void failedFetchesAreLogged_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("line"); // the start of the one log line
        const auto row = [](const char *name, const char *table, const char *action, const char *line) {
            QTest::newRow(name) << QString::fromUtf8(table) << QString::fromUtf8(action) << QString::fromUtf8(line);
        };
        row("general scan", "Scan", "general", "ERROR: #5nmiO70Q; Couldn't fetch Scan. ");
        row("unique name", "Scan", "name", "WARNING: #gino=8§");
        row("network scan", "Scan", "networkScan", "WARNING: #euiwhIHU");
        row("header", "Header", "header", "ERROR: #2b54; Couldn't fetch Header. ");
        row("network", "Network", "network", "ERROR: #dOt!§kh; Couldn't fetch Network. ");
    }
    void failedFetchesAreLogged()
    {
        QFETCH(QString, table);
        QFETCH(QString, action);
        QFETCH(QString, line);
        Scan *scan = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        f->reopenStore();
        scan = f->context->fetch<Scan>(FetchRequest(Scan::entityName())).value(0);
        QVERIFY(scan);
        f->dropTable(table);
        f->log.clear();
        if (action == QLatin1String("general")) {
            QVERIFY(!uniqueGeneralScanWithType(ScanType::AllHosts, f->context.get()));
        } else if (action == QLatin1String("name")) {
            scan->setName(QStringLiteral("Lab"));
            QCOMPARE(*scan->name(), QStringLiteral("Lab")); // the text as given
        } else if (action == QLatin1String("networkScan")) {
            updateNetworkScanForActiveInterface(f->context.get());
        } else if (action == QLatin1String("header")) {
            QVERIFY(!uniqueHeaderWith(HeaderType::Folder, f->context.get()));
        } else {
            QVERIFY(!Network::findOrCreateNetwork(QStringLiteral("0a:1b:2c:3d:4e:5f"), QStringLiteral("198.18.0.1"),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, f->context.get()));
        }
        QCOMPARE(f->log.size(), 1);
        QVERIFY2(f->log.first().startsWith(line), qPrintable(f->log.first()));
    }

    void kindFlags_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("trueFlags");
        QTest::newRow("NetworkScan") << 0
                                     << QStringList { "canContainHosts", "isNetworkScan", "isNetworkOrCustomScan" };
        QTest::newRow("AllHosts") << 1 << QStringList { "isGeneralScan", "isAllHostsOrMonitoringScan" };
        QTest::newRow("MonitoringList") << 2 << QStringList { "isGeneralScan", "isAllHostsOrMonitoringScan" };
        QTest::newRow("Folder") << 3 << QStringList { "isFolderScan" };
        QTest::newRow("SmartFolder") << 4 << QStringList { "isFolderScan", "isSmartFolderScan" };
        QTest::newRow("Custom") << 5 << QStringList { "canContainHosts", "isCustomScan", "isNetworkOrCustomScan" };
        QTest::newRow("Favorites") << 6 << QStringList { "isGeneralScan" };
        QTest::newRow("Sandbox") << 7 << QStringList { "isGeneralScan", "canContainHosts" };
        QTest::newRow("NetworksOverview")
            << 8 << QStringList { "isGeneralScan", "isFakeScan", "isNetworksOverviewScan", "scanNeedsNoInspector" };
        QTest::newRow("Services") << 9 << QStringList { "isGeneralScan", "isFakeScan" };
        QTest::newRow("BonjourBrowser") << 10
                                        << QStringList { "isGeneralScan", "isBonjourBrowserScan", "isFakeScan",
                                               "scanNeedsNoInspector" };
    }
    void kindFlags()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, trueFlags);
        Scan *scan = f->makeScan(ScanType(kind));
        for (const QString &flag : Scan::kindFlagKeys())
            QCOMPARE(scan->valueForKey(flag).toBool(), trueFlags.contains(flag));
    }

    void flagsOfAnUnknownKindStayFalse()
    {
        Scan *scan = f->context->insert<Scan>();
        scan->setPrimitiveValue(QStringLiteral("type"), 12);
        QVERIFY(!scan->type());
        for (const QString &flag : Scan::kindFlagKeys())
            QVERIFY(!scan->kindFlag(flag));
        QVERIFY(!scan->name());
        scan->setType(ScanType::NetworkScan);
        QCOMPARE(scan->type(), ScanType::NetworkScan);
        for (const QString &flag : Scan::kindFlagKeys())
            QVERIFY(!scan->kindFlag(flag));
        QCOMPARE(*scan->name(), QStringLiteral("Untitled"));
    }

    void headerByKind()
    {
        Scan *scan = f->makeScan(ScanType::NetworkScan);
        QVERIFY(scan->header());
        QCOMPARE(scan->header()->type(), HeaderType::Networks);
        QCOMPARE(scan->header()->name(), QStringLiteral("Network Scans"));
        Header *networks = scan->header();

        scan->setType(ScanType::Custom);
        QCOMPARE(scan->header()->type(), HeaderType::CustomScans);
        f->processEvents();
        QVERIFY(networks->isDeleted()); // its last scan left it

        QCOMPARE(f->makeScan(ScanType::Folder)->header()->type(), HeaderType::Folder);
        QCOMPARE(f->makeScan(ScanType::SmartFolder)->header()->type(), HeaderType::SmartFolder);
        Scan *general = f->makeScan(ScanType::Sandbox);
        QCOMPARE(general->header()->type(), HeaderType::General);
        QCOMPARE(uniqueHeaderWith(HeaderType::General, f->context.get()), general->header());

        // During an import the importer files scans itself.
        HXImportController::sharedInstance()->setIsDoingAnImport(true);
        Header *before = scan->header();
        scan->setType(ScanType::NetworkScan);
        QCOMPARE(scan->header(), before);
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
    }

    void headerBehaviour()
    {
        Header *folder = uniqueHeaderWith(HeaderType::Folder, f->context.get());
        QVERIFY(folder);
        QCOMPARE(uniqueHeaderWith(HeaderType::Folder, f->context.get()), folder);
        QVERIFY(!folder->isExpanded().isValid() || folder->isExpanded().isNull());
        QVERIFY(!folder->isLeaf());
        folder->setName(QStringLiteral("Mine"));
        QCOMPARE(folder->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("Mine"));

        Scan *a = f->makeScan(ScanType::Folder);
        Scan *b = f->makeScan(ScanType::Folder);
        QCOMPARE(a->header(), folder);
        folder->setIsExpanded(true);
        f->context->deleteObject(a);
        f->processEvents();
        QVERIFY(!folder->isDeleted()); // still holds b
        f->reopenStore();
        Header *reloaded = uniqueHeaderWith(HeaderType::Folder, f->context.get());
        QCOMPARE(reloaded->isExpanded().toBool(), true);
        QCOMPARE(reloaded->scans().size(), 1);
        f->context->deleteObject(reloaded->scans().first());
        StoreError error;
        QVERIFY(f->context->save(&error));
        f->processEvents();
        QVERIFY(reloaded->isDeleted());
        Q_UNUSED(b);
    }

    void emptiedHeaderIsMadeAgain()
    {
        Scan *folder = f->makeScan(ScanType::Folder);
        Header *header = folder->header();
        header->setIsExpanded(true);
        f->context->deleteObject(folder);
        f->processEvents();
        QVERIFY(header->isDeleted()); // in the same turn, without a save
        Header *again = f->makeScan(ScanType::Folder)->header();
        QVERIFY(again && again != header);
        QCOMPARE(again->type(), HeaderType::Folder);
        QVERIFY(again->isExpanded().isNull());
    }

    void displayNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("AllHosts") << 1 << "All Hosts";
        QTest::newRow("MonitoringList") << 2 << "Monitored Hosts";
        QTest::newRow("Favorites") << 6 << "Favorites";
        QTest::newRow("Sandbox") << 7 << "Sandbox";
        QTest::newRow("NetworksOverview") << 8 << "Networks";
        QTest::newRow("Services") << 9 << "Services";
        QTest::newRow("BonjourBrowser") << 10 << "Bonjour";
        QTest::newRow("Custom") << 5 << "Untitled";
        QTest::newRow("Folder") << 3 << "Untitled";
        QTest::newRow("SmartFolder") << 4 << "Untitled";
        QTest::newRow("NetworkScan") << 0 << "Untitled";
    }
    void displayNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        Scan *scan = f->makeScan(ScanType(kind));
        QCOMPARE(scan->name().value_or(QString()), name);
    }

    void networkScanTakesItsNetworksName()
    {
        Network *network = f->makeNetwork(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        network->setName(QStringLiteral("Office"));
        Scan *scan = f->context->insert<Scan>();
        scan->addNetwork(network);
        scan->setType(ScanType::NetworkScan);
        QCOMPARE(*scan->name(), QStringLiteral("Office"));
        network->setName(QStringLiteral("Renamed"));
        QCOMPARE(*scan->name(), QStringLiteral("Office")); // cached until the scan is named
    }

    void uniqueNames()
    {
        QSignalSpy posted(NotificationHub::instance(), &NotificationHub::scanNameDidChange);
        Scan *first = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Scan *second = f->makeScan(ScanType::Custom, QStringLiteral("Lab"));
        Scan *third = f->makeScan(ScanType::Folder, QStringLiteral("Lab"));
        QCOMPARE(*first->name(), QStringLiteral("Lab"));
        QCOMPARE(*second->name(), QStringLiteral("Lab 2"));
        QCOMPARE(*third->name(), QStringLiteral("Lab 3"));
        second->setName(QStringLiteral("Other"));
        QCOMPARE(f->makeScan(ScanType::Custom, QStringLiteral("Lab"))->name(), QStringLiteral("Lab 2"));
        first->setName(QStringLiteral("Lab"));
        QCOMPARE(*first->name(), QStringLiteral("Lab")); // does not conflict with itself
        QCOMPARE(posted.count(), 6);

        Scan *empty = f->makeScan(ScanType::Custom, QString(""));
        QCOMPARE(*empty->name(), QStringLiteral("Untitled"));
        QCOMPARE(*f->makeScan(ScanType::Custom, QString(""))->name(), QStringLiteral("Untitled 2"));

        uniqueGeneralScanWithType(ScanType::Favorites, f->context.get());
        uniqueGeneralScanWithType(ScanType::AllHosts, f->context.get());
        QCOMPARE(*f->makeScan(ScanType::Custom, QStringLiteral("Favorites"))->name(), QStringLiteral("Favorites 2"));
        QCOMPARE(*f->makeScan(ScanType::Custom, QStringLiteral("All Hosts"))->name(), QStringLiteral("All Hosts 2"));
    }

    void identifier()
    {
        Scan *scan = f->makeScan(ScanType::Custom);
        const QString id = scan->identifier();
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toUpper());
        QVERIFY(scan->creationDate().isValid());
        QCOMPARE(scan->creationDate(), f->clock.now());
        scan->setPrimitiveValue(QStringLiteral("identifier"), QVariant());
        const QString repaired = scan->identifier();
        QCOMPARE(repaired.size(), 36);
        QCOMPARE(scan->identifier(), repaired);
    }

    void optionsFollowDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultsKey");
        for (const auto &pair : Scan::optionKeys())
            QTest::newRow(qPrintable(pair.first)) << pair.first << pair.second;
    }
    void optionsFollowDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, defaultsKey);
        UserDefaults *defaults = UserDefaults::standard();
        Scan *scan = f->makeScan(ScanType::Custom);
        int announced = 0;
        scan->observe(key, this, [&] { ++announced; });

        const bool initial = defaults->boolForKey(defaultsKey);
        QCOMPARE(scan->option(key), initial);
        defaults->setBool(!initial, defaultsKey);
        QCOMPARE(scan->option(key), !initial);
        QCOMPARE(announced, 1);

        scan->setValueForKey(key, initial);
        defaults->setBool(initial, defaultsKey);
        defaults->setBool(!initial, defaultsKey);
        QCOMPARE(scan->option(key), initial); // its own value stays

        scan->resetScanSettingsToDefaults();
        QCOMPARE(scan->option(key), !initial);
        QVERIFY(!scan->setValueForKey(key, QVariant())); // a value is required
    }

    void timeoutAndInterval()
    {
        UserDefaults *defaults = UserDefaults::standard();
        Scan *scan = f->makeScan(ScanType::Custom);
        QCOMPARE(scan->timeout(), 1700);
        QCOMPARE(scan->timeoutString(), QStringLiteral("1700 milliseconds"));
        int timeoutAnnounced = 0;
        scan->observe(QStringLiteral("timeoutString"), this, [&] { ++timeoutAnnounced; });
        defaults->setInteger(900, QStringLiteral("PingTimeout"));
        QCOMPARE(scan->timeout(), 900);
        QCOMPARE(timeoutAnnounced, 1);
        scan->setTimeout(250);
        QCOMPARE(scan->timeout(), 250);
        scan->setMonitoringIntervall(600.0);
        QCOMPARE(scan->monitoringIntervall(), 600.0);
        scan->resetScanSettingsToDefaults();
        QCOMPARE(scan->timeout(), 900);
        QCOMPARE(scan->monitoringIntervall(), 120.0);
        QCOMPARE(scan->monitoringIntervallString(), QStringLiteral("2m"));
    }

    void intervalIndexAndClamp_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("index");
        QTest::newRow("unset: default 120") << QVariant() << 120.0 << 3;
        QTest::newRow("7 s: not in table, kept") << QVariant(7.0) << 7.0 << 1;
        QTest::newRow("45 s: not in table") << QVariant(45.0) << 45.0 << 1;
        QTest::newRow("120.9 s") << QVariant(120.9) << 120.9 << 3;
        QTest::newRow("12 h") << QVariant(43200.0) << 43200.0 << 22;
        QTest::newRow("zero: default") << QVariant(0.0) << 120.0 << 3;
        QTest::newRow("negative: default") << QVariant(-30.0) << 120.0 << 3;
        QTest::newRow("not a number: default") << QVariant(QStringLiteral("soon")) << 120.0 << 3;
    }
    void intervalIndexAndClamp()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, interval);
        QFETCH(int, index);
        Scan *scan = f->makeScan(ScanType::Custom);
        scan->setMonitoringIntervall(stored);
        QCOMPARE(scan->monitoringIntervall(), interval);
        QCOMPARE(scan->monitoringIntervallIndex(), index);
    }

    void intervalDefaultFallsBackOnlyWhenUnusable()
    {
        UserDefaults::standard()->setDouble(7.0, QStringLiteral("MonitorIntervalKey"));
        QCOMPARE(f->makeScan(ScanType::Custom)->monitoringIntervall(), 7.0);
        UserDefaults::standard()->setDouble(0.0, QStringLiteral("MonitorIntervalKey"));
        QCOMPARE(f->makeScan(ScanType::Custom)->monitoringIntervall(), 120.0);
    }

    void intervalIndexWrites()
    {
        Scan *scan = f->makeScan(ScanType::Custom);
        QVERIFY(scan->setMonitoringIntervallIndex(10));
        QCOMPARE(scan->monitoringIntervall(), 3600.0);
        QCOMPARE(scan->monitoringIntervallString(), QStringLiteral("1h"));
        QVERIFY(!scan->setMonitoringIntervallIndex(23));
        QVERIFY(!scan->setValueForKey(QStringLiteral("monitoringIntervallIndex"), -1));
        QVERIFY(!scan->setValueForKey(QStringLiteral("monitoringIntervallIndex"), QVariant()));
        QCOMPARE(scan->monitoringIntervall(), 3600.0);
        scan->setMonitoringIntervallIndex(11);
        QCOMPARE(scan->monitoringIntervallString(), QStringLiteral("1h 30m"));
    }

    void saveAndReload()
    {
        Network *network = f->makeNetwork(QStringLiteral("0a:1b:2c:3d:4e:5f"));
        Scan *custom = f->makeRangeScan(ScanType::Custom, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.9"));
        custom->setName(QStringLiteral("Lab"));
        custom->addNetwork(network);
        custom->setTimeout(400);
        custom->setLookForIPv6(false);
        custom->setHostIdentificationType(HostIdentificationType::IPOnly);
        custom->setMonitoringIntervall(300.0);
        custom->setIpOrDomain(QStringLiteral("lab.example"));
        Device *own = f->makeHost(custom, QStringLiteral("10.0.0.2"));
        Scan *folder = f->makeScan(ScanType::Folder, QStringLiteral("Group"));
        folder->addFolderHost(own);
        Scan *smart = f->makeScan(ScanType::SmartFolder, QStringLiteral("Smart"));
        smart->setFolderPredicateString(QStringLiteral("ip BEGINSWITH \"10.\""));
        const QString id = custom->identifier();
        const QDateTime created = custom->creationDate();

        f->reopenStore();
        FetchRequest request(Scan::entityName());
        request.filter = predicateFilter(Predicate::parse(QStringLiteral("identifier == %@"), { id }));
        const QList<Scan *> found = f->context->fetch<Scan>(request);
        QCOMPARE(found.size(), 1);
        Scan *reloaded = found.first();
        QCOMPARE(reloaded->type(), ScanType::Custom);
        QCOMPARE(*reloaded->name(), QStringLiteral("Lab"));
        QCOMPARE(reloaded->IPFrom().toString(), QStringLiteral("10.0.0.1"));
        QCOMPARE(reloaded->IPTo().toString(), QStringLiteral("10.0.0.9"));
        QCOMPARE(reloaded->timeout(), 400);
        QCOMPARE(reloaded->lookForIPv6(), false);
        QVERIFY(reloaded->primitiveValue(QStringLiteral("lookForDNSNames")).isNull());
        QCOMPARE(reloaded->hostIdentificationType(), HostIdentificationType::IPOnly);
        QCOMPARE(reloaded->monitoringIntervall(), 300.0);
        QCOMPARE(reloaded->ipOrDomain().toString(), QStringLiteral("lab.example"));
        QCOMPARE(reloaded->creationDate(), created);
        QCOMPARE(reloaded->header()->type(), HeaderType::CustomScans);
        QCOMPARE(reloaded->networks().size(), 1);
        QCOMPARE(reloaded->networks().first()->macAddress(), QStringLiteral("0a:1b:2c:3d:4e:5f"));
        QCOMPARE(reloaded->devices().size(), 1);
        QCOMPARE(reloaded->devices().first()->folders().size(), 1);
        QCOMPARE(*reloaded->devices().first()->folders().first()->name(), QStringLiteral("Group"));
        Scan *reloadedSmart = uniqueNamed(QStringLiteral("Smart"));
        QCOMPARE(reloadedSmart->folderPredicateString().toString(), QStringLiteral("ip BEGINSWITH \"10.\""));
        QCOMPARE(reloadedSmart->hosts()->size(), 1);
    }

private:
    Scan *uniqueNamed(const QString &name)
    {
        for (Scan *scan : f->context->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == name)
                return scan;
        return nullptr;
    }
};

QTEST_MAIN(tst_ScanKinds)
#include "tst_ScanKinds.moc"
