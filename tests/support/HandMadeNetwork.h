#pragma once

// A network state of the test's own in place of the machine's interfaces, so a test passes the
// same with loopback only, without a default route and with real interfaces. Header only: the
// test links the net and model libraries.

#include "DynamicStoreTestAccess.h"
#include "PlatformTestAccess.h"
#include "model/InterfaceInfoProvider.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/DynamicStore.h"
#include "net/IPv4Address.h"
#include "net/NetworkStateSnapshot.h"

#include <linux/neighbour.h>
#include <memory>
#include <net/if.h>
#include <optional>

struct HandMadeNetwork
{
    // One Ethernet interface "eth0": its address and prefix, a default route through the
    // gateway, whose MAC the neighbour table holds; Wi-Fi with a network name when wifiName is set.
    struct Ethernet
    {
        QString address;
        int prefixLength = 24;
        QString gateway;
        QString gatewayMAC;
        QString wifiName;
    };

    // Fills the store with that interface, or with no interface at all (nullopt). The neighbour
    // table answers for the gateway both in the service's state and on a later look-up.
    static void fill(DynamicStore &store, const std::optional<Ethernet> &ethernet)
    {
        NetworkStateSnapshot snapshot;
        if (ethernet) {
            NetworkStateSnapshot::Link link;
            link.index = 2;
            link.name = QStringLiteral("eth0");
            link.flags = IFF_UP | IFF_RUNNING | IFF_BROADCAST;
            link.hardwareType = 1; // ARPHRD_ETHER
            link.hardwareAddress = QByteArray::fromHex("020000aabb01");
            link.wireless = !ethernet->wifiName.isNull();
            link.ssid = ethernet->wifiName;
            snapshot.links << link;
            NetworkStateSnapshot::Address address;
            address.index = 2;
            address.local = *ipv4::fromText(ethernet->address);
            address.prefixLength = ethernet->prefixLength;
            address.broadcast
                = ipv4::broadcastAddress(address.local, *ipv4::maskFromPrefixLength(ethernet->prefixLength));
            snapshot.addresses << address;
            NetworkStateSnapshot::Route route;
            route.index = 2;
            route.gateway = *ipv4::fromText(ethernet->gateway);
            snapshot.routes << route;
            NetworkStateSnapshot::Neighbour neighbour;
            neighbour.index = 2;
            neighbour.address = *route.gateway;
            neighbour.hardwareAddress
                = QByteArray::fromHex(QString(ethernet->gatewayMAC).remove(QLatin1Char(':')).toLatin1());
            neighbour.state = NUD_REACHABLE;
            snapshot.neighbours << neighbour;
            DynamicStoreTestAccess::setNeighbourHardwareAddress(
                &store, ethernet->gateway, ethernet->gatewayMAC.isEmpty() ? QString() : ethernet->gatewayMAC);
        }
        store.setValues(snapshot.storeValues());
    }

    // The store and an interface list over it, installed for the entities, the engines and the
    // window while this object lives.
    explicit HandMadeNetwork(const std::optional<Ethernet> &ethernet)
    {
        fill(state, ethernet);
        install();
    }
    ~HandMadeNetwork() { uninstall(); }
    HandMadeNetwork(const HandMadeNetwork &) = delete;
    HandMadeNetwork &operator=(const HandMadeNetwork &) = delete;

    void set(const std::optional<Ethernet> &ethernet) { fill(state, ethernet); }
    // A new interface list over the store (interfaces keep the type they were made with).
    void install()
    {
        InterfaceInfoProviderTestAccess::setInterfaceInfo(nullptr);
        info = std::make_unique<DDNetworkInterfaceInfo>(&state);
        InterfaceInfoProviderTestAccess::setInterfaceInfo(info.get());
    }
    // Back to the machine's own interfaces.
    void uninstall()
    {
        if (info)
            InterfaceInfoProviderTestAccess::setInterfaceInfo(nullptr);
        info.reset();
    }

    DynamicStore state;
    std::unique_ptr<DDNetworkInterfaceInfo> info;
};
