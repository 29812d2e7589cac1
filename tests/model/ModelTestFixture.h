#pragma once

// A store in a temporary folder, registered defaults, a fake clock and a hand-made network
// state for the tests of the model's entities.

#include "FakeClock.h"
#include "FakeEngines.h"
#include "HXLogTestAccess.h"
#include "HandMadeNetwork.h"
#include "PlatformTestAccess.h"
#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
#include "model/HXImportController.h"
#include "model/InterfaceInfoProvider.h"
#include "model/MainWindowVisibility.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/DynamicStore.h"
#include "net/IPv4Address.h"
#include "net/NetworkStateSnapshot.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <memory>

struct ModelTestFixture
{
    TestEnvironment environment;
    FakeClock clock;
    std::unique_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
    DynamicStore networkState;
    std::unique_ptr<DDNetworkInterfaceInfo> interfaceInfo;
    QStringList log;

    static inline const QString gatewayMAC = QStringLiteral("02:00:5e:00:00:01");

    ModelTestFixture()
    {
        UserDefaultsTestAccess::resetStandard();
        RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Tester"));
        HXLogTestAccess::setObserver([this](const QString &line) { log << line; });
        setNetwork(true);
        remakeInterfaceInfo();
        MainWindowVisibility::instance()->setHasWindow(false);
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
        ScanEngine::install(FakeScanEngine::instance());
        RulesEngine::install(FakeRulesEngine::instance());
        openStore();
    }

    ~ModelTestFixture()
    {
        FakeScanEngine *engine = FakeScanEngine::instance();
        engine->setScansInMonitoringCycle({});
        engine->clearPreparedRuns();
        engine->setManagedObjectContext(nullptr);
        FakeRulesEngine::instance()->onCheck = nullptr;
        context.reset();
        coordinator.reset();
        InterfaceInfoProviderTestAccess::setInterfaceInfo(nullptr);
        interfaceInfo.reset();
        MainWindowVisibility::instance()->setHasWindow(false);
        HXLogTestAccess::setObserver(nullptr);
    }

    // A new interface list over the network state (interfaces keep the type they were made with).
    void remakeInterfaceInfo()
    {
        InterfaceInfoProviderTestAccess::setInterfaceInfo(nullptr);
        interfaceInfo = std::make_unique<DDNetworkInterfaceInfo>(&networkState);
        InterfaceInfoProviderTestAccess::setInterfaceInfo(interfaceInfo.get());
    }

    QString storePath() const { return environment.appDataDir() + QStringLiteral("/Halvexo.sqlite"); }

    void openStore()
    {
        QDir().mkpath(environment.appDataDir());
        coordinator = std::make_unique<PersistentStoreCoordinator>(halvexoManagedObjectModel());
        const StoreError error = coordinator->addSqliteStore(storePath());
        QVERIFY2(!error.isError(), qPrintable(error.message));
        context = std::make_unique<ManagedObjectContext>(coordinator.get());
        FakeScanEngine::instance()->setManagedObjectContext(context.get());
    }

    // Saves, drops the context and opens the file again in a new one.
    void reopenStore()
    {
        StoreError error;
        QVERIFY2(context->save(&error), qPrintable(error.message));
        FakeScanEngine::instance()->setScansInMonitoringCycle({});
        FakeScanEngine::instance()->setManagedObjectContext(nullptr);
        context.reset();
        coordinator.reset();
        openStore();
    }

    // One Ethernet interface 198.18.0.10/`prefixLength` with a default route through
    // 198.18.0.1, whose MAC is `gateway`; or no interface at all.
    void setNetwork(
        bool available, const QString &gateway = gatewayMAC, const QString &wifiName = QString(), int prefixLength = 24)
    {
        if (!available) {
            HandMadeNetwork::fill(networkState, std::nullopt);
            return;
        }
        HandMadeNetwork::fill(networkState,
            HandMadeNetwork::Ethernet { QStringLiteral("198.18.0.10"), prefixLength, QStringLiteral("198.18.0.1"),
                gateway, wifiName });
    }

    Scan *makeScan(ScanType type, const QString &name = QString())
    {
        Scan *scan = context->insert<Scan>();
        scan->setType(type);
        if (!name.isNull())
            scan->setName(name);
        return scan;
    }

    Scan *makeRangeScan(ScanType type, const QString &from, const QString &to)
    {
        Scan *scan = makeScan(type);
        scan->setIPFrom(from);
        scan->setIPTo(to);
        return scan;
    }

    Device *makeHost(Scan *owner, const QString &ip, const QString &mac = QString())
    {
        Device *device = context->insert<Device>();
        device->setIp(ip);
        if (!mac.isNull())
            device->setMac(mac);
        if (owner)
            device->setScan(owner);
        return device;
    }

    // A scan over a range whose follow-up probes (names, ports, IPv6, cached hosts) are off.
    Scan *makeQuietRangeScan(const QString &from, const QString &to)
    {
        Scan *scan = makeRangeScan(ScanType::Custom, from, to);
        scan->setIncludeCashedHosts(false);
        scan->setLookForMDNSName(false);
        scan->setLookForDNSNames(false);
        scan->setLookForNetBIOSName(false);
        scan->setLookForOpenPorts(false);
        scan->setLookForIPv6(false);
        return scan;
    }

    Network *makeNetwork(const QString &mac)
    {
        Network *network = context->insert<Network>();
        network->setMacAddress(mac);
        return network;
    }

    // Drops an entity's table behind the context's back (another connection to the file), so
    // that the context's next fetch of that entity fails.
    void dropTable(const QString &entity)
    {
        const QString name = QStringLiteral("dropTable");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(storePath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY2(query.exec(QStringLiteral("DROP TABLE \"%1\"").arg(entity)), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(name);
    }

    void processEvents()
    {
        context->processPendingChanges();
        QCoreApplication::processEvents();
    }
};
