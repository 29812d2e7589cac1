#pragma once

// The host tests' store fixture with what the scan tests add: the scan engine wired to the
// context, a gateway with a known MAC on the network, the main window's visibility and
// helpers for scans, hosts and networks.

#include "HostStoreFixture.h"
#include "engine/HXImportController.h"
#include "engine/HXScanController.h"
#include "model/MainWindowVisibility.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/predicate/PredicateFilter.h"
#include "net/DDSimpleMassivePing.h"
#include "net/IPv4Address.h"
#include "net/NetworkStateSnapshot.h"

#include <linux/neighbour.h>
#include <net/if.h>

struct ModelTestFixture : HostStoreFixture
{
    static inline const QString gatewayMAC = QStringLiteral("02:00:5e:00:00:01");

    ModelTestFixture()
    {
        setNetwork(true);
        remakeInterfaceInfo();
        MainWindowVisibility::instance()->setHasWindow(false);
        HXImportController::sharedInstance()->setIsDoingAnImport(false);
        HXScanController::sharedInstance()->setManagedObjectContext(context.get());
    }

    ~ModelTestFixture()
    {
        HXScanController *controller = HXScanController::sharedInstance();
        controller->setScansInMonitoringCycle({});
        controller->clearPreparedRuns();
        controller->setManagedObjectContext(nullptr);
        MainWindowVisibility::instance()->setHasWindow(false);
    }

    // A new interface list over the network state (interfaces keep the type they were made with).
    void remakeInterfaceInfo()
    {
        InterfaceInfoProvider::setInterfaceInfo(nullptr);
        interfaceInfo = std::make_unique<DDNetworkInterfaceInfo>(dynamicStore.get());
        InterfaceInfoProvider::setInterfaceInfo(interfaceInfo.get());
    }

    // Saves, drops the context and opens the file again in a new one.
    void reopenStore()
    {
        HXScanController::sharedInstance()->setScansInMonitoringCycle({});
        reopen();
        HXScanController::sharedInstance()->setManagedObjectContext(context.get());
    }

    // One Ethernet (or Wi-Fi) interface 198.18.0.10/24 with a default route through
    // 198.18.0.1, whose MAC is `gateway`; or no interface at all. Changes the state the
    // current interface list watches.
    void setNetwork(bool available, const QString &gateway = gatewayMAC, const QString &wifiName = QString())
    {
        NetworkStateSnapshot snapshot;
        if (available) {
            NetworkStateSnapshot::Link link;
            link.index = 2;
            link.name = QStringLiteral("eth0");
            link.flags = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
            link.hardwareType = 1; // ARPHRD_ETHER
            link.hardwareAddress = QByteArray::fromHex("020000aabb01");
            link.wireless = !wifiName.isNull();
            link.ssid = wifiName;
            snapshot.links << link;
            NetworkStateSnapshot::Address address;
            address.index = 2;
            address.local = *ipv4::fromText(QStringLiteral("198.18.0.10"));
            address.prefixLength = 24;
            address.broadcast = *ipv4::fromText(QStringLiteral("198.18.0.255"));
            snapshot.addresses << address;
            NetworkStateSnapshot::Route route;
            route.index = 2;
            route.gateway = *ipv4::fromText(QStringLiteral("198.18.0.1"));
            snapshot.routes << route;
            NetworkStateSnapshot::Neighbour neighbour;
            neighbour.index = 2;
            neighbour.address = *route.gateway;
            neighbour.hardwareAddress = QByteArray::fromHex(QString(gateway).remove(QLatin1Char(':')).toLatin1());
            neighbour.state = NUD_REACHABLE;
            snapshot.neighbours << neighbour;
        }
        dynamicStore->setValues(snapshot.storeValues());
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

    Device *makeHost(Scan *owner, const QString &ip, const QString &mac = QString()) { return newHost(owner, ip, mac); }

    Network *makeNetwork(const QString &mac)
    {
        Network *network = context->insert<Network>();
        network->setMacAddress(mac);
        return network;
    }

    void processEvents()
    {
        context->processPendingChanges();
        QCoreApplication::processEvents();
    }
};
