#pragma once

#include "DynamicStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The kernel's IPv4 network state as plain records (links, addresses, routes, neighbours)
// and the store values that stand for it. Filled from rtnetlink by NetlinkDynamicStore;
// tests fill it by hand.
struct NetworkStateSnapshot
{
    struct Link
    {
        int index = 0;
        QString name;
        unsigned flags = 0; // IFF_*
        int hardwareType = -1; // ARPHRD_*
        QString kind; // rtnetlink link kind ("veth", "bridge", "tun", ...)
        QString deviceType; // DEVTYPE of the device ("wlan", "wwan", ...)
        QByteArray hardwareAddress;
        QString alias;
        bool wireless = false;
        QString ssid; // null when not associated or not wireless
        quint32 carrierChanges = 0; // the kernel's count of carrier losses and gains
    };
    struct Address
    {
        int index = 0;
        quint32 local = 0;
        std::optional<quint32> peer; // point-to-point destination
        int prefixLength = 32;
        std::optional<quint32> broadcast;
        bool secondary = false;
    };
    struct Route
    {
        int table = 254; // RT_TABLE_MAIN
        int type = 1; // RTN_UNICAST
        int dstLength = 0;
        quint32 dst = 0;
        quint32 metric = 0;
        int index = 0; // device of the (first) next hop
        std::optional<quint32> gateway;
    };
    struct Neighbour
    {
        int index = 0;
        quint32 address = 0;
        QByteArray hardwareAddress;
        int state = 0; // NUD_*
    };

    QList<Link> links;
    QList<Address> addresses;
    QList<Route> routes;
    QList<Neighbour> neighbours;

    DynamicStore::Values storeValues() const;

    const Link *link(int index) const;
    // The IPv4 default route of the main table with the lowest metric (ties: lower interface
    // index); limited to one device when index > 0.
    std::optional<Route> defaultRoute(int index = 0) const;
    // The lower-case MAC of a usable neighbour entry (not incomplete, failed or without ARP;
    // non-zero MAC), preferring the given device; null when there is none.
    QString neighbourHardwareAddress(quint32 address, int index = 0) const;
    // Whether the entry neighbourHardwareAddress() reads is REACHABLE or PERMANENT.
    bool neighbourIsReachable(quint32 address, int index = 0) const;

    // The address's broadcast address: the kernel's, else derived from address and prefix on
    // a broadcast link; none for /31, /32 and point-to-point addresses.
    static std::optional<quint32> broadcastOf(const Address &address, const Link &link);

    // "aa:bb:cc:dd:ee:ff" (lower case) for a 6-byte non-zero address, else null.
    static QString macText(const QByteArray &hardwareAddress);
};
