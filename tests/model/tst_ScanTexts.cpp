// Scan status, summary, help and empty-list texts, kind names and image names.

#include "ModelTestFixture.h"
#include "ScanTestAccess.h"
#include "Waits.h"

class tst_ScanTexts : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelTestFixture> f;

    // A custom scan over 198.18.0.1..20 with `total` hosts, the first `online` of them online,
    // the last `cached` seen only in a cache.
    Scan *scanWithHosts(ScanType type, int total, int online, int cached = 0)
    {
        Scan *scan = f->makeRangeScan(type, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.20"));
        for (int i = 0; i < total; ++i) {
            Device *host = f->makeHost(scan, QStringLiteral("198.18.0.") + QString::number(i + 2));
            host->addPing(i < online ? 4.0 : i >= total - cached ? 0.0 : -1.0);
        }
        f->processEvents();
        scan->recountStatus();
        return scan;
    }

private Q_SLOTS:
    void init() { f = std::make_unique<ModelTestFixture>(); }
    void cleanup() { f.reset(); }

    void descriptionText1_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("cached");
        QTest::addColumn<QString>("text");
        QTest::newRow("custom, 12 hosts, 5 online") << 5 << 12 << 5 << 0 << "12 Hosts, 7 offline, 20 scannable";
        QTest::newRow("custom, all offline") << 5 << 12 << 0 << 0 << "12 Hosts, 0 online, 12 offline, 20 scannable";
        QTest::newRow("custom, all online") << 5 << 3 << 3 << 0 << "3 Hosts, 20 scannable";
        QTest::newRow("custom, no hosts") << 5 << 0 << 0 << 0 << "0 Hosts";
        QTest::newRow("network scan") << 0 << 12 << 5 << 0
                                      << "198.18.0.1 - 198.18.0.20, 12 Hosts, 7 offline, 18 scannable";
        QTest::newRow("cached hosts") << 5 << 12 << 5 << 3 << "12 Hosts, 4 offline, 3 cached, 20 scannable";
        QTest::newRow("only cached") << 5 << 2 << 0 << 2 << "2 Hosts, 0 online, 2 cached, 20 scannable";
        QTest::newRow("custom, one host") << 5 << 1 << 1 << 0 << "1 Host, 20 scannable";
    }
    void descriptionText1()
    {
        QFETCH(int, kind);
        QFETCH(int, total);
        QFETCH(int, online);
        QFETCH(int, cached);
        QFETCH(QString, text);
        Scan *scan = scanWithHosts(ScanType(kind), total, online, cached);
        QCOMPARE(scan->descriptionText1().value_or(QString()), text);
    }

    // The summary counts what can be scanned now: nothing while no network is available or
    // while the scan's network is another one, and it follows the network's return.
    void descriptionText1CountsWhatCanBeScannedNow()
    {
        Scan *scan = scanWithHosts(ScanType::Custom, 3, 3);
        QCOMPARE(scan->descriptionText1().value_or(QString()), QStringLiteral("3 Hosts, 20 scannable"));
        f->setNetwork(false);
        f->processEvents();
        QCOMPARE(scan->descriptionText1().value_or(QString()), QStringLiteral("3 Hosts"));
        f->setNetwork(true);
        f->processEvents();
        QCOMPARE(scan->descriptionText1().value_or(QString()), QStringLiteral("3 Hosts, 20 scannable"));
        scan->addNetwork(f->makeNetwork(QStringLiteral("02:18:00:00:00:99")));
        f->processEvents();
        QCOMPARE(scan->descriptionText1().value_or(QString()), QStringLiteral("3 Hosts"));
    }

    // A custom scan of as many stored hosts as are counted on another thread: 198.18.0.1 to
    // .1.150 answered, 198.18.3.151 to .3.250 seen in a cache, the rest silent. Made once;
    // each call reopens the store and gives the scan read anew.
    Scan *manyStoredHosts(bool make)
    {
        if (make) {
            const int total = Device::kFewestHostsCountedInBackground;
            Scan *scan = f->makeRangeScan(
                ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.7.254"));
            scan->setName(QStringLiteral("Many"));
            for (int i = 0; i < total; ++i) {
                Device *host = f->makeHost(scan, QStringLiteral("198.18.%1.%2").arg(i / 250).arg(1 + i % 250));
                host->addPing(i < 400 ? 4.0 : i >= total - 100 ? 0.0 : -1.0);
            }
        }
        f->reopenStore();
        for (Scan *s : f->context->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (s->name() == QLatin1String("Many"))
                return s;
        return nullptr;
    }

    static QString countedAtOnce(Scan *s)
    {
        s->recountStatus();
        return s->descriptionText1().value_or(QString());
    }

    // Many stored hosts are counted on another thread: the summary comes with that count, the
    // same as counted at once, also when a ping arrives meanwhile.
    void descriptionText1OfManyStoredHostsComesLater()
    {
        manyStoredHosts(true);
        for (bool pingMeanwhile : { false, true }) {
            Scan *many = manyStoredHosts(false);
            QVERIFY(many);
            int announced = 0;
            many->observe(QStringLiteral("descriptionText1"), this, [&] { ++announced; });
            QVERIFY(!many->descriptionText1WithoutWaiting());
            if (pingMeanwhile) {
                for (Device *host : many->devices())
                    if (host->ip() == QLatin1String("198.18.2.1")) { // offline until now
                        f->clock.advance(10);
                        host->addPing(2.0);
                    }
                f->processEvents();
            }
            HX_TRY_VERIFY(announced > 0, 30000); // the count runs on its own thread
            const std::optional<QString> text = many->descriptionText1WithoutWaiting();
            QVERIFY(text);
            QVERIFY2(text->startsWith(pingMeanwhile ? QStringLiteral("1000 Hosts, 499 offline, 100 cached")
                                                    : QStringLiteral("1000 Hosts, 500 offline, 100 cached")),
                qPrintable(*text));
            // The ping meanwhile is counted on top of the count's answer, once.
            QTest::qWait(hx::test::waitMs(300));
            QCOMPARE(many->descriptionText1WithoutWaiting().value_or(QString()), *text);
            QCOMPARE(countedAtOnce(many), *text);
        }
    }

    // Once many hosts are counted, a ping moves the summary by its host alone: the summary is
    // there at once, no count of every host starts, and no host but those pinged reads its
    // newest ping. Pings as "address time", one after another.
    void descriptionText1OfManyHostsFollowsEachPing_data()
    {
        QTest::addColumn<QStringList>("pings");
        QTest::addColumn<bool>("onePass");
        QTest::addColumn<int>("online");
        QTest::addColumn<QString>("text");
        QTest::newRow("silent host answers") << QStringList { "198.18.2.1 2" } << true << 401
                                             << "1000 Hosts, 499 offline, 100 cached";
        QTest::newRow("answered host silent") << QStringList { "198.18.0.1 -1" } << true << 399
                                              << "1000 Hosts, 501 offline, 100 cached";
        QTest::newRow("cached host answers") << QStringList { "198.18.3.201 3" } << true << 401
                                             << "1000 Hosts, 500 offline, 99 cached";
        QTest::newRow("silent host cached") << QStringList { "198.18.2.1 0" } << true << 400
                                            << "1000 Hosts, 499 offline, 101 cached";
        QTest::newRow("answers, then silent again") << QStringList { "198.18.2.1 2", "198.18.2.1 -1" } << false << 400
                                                    << "1000 Hosts, 500 offline, 100 cached";
        QTest::newRow("two hosts, one pass") << QStringList { "198.18.2.1 2", "198.18.0.2 0" } << true << 400
                                             << "1000 Hosts, 499 offline, 101 cached";
    }
    void descriptionText1OfManyHostsFollowsEachPing()
    {
        QFETCH(QStringList, pings);
        QFETCH(bool, onePass);
        QFETCH(int, online);
        QFETCH(QString, text);
        Scan *many = manyStoredHosts(true);
        QVERIFY(many);
        int announced = 0;
        many->observe(QStringLiteral("descriptionText1"), this, [&] { ++announced; });
        QVERIFY(!many->descriptionText1WithoutWaiting());
        HX_TRY_VERIFY(announced > 0, 30000);
        QVERIFY(many->descriptionText1WithoutWaiting());
        const QList<Device *> hosts = many->devices();
        QSet<QString> pinged;
        announced = 0;
        for (const QString &each : std::as_const(pings)) {
            const QStringList ping = each.split(QLatin1Char(' '));
            for (Device *host : hosts)
                if (host->ip() == ping.at(0)) {
                    f->clock.advance(10);
                    host->addPing(ping.at(1).toDouble());
                    pinged << host->ip();
                }
            if (!onePass) {
                f->processEvents();
                QVERIFY(many->descriptionText1WithoutWaiting());
            }
        }
        f->processEvents();
        QCOMPARE(announced, onePass ? 1 : int(pings.size()));
        QCOMPARE(many->onlineDevices(), online);
        const std::optional<QString> summary = many->descriptionText1WithoutWaiting();
        QVERIFY2(summary && summary->startsWith(text), qPrintable(summary.value_or(QStringLiteral("(none)"))));
        for (Device *host : hosts)
            QVERIFY2(!host->knowsLastPing() || pinged.contains(host->ip()), qPrintable(host->ip()));
        QCOMPARE(countedAtOnce(many), *summary);
    }

    void descriptionText1OfANetworkScanWithoutEnd()
    {
        Scan *scan = scanWithHosts(ScanType::NetworkScan, 3, 1);
        scan->setIPTo(QVariant());
        scan->recountStatus();
        QCOMPARE(*scan->descriptionText1(), QStringLiteral(", 2 offline"));
    }

    void descriptionText1OfTheCountingKinds()
    {
        Scan *bonjour = uniqueGeneralScanWithType(ScanType::BonjourBrowser, f->context.get());
        int announced = 0;
        bonjour->observe(QStringLiteral("descriptionText1"), this, [&] { ++announced; });
        QCOMPARE(*bonjour->descriptionText1(), QStringLiteral("0 Services | 0 Service Instances"));
        bonjour->setNumberOfServices(4);
        bonjour->setNumberOfServiceInstances(9);
        QCOMPARE(announced, 2);
        QCOMPARE(*bonjour->descriptionText1(), QStringLiteral("4 Services | 9 Service Instances"));

        Scan *services = uniqueGeneralScanWithType(ScanType::Services, f->context.get());
        services->setTotalDevices(5);
        QCOMPARE(services->totalDevices(), 5);
        QCOMPARE(*services->descriptionText1(), QStringLiteral("5 Hosts"));
        services->setTotalDevices(1);
        QCOMPARE(*services->descriptionText1(), QStringLiteral("1 Host"));
        bonjour->setNumberOfServices(1);
        bonjour->setNumberOfServiceInstances(1);
        QCOMPARE(*bonjour->descriptionText1(), QStringLiteral("1 Service | 1 Service Instance"));

        Scan *custom = scanWithHosts(ScanType::Custom, 2, 1);
        f->log.clear();
        custom->setTotalDevices(5);
        QCOMPARE(f->log, QStringList({ "WARNING: #3JODCN - Custom" }));
        QCOMPARE(custom->totalDevices(), 2);
    }

    void descriptionText2()
    {
        Scan *folder = f->makeScan(ScanType::Folder);
        QVERIFY(!folder->descriptionText2());
        QCOMPARE(*uniqueGeneralScanWithType(ScanType::Favorites, f->context.get())->descriptionText2(),
            QStringLiteral("n/a"));
        Scan *bonjour = uniqueGeneralScanWithType(ScanType::BonjourBrowser, f->context.get());
        QCOMPARE(*bonjour->descriptionText2(), QStringLiteral("n/a"));
        bonjour->setLastBonjourActivity(f->clock.now());
        QVERIFY(bonjour->descriptionText2()->startsWith(QStringLiteral("Last Activity: ")));

        Scan *custom = scanWithHosts(ScanType::Custom, 2, 1);
        QVERIFY(custom->descriptionText2()->startsWith(QStringLiteral("Last complete scan: ")));

        // While an import runs only the cache is read.
        Scan *other = scanWithHosts(ScanType::Custom, 1, 1);
        HXImportController::sharedInstance()->setIsDoingAnImport(true);
        QVERIFY(!other->descriptionText2());
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
    }

    void statusText()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.9"));
        QVERIFY(!scan->statusText()); // no main window
        MainWindowVisibility::instance()->setHasWindow(true);
        MainWindowVisibility::instance()->setVisible(true);
        QCOMPARE(*scan->statusText(), QString("")); // neither refreshing nor monitored

        FakeScanEngine::instance()->prepareMassivePing(scan->objectID(), scan->ipRange());
        scan->setLastIPBeingPinged(QStringLiteral("198.18.0.5"));
        scan->dropStatusText();
        QCOMPARE(*scan->statusText(), QStringLiteral("Pinging 198.18.0.5"));
        MainWindowVisibility::instance()->setVisible(false);
        QVERIFY(!scan->statusText());
        MainWindowVisibility::instance()->setVisible(true);

        // An unknown port leaves the status without text.
        scan->setLastIPBeingPinged(QString());
        scan->setPortBeingScanned(65001, QStringLiteral("198.18.0.5"));
        QVERIFY(!scan->statusText());
    }

    void refreshTexts()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.9"));
        QCOMPARE(scan->refreshStartStopText(), QStringLiteral("Refresh"));
        QVERIFY(!scan->averageResponseTime());
        Device *a = f->makeHost(scan, QStringLiteral("198.18.0.2"));
        Device *b = f->makeHost(scan, QStringLiteral("198.18.0.3"));
        Device *c = f->makeHost(scan, QStringLiteral("198.18.0.4"));
        a->addPing(10.0);
        b->addPing(30.0);
        c->addPing(-1.0);
        f->processEvents();
        QCOMPARE(scan->averageResponseTime(), 20.0);
        QCOMPARE(scan->onlineDevices(), 2);
        // A new ping counts at once, before the scan's observers are told of it.
        c->addPing(50.0);
        QCOMPARE(scan->averageResponseTime(), 30.0);
        QCOMPARE(scan->onlineDevices(), 3);
        QCOMPARE(scan->uncustomizedHostCount(), 6);
        a->setName(QStringLiteral("named"));
        QCOMPARE(scan->uncustomizedHostCount(), 5);
    }

    void kindNamesAndHelp_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QString>("helpStart");
        QTest::newRow("NetworkScan") << 0 << "Scan"
                                     << "A Network Scan is being created automatically";
        QTest::newRow("AllHosts") << 1 << "All Hosts"
                                  << "This section gives you an overview about all Hosts";
        QTest::newRow("MonitoringList") << 2 << "Monitored Hosts"
                                        << "All Hosts in Scans or Folders";
        QTest::newRow("Folder") << 3 << "Folder"
                                << "Folders can be used to group Hosts.";
        QTest::newRow("SmartFolder") << 4 << "Folder"
                                     << "Use Smart Folders";
        QTest::newRow("Custom") << 5 << "Scan"
                                << "A Custom Scan lets you specify an Scan range.";
        QTest::newRow("Favorites") << 6 << "Favorites"
                                   << "Your favorite Hosts appear";
        QTest::newRow("Sandbox") << 7 << "Sandbox"
                                 << "Use this Sandbox";
        QTest::newRow("NetworksOverview") << 8 << "Scan"
                                          << "This section gives you an overview about all Networks";
        QTest::newRow("Services") << 9 << "Services"
                                  << "The Services section lists all Services";
        QTest::newRow("BonjourBrowser") << 10 << "Scan"
                                        << "The mDNS Browser (aka. Bonjour)";
    }
    void kindNamesAndHelp()
    {
        QFETCH(int, kind);
        QFETCH(QString, typeName);
        QFETCH(QString, helpStart);
        Scan *scan = f->makeScan(ScanType(kind));
        QCOMPARE(scan->typeName(), typeName);
        QVERIFY2(scan->helpText()->startsWith(helpStart), qPrintable(*scan->helpText()));
        QCOMPARE(scan->isNetworkScanFont().weight(), kind == 0 ? QFont::Medium : QFont::Normal);
        QVERIFY(scan->isNetworkScanSmallFont().pointSizeF() < scan->isNetworkScanFont().pointSizeF());
    }

    void cachedPresentationValuesTakeWrites()
    {
        Scan *scan = f->makeScan(ScanType::NetworkScan);
        QVERIFY(scan->helpText());
        QVERIFY(scan->setValueForKey(QStringLiteral("typeName"), QStringLiteral("Mine")));
        QVERIFY(scan->setValueForKey(QStringLiteral("helpText"), QVariant()));
        QFont small;
        small.setPointSize(7);
        QVERIFY(scan->setValueForKey(QStringLiteral("isNetworkScanSmallFont"), small));
        QVERIFY(scan->setValueForKey(QStringLiteral("isGeneralScan"), true));
        QCOMPARE(scan->valueForKey(QStringLiteral("typeName")).toString(), QStringLiteral("Mine"));
        QVERIFY(scan->valueForKey(QStringLiteral("helpText")).isNull()); // none, and stays none
        QCOMPARE(scan->isNetworkScanSmallFont().pointSize(), 7);
        QVERIFY(scan->isGeneralScan());
        QCOMPARE(scan->type(), ScanType::NetworkScan); // the kind does not change
        QVERIFY(scan->setValueForKey(QStringLiteral("helpText"), QStringLiteral("Help")));
        QCOMPARE(*scan->helpText(), QStringLiteral("Help"));
    }

    void emptyScanTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("text");
        QTest::newRow("network") << 0 << "198.18.0.0"
                                 << "198.18.0.255"
                                 << "ExampleRefresh"
                                 << "No Host has been found for this Network. Try to refresh the Scan.";
        QTest::newRow("custom") << 5 << "10.0.0.1"
                                << "10.0.0.20"
                                << "ExampleRefresh"
                                << "No Host has been found between 10.0.0.1 and 10.0.0.20. Try to refresh the Scan.";
        QTest::newRow("custom without end") << 5 << "10.0.0.1" << QString() << "ExampleRefresh"
                                            << "Something is wrong with the start and end IP address of this scan. "
                                               "Please set a scan range in the Scan Settings.";
        QTest::newRow("folder") << 3 << QString() << QString() << "ExampleDragDrop"
                                << "No Host has been added to this Folder. Use drag and drop to add Hosts to Folders "
                                   "or create a Custom Host.";
        QTest::newRow("smart folder") << 4 << QString() << QString() << QString()
                                      << "The rule for this Smart Folder matches no Host.";
        QTest::newRow("favorites") << 6 << QString() << QString() << "ExampleStatusBarMenu"
                                   << "No Host has been added to your Favorites. Your favorite Hosts also appear in "
                                      "the menu of your statusbar.";
        QTest::newRow("sandbox") << 7 << QString() << QString() << QString()
                                 << "Use this Sandbox for Hosts that are not part of a Scan.";
        QTest::newRow("services") << 9 << QString() << QString() << QString() << QString();
    }
    void emptyScanTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, image);
        QFETCH(QString, text);
        Scan *scan = f->makeScan(ScanType(kind));
        if (kind == 4)
            scan->setFolderPredicateString(QStringLiteral("name == \"nobody\""));
        if (!from.isNull())
            scan->setIPFrom(from);
        if (!to.isNull())
            scan->setIPTo(to);
        QCOMPARE(scan->isEmptyScanText(), text);
        QCOMPARE(scan->isEmptyScanImageName(), image);
    }

    void emptyTextWhileRefreshing()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.20"));
        scan->setNumberOfObjectsInScan(20);
        scan->setIsRefreshing(true);
        QCOMPARE(scan->isEmptyScanText(), QStringLiteral("No Host has been found between 10.0.0.1 and 10.0.0.20."));
        f->makeHost(scan, QStringLiteral("10.0.0.2"));
        f->processEvents();
        QCOMPARE(scan->isEmptyScanText(), QString());
    }

    void typeImages_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("scannable");
        QTest::addColumn<QString>("unscannable");
        QTest::newRow("NetworkScan") << 0 << "SidebarScanType"
                                     << "SidebarScanEmptyDotsType";
        QTest::newRow("AllHosts") << 1 << "SidebarScanFullType"
                                  << "SidebarScanFullType";
        QTest::newRow("MonitoringList") << 2 << "SidebarScanMonitoringType"
                                        << "SidebarScanMonitoringType";
        QTest::newRow("Folder") << 3 << "SidebarScanType"
                                << "SidebarScanEmptyDotsType";
        QTest::newRow("Favorites") << 6 << "SidebarFavorites"
                                   << "SidebarFavorites";
        QTest::newRow("Sandbox") << 7 << "SidebarSandbox"
                                 << "SidebarScanEmptyDotsType";
        QTest::newRow("NetworksOverview") << 8 << "SidebarNetworks"
                                          << "SidebarNetworks";
        QTest::newRow("Services") << 9 << "SidebarServices"
                                  << "SidebarServices";
        QTest::newRow("BonjourBrowser") << 10 << "SidebarScanBonjourBrowserType"
                                        << "SidebarScanBonjourBrowserType";
    }
    void typeImages()
    {
        // The fake kinds and the all-hosts lists are never scannable, so they always show the
        // images of the unscannable column.
        QFETCH(int, kind);
        QFETCH(QString, scannable);
        QFETCH(QString, unscannable);
        Scan *scan = f->makeScan(ScanType(kind));
        QCOMPARE(scan->typeImageName(), scannable);
        f->setNetwork(false);
        f->processEvents();
        QCOMPARE(scan->typeImageName(), unscannable);
    }

    void monitoredTypeImage()
    {
        Scan *scan = f->makeScan(ScanType::NetworkScan);
        int announced = 0;
        scan->observe(QStringLiteral("typeImage"), this, [&] { ++announced; });
        scan->setIsMonitoring(true);
        QCOMPARE(announced, 1);
        QVERIFY(scan->typeImageName().startsWith(QStringLiteral("SidebarScanAnimatedType")));
        QVERIFY(ScanTestAccess::typeImageIsTemplate(scan));
        scan->setIsMonitoring(false);
        QCOMPARE(scan->typeImageName(), QStringLiteral("SidebarScanType"));
    }

    void networkTexts()
    {
        Network *a = f->makeNetwork(QStringLiteral("0a:00:00:00:00:01"));
        a->setName(QStringLiteral("Home"));
        Network *b = f->makeNetwork(QStringLiteral("0a:00:00:00:00:02"));
        b->setName(QStringLiteral("Office"));
        Scan *custom = f->makeScan(ScanType::Custom);
        QVERIFY(!custom->networksList());
        custom->addNetwork(a);
        custom->addNetwork(b);
        const QString list = *custom->networksList();
        QVERIFY(list == QStringLiteral("Home, Office") || list == QStringLiteral("Office, Home"));
        QVERIFY(!custom->networkDescriptionText());

        Scan *network = f->makeScan(ScanType::NetworkScan);
        network->addNetwork(a);
        QCOMPARE(*network->networkDescriptionText(),
            QStringLiteral("You cannot change the Network, because this Scan is intended to scan the Network "
                           "\"Home\" only. You have to create a Custom Scan."));
        QVERIFY(!f->makeScan(ScanType::Folder)->networksList());
    }
};

QTEST_MAIN(tst_ScanTexts)
#include "tst_ScanTexts.moc"
