// The scan of the current network against a hand-made interface list: the network and its
// scan are made once and reused, renamed and re-ranged at every run, saved, selected and
// started 0.2 s later; the large-scan warning's three answers. Runs are only counted when
// queued, so nothing is sent.

#include "DynamicStoreTestAccess.h"
#include "SheetFixture.h"
#include "Waits.h"
#include "ui/scans/HXNewCustomScanViewController.h"
#include "ui/scans/HXScanCurrentNetwork.h"

class tst_HXScanCurrentNetwork : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SheetFixture> f;

    Scan *run()
    {
        return HXScanCurrentNetwork::run(
            { f->context.get(), UserDefaults::standard(), f->interfaceInfo.get(), f->tree.get() });
    }
    void network(bool available, int prefix = 24, const QString &wifi = QString())
    {
        f->setNetwork(available, ModelTestFixture::gatewayMAC, wifi, prefix);
        f->remakeInterfaceInfo();
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<SheetFixture>();
        UserDefaults::standard()->setBool(false, QStringLiteral("SuppressBigScanAlert"));
    }
    void cleanup()
    {
        if (HXScanSheets::customScanSheet()->isVisible())
            HXScanSheets::customScanSheet()->dismiss();
        f.reset();
    }

    void withoutNetworkLogsAndTells()
    {
        network(false);
        QVERIFY(!run());
        QVERIFY(f->scansOfType(ScanType::NetworkScan).isEmpty());
        QCOMPARE(f->context->fetch<Network>(FetchRequest(Network::entityName())).size(), 0);
        const QString log = f->log.join(QLatin1Char('\n'));
        QVERIFY(log.contains(QStringLiteral("WARNING: #H&h7j( - ")));
        QVERIFY(log.contains(QStringLiteral("| active interface: n/a")));
        QCOMPARE(f->alerts.size(), 1);
        QCOMPARE(f->alerts.first().message, QStringLiteral("Unable to scan the current network."));
        QCOMPARE(f->alerts.first().informativeText, QStringLiteral("No active interface has been found."));
    }

    // Without a neighbour entry for the gateway the kernel is asked first; the command goes on
    // with what it found, or says what is missing.
    void gatewayResolvedFirst_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("gateway answers") << true;
        QTest::newRow("gateway silent") << false;
    }
    void gatewayResolvedFirst()
    {
        QFETCH(bool, answers);
        f->setNetwork(true, QString());
        f->remakeInterfaceInfo();
        QStringList asked;
        DynamicStoreTestAccess::setNeighbourResolver(&f->networkState, [&](const QString &address) {
            asked << address;
            if (answers)
                f->setNetwork(true, ModelTestFixture::gatewayMAC);
        });
        QList<Scan *> finished;
        QVERIFY(!HXScanCurrentNetwork::run(
            { f->context.get(), UserDefaults::standard(), f->interfaceInfo.get(), f->tree.get() },
            [&](Scan *scan) { finished << scan; }));
        QVERIFY(f->alerts.isEmpty());
        HX_TRY_COMPARE(finished.size(), 1, 5000);
        QCOMPARE(asked, QStringList { QStringLiteral("198.18.0.1") });
        if (answers) {
            QVERIFY(finished.first());
            QCOMPARE(finished.first()->networks().value(0)->macAddress(), ModelTestFixture::gatewayMAC);
            QCOMPARE(f->tree->selectedScan(), finished.first());
            QVERIFY(f->alerts.isEmpty());
        } else {
            QVERIFY(!finished.first());
            QVERIFY(f->scansOfType(ScanType::NetworkScan).isEmpty());
            QCOMPARE(f->alerts.size(), 1);
            QCOMPARE(f->alerts.first().informativeText,
                QStringLiteral("The gateway 198.18.0.1 did not answer: its hardware address is unknown."));
        }
        DynamicStoreTestAccess::setNeighbourResolver(&f->networkState, {});
    }

    void makesThenReusesTheScan()
    {
        Scan *scan = run();
        QVERIFY(scan);
        QCOMPARE(f->scansOfType(ScanType::NetworkScan).size(), 1);
        QCOMPARE(scan->networks().size(), 1);
        Network *net = scan->networks().first();
        QCOMPARE(net->macAddress(), ModelTestFixture::gatewayMAC);
        QCOMPARE(scan->name().value_or(QString()), net->name());
        QCOMPARE(scan->IPFrom().toString(), QStringLiteral("198.18.0.0"));
        QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.18.0.255"));
        QVERIFY(!f->context->hasChanges());
        QCOMPARE(f->selectedScan(), scan);
        QVERIFY(!scan->autoRefreshIsBeingPaused());
        // Prepared at once, queued 0.2 s later.
        FakeScanEngine *engine = FakeScanEngine::instance();
        QCOMPARE(engine->preparedRuns().size(), 1);
        QCOMPARE(engine->preparedRuns().first().hosts.size(), 254);
        f->clock.advance(199);
        QVERIFY(f->engine.queued.isEmpty());
        f->clock.advance(1);
        QCOMPARE(f->engine.queued, QList<int>({ 254 }));
        scan->setIsRefreshing(false);

        // Again, on a wider subnet of the same gateway, with a Wi-Fi name.
        network(true, 23, QStringLiteral("Office"));
        Scan *again = run();
        QCOMPARE(again, scan);
        QCOMPARE(f->scansOfType(ScanType::NetworkScan).size(), 1);
        QCOMPARE(scan->name().value_or(QString()), QStringLiteral("Office"));
        QCOMPARE(scan->IPFrom().toString(), QStringLiteral("198.18.0.0"));
        QCOMPARE(scan->IPTo().toString(), QStringLiteral("198.18.1.255"));
        QCOMPARE(f->context->fetch<Network>(FetchRequest(Network::entityName())).size(), 1);
        QVERIFY(f->alerts.isEmpty());
    }

    void nameTakenByAnotherScan()
    {
        // An Ethernet network without a named gateway host is named by its MAC.
        f->makeScan(ScanType::Custom, ModelTestFixture::gatewayMAC);
        Scan *scan = run();
        QCOMPARE(scan->networks().first()->name(), ModelTestFixture::gatewayMAC);
        QCOMPARE(scan->name().value_or(QString()), ModelTestFixture::gatewayMAC + QStringLiteral(" 2"));
    }

    void largeScanWarning_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("suppress");
        QTest::newRow("scan") << false << 0 << false;
        QTest::newRow("custom scan") << false << 1 << false;
        QTest::newRow("cancel, new scan, suppressed") << false << 2 << true;
        QTest::newRow("cancel keeps an existing scan") << true << 2 << false;
    }
    void largeScanWarning()
    {
        QFETCH(bool, existing);
        QFETCH(int, answer);
        QFETCH(bool, suppress);
        Scan *before = nullptr;
        if (existing) {
            before = run();
            before->setIsRefreshing(false);
            f->alerts.clear();
            FakeScanEngine::instance()->clearPreparedRuns();
        }
        network(true, 16);
        f->answers << qMakePair(answer, suppress);
        Scan *scan = run();
        QCOMPARE(f->alerts.size(), 1);
        const AlertRequest &alert = f->alerts.first();
        QCOMPARE(alert.message, QStringLiteral("You are trying to create a Scan with 65534 Hosts."));
        QCOMPARE(alert.informativeText,
            QStringLiteral("It may take up to 38 minutes to complete the Scan. You could also create a Scan with a "
                           "custom range."));
        QCOMPARE(alert.buttons,
            QStringList({ QStringLiteral("Scan"), QStringLiteral("Custom Scan"), QStringLiteral("Cancel") }));
        QCOMPARE(UserDefaults::standard()->boolForKey(QStringLiteral("SuppressBigScanAlert")), suppress);
        const QList<Scan *> scans = f->scansOfType(ScanType::NetworkScan);
        switch (answer) {
        case 0:
            QVERIFY(scan);
            QCOMPARE(FakeScanEngine::instance()->preparedRuns().size(), 1);
            break;
        case 1:
            QVERIFY(!scan);
            QCOMPARE(scans.size(), 1);
            QVERIFY(scans.first()->hasChanges()); // not saved
            QCOMPARE(scans.first()->IPTo().toString(), QStringLiteral("198.18.255.255"));
            QVERIFY(HXScanSheets::customScanSheet()->isVisible());
            QVERIFY(FakeScanEngine::instance()->preparedRuns().isEmpty());
            break;
        default:
            QVERIFY(!scan);
            QVERIFY(FakeScanEngine::instance()->preparedRuns().isEmpty());
            if (existing) {
                QCOMPARE(scans, QList<Scan *>({ before }));
                // Its range followed its network to the /16; Cancel changed nothing more.
                QCOMPARE(before->IPTo().toString(), QStringLiteral("198.18.255.255"));
                QVERIFY(FakeScanEngine::instance()->preparedRuns().isEmpty());
            } else {
                QVERIFY(scans.isEmpty());
            }
        }
        // Suppressed or not, a second run on the same network warns only without suppression.
        if (suppress) {
            f->alerts.clear();
            QVERIFY(run());
            QVERIFY(f->alerts.isEmpty());
        }
    }
};

QTEST_MAIN(tst_HXScanCurrentNetwork)
#include "tst_HXScanCurrentNetwork.moc"
