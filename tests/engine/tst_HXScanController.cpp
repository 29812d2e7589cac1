// The scan engine against a real store: preparation and end of runs, answers matched to hosts,
// progress, follow-up results, status notifications (a recording notification server on the
// private session bus) and the monitoring activity. The sweep's reports are fed directly, as
// the sweep hands them over on the main thread; no probe leaves this process except to loopback.

#include "FailingReads.h"
#include "FakeNotificationServer.h"
#include "HXScanControllerTestAccess.h"
#include "HostValues.h"
#include "ModelTestFixture.h"
#include "SetupSkip.h"
#include "SignalRecorder.h"
#include "UserNotificationCenterTestAccess.h"
#include "Waits.h"
#include "engine/HXScanController.h"
#include "model/entities/DNS.h"
#include "model/entities/IPv6.h"
#include "model/entities/Log.h"
#include "model/entities/Port.h"
#include "model/predicate/PredicateFilter.h"
#include "net/dnssd/HXMDNSServiceListBrowser.h"
#include "platform/MainThread.h"
#include "platform/UserNotificationCenter.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <thread>

namespace {

// A fresh engine for every test.
class Engine : public HXScanController
{
public:
    Engine() = default;
};

const QString kHostMAC = QStringLiteral("02:00:00:00:00:20");
const QString kOtherMAC = QStringLiteral("02:00:00:00:00:21");
const QString kGatewayMAC = QStringLiteral("02:00:5E:00:00:01");

PingTargetList targets(const Scan *scan, int count, const QString &prefix = QStringLiteral("198.18.0."))
{
    PingTargetList list;
    for (int i = 1; i <= count; ++i)
        list << PingTarget { prefix + QString::number(i), scan->identifier() };
    return list;
}

} // namespace

class tst_HXScanController : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModelTestFixture> f;
    std::unique_ptr<Engine> engine;
    int saves = 0;

    // A recording notification server and a centre of the engine's own on the private bus.
    struct Notifications
    {
        FakeNotificationServer server;
        UserNotificationCenter center { QDBusConnection::sessionBus() };
        QSignalSpy delivered { &center, &UserNotificationCenter::delivered };
    };
    std::unique_ptr<Notifications> notifications;
    bool startNotifications()
    {
        notifications = std::make_unique<Notifications>();
        engine->setNotificationCenter(&notifications->center);
        return notifications->server.isRegistered();
    }

    // A custom scan bound to the active network, every follow-up probe off (probes are tested
    // where their answers come back).
    Scan *makeScan(HostIdentificationType identification = HostIdentificationType::MACOrIP)
    {
        Scan *scan = f->makeQuietRangeScan(QStringLiteral("198.18.0.1"), QStringLiteral("198.18.0.3"));
        scan->setHostIdentificationType(identification);
        Network *network = f->makeNetwork(ModelTestFixture::gatewayMAC);
        network->setBroadcastIP(QStringLiteral("198.18.0.255"));
        network->setNetworkIP(QStringLiteral("198.18.0.0"));
        scan->addNetwork(network);
        return scan;
    }

    DDSimpleMassivePing *prepare(Scan *scan, int count = 3)
    {
        return engine->prepareMassivePing(scan->objectID(), targets(scan, count));
    }

    // A new start of the engine over the stored scan, and a run of it prepared.
    bool startAgainAndPrepare(Scan **scan, DDSimpleMassivePing **sweep)
    {
        engine->setManagedObjectContext(nullptr);
        f->reopenStore();
        engine->setManagedObjectContext(f->context.get());
        *scan = f->context->fetch<Scan>(FetchRequest(Scan::entityName())).value(0);
        *sweep = *scan ? prepare(*scan) : nullptr;
        return *sweep;
    }

    void answer(DDSimpleMassivePing *sweep, Scan *scan, const QString &ip, const QString &mac, const QVariant &time)
    {
        engine->simpleMassivePingDidSuccessfullyPingAddress(
            sweep, ip, mac, time, scan->identifier(), QVariant::fromValue(scan->objectID()));
    }

    QList<Device *> hostsOf(Scan *scan)
    {
        f->processEvents();
        return scan->devices();
    }

    static QVariant lastPingTime(Device *host)
    {
        Ping *ping = host->lastPing();
        return ping ? ping->time() : QVariant();
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<ModelTestFixture>();
        UserDefaults::standard()->setObject(
            QVariantMap { { QStringLiteral("22"), QStringLiteral("ssh") }, { QStringLiteral("80"), QStringLiteral("http") } },
            QStringLiteral("PortList"));
        engine = std::make_unique<Engine>();
        engine->setManagedObjectContext(f->context.get());
        engine->setNotificationCenter(nullptr);
        saves = 0;
        engine->setSaveAction([this] { ++saves; });
        ScanEngine::install(engine.get());
    }

    void cleanup()
    {
        engine->setNotificationCenter(nullptr);
        notifications.reset();
        ScanEngine::install(FakeScanEngine::instance());
        engine->setScansInMonitoringCycle({});
        engine.reset();
        f.reset();
    }

    // ---- preparation and the end of a run --------------------------------------------------------

    void preparation_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ready") << "ready" << 254 << true;
        QTest::newRow("already refreshing") << "refreshing" << 3 << false;
        QTest::newRow("deleted") << "deleted" << 3 << false;
        QTest::newRow("a host, not a scan") << "host" << 3 << false;
        QTest::newRow("empty list") << "ready" << 0 << false;
    }

    void preparation()
    {
        QFETCH(QString, state);
        QFETCH(int, addresses);
        QFETCH(bool, accepted);
        // The default port list of 15 entries.
        UserDefaults::standard()->removeObject(QStringLiteral("PortList"));
        QCOMPARE(UserDefaults::standard()->dictionaryForKey(QStringLiteral("PortList")).size(), 15);
        Scan *scan = makeScan();
        ObjectID id = scan->objectID();
        if (state == QLatin1String("refreshing"))
            QVERIFY(prepare(scan));
        if (state == QLatin1String("deleted"))
            f->context->deleteObject(scan);
        if (state == QLatin1String("host"))
            id = f->makeHost(scan, QStringLiteral("198.18.0.5"))->objectID();
        const int before = engine->numberOfScansBeingRefreshed();
        const int objectsBefore = scan->numberOfObjectsInScan();

        DDSimpleMassivePing *sweep = engine->prepareMassivePing(id, targets(scan, addresses));
        QCOMPARE(sweep != nullptr, accepted);
        QCOMPARE(engine->numberOfScansBeingRefreshed(), before + (accepted ? 1 : 0));
        if (!accepted) {
            QCOMPARE(scan->numberOfObjectsInScan(), objectsBefore);
            return;
        }
        QCOMPARE(scan->numberOfAddressesBeingScanned(), 254);
        QCOMPARE(scan->numberOfPortsBeingScanned(), 15);
        QCOMPARE(scan->numberOfObjectsInScan(), 4064);
        QVERIFY(scan->isRefreshing());
        QCOMPARE(scan->currentSimpleMassivePing(), sweep);
        QCOMPARE(sweep->timeoutInSec(), double(1.7f));
        QCOMPARE(sweep->triggeredScanObjectID().value<ObjectID>(), scan->objectID());
        QVERIFY(engine->mdnsLocalServiceListBrowser()->isBrowsing());
        QCOMPARE(engine->mdnsLocalServiceListBrowser()->domain(), QStringLiteral("local."));
    }

    void overlappingRunsSaveOnceAfterTheLast()
    {
        Scan *a = makeScan();
        Scan *b = makeScan();
        QSignalSpy ended(engine.get(), &HXScanController::runEnded);
        QVERIFY(prepare(a));
        QVERIFY(prepare(b));
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 2);
        a->setNumberOfFinishedPings(a->numberOfObjectsInScan());
        f->clock.advanceSeconds(2);
        // Prepared again before its clean-up: the count holds both runs.
        QVERIFY(prepare(a));
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 3);
        a->setIsRefreshing(false); // stopped by the user
        b->setNumberOfFinishedPings(b->numberOfObjectsInScan());
        QCOMPARE(ended.size(), 3);
        f->clock.advanceSeconds(4.9);
        QCOMPARE(saves, 0);
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 2);
        f->clock.advanceSeconds(0.1);
        QCOMPARE(saves, 1);
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 0);

        // A run ending during an import lowers the count without saving.
        QVERIFY(prepare(a));
        a->setIsRefreshing(false);
        HXImportController::sharedInstance()->setIsDoingAnImport(true);
        f->clock.advanceSeconds(5);
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
        QCOMPARE(saves, 1);
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 0);
    }

    // Runs that always overlap (two monitored scans taking turns) never leave the engine idle:
    // the store is still saved once a minute, and once more after the last run.
    void aStreamOfRunsStillSaves()
    {
        Scan *a = makeScan();
        Scan *b = makeScan();
        QVERIFY(prepare(a));
        for (int i = 0; i < 20; ++i) {
            Scan *starting = i % 2 ? a : b;
            Scan *ending = i % 2 ? b : a;
            QVERIFY(prepare(starting));
            ending->setNumberOfFinishedPings(ending->numberOfObjectsInScan());
            f->clock.advanceSeconds(10);
        }
        QVERIFY(engine->numberOfScansBeingRefreshed() > 0);
        QCOMPARE(saves, 2); // 60 s after the first put-off save (at 65 s and 135 s)
        a->setNumberOfFinishedPings(a->numberOfObjectsInScan());
        f->clock.advanceSeconds(5);
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 0);
        QCOMPARE(saves, 3);
    }

    void savedForRealWithoutSaveAction()
    {
        engine->setSaveAction({});
        Scan *scan = makeScan();
        QVERIFY(prepare(scan));
        scan->setNumberOfFinishedPings(scan->numberOfObjectsInScan());
        QSignalSpy saved(engine.get(), &HXScanController::storeSaved);
        f->clock.advanceSeconds(5);
        QCOMPARE(saved.size(), 1);
        QVERIFY(!f->context->hasChanges());
    }

    // ---- answers -----------------------------------------------------------------------------------

    void answers_data()
    {
        // Existing hosts: "ip|mac|ping" (empty ping: none; "willBeDeleted" marks the host).
        QTest::addColumn<int>("identification");
        QTest::addColumn<bool>("monitored");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<double>("time");
        QTest::addColumn<int>("hosts"); // after the answer
        QTest::addColumn<int>("matched"); // index of the existing host updated, -1 a new host, -2 none
        QTest::addColumn<QString>("expectIp");
        QTest::addColumn<QString>("expectMac");
        QTest::addColumn<QVariant>("expectPing");
        QTest::addColumn<QString>("expectType");
        QTest::addColumn<QString>("expectLog");
        const int mac = 0, ipOnly = 1;
        const QString ip20 = QStringLiteral("198.18.0.20"), ip21 = QStringLiteral("198.18.0.21");
        auto row = [](const char *name) { return &QTest::newRow(name); };
        *row("new host by MAC") << mac << false << QStringList() << ip20 << kHostMAC << 12.5 << 1 << -1 << ip20
                                << kHostMAC << QVariant(12.5) << QString() << QString();
        *row("known MAC at a new address") << mac << false << QStringList { ip21 + "|" + kHostMAC + "|5" } << ip20
                                           << kHostMAC << 12.5 << 1 << 0 << ip20 << kHostMAC << QVariant(12.5)
                                           << QString() << "New IP address:";
        *row("address-only scan: other MAC kept") << ipOnly << false << QStringList { ip20 + "|" + kOtherMAC + "|5" }
                                                  << ip20 << kHostMAC << 12.5 << 1 << 0 << ip20 << kOtherMAC
                                                  << QVariant(12.5) << QString() << QString();
        *row("address-only scan: MAC given") << ipOnly << false << QStringList { ip20 + "||5" } << ip20 << kHostMAC
                                             << 12.5 << 1 << 0 << ip20 << kHostMAC << QVariant(12.5) << QString()
                                             << "New MAC address:";
        *row("no MAC: the MAC-less host") << mac << false << QStringList { ip20 + "||5", ip21 + "||5" } << ip20
                                          << QString() << 3.0 << 2 << 0 << ip20 << QString() << QVariant(3.0)
                                          << QString() << QString();
        *row("no MAC: new host") << mac << false << QStringList { ip20 + "|" + kHostMAC + "|5" } << ip20 << QString()
                                 << 3.0 << 2 << -1 << ip20 << QString() << QVariant(3.0) << QString()
                                 << "Host has been found in the local ARP cache.";
        *row("MAC-less host adopted") << mac << false << QStringList { ip20 + "||0" } << ip20 << kHostMAC << 12.5 << 1
                                      << 0 << ip20 << kHostMAC << QVariant(12.5) << QString()
                                      << "Host has also been found in the local ARP cache.";
        *row("cached answer of a host now elsewhere") << mac << false << QStringList { ip21 + "|" + kHostMAC + "|5" }
                                                      << ip20 << kHostMAC << 0.0 << 1 << -2 << ip21 << kHostMAC
                                                      << QVariant(5.0) << QString() << QString();
        *row("cached answer, answered before") << mac << false << QStringList { ip20 + "|" + kHostMAC + "|5" } << ip20
                                               << kHostMAC << 0.0 << 1 << 0 << ip20 << kHostMAC << QVariant(-1.0)
                                               << QString() << QString();
        *row("cached answer, never answered") << mac << false << QStringList { ip20 + "|" + kHostMAC + "|0" } << ip20
                                              << kHostMAC << 0.0 << 1 << 0 << ip20 << kHostMAC << QVariant(0.0)
                                              << QString() << QString();
        *row("new host with the gateway's MAC") << mac << false << QStringList() << "198.18.0.1" << kGatewayMAC << 1.0
                                                << 1 << -1 << "198.18.0.1" << kGatewayMAC << QVariant(1.0)
                                                << Device::autoTypeDefaultGateway << QString();
        *row("known gateway host keeps its type") << mac << false << QStringList { "198.18.0.1|" + kGatewayMAC + "|5" }
                                                  << "198.18.0.1" << kGatewayMAC << 1.0 << 1 << 0 << "198.18.0.1"
                                                  << kGatewayMAC << QVariant(1.0) << QString() << QString();
        *row("broadcast address") << mac << false << QStringList() << "198.18.0.255" << QString() << 1.0 << 0 << -2
                                  << QString() << QString() << QVariant() << QString() << QString();
        *row("network address") << mac << false << QStringList() << "198.18.0.0" << QString() << 1.0 << 0 << -2
                                << QString() << QString() << QVariant() << QString() << QString();
        *row("this computer") << mac << false << QStringList() << "198.18.0.10" << QString() << 0.1 << 1 << -1
                              << "198.18.0.10" << "02:00:00:AA:BB:01" << QVariant(double(0.1f))
                              << Device::autoTypeHostCreatedScan << QString();
        *row("this computer again: its host") << mac << false << QStringList { "198.18.0.10|02:00:00:AA:BB:01|5" }
                                              << "198.18.0.10" << QString() << 0.1 << 1 << 0 << "198.18.0.10"
                                              << "02:00:00:AA:BB:01" << QVariant(double(0.1f))
                                              << Device::autoTypeHostCreatedScan << QString();
        *row("monitored scan: unmarked host untouched") << mac << true << QStringList { ip20 + "|" + kHostMAC + "|5" }
                                                        << ip20 << kHostMAC << 12.5 << 1 << -2 << ip20 << kHostMAC
                                                        << QVariant(5.0) << QString() << QString();
        *row("monitored scan: new host made") << mac << true << QStringList() << ip20 << kHostMAC << 12.5 << 1 << -1
                                              << ip20 << kHostMAC << QVariant(12.5) << QString() << QString();
        *row("host marked for deletion") << mac << false << QStringList { ip20 + "|" + kHostMAC + "|5|willBeDeleted" }
                                         << ip20 << kHostMAC << 12.5 << 1 << -2 << ip20 << kHostMAC << QVariant(5.0)
                                         << QString() << QString();
    }

    void answers()
    {
        QFETCH(int, identification);
        QFETCH(bool, monitored);
        QFETCH(QStringList, existing);
        QFETCH(QString, ip);
        QFETCH(QString, mac);
        QFETCH(double, time);
        QFETCH(int, hosts);
        QFETCH(int, matched);
        QFETCH(QString, expectIp);
        QFETCH(QString, expectMac);
        QFETCH(QVariant, expectPing);
        QFETCH(QString, expectType);
        QFETCH(QString, expectLog);

        Scan *scan = makeScan(HostIdentificationType(identification));
        QList<Device *> known;
        for (const QString &spec : existing) {
            const QStringList parts = spec.split(QLatin1Char('|'));
            Device *host = f->makeHost(scan, parts[0], parts[1].isEmpty() ? QString() : parts[1]);
            if (!parts[2].isEmpty())
                host->addPing(parts[2].toDouble());
            host->setWillBeMonitored(false);
            if (parts.value(3) == QLatin1String("willBeDeleted"))
                host->setWillBeDeleted(true);
            known << host;
        }
        f->clock.advanceSeconds(1); // pings are ordered by date
        if (monitored) {
            scan->setMonitoringIntervall(3600.0);
            scan->setIsMonitoring(true);
        }
        DDSimpleMassivePing *sweep = prepare(scan);
        QVERIFY(sweep);
        const QVariant timeValue = time == 0 ? QVariant(0) : QVariant(float(time));
        const int finishedBefore = scan->numberOfFinishedPings();

        answer(sweep, scan, ip, mac, timeValue);

        // Every answer counts its ports: its own probes are off here.
        QCOMPARE(scan->numberOfFinishedPings(), finishedBefore + 2);
        const QList<Device *> after = hostsOf(scan);
        QCOMPARE(after.size(), hosts);
        Device *host = nullptr;
        if (matched >= 0) {
            host = known[matched];
        } else if (matched == -1) {
            for (Device *candidate : after)
                if (!known.contains(candidate))
                    host = candidate;
        } else if (!known.isEmpty()) {
            host = known.first(); // unchanged
        }
        if (!host)
            return;
        QCOMPARE(host->ip(), expectIp);
        QCOMPARE(host->mac(), expectMac);
        QCOMPARE(lastPingTime(host).toDouble(), expectPing.toDouble());
        QCOMPARE(host->storedValue(QStringLiteral("type")).toString(), expectType);
        if (!expectLog.isEmpty())
            QVERIFY2(logMessages(host).join(QLatin1Char('\n')).contains(expectLog),
                qPrintable(logMessages(host).join(QStringLiteral(" / "))));
        if (expectType == Device::autoTypeHostCreatedScan)
            QCOMPARE(host->modelID(), engine->modelIDForThisHost());
    }

    void answersThatDoNotCount_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("hosts");
        QTest::newRow("no network") << "no network" << 0 << 0;
        QTest::newRow("after the run's end") << "ended" << 0 << 0;
        QTest::newRow("quick scan after the end") << "quick" << 2 << 1;
        QTest::newRow("during an import") << "import" << 0 << 0;
    }

    void answersThatDoNotCount()
    {
        QFETCH(QString, situation);
        QFETCH(int, counted);
        QFETCH(int, hosts);
        Scan *scan = makeScan();
        DDSimpleMassivePing *sweep = prepare(scan);
        QVERIFY(sweep);
        if (situation == QLatin1String("no network")) {
            f->setNetwork(false);
            f->remakeInterfaceInfo();
        }
        if (situation == QLatin1String("ended") || situation == QLatin1String("quick"))
            scan->setIsRefreshing(false);
        if (situation == QLatin1String("quick"))
            sweep->setShouldDoAQuickScan(true);
        if (situation == QLatin1String("import"))
            HXImportController::sharedInstance()->setIsDoingAnImport(true);
        const int before = scan->numberOfFinishedPings();
        answer(sweep, scan, QStringLiteral("198.18.0.2"), kHostMAC, QVariant(float(2.5)));
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
        QCOMPARE(scan->numberOfFinishedPings(), before + counted);
        QCOMPARE(hostsOf(scan).size(), hosts);
        QCOMPARE(sweep->didCancelAllPings(), situation == QLatin1String("import"));
    }

    // ---- sends, failures and the end of the sweep ------------------------------------------------------

    void sendsAndFailuresReachTheObjects()
    {
        Scan *scan = makeScan();
        DDSimpleMassivePing *sweep = prepare(scan);
        QCOMPARE(scan->numberOfObjectsInScan(), 9);
        const QVariant id = QVariant::fromValue(scan->objectID());
        for (int i = 1; i <= 3; ++i) {
            const QString ip = QStringLiteral("198.18.0.%1").arg(i);
            engine->simpleMassivePingDidSendPingForScanObjectID(sweep, id, ip);
            QCOMPARE(scan->lastIPBeingPinged(), ip);
            engine->simpleMassivePingDidFailToPingAddress(sweep, ip, id, scan->identifier());
        }
        QVERIFY(!scan->isRefreshing());
        QVERIFY(hostsOf(scan).isEmpty());
    }

    void failureRecordsPing_data()
    {
        QTest::addColumn<bool>("includeCached");
        QTest::addColumn<QVariant>("previous");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("mac");
        // "Cached" is for a host of the DNS cache; one known by its MAC that the kernel did not
        // find is not here.
        QTest::newRow("never answered, from the DNS cache, cached hosts included")
            << true << QVariant() << false << 0.0 << QString();
        QTest::newRow("never answered, known by its MAC, cached hosts included")
            << true << QVariant() << false << -1.0 << kHostMAC;
        QTest::newRow("never answered") << false << QVariant() << false << -1.0 << QString();
        QTest::newRow("answered before") << true << QVariant(4.0) << false << -1.0 << kHostMAC;
        QTest::newRow("host marked for a quick scan")
            << true << QVariant(4.0) << true << -1.0 << kHostMAC;
    }

    void failureRecordsPing()
    {
        QFETCH(bool, includeCached);
        QFETCH(QVariant, previous);
        QFETCH(bool, quick);
        QFETCH(double, expected);
        QFETCH(QString, mac);
        Scan *scan = makeScan();
        scan->setIncludeCashedHosts(includeCached);
        Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"), mac);
        if (previous.isValid())
            host->addPing(previous);
        host->setDoQuickScan(quick);
        f->clock.advanceSeconds(1);
        DDSimpleMassivePing *sweep = prepare(scan);
        engine->simpleMassivePingDidFailToPingAddress(
            sweep, QStringLiteral("198.18.0.2"), QVariant::fromValue(scan->objectID()), scan->identifier());
        QCOMPARE(lastPingTime(host).toDouble(), expected);
        QVERIFY(!host->doQuickScan());
        QCOMPARE(scan->numberOfFinishedPings(), 2);
    }

    void sweepEndEndsARunWithDroppedReports()
    {
        Scan *scan = makeScan();
        DDSimpleMassivePing *sweep = prepare(scan);
        const QVariant id = QVariant::fromValue(scan->objectID());
        for (int i = 1; i <= 3; ++i)
            engine->simpleMassivePingDidSendPingForScanObjectID(sweep, id, QStringLiteral("198.18.0.%1").arg(i));
        // Two answers were dropped on the way.
        engine->simpleMassivePingDidFailToPingAddress(sweep, QStringLiteral("198.18.0.1"), id, scan->identifier());
        QVERIFY(scan->isRefreshing());
        engine->simpleMassivePingDidFinishPingingAllAddressesForTriggeredScanObjectID(sweep, id);
        QVERIFY(!scan->isRefreshing());
        QVERIFY(scan->lastIPBeingPinged().isEmpty());
        QVERIFY2(f->log.join('\n').contains(QStringLiteral(
                     "ended with 5 of 9 results counted; the refresh is ended. Not counted: 198.18.0.2 (no result "
                     "from the sweep), 198.18.0.3 (no result from the sweep)")),
            qPrintable(f->log.join('\n')));
        f->clock.advanceSeconds(5);
        QCOMPARE(saves, 1);
    }

    // A real run over loopback whose last reports and return reach a main thread that was busy
    // while another worker's task waited for it (a port probe, a look-up): its end is the end
    // report, after every result, not the run's return.
    void runEndsAfterItsLastResults()
    {
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.3"));
        scan->setTimeout(300);
        for (auto setter : { &Scan::setLookForDNSNames, &Scan::setLookForNetBIOSName, &Scan::setLookForOpenPorts,
                 &Scan::setLookForIPv6, &Scan::setLookForMDNSName })
            (scan->*setter)(false);
        const PingTargetList list = targets(scan, 3, QStringLiteral("127.0.0."));
        DDSimpleMassivePing *sweep = engine->prepareMassivePing(scan->objectID(), list);
        QVERIFY(sweep);
        QCOMPARE(scan->numberOfObjectsInScan(), 9);
        engine->addMassivePingOperation(sweep, list);
        HX_TRY_VERIFY(scan->numberOfFinishedPings() >= 1, 5000);
        MainThread::post([] { });
        bool returned = false;
        std::thread waiter(
            [&] { returned = engine->pingOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(15000)); });
        waiter.join();
        QVERIFY(returned);
        HX_TRY_VERIFY(!scan->isRefreshing(), 5000);
        QCOMPARE(scan->numberOfFinishedPings(), 9);
        QVERIFY2(!f->log.join('\n').contains(QStringLiteral("results counted")), qPrintable(f->log.join('\n')));
        const QList<Device *> hosts = hostsOf(scan);
        QCOMPARE(hosts.size(), 3);
        for (Device *host : hosts)
            QVERIFY2(lastPingTime(host).toDouble() > 0, qPrintable(host->ip()));
    }

    void sweepEndWaitsForPortProbes()
    {
        Scan *scan = makeScan();
        DDSimpleMassivePing *sweep = prepare(scan, 1);
        const QVariant id = QVariant::fromValue(scan->objectID());
        Device *host = f->makeHost(scan, QStringLiteral("127.0.0.1"), kHostMAC);
        engine->simpleMassivePingDidSendPingForScanObjectID(sweep, id, QStringLiteral("127.0.0.1"));
        // A port scan of the loopback host: its probes count the ports one by one.
        engine->startPortScan(host, QStringLiteral("127.0.0.1"), 1.0, id);
        engine->simpleMassivePingDidFinishPingingAllAddressesForTriggeredScanObjectID(sweep, id);
        QVERIFY(scan->isRefreshing());
        QVERIFY(waitUntil([&] { return !scan->isRefreshing(); }, 10000));
        QCOMPARE(scan->numberOfFinishedPings(), 3);
        QVERIFY(!f->log.join('\n').contains(QStringLiteral("results counted")));
    }

    void guardEndsARunThatNeverReports()
    {
        Scan *scan = makeScan();
        DDSimpleMassivePing *sweep = prepare(scan, 20);
        QVERIFY(sweep);
        const qint64 interval = HXScanController::guardIntervalMs(20, sweep->timeoutInSec());
        QVERIFY(interval > 20 * 300 + 1700 && interval < 20 * 300 + 1700 + 60000);
        engine->armGuard(scan->objectID());
        f->clock.advance(interval - 1);
        QVERIFY(scan->isRefreshing());
        f->clock.advance(1);
        QVERIFY(!scan->isRefreshing());
        QVERIFY(f->log.join('\n').contains(QStringLiteral("made no progress in time (0 of 60)")));
    }

    // ---- follow-up results ------------------------------------------------------------------------------

    void resultsForGoneHostsAreDropped_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("deleted"); // else marked for deletion
        for (const char *result : { "dns", "dnsFailed", "netbios", "ipv6", "openPort", "closedPort" }) {
            QTest::addRow("%s, deleted", result) << QString::fromLatin1(result) << true;
            QTest::addRow("%s, marked", result) << QString::fromLatin1(result) << false;
        }
    }

    void resultsForGoneHostsAreDropped()
    {
        QFETCH(QString, result);
        QFETCH(bool, deleted);
        Scan *scan = makeScan();
        scan->setIncludeCashedHosts(true);
        Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"), kHostMAC);
        host->addPing(5.0);
        host->updateDNSNames({ QStringLiteral("old.lab") });
        host->addOpenPort(22, 1.0);
        host->setNetbiosName(QStringLiteral("OLD"));
        const QVariant hostId = QVariant::fromValue(host->objectID());
        const QVariant scanId = QVariant::fromValue(scan->objectID());
        if (deleted)
            f->context->deleteObject(host);
        else
            host->setWillBeDeleted(true);
        f->log.clear();

        if (result == QLatin1String("dns"))
            engine->dnsNamesResolved({ QStringLiteral("new.lab") }, QStringLiteral("198.18.0.2"), hostId, scanId);
        else if (result == QLatin1String("dnsFailed"))
            engine->dnsResolveFailed(hostId, scanId);
        else if (result == QLatin1String("netbios"))
            engine->didRespondWithServerName(QStringLiteral("NEW"), QStringLiteral("GROUP"), hostId);
        else if (result == QLatin1String("ipv6"))
            engine->didRespondWithIPv6Addresses({ QStringLiteral("FD00::2") }, hostId);
        else if (result == QLatin1String("openPort"))
            engine->portScannerFoundOpenPort(nullptr, 80, QStringLiteral("198.18.0.2"), hostId, scanId, 1.0);
        else
            engine->portScannerFoundClosedPort(nullptr, 22, QStringLiteral("198.18.0.2"), hostId, scanId);

        const QStringList names = dnsNames(host);
        QVERIFY(!names.contains(QStringLiteral("new.lab")));
        const QList<int> ports = portNumbers(host);
        QVERIFY(!ports.contains(80));
        if (!deleted) {
            QCOMPARE(names, QStringList { QStringLiteral("old.lab") });
            QCOMPARE(ports, QList<int> { 22 });
        }
        QCOMPARE(host->netbiosName(), QStringLiteral("OLD"));
        QVERIFY(host->ipv6Addresses().isEmpty());
        // No host is made from the names of a host that went away.
        QCOMPARE(hostsOf(scan).size(), deleted ? 0 : 1);
        QCOMPARE(f->log.join('\n').contains(QStringLiteral("WARNING: #3q465f")), result == QLatin1String("openPort"));
    }

    void namesFromTheDNSCache_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("includeCached");
        QTest::addColumn<bool>("made");
        QTest::newRow("names") << QStringList { "printer.lab", "printer-2.lab" } << true << true;
        QTest::newRow("localhost among them") << QStringList { "printer.lab", "localhost" } << true << false;
        QTest::newRow("cached hosts not included") << QStringList { "printer.lab" } << false << false;
    }

    void namesFromTheDNSCache()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, includeCached);
        QFETCH(bool, made);
        Scan *scan = makeScan();
        scan->setIncludeCashedHosts(includeCached);
        engine->dnsNamesResolved(names, QStringLiteral("198.18.0.7"), QVariant(), QVariant::fromValue(scan->objectID()));
        const QList<Device *> hosts = hostsOf(scan);
        QCOMPARE(hosts.size(), made ? 1 : 0);
        if (!made)
            return;
        Device *host = hosts.first();
        QCOMPARE(host->ip(), QStringLiteral("198.18.0.7"));
        QCOMPARE(dnsNames(host), (QStringList { "printer-2.lab", "printer.lab" }));
        QCOMPARE(lastPingTime(host).toDouble(), 0.0);
        QVERIFY(logMessages(host).contains(QStringLiteral("Host has been found in the DNS cache.")));
    }

    void recentHostMergesIntoTheHostPingedByName()
    {
        Scan *scan = makeScan();
        Device *older = f->makeHost(scan, QStringLiteral("198.18.0.30"));
        older->setPingVia(1);
        older->updateDNSNames({ QStringLiteral("nas.lab") });
        Device *recent = f->makeHost(scan, QStringLiteral("198.18.0.31"));
        recent->addPing(7.5);
        recent->setHasBeenCreatedRecently(true);
        f->clock.advanceSeconds(1);
        engine->dnsNamesResolved({ QStringLiteral("nas.lab") }, QStringLiteral("198.18.0.31"),
            QVariant::fromValue(recent->objectID()), QVariant::fromValue(scan->objectID()));
        QVERIFY(recent->isDeleted());
        QCOMPARE(older->ip(), QStringLiteral("198.18.0.31"));
        QCOMPARE(lastPingTime(older).toDouble(), 7.5);
        QCOMPARE(hostsOf(scan), QList<Device *> { older });
    }

    void thisComputersMDNSName()
    {
        Scan *scan = makeScan();
        scan->setLookForMDNSName(true);
        Device *self = f->makeHost(scan, QStringLiteral("198.18.0.10"), kHostMAC);
        self->updateDNSNames({ QStringLiteral("old.lab") });
        const QString expected = QSysInfo::machineHostName().replace(QLatin1Char(' '), QLatin1Char('-')) + ".local";
        engine->dnsResolveFailed(QVariant::fromValue(self->objectID()), QVariant::fromValue(scan->objectID()));
        QCOMPARE(self->storedValue(QStringLiteral("bonjourName")).toString(), expected);
        QVERIFY(self->dnsNames().isEmpty());
        // Another host of the network gets no such name.
        Device *other = f->makeHost(scan, QStringLiteral("198.18.0.11"), kOtherMAC);
        engine->dnsResolveFailed(QVariant::fromValue(other->objectID()), QVariant::fromValue(scan->objectID()));
        QVERIFY(other->storedValue(QStringLiteral("bonjourName")).isNull());
    }

    void ipv6ChecksAreSpaced()
    {
        Scan *scan = makeScan();
        Device *host = f->makeHost(scan, QStringLiteral("127.0.0.1"), kHostMAC);
        const QVariant id = QVariant::fromValue(host->objectID());
        engine->checkIPv6Addresses(id);
        QVERIFY(f->log.join('\n').contains(QStringLiteral("WARNING: #34h78gr")));
        QVERIFY(!host->lastIPv6Check().isValid());
        host->updateDNSNames({ QStringLiteral("localhost") }); // answered from the hosts file
        engine->checkIPv6Addresses(id);
        const QDateTime first = host->lastIPv6Check();
        QCOMPARE(first, f->clock.now());
        f->clock.advanceSeconds(59);
        engine->checkIPv6Addresses(id);
        QCOMPARE(host->lastIPv6Check(), first);
        f->clock.advanceSeconds(1);
        engine->checkIPv6Addresses(id);
        QCOMPARE(host->lastIPv6Check(), f->clock.now());
        engine->ipv6Finder()->ipv6OperationQueue().waitUntilAllOperationsAreFinished(hx::test::waitMs(10000));
    }

    void ipv6Answers_data()
    {
        QTest::addColumn<double>("latestPing");
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("online, empty answer") << 3.0 << QStringList() << QStringList();
        QTest::newRow("offline, empty answer") << -1.0 << QStringList() << QStringList { "FD00::1" };
        QTest::newRow("cached, empty answer") << 0.0 << QStringList() << QStringList { "FD00::1" };
        QTest::newRow("offline, new address") << -1.0 << QStringList { "FD00::2" } << QStringList { "FD00::2" };
    }

    void ipv6Answers()
    {
        QFETCH(double, latestPing);
        QFETCH(QStringList, answer);
        QFETCH(QStringList, kept);
        Scan *scan = makeScan();
        Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"), kHostMAC);
        host->updateNameSet(QStringLiteral("IPv6"), { QStringLiteral("FD00::1") }, QStringLiteral("address"),
            QStringLiteral("IPv6"), QStringLiteral("ipv6Addresses"));
        host->addPing(latestPing);
        engine->didRespondWithIPv6Addresses(answer, QVariant::fromValue(host->objectID()));
        QStringList stored;
        for (IPv6 *address : host->ipv6Addresses())
            stored << address->value(QStringLiteral("address")).toString();
        QCOMPARE(stored, kept);
    }

    void portScannerReports()
    {
        Scan *scan = makeScan();
        DDSimpleMassivePing *sweep = prepare(scan, 1);
        QVERIFY(sweep);
        Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"), kHostMAC);
        host->addOpenPort(22, 1.0);
        const QVariant hostId = QVariant::fromValue(host->objectID());
        const QVariant scanId = QVariant::fromValue(scan->objectID());
        const int before = scan->numberOfFinishedPings();
        engine->portScannerWillProbePort(80, QStringLiteral("198.18.0.2"), scanId);
        QCOMPARE(scan->numberOfFinishedPings(), before + 1);
        QVERIFY(scan->portScanPort() == 80u);
        engine->portScannerFoundOpenPort(nullptr, 80, QStringLiteral("198.18.0.2"), hostId, scanId, 2.5);
        engine->portScannerFoundClosedPort(nullptr, 22, QStringLiteral("198.18.0.2"), hostId, scanId);
        engine->portScannerFoundClosedPort(nullptr, 443, QStringLiteral("198.18.0.2"), hostId, scanId);
        QCOMPARE(portNumbers(host), QList<int> { 80 });
        QVERIFY(logMessages(host).join('\n').contains(QStringLiteral("Removed Port:")));
        host->setPingPortScanner(this);
        engine->portScannerDidFinish(hostId, scanId);
        QVERIFY(!scan->portScanPort());
        QVERIFY(!host->pingPortScanner());
    }

    // ---- status announcements -------------------------------------------------------------------------

    void statusChangeAnnounced_data()
    {
        QTest::addColumn<bool>("monitored");
        QTest::addColumn<QVariant>("oldTime");
        QTest::addColumn<double>("newTime");
        QTest::addColumn<QString>("key"); // switched on for the row; empty: defaults only
        QTest::addColumn<bool>("announced");
        QTest::newRow("online after offline") << true << QVariant(-1.0) << 12.5 << QString() << true;
        QTest::newRow("cached after online, off by default") << true << QVariant(12.5) << 0.0 << QString() << false;
        QTest::newRow("cached after online, switched on")
            << true << QVariant(12.5) << 0.0 << "GrowlShowUncertainBeforeOnlineDevices" << true;
        QTest::newRow("offline after cached") << true << QVariant(0.0) << -1.0 << QString() << true;
        QTest::newRow("first ping") << true << QVariant() << 3.0 << QString() << true;
        QTest::newRow("same class") << true << QVariant(3.0) << 9.0 << QString() << false;
        QTest::newRow("not monitored") << false << QVariant(-1.0) << 3.0 << QString() << false;
    }

    void statusChangeAnnounced()
    {
        QFETCH(bool, monitored);
        QFETCH(QVariant, oldTime);
        QFETCH(double, newTime);
        QFETCH(QString, key);
        QFETCH(bool, announced);
        if (!key.isEmpty())
            UserDefaults::standard()->setBool(true, key);
        Scan *scan = makeScan();
        scan->setMonitoringIntervall(3600.0);
        scan->setIsMonitoring(monitored);
        Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"), kHostMAC);
        host->setWillBeMonitored(true);
        if (oldTime.isValid())
            host->addPing(oldTime);
        Ping *oldPing = host->lastPing();
        f->clock.advanceSeconds(1);
        host->addPing(newTime);
        QCOMPARE(engine->shouldNotifyStatusChange(host, oldPing, host->lastPingUnread(), host->lastPing()), announced);
    }

    void notificationPostedAndClicked()
    {
        if (!startNotifications())
            HX_SKIP_WITHOUT_SETUP("no private session bus");
        FakeNotificationServer &server = notifications->server;
        QSignalSpy &delivered = notifications->delivered;
        QSignalSpy shown(engine.get(), &HXScanController::showMainWindowRequested);
        QSignalSpy selected(engine.get(), &HXScanController::selectHostRequested);

        Scan *scan = makeScan();
        scan->setMonitoringIntervall(3600.0);
        scan->setIsMonitoring(true);
        Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"), kHostMAC);
        host->setName(QStringLiteral("Office printer"));
        host->setImageName(QStringLiteral("Generic Ink Printer"));
        host->addPing(-1.0); // monitored unless unticked
        f->clock.advanceSeconds(1);
        DDSimpleMassivePing *sweep = prepare(scan);
        QVERIFY(sweep);
        answer(sweep, scan, QStringLiteral("198.18.0.2"), kHostMAC, QVariant(float(12.5)));
        QVERIFY(delivered.wait(hx::test::waitMs(5000)));
        QCOMPARE(server.notifications.size(), 1);
        QCOMPARE(server.notifications.first().summary, QStringLiteral("Office printer"));
        QCOMPARE(server.notifications.first().body, QStringLiteral("is now online"));
        // The host's image, as the rule notifications carry it.
        QVERIFY(!host->image().isNull());
        QCOMPARE(QImage(server.notifications.first().appIcon).size(), QSize(64, 64));
        const uint id = delivered.first().first().toUInt();

        server.invokeAction(id);
        QVERIFY(selected.wait(hx::test::waitMs(5000)));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(selected.first().at(0).value<ObjectID>(), scan->objectID());
        QCOMPARE(selected.first().at(1).value<ObjectID>(), host->objectID());

        // A host deleted since: the window comes up, nothing is selected.
        f->context->deleteObject(host);
        server.invokeAction(id);
        QVERIFY(waitUntil([&] { return shown.size() == 2; }));
        QCOMPARE(selected.size(), 1);
    }

    void unreadLastPingAnnouncesNoChange_data()
    {
        QTest::addColumn<int>("failing"); // the reads that fail; -1: all, until the disk recovers
        QTest::newRow("every read fails") << -1;
        QTest::newRow("the disk recovers during the answer") << 2;
    }

    // A monitored host whose last ping the disk failed to give: its answer announces no change
    // (the state before is not known) and triggers no rule of a host that became reachable,
    // also when the disk reads again during the answer.
    void unreadLastPingAnnouncesNoChange()
    {
        QFETCH(int, failing);
        if (!startNotifications())
            HX_SKIP_WITHOUT_SETUP("no private session bus");
        FailingReads disk(QStringLiteral("Halvexo.sqlite"), qint64(1) << 50);
        {
            Scan *scan = makeScan();
            scan->setMonitoringIntervall(3600.0);
            scan->setIsMonitoring(true);
            Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"), kHostMAC);
            host->setName(QStringLiteral("Office printer"));
            host->setWillBeMonitored(true);
            host->addPing(-1.0);
            QVERIFY(f->context->save());
        }
        // A new start, through the disk that is about to fail.
        Scan *scan = nullptr;
        DDSimpleMassivePing *sweep = nullptr;
        QVERIFY(startAgainAndPrepare(&scan, &sweep));
        // The engine's search for the scan and the host reads what is cached; the host's pings are not.
        FetchRequest byMac(Device::entityName());
        byMac.filter = predicateFilter(Predicate::parse(
            QStringLiteral("(mac LIKE %@) AND (scan.identifier LIKE %@)"), { kHostMAC, scan->identifier() }));
        FetchRequest byIdentifier(Scan::entityName());
        byIdentifier.filter = predicateFilter(Predicate::parse(QStringLiteral("identifier = %@"), { scan->identifier() }));
        QCOMPARE(f->context->fetch<Scan>(byIdentifier).size(), 1);
        const QList<Device *> found = f->context->fetch<Device>(byMac);
        QCOMPARE(found.size(), 1);
        Device *host = found.first();
        QList<int> triggers;
        FakeRulesEngine::instance()->onCheck = [&](int trigger, Device *) { triggers << trigger; };

        f->clock.advanceSeconds(1);
        disk.failFrom(4096);
        disk.failOnly(failing);
        const int failedBefore = FailingReads::failedReads();
        answer(sweep, scan, QStringLiteral("198.18.0.2"), kHostMAC, QVariant(float(12.5)));
        QVERIFY(FailingReads::failedReads() > failedBefore);
        QCOMPARE(host->lastPingUnread(), failing < 0);
        disk.failFrom(qint64(1) << 50);
        QCOMPARE(host->pings().size(), 2); // the answer is recorded
        f->clock.advanceSeconds(1); // the rules are checked a second later
        QCOMPARE(triggers, QList<int> { RulesEngine::EveryPing });
        // A notification posted after it arrives after it: only that one arrives.
        host->setName(QStringLiteral("Marker"));
        engine->postStatusNotification(host);
        FakeNotificationServer &server = notifications->server;
        QVERIFY(waitUntil([&] { return !server.notifications.isEmpty() && server.notifications.last().summary == u"Marker"; }));
        QCOMPARE(server.notifications.size(), 1);
    }

    void silenceAfterAnUnreadAnswer_data()
    {
        QTest::addColumn<bool>("includeCached");
        QTest::addColumn<QList<double>>("expected"); // the host's ping times after the silence
        QTest::addColumn<QString>("mac");
        QTest::newRow("cached hosts included: offline or cached is not known")
            << true << QList<double> { 4.0 } << QString();
        QTest::newRow("cached hosts not included: offline either way")
            << false << QList<double> { 4.0, -1.0 } << QString();
        QTest::newRow("known by its MAC: offline either way")
            << true << QList<double> { 4.0, -1.0 } << kHostMAC;
    }

    // A host that does not answer, whose earlier answer the disk failed to give: where that
    // answer decides between offline and cached, nothing is recorded for the silence.
    void silenceAfterAnUnreadAnswer()
    {
        QFETCH(bool, includeCached);
        QFETCH(QList<double>, expected);
        QFETCH(QString, mac);
        FailingReads disk(QStringLiteral("Halvexo.sqlite"), qint64(1) << 50);
        {
            Scan *scan = makeScan();
            scan->setIncludeCashedHosts(includeCached);
            Device *host = f->makeHost(scan, QStringLiteral("198.18.0.2"), mac);
            host->addPing(4.0);
            QVERIFY(f->context->save());
        }
        // A new start, through the disk that is about to fail.
        Scan *scan = nullptr;
        DDSimpleMassivePing *sweep = nullptr;
        QVERIFY(startAgainAndPrepare(&scan, &sweep));
        // The engine's search for the host reads what is cached; the host's pings are not.
        FetchRequest byAddress(Device::entityName());
        byAddress.filter = predicateFilter(Predicate::parse(
            QStringLiteral("(ip LIKE %@) AND (scan.identifier LIKE %@)"), { QStringLiteral("198.18.0.2"), scan->identifier() }));
        const QList<Device *> found = f->context->fetch<Device>(byAddress);
        QCOMPARE(found.size(), 1);
        Device *host = found.first();

        f->clock.advanceSeconds(1);
        disk.failFrom(4096);
        const int failedBefore = FailingReads::failedReads();
        engine->simpleMassivePingDidFailToPingAddress(
            sweep, QStringLiteral("198.18.0.2"), QVariant::fromValue(scan->objectID()), scan->identifier());
        QVERIFY(FailingReads::failedReads() > failedBefore);
        // Nothing recorded: the earlier answer is still the one the disk failed to give.
        QCOMPARE(host->lastActivePingUnread(), expected.size() == 1);
        disk.failFrom(qint64(1) << 50);
        QList<double> times;
        for (Ping *ping : host->pings())
            times << ping->time().toDouble();
        std::sort(times.begin(), times.end(), std::greater<>());
        QCOMPARE(times, expected);
    }

    // A host found by a monitored scan is watched without being ticked by hand, and stays so
    // in the store.
    void newHostsAreMonitored()
    {
        Scan *scan = makeScan();
        scan->setMonitoringIntervall(3600.0);
        scan->setIsMonitoring(true);
        DDSimpleMassivePing *sweep = prepare(scan);
        QVERIFY(sweep);
        answer(sweep, scan, QStringLiteral("198.18.0.2"), kHostMAC, QVariant(float(3.5)));
        const QList<Device *> hosts = hostsOf(scan);
        QCOMPARE(hosts.size(), 1);
        QCOMPARE(hosts.first()->willBeMonitored(), QVariant(true));
        QVERIFY(hosts.first()->isBeingMonitored());
        const ObjectID id = hosts.first()->objectID();
        QVERIFY(f->context->save());
        engine->setManagedObjectContext(nullptr);
        f->reopenStore();
        engine->setManagedObjectContext(f->context.get());
        auto *stored = qobject_cast<Device *>(f->context->existingObject(id));
        QVERIFY(stored);
        QCOMPARE(stored->willBeMonitored(), QVariant(true));
    }

    void notificationTexts_data()
    {
        QTest::addColumn<bool>("scannable");
        QTest::addColumn<bool>("withScan");
        QTest::addColumn<QString>("body"); // empty: not checked
        QTest::newRow("scannable") << true << true << "is now offline";
        QTest::newRow("unscannable") << false << true << "is now unreachable";
        QTest::newRow("no scan: no payload to select") << true << false << QString();
    }

    void notificationTexts()
    {
        QFETCH(bool, scannable);
        QFETCH(bool, withScan);
        QFETCH(QString, body);
        if (!startNotifications())
            HX_SKIP_WITHOUT_SETUP("no private session bus");
        FakeNotificationServer &server = notifications->server;
        QSignalSpy selected(engine.get(), &HXScanController::selectHostRequested);
        Scan *scan = makeScan();
        Device *host = f->makeHost(withScan ? scan : nullptr, QStringLiteral("198.18.0.2"), kHostMAC);
        host->setName(QStringLiteral("nas"));
        host->addPing(-1.0);
        if (!scannable) {
            f->setNetwork(false);
            f->remakeInterfaceInfo();
            scan->resetScannability();
            host->invalidateStatus();
        }
        engine->postStatusNotification(host);
        // An earlier test's notification still on its way may arrive first: this host's is the
        // one named "nas".
        const auto ours = [&] {
            for (const FakeNotificationServer::Received &n : std::as_const(server.notifications))
                if (n.summary == QLatin1String("nas"))
                    return n;
            return FakeNotificationServer::Received {};
        };
        HX_TRY_VERIFY(ours().id != 0, 5000);
        if (!body.isEmpty())
            QCOMPARE(ours().body, body);
        const uint id = ours().id;
        HX_TRY_VERIFY(
            UserNotificationCenterTestAccess::deliveredNotificationIds(&notifications->center).contains(id), 5000);
        server.invokeAction(id);
        QTest::qWait(hx::test::waitMs(100));
        QCOMPARE(selected.size(), withScan ? 1 : 0);
    }

    // ---- monitoring ------------------------------------------------------------------------------------------

    void monitoringActivityFollowsTheTable()
    {
        Scan *a = makeScan();
        Scan *b = makeScan();
        a->setMonitoringIntervall(3600.0);
        b->setMonitoringIntervall(3600.0);
        QVERIFY(!HXScanControllerTestAccess::holdsMonitoringActivity(engine.get()));
        a->setIsMonitoring(true);
        QVERIFY(HXScanControllerTestAccess::holdsMonitoringActivity(engine.get()));
        ProcessActivity *held = engine->monitoringActivity();
        b->setIsMonitoring(true);
        QCOMPARE(engine->monitoringActivity(), held);
        a->setIsMonitoring(false);
        QCOMPARE(engine->monitoringActivity(), held);
        b->setIsMonitoring(false);
        QVERIFY(!HXScanControllerTestAccess::holdsMonitoringActivity(engine.get()));
        HXScanControllerTestAccess::waitForActivityRequests(engine.get());
    }

    void monitoredEmptyRangeKeepsCountingDown()
    {
        MainWindowVisibility::instance()->setHasWindow(true);
        MainWindowVisibility::instance()->setVisible(false);
        Scan *scan = makeScan();
        scan->setIPTo(QStringLiteral("198.18.0.0")); // before its start: nothing to ping
        QVERIFY(scan->ipRange().isEmpty());
        scan->setMonitoringIntervall(60.0);
        scan->setIsMonitoring(true);
        f->clock.advanceSeconds(61);
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 0);
        QVERIFY(scan->monitoringTimer() && scan->monitoringTimer()->isActive());
        QCOMPARE(scan->monitoringTimer()->fireDate(), f->clock.now().addSecs(61));
    }

    // A monitored scan of loopback addresses: its tick prepares a real run on the ping queue,
    // the run ends, the countdown starts again and the store is saved 5 s later; after a
    // network loss the next tick waits for the network's return.
    void monitoredScanTicksRunsAndCountsDownAgain()
    {
        MainWindowVisibility::instance()->setHasWindow(true);
        MainWindowVisibility::instance()->setVisible(false);
        UserDefaults::standard()->setObject(QVariantMap(), QStringLiteral("PortList"));
        Scan *scan = f->makeRangeScan(ScanType::Custom, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"));
        scan->setTimeout(300);
        for (auto setter : { &Scan::setLookForDNSNames, &Scan::setLookForNetBIOSName, &Scan::setLookForOpenPorts,
                 &Scan::setLookForIPv6, &Scan::setLookForMDNSName })
            (scan->*setter)(false);
        scan->setMonitoringIntervall(10.0);
        scan->setIsMonitoring(true);
        QVERIFY(HXScanControllerTestAccess::holdsMonitoringActivity(engine.get()));
        f->clock.advanceSeconds(10.9);
        QVERIFY(!scan->isRefreshing());
        f->clock.advanceSeconds(0.1); // 10 s + 1 s
        QVERIFY(scan->isRefreshing());
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 1);
        QVERIFY(waitUntil([&] { return !scan->isRefreshing(); }, 15000));
        QCOMPARE(scan->numberOfFinishedPings(), 2);
        QVERIFY(scan->monitoringTimer() && scan->monitoringTimer()->isActive());
        QCOMPARE(scan->monitoringTimer()->fireDate(), f->clock.now().addSecs(11));
        f->clock.advanceSeconds(5);
        QCOMPARE(saves, 1);

        // The network goes: the tick finds the scan unscannable and starts nothing.
        f->setNetwork(false);
        f->processEvents();
        f->clock.advanceSeconds(6);
        QVERIFY(!scan->isRefreshing());
        QCOMPARE(engine->numberOfScansBeingRefreshed(), 0);
        // It comes back: monitoring resumes and the next run starts.
        f->setNetwork(true);
        f->processEvents();
        f->clock.advanceSeconds(12);
        QVERIFY(scan->isRefreshing() || engine->numberOfScansBeingRefreshed() == 1);
        QVERIFY(waitUntil([&] { return !scan->isRefreshing(); }, 15000));
        engine->pingOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(15000));
    }

    void modelIDFromTheFirmware_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("product") << QByteArray("ThinkPad X1 Carbon Gen 9\n") << "ThinkPad X1 Carbon Gen 9";
        QTest::newRow("placeholder") << QByteArray("To Be Filled By O.E.M.\n") << QString();
        QTest::newRow("empty") << QByteArray("\n") << QString();
        QTest::newRow("unreadable") << QByteArray() << QString();
    }

    void modelIDFromTheFirmware()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("product_name"));
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QCOMPARE(HXScanController::readModelID(path), expected);
    }
};

QTEST_MAIN(tst_HXScanController)
#include "tst_HXScanController.moc"
