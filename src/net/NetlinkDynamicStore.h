#pragma once

#include "DynamicStore.h"
#include "NetworkStateSnapshot.h"

#include <QHash>
#include <QSet>

class QSocketNotifier;
struct nl_cache;
struct nl_cache_mngr;
struct nl_object;
struct nl_sock;

// The store over rtnetlink: libnl-route caches of links, addresses, routes and neighbours in
// the network namespace of the thread that opens it, kept current from the kernel's
// notifications (RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV4_ROUTE, RTNLGRP_NEIGH) read
// on this object's thread through a QSocketNotifier. After each batch of notifications the
// store values are rebuilt (NetworkStateSnapshot) and the changed keys announced.
class NetlinkDynamicStore : public DynamicStore
{
    Q_OBJECT

public:
    explicit NetlinkDynamicStore(QObject *parent = nullptr);
    ~NetlinkDynamicStore() override;

    // Opens the caches and the notification socket; false with a reason when netlink is
    // unavailable (the store then stays empty and refuses notification keys).
    bool open(QString *error = nullptr);
    bool isOpen() const { return m_manager != nullptr; }
    bool canNotify() const override { return isOpen(); }

    QString neighbourHardwareAddress(const QString &ipv4Address) const override;

    // The kernel state as last read.
    NetworkStateSnapshot snapshot() const;
    // Re-reads every cache from the kernel and announces what changed.
    void resynchronize();

private:
    void readNotifications();
    void rebuild();
    void close();
    static void objectChanged(struct nl_cache *cache, struct nl_object *object, int action, void *data);

    struct nl_sock *m_socket = nullptr;     // notifications (owned by the manager)
    struct nl_sock *m_syncSocket = nullptr; // re-reads after an overflow
    struct nl_cache_mngr *m_manager = nullptr;
    struct nl_cache *m_links = nullptr;
    struct nl_cache *m_addresses = nullptr;
    struct nl_cache *m_routes = nullptr;
    struct nl_cache *m_neighbours = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    // Facts from outside rtnetlink per interface index (sysfs, nl80211), read when the link
    // first appears and again whenever it changes.
    struct LinkExtras {
        QString name;
        QString deviceType;
        bool wireless = false;
        QString ssid;
    };
    QHash<int, LinkExtras> m_extras;
    QSet<int> m_linksToRecheck;
    NetworkStateSnapshot m_snapshot;
};
