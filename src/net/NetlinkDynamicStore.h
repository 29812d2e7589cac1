#pragma once

#include "DynamicStore.h"
#include "NetworkStateSnapshot.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

class QSocketNotifier;
struct nl_cache;
struct nl_cache_mngr;
struct nl_object;
struct nl_sock;

// The store over rtnetlink: libnl-route caches of links, addresses and neighbours in the
// network namespace of the thread that opens it, kept current from the kernel's notifications
// (RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_NEIGH), and the IPv4 routes, dumped again on
// every RTNLGRP_IPV4_ROUTE notification (libnl's route cache merges routes that differ only in
// their next hop, such as two default routes of equal metric). Notifications are read on this
// object's thread through QSocketNotifiers; after each batch the store values are rebuilt
// (NetworkStateSnapshot) and the changed keys announced.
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
    // A current entry, or an entry whose MAC answered a check (NeighbourCheck) within the
    // last few seconds.
    bool neighbourIsCurrent(const QString &ipv4Address) const override;
    // NeighbourCheck on a worker thread.
    void resolveNeighbour(
        const QString &ipv4Address, int timeoutMs, NeighbourResolved done, bool prove = false) override;

    // The kernel state as last read.
    NetworkStateSnapshot snapshot() const;
    // Re-reads every cache from the kernel and announces what changed.
    void resynchronize();

private:
    void watchSockets();
    void readNotifications();
    void readRouteNotifications();
    void finishBatch();
    bool dumpRoutes();
    void rebuild();
    void rereadNeighbours();
    void close();
    static void objectChanged(struct nl_cache *cache, struct nl_object *object, int action, void *data);

    struct nl_sock *m_socket = nullptr; // notifications (owned by the manager)
    struct nl_sock *m_syncSocket = nullptr; // dumps and re-reads
    struct nl_sock *m_routeSocket = nullptr; // route notifications
    struct nl_cache_mngr *m_manager = nullptr;
    struct nl_cache *m_links = nullptr;
    struct nl_cache *m_addresses = nullptr;
    struct nl_cache *m_neighbours = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QSocketNotifier *m_routeNotifier = nullptr;
    QList<NetworkStateSnapshot::Route> m_routes;
    // Facts from outside rtnetlink per interface index (sysfs, nl80211), read when the link
    // first appears and again whenever it changes.
    struct LinkExtras
    {
        QString name;
        QString deviceType;
        bool wireless = false;
        QString ssid;
    };
    QHash<int, LinkExtras> m_extras;
    QSet<int> m_linksToRecheck;
    bool m_rereadRoutes = false;
    bool m_rereadNeighbours = false;
    NetworkStateSnapshot m_snapshot;
    // The MAC that answered the last check of an address through an unconfirmed entry.
    struct Answer
    {
        QString mac;
        QElapsedTimer at;
    };
    QHash<QString, Answer> m_answers;
};
