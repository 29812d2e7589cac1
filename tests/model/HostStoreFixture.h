#pragma once

// A real store in a private data folder, with the registered defaults, a fake clock, an
// in-memory keychain, a captured log and a hand-filled network state, for the host tests.

#include "FakeClock.h"
#include "FakeKeychain.h"
#include "TestEnvironment.h"

#include "engine/HXRulesController.h"
#include "model/InterfaceInfoProvider.h"
#include "model/entities/Device.h"
#include "model/entities/HalvexoModel.h"
#include "model/entities/Log.h"
#include "model/entities/Scan.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/DynamicStore.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QTest>

#include <memory>

class HostStoreFixture
{
public:
    HostStoreFixture()
    {
        UserDefaults::resetStandard();
        RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1440, 900), QStringLiteral("Test User"));
        HXLog::setObserver([this](const QString &line) { log << line; });
        setNetworkOnline(true);
        QDir().mkpath(env.appDataDir());
        open();
    }

    ~HostStoreFixture()
    {
        context.reset();
        coordinator.reset();
        InterfaceInfoProvider::setInterfaceInfo(nullptr);
        HXLog::setObserver(nullptr);
        UserDefaults::resetStandard();
    }

    QString storePath() const { return env.appDataDir() + QStringLiteral("/Halvexo.sqlite"); }

    void open()
    {
        coordinator = std::make_unique<PersistentStoreCoordinator>(halvexoManagedObjectModel());
        const StoreError error = coordinator->addSqliteStore(storePath());
        QVERIFY2(!error, qPrintable(error.message));
        context = std::make_unique<ManagedObjectContext>(coordinator.get());
    }

    // Saves, drops the context and opens the store again: objects come back from the file.
    void reopen()
    {
        StoreError error;
        QVERIFY2(context->save(&error), qPrintable(error.message));
        context.reset();
        coordinator.reset();
        open();
    }

    // An interface with a default route (the scans without networks can be scanned), or none.
    void setNetworkOnline(bool online)
    {
        DynamicStore::Values values;
        if (online) {
            values.insert(DynamicStore::interfaceListKey(), {{QStringLiteral("Interfaces"), QStringList{"lab0"}}});
            values.insert(DynamicStore::linkKey(QStringLiteral("lab0")),
                          {{QStringLiteral("Active"), true},
                           {QStringLiteral("HardwareType"), 1},
                           {QStringLiteral("HardwareAddress"), QStringLiteral("02:00:00:00:00:02")},
                           {QStringLiteral("Index"), 2}});
            values.insert(DynamicStore::ipv4Key(QStringLiteral("lab0")),
                          {{QStringLiteral("Addresses"), QStringList{"198.18.0.2"}},
                           {QStringLiteral("SubnetMasks"), QStringList{"255.255.255.0"}},
                           {QStringLiteral("BroadcastAddresses"), QStringList{"198.18.0.255"}}});
            values.insert(DynamicStore::globalIPv4Key(), {{QStringLiteral("PrimaryInterface"), QStringLiteral("lab0")},
                                                          {QStringLiteral("Router"), QStringLiteral("198.18.0.1")}});
        }
        interfaceInfo.reset();
        dynamicStore = std::make_unique<DynamicStore>();
        dynamicStore->setValues(values);
        interfaceInfo = std::make_unique<DDNetworkInterfaceInfo>(dynamicStore.get());
        InterfaceInfoProvider::setInterfaceInfo(interfaceInfo.get());
    }

    Scan *newScan(ScanType type = ScanType::Custom, const QString &name = QStringLiteral("Lab"))
    {
        auto *scan = context->insert<Scan>();
        scan->setType(type);
        scan->setName(name);
        return scan;
    }

    Device *newHost(Scan *scan, const QString &ip = QString(), const QString &mac = QString())
    {
        auto *host = context->insert<Device>();
        if (scan)
            host->setScan(scan);
        if (!ip.isNull())
            host->setIp(ip);
        if (!mac.isNull())
            host->setMac(mac);
        return host;
    }

    // The host's change-log messages, oldest first.
    static QStringList logMessages(Device *host)
    {
        QList<Log *> entries = host->logs();
        std::stable_sort(entries.begin(), entries.end(), [](Log *a, Log *b) { return a->date() < b->date(); });
        QStringList out;
        for (Log *entry : entries)
            out << entry->message();
        return out;
    }

    void setDefault(const QString &key, const QVariant &value) { UserDefaults::standard()->setObject(value, key); }

    TestEnvironment env;
    FakeClock clock;
    FakeKeychain keychain;
    QStringList log;
    std::unique_ptr<DynamicStore> dynamicStore;
    std::unique_ptr<DDNetworkInterfaceInfo> interfaceInfo;
    std::unique_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context;
};
