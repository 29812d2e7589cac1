// Scan scannability, the end of a refresh and the monitoring countdown on the fake clock.

#include "DynamicStoreTestAccess.h"
#include "ModelTestFixture.h"
#include "NetTestAccess.h"
#include "Waits.h"
#include "net/DDNetworkInterface.h"
#include "net/ping/DDSimpleMassivePing.h"

#include <QThread>

class tst_ScanRefresh : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelTestFixture> f;

    FakeScanEngine *controller() { return FakeScanEngine::instance(); }
    int runsOf(Scan *scan)
    {
        int count = 0;
        for (const auto &run : controller()->preparedRuns())
            count += run.scanObjectId == scan->objectID() && run.accepted;
        return count;
    }
    // A monitored custom scan over 198.18.0.1..3 with the given interval.
    Scan *monitoredScan(double interval)
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.3"));
        scan->setMonitoringIntervall(interval);
        scan->setIsMonitoring(true);
        return scan;
    }
    void finishRefresh(Scan *scan) { scan->setNumberOfFinishedPings(scan->numberOfObjectsInScan()); }
    void setWindow(bool exists, bool visible)
    {
        MainWindowVisibility::instance()->setHasWindow(exists);
        MainWindowVisibility::instance()->setVisible(visible);
    }

    // An Ethernet adapter without link joins the interface list: the list announces the
    // network again, though nothing a scan depends on has changed.
    void addAdapterWithoutLink(const QString &name)
    {
        f->networkState.setValue(DynamicStore::linkKey(name),
            { { QStringLiteral("Active"), false }, { QStringLiteral("HardwareType"), 1 }, { QStringLiteral("Index"), 3 } });
        QVariantList names
            = f->networkState.value(DynamicStore::interfaceListKey()).toMap().value(QStringLiteral("Interfaces")).toList();
        names << name;
        f->networkState.setValue(DynamicStore::interfaceListKey(), { { QStringLiteral("Interfaces"), names } });
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<ModelTestFixture>();
        UserDefaults::standard()->setObject(QVariantMap(), QStringLiteral("PortList")); // addresses only
    }
    void cleanup() { f.reset(); }

    void scannability_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("scannable");
        QTest::addColumn<QString>("detail");
        const QString noInterface = QStringLiteral("No active interface has been found.");
        for (int kind : { 1, 2, 8, 9, 10 }) {
            QTest::addRow("kind %d with network", kind) << kind << true << false << "n/a";
            QTest::addRow("kind %d without network", kind) << kind << false << false << "n/a";
        }
        for (int kind : { 0, 3, 4, 5, 6, 7 }) {
            QTest::addRow("kind %d with network", kind) << kind << true << true << QString();
            QTest::addRow("kind %d without network", kind) << kind << false << false << noInterface;
        }
    }
    void scannability()
    {
        QFETCH(int, kind);
        QFETCH(bool, network);
        QFETCH(bool, scannable);
        QFETCH(QString, detail);
        f->setNetwork(network);
        Scan *scan = f->makeScan(ScanType(kind));
        QCOMPARE(scan->isScannable(), scannable);
        QCOMPARE(scan->scannableDetailText().value_or(QString()), detail);
        QCOMPARE(*scan->descriptionText3(),
            scantype::isFake(ScanType(kind)) ? QStringLiteral("n/a")
                                             : (scannable ? QStringLiteral("Scan is scannable.") : detail));
    }

    void boundToAnotherNetwork()
    {
        Scan *scan = f->makeScan(ScanType::NetworkScan);
        scan->addNetwork(f->makeNetwork(QStringLiteral("aa:bb:cc:dd:ee:ff")));
        f->processEvents();
        QVERIFY(!scan->isScannable());
        // The gateway on the link is confirmed: the reason says another one answers.
        const QString notOnline
            = QStringLiteral("The Scan can not be refreshed because none of its attached Networks is online.");
        const QString anotherGateway = QStringLiteral("Another gateway answers at 198.18.0.1: this is another network.");
        QCOMPARE(*scan->scannableDetailText(), notOnline + QLatin1Char(' ') + anotherGateway);
        QCOMPARE(scan->notScannableStatusText(QStringLiteral("5 seconds")),
            anotherGateway + QStringLiteral(" Next try in 5 seconds. ") + notOnline);
        // The gateway's neighbour entry goes (the MAC stays confirmed): what it told holds no
        // longer, and only the general reason is given; the entry back, the finding is too.
        const QString service = DynamicStore::serviceStateKey(QStringLiteral("eth0"));
        const QVariantMap withEntry = f->networkState.value(service).toMap();
        QVariantMap withoutEntry = withEntry;
        QVERIFY(withoutEntry.remove(QStringLiteral("ARPResolvedHardwareAddress")));
        DynamicStoreTestAccess::setNeighbourHardwareAddress(&f->networkState, QStringLiteral("198.18.0.1"), QString());
        f->networkState.setValue(service, withoutEntry);
        f->processEvents();
        QVERIFY(f->interfaceInfo->activeInterface()->isGatewayEntryGone());
        QVERIFY(!scan->isScannable());
        QCOMPARE(*scan->scannableDetailText(), notOnline);
        QCOMPARE(scan->notScannableStatusText(QStringLiteral("5 seconds")),
            notOnline + QStringLiteral(" Next try in 5 seconds."));
        f->networkState.setValue(service, withEntry);
        f->processEvents();
        QCOMPARE(*scan->scannableDetailText(), notOnline + QLatin1Char(' ') + anotherGateway);
        QCOMPARE(scan->typeImageName(), QStringLiteral("SidebarScanEmptyDotsType"));
        // The networks change: scannability is computed again.
        scan->addNetwork(f->makeNetwork(ModelTestFixture::gatewayMAC));
        f->processEvents();
        QVERIFY(scan->isScannable());
        QCOMPARE(scan->typeImageName(), QStringLiteral("SidebarScanType"));
    }

    void networkLossStopsRefreshes()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.3"));
        QVERIFY(controller()->prepareMassivePing(scan->objectID(), scan->ipRange()));
        QVERIFY(scan->isRefreshing());
        f->setNetwork(false);
        f->processEvents();
        QVERIFY(!scan->isRefreshing());
        QVERIFY(!scan->isScannable());
        QCOMPARE(*scan->scannableDetailText(), QStringLiteral("No active interface has been found."));
        QVERIFY(!scan->isRefreshable());
    }

    void refreshable()
    {
        Scan *favorites = uniqueGeneralScanWithType(ScanType::Favorites, f->context.get());
        QVERIFY(!favorites->isRefreshable());
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.3"));
        Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"));
        host->setIsFavorite(true);
        QVERIFY(favorites->isRefreshable()); // without any reset
        QVERIFY(scan->isRefreshable());

        scan->setIsMonitoring(true);
        QVERIFY(!scan->isRefreshable()); // a monitored scan only stops
        QVERIFY(controller()->prepareMassivePing(scan->objectID(), scan->ipRange()) || scan->isRefreshing());
        QVERIFY(scan->isRefreshable());
    }

    void refreshRunsToItsEnd()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.3"));
        QCOMPARE(scan->refreshProgress(), 0.0); // although the counter starts at 1
        QCOMPARE(scan->numberOfFinishedPings(), 1);
        QStringList announced;
        for (const QString &key : QStringList { "isRefreshing", "refreshProgress", "imageForRefreshStatus" })
            scan->observe(key, this, [&announced, key] { announced << key; });

        DDSimpleMassivePing *sweep = controller()->prepareMassivePing(scan->objectID(), scan->ipRange());
        QVERIFY(sweep);
        QCOMPARE(scan->currentSimpleMassivePing(), sweep);
        QVERIFY(scan->isRefreshing());
        QCOMPARE(scan->numberOfAddressesBeingScanned(), 3);
        QCOMPARE(scan->numberOfObjectsInScan(), 3);
        QCOMPARE(scan->numberOfFinishedPings(), 0);
        QVERIFY(scan->isRefreshingWithIndication());
        QCOMPARE(scan->imageForRefreshStatusName(), QStringLiteral("NSStopProgressTemplate"));
        QCOMPARE(scan->refreshStartStopText(), QStringLiteral("Stop Refreshing"));
        QVERIFY(!controller()->prepareMassivePing(scan->objectID(), scan->ipRange())); // already refreshing

        scan->setNumberOfFinishedPings(2);
        QCOMPARE(scan->refreshProgress(), 2.0 / 3.0);
        QVERIFY(scan->isRefreshing());
        scan->setNumberOfFinishedPings(3);
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(scan->numberOfObjectsInScan(), 0);
        QVERIFY(!scan->currentSimpleMassivePing());
        QVERIFY(DDSimpleMassivePingTestAccess::stopIsPending(sweep));
        f->clock.advanceSeconds(1.7);
        QVERIFY(sweep->isStopped());
        QCOMPARE(scan->refreshStartStopText(), QStringLiteral("Refresh"));
        QVERIFY(announced.contains(QStringLiteral("isRefreshing")));
        QVERIFY(announced.contains(QStringLiteral("refreshProgress")));
        QVERIFY(announced.contains(QStringLiteral("imageForRefreshStatus")));

        // Late answers after the end find the count at its total and change nothing else.
        scan->setNumberOfFinishedPings(4);
        QVERIFY(!scan->isRefreshing());
    }

    void emptyListEndsAtOnce()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"));
        QVERIFY(scan->ipRange().isEmpty());
        DDSimpleMassivePing *sweep = controller()->prepareMassivePing(scan->objectID(), scan->ipRange());
        QVERIFY(sweep);
        QVERIFY(!scan->isRefreshing());
    }

    void emptyListRestartsTheCountdown()
    {
        setWindow(true, false);
        Scan *scan = monitoredScan(60);
        scan->setIPTo(QStringLiteral("10.0.0.1")); // before IPFrom: nothing to ping
        QVERIFY(scan->ipRange().isEmpty());
        f->clock.advanceSeconds(61);
        QCOMPARE(runsOf(scan), 1);
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(scan->monitoringStartDate(), f->clock.now());
        QCOMPARE(scan->monitoringTimer()->fireDate(), f->clock.now().addSecs(61));
        f->clock.advanceSeconds(61);
        QCOMPARE(runsOf(scan), 2);
    }

    void singleAddressShowsNoStopImage()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.2"));
        controller()->prepareMassivePing(
            scan->objectID(), { PingTarget { QStringLiteral("198.18.0.1"), scan->identifier() } });
        QVERIFY(scan->isRefreshing());
        QVERIFY(!scan->isRefreshingWithIndication());
        QCOMPARE(scan->imageForRefreshStatusName(), QStringLiteral("NSRefreshTemplate"));
    }

    void smartFolderRefetchesAfterItsRefresh()
    {
        Scan *smart = f->makeScan(ScanType::SmartFolder);
        smart->setFolderPredicateString(QStringLiteral("ip BEGINSWITH \"198.18.\""));
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.3"));
        f->makeHost(scan, QStringLiteral("198.18.0.2"));
        QCOMPARE(smart->hosts()->size(), 1);
        f->makeHost(scan, QStringLiteral("198.18.0.3"));
        QCOMPARE(smart->hosts()->size(), 1); // remembered
        smart->setIsRefreshing(true);
        smart->setIsRefreshing(false);
        QCOMPARE(smart->hosts()->size(), 1);
        f->clock.advance(199);
        QCOMPARE(smart->hosts()->size(), 1);
        f->clock.advance(1);
        QCOMPARE(smart->hosts()->size(), 2);
    }

    void countdownWithVisibleWindow()
    {
        setWindow(true, true);
        Scan *scan = monitoredScan(60);
        QVERIFY(scan->isMonitoring());
        QVERIFY(controller()->scansInMonitoringCycle().contains(scan->identifier()));
        QCOMPARE(scan->monitoringTimer()->fireDate(), f->clock.now().addSecs(1));
        QCOMPARE(*scan->statusText(), QStringLiteral("Next scan in 1 minute, 1 second."));
        f->clock.advanceSeconds(1);
        QCOMPARE(*scan->statusText(), QStringLiteral("Next scan in 1 minute."));
        f->clock.advanceSeconds(58);
        QCOMPARE(*scan->statusText(), QStringLiteral("Next scan in 2 seconds."));
        QCOMPARE(runsOf(scan), 0);
        f->clock.advanceSeconds(1);
        QCOMPARE(runsOf(scan), 1); // due one interval after the start
        QVERIFY(scan->isRefreshing());
        QVERIFY(!scan->monitoringStartDate().isValid());
        QVERIFY(!scan->monitoringTimer()->isActive());
        f->clock.runDue();
        QCOMPARE(controller()->pendingOperations(), 0);
        QVERIFY(scan->currentSimpleMassivePing()->hasRun());
        QVERIFY(!scan->currentSimpleMassivePing()->shouldDoAQuickScan());
        QCOMPARE(scan->currentSimpleMassivePing()->hostNames().size(), 3);

        // The refresh takes 20 s; the next countdown starts at its end.
        f->clock.advanceSeconds(20);
        QCOMPARE(runsOf(scan), 1);
        const QDateTime end = f->clock.now();
        finishRefresh(scan);
        QCOMPARE(scan->monitoringStartDate(), end);
        f->clock.advanceSeconds(59);
        QCOMPARE(runsOf(scan), 1);
        f->clock.advanceSeconds(1);
        QCOMPARE(runsOf(scan), 2);
    }

    void countdownWithHiddenWindow()
    {
        setWindow(true, false);
        Scan *scan = monitoredScan(120);
        // One tick now, then a single wait until one second after the refresh is due.
        QCOMPARE(scan->monitoringTimer()->fireDate(), f->clock.now().addSecs(121));
        QVERIFY(!scan->statusText()); // no status text while the window is hidden
        f->clock.advanceSeconds(120);
        QCOMPARE(runsOf(scan), 0);
        f->clock.advanceSeconds(1);
        QCOMPARE(runsOf(scan), 1);
        f->clock.runDue();
        QCOMPARE(f->clock.pendingCount(), 0); // no ticks while refreshing

        // The window becomes visible: an immediate tick and one per second.
        finishRefresh(scan);
        QCOMPARE(scan->monitoringTimer()->fireDate(), f->clock.now().addSecs(121));
        f->clock.advanceSeconds(30);
        setWindow(true, true);
        QCOMPARE(scan->monitoringTimer()->fireDate(), f->clock.now().addSecs(1));
        QCOMPARE(*scan->statusText(), QStringLiteral("Next scan in 1 minute, 31 seconds."));
        // Hidden again: back to one wait.
        setWindow(true, false);
        QCOMPARE(scan->monitoringTimer()->fireDate(), f->clock.now().addSecs(91));
    }

    void intervalChangeTakesEffectAtTheNextTick_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("runAt"); // seconds after the start
        QTest::newRow("visible: within a second") << true << 71;
        QTest::newRow("hidden: the old due time plus one second") << false << 121;
    }
    void intervalChangeTakesEffectAtTheNextTick()
    {
        QFETCH(bool, visible);
        QFETCH(int, runAt);
        setWindow(true, visible);
        Scan *scan = monitoredScan(120);
        f->clock.advanceSeconds(70);
        scan->setMonitoringIntervall(60.0);
        f->clock.advanceSeconds(runAt - 71);
        QCOMPARE(runsOf(scan), 0);
        f->clock.advanceSeconds(1);
        QCOMPARE(runsOf(scan), 1);
    }

    void zeroIntervalNeverRefreshesBackToBack()
    {
        // Zero is no interval: the default (120 s) applies.
        setWindow(true, false);
        Scan *scan = monitoredScan(0);
        QCOMPARE(scan->monitoringIntervall(), 120.0);
        f->clock.advanceSeconds(11);
        QCOMPARE(runsOf(scan), 0);
        f->clock.advanceSeconds(110);
        QCOMPARE(runsOf(scan), 1);
        finishRefresh(scan);
        QCOMPARE(runsOf(scan), 1);
        f->clock.advanceSeconds(120);
        QCOMPARE(runsOf(scan), 1);
        f->clock.advanceSeconds(1);
        QCOMPARE(runsOf(scan), 2);
    }

    void switchingOffEndsEverything()
    {
        setWindow(true, true);
        Scan *scan = monitoredScan(10);
        f->clock.advanceSeconds(10);
        QVERIFY(scan->isRefreshing());
        scan->setIsMonitoring(false);
        QVERIFY(!scan->isRefreshing());
        QVERIFY(!controller()->scansInMonitoringCycle().contains(scan->identifier()));
        QVERIFY(!scan->monitoringStartDate().isValid());
        QCOMPARE(*scan->statusText(), QString(""));
        f->clock.advanceSeconds(60);
        QCOMPARE(runsOf(scan), 1);
        QCOMPARE(scan->monitoringStartStopText(), QStringLiteral("Start Monitoring"));
    }

    void monitoringSwitchAnnouncesAndRecounts()
    {
        Scan *list = uniqueGeneralScanWithType(ScanType::MonitoringList, f->context.get());
        int recounts = 0;
        list->observe(QStringLiteral("totalDevices"), this, [&] { ++recounts; });
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.3"));
        QStringList announced;
        for (const QString &key :
            QStringList { "isMonitoring", "typeImage", "monitoringStartStopText", "isRefreshable" })
            scan->observe(key, this, [&announced, key] { announced << key; });
        scan->setIsMonitoring(true);
        QCOMPARE(announced, QStringList({ "isMonitoring", "isRefreshable", "typeImage", "monitoringStartStopText" }));
        QCOMPARE(recounts, 1);
        QCOMPARE(scan->monitoringStartStopText(), QStringLiteral("Stop Monitoring"));
        QCOMPARE(list->monitoringStartStopText(), QStringLiteral("Start Monitoring"));
        list->setIsMonitoring(true);
        QCOMPARE(list->monitoringStartStopText(), QStringLiteral("Start Monitoring")); // a general scan
        QVERIFY(!scan->setValueForKey(QStringLiteral("isMonitoring"), QVariant()));
    }

    void networkLossStallsAndReturnResumes()
    {
        setWindow(true, false);
        Scan *scan = monitoredScan(60);
        f->clock.advanceSeconds(30);
        f->setNetwork(false);
        f->processEvents();
        QVERIFY(!scan->isMonitoring());
        f->clock.advanceSeconds(31); // the pending wait fires and does nothing
        QCOMPARE(runsOf(scan), 0);
        f->clock.advanceSeconds(300);
        QCOMPARE(runsOf(scan), 0);

        f->setNetwork(true);
        f->processEvents();
        QVERIFY(scan->isMonitoring());
        f->clock.advanceSeconds(0.9);
        QCOMPARE(runsOf(scan), 0);
        f->clock.advanceSeconds(0.1); // resumes 1.0 s later: long past due, refreshes at once
        QCOMPARE(runsOf(scan), 1);
    }

    // Interface events while the network stays available (an address changed, an adapter
    // without link plugged in), before a tick and during a run, neither postpone nor restart
    // the countdown.
    void interfaceEventsKeepTheCountdown()
    {
        setWindow(true, true);
        Scan *scan = monitoredScan(60);
        f->clock.advanceSeconds(30);
        f->setNetwork(true, ModelTestFixture::gatewayMAC, QString(), 25);
        addAdapterWithoutLink(QStringLiteral("eth1"));
        f->processEvents();
        f->clock.advanceSeconds(29);
        QCOMPARE(runsOf(scan), 0);
        f->clock.advanceSeconds(1);
        QCOMPARE(runsOf(scan), 1); // due one interval after the start, as before the event
        f->clock.runDue();
        QVERIFY(scan->isRefreshing());

        f->clock.advanceSeconds(5);
        f->setNetwork(true, ModelTestFixture::gatewayMAC, QString(), 24);
        addAdapterWithoutLink(QStringLiteral("eth2"));
        f->processEvents();
        f->clock.advanceSeconds(2);
        QVERIFY(!scan->monitoringStartDate().isValid()); // the run goes on; no countdown yet
        finishRefresh(scan);
        QCOMPARE(scan->monitoringStartDate(), f->clock.now());
        f->clock.advanceSeconds(60);
        QCOMPARE(runsOf(scan), 2);
    }

    void monitoringOffDuringTheResumeDelay()
    {
        setWindow(true, false);
        Scan *scan = monitoredScan(60);
        f->setNetwork(false);
        f->processEvents();
        f->setNetwork(true);
        f->processEvents();
        scan->setIsMonitoring(false);
        f->clock.advanceSeconds(2);
        QVERIFY(!controller()->scansInMonitoringCycle().contains(scan->identifier()));
        f->clock.advanceSeconds(120);
        QCOMPARE(runsOf(scan), 0);
    }

    void monitoredScanFromTheStoreResumes()
    {
        Scan *scan = monitoredScan(300);
        const QString id = scan->identifier();
        f->reopenStore();
        QVERIFY(controller()->scansInMonitoringCycle().isEmpty());
        FetchRequest request(Scan::entityName());
        request.filter = predicateFilter(Predicate::parse(QStringLiteral("identifier == %@"), { id }));
        Scan *reloaded = f->context->fetch<Scan>(request).value(0);
        QVERIFY(reloaded);
        QVERIFY(controller()->scansInMonitoringCycle().contains(id));
        QVERIFY(reloaded->monitoringStartDate().isValid());
        QVERIFY(reloaded->monitoringTimer() && reloaded->monitoringTimer()->isActive());
    }

    // A worker's copy of a monitored scan (a backup reads every scan on a thread of its own)
    // leaves the cycle to the main thread's scan.
    void aWorkersCopyLeavesTheCycleAlone()
    {
        setWindow(true, false);
        Scan *scan = monitoredScan(300);
        QVERIFY(f->context->save());
        std::unique_ptr<ManagedObjectContext> worker = f->context->newWorkerContext();
        QThread thread;
        worker->moveToThread(&thread);
        int read = 0;
        connect(&thread, &QThread::started, worker.get(), [&] {
            read = int(worker->fetch<Scan>(FetchRequest(Scan::entityName())).size());
            worker.reset();
            thread.quit();
        });
        thread.start();
        QVERIFY(thread.wait(hx::test::waitMs(20000)));
        QVERIFY(read > 0);
        QCOMPARE(controller()->scansInMonitoringCycle().value(scan->identifier()).scan, scan);
        QVERIFY(scan->monitoringTimer() && scan->monitoringTimer()->isActive());
        f->clock.advanceSeconds(301);
        QCOMPARE(runsOf(scan), 1);
    }

    void deletionStopsTheSweepAndTimer()
    {
        Scan *scan = monitoredScan(60);
        QVERIFY(scan->monitoringTimer() && scan->monitoringTimer()->isActive());
        const QString id = scan->identifier();
        f->context->deleteObject(scan);
        QVERIFY(!controller()->scansInMonitoringCycle().contains(id));

        Scan *running = f->makeRangeScan(ScanType::Custom, QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.3"));
        DDSimpleMassivePing *sweep = controller()->prepareMassivePing(running->objectID(), running->ipRange());
        QVERIFY(sweep);
        f->context->deleteObject(running);
        QVERIFY(sweep->isStopped());
        QVERIFY(!running->currentSimpleMassivePing());
    }
};

QTEST_MAIN(tst_ScanRefresh)
#include "tst_ScanRefresh.moc"
