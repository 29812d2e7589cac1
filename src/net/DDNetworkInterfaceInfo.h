#pragma once

#include "LanIdentity.h"
#include "platform/kvc/KeyValueCoding.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class DDNetworkInterface;
class DynamicStore;
class IXSCNotificationManager;

// The one shared view of the computer's network interfaces: the list of usable interfaces,
// the active one and whether any network is available. Kept current from the store's
// notifications on the main thread.
//
// Observation: every announced key is reported as valueWillChange(key) before and
// valueChanged(key) after the change ("anyNetworkIsAvailable",
// "anyNetworkWithGatewayIsAvailable"; "interfaceList" when an interface is added).
// A null QString stands for "none" wherever a text may be missing.
class DDNetworkInterfaceInfo : public QObject, public KeyValueCoding
{
    Q_OBJECT
    Q_PROPERTY(bool anyNetworkIsAvailable READ anyNetworkIsAvailable)
    Q_PROPERTY(bool anyNetworkWithGatewayIsAvailable READ anyNetworkWithGatewayIsAvailable)

public:
    // The shared instance over the process's network namespace, made on the first call (from
    // any thread; it lives on the main thread).
    static DDNetworkInterfaceInfo *sharedInstance();

    // An instance over the current network namespace of the calling thread (tests run it in a
    // lab namespace). isValid() is false when netlink could not be opened.
    explicit DDNetworkInterfaceInfo(QObject *parent = nullptr);
    // An instance over a given store (not owned; must outlive this object).
    explicit DDNetworkInterfaceInfo(DynamicStore *store, QObject *parent = nullptr);
    ~DDNetworkInterfaceInfo() override;

    bool isValid() const;
    QString errorString() const { return m_errorString; }

    DDNetworkInterface *activeInterface() { return primaryInterface(); }
    DDNetworkInterface *primaryInterface();
    // Null when the global state has no primary interface; empty when there is no global state.
    QString primaryInterfaceName();
    DDNetworkInterface *activeInterfaceWithGateway();
    bool anyNetworkIsAvailable() { return activeInterface() != nullptr; }
    bool anyNetworkWithGatewayIsAvailable() { return activeInterfaceWithGateway() != nullptr; }

    QList<DDNetworkInterface *> interfaceList() const;
    // The interface of that name in the list, or nullptr.
    DDNetworkInterface *interfaceNamed(const QString &name) const;

    // Whether the active interface has a gateway address whose MAC has not been seen on the
    // current link (never learnt, recalled from an earlier run, or kept across a lost carrier
    // or a change of Wi-Fi network).
    bool activeGatewayNeedsCheck();
    // Before a run: also when the neighbour table holds no current entry for the gateway (a
    // LAN can change behind a link that stays up: a replaced router, a small switch).
    bool activeGatewayNeedsCheckBeforeRun();
    // The active gateway's MAC is confirmed, but the kernel does not hold its neighbour entry
    // as confirmed now (stale, delayed, probed, failed or gone): the verdict that another
    // network's gateway is not here holds no longer.
    bool activeGatewayEntryIsNotCurrent();
    // A check could name another network than the confirmed MAC's: the MAC is not confirmed,
    // or its entry is not current.
    bool activeGatewayMayHaveChanged() { return activeGatewayNeedsCheck() || activeGatewayEntryIsNotCurrent(); }
    // The application knows a network at the active gateway's address by another MAC than the
    // one the gateway has now (what setGatewayChecksWanted was given says so).
    bool anotherNetworkKnownAtActiveGateway();

    enum class GatewayCheck {
        IfUnconfirmed, // only a gateway not seen on this link, or one whose entry is not current
        BeforeRun, // also one the table holds no current entry for
        Always, // a waiting scan's try: the table is asked again whatever it held
        // A command for a scan whose network another gateway's MAC keeps offline: even a
        // current entry must answer through its MAC, and without an answer the kernel's own
        // resolution decides once the entry has left its reachable time (up to a minute).
        Prove,
    };
    // Checks the active gateway when `when` asks for it, off the main thread (NeighbourCheck:
    // one round trip when the gateway answers through the MAC the kernel holds or by ARP,
    // seconds when the kernel has to probe, ten seconds at most), and reads the table again:
    // the answer confirms or replaces the gateway's MAC, no answer forgets it. Then calls done
    // on the main thread (at once from the event loop when nothing needs checking). Checks
    // asked for while one is under way share its answer.
    void resolveActiveGateway(std::function<void()> done, GatewayCheck when = GatewayCheck::IfUnconfirmed);
    // A check a command asked for and waits on is under way: scans whose network it may bring
    // online say so.
    bool isCheckForACommandUnderWay() const;
    // A check of a gateway not confirmed on this link, whose MAC was kept or remembered, is under
    // way: what it finds decides whether that MAC's network is online, so what was last seen
    // stays meanwhile.
    bool isCheckingGateway();
    // Any check of the gateway is under way (a run may wait for it).
    bool isGatewayCheckUnderWay() const;

    // Checks the active gateway on its own whenever its identity may have changed, while
    // `wanted` says so (the application: while it knows a network), on the back-off LanIdentity
    // describes; `otherNetworkKnown` (gateway address, MAC) says whether a network is known at
    // that address by another MAC. An empty function stops it.
    void setGatewayChecksWanted(std::function<bool()> wanted,
        std::function<bool(const QString &, const QString &)> otherNetworkKnown = {});

    // Forgets the cached primary name, primary interface and interface with gateway, inside
    // will/did-change announcements of both flags.
    void updatePrimaryInteface();
    void primaryInterfaceDidChange(const QVariant &userInfo);
    void createInterfaceList();
    QString description();

    DynamicStore *dynamicStore() const { return m_dynamicStore; }
    IXSCNotificationManager *systemConfigNotificationManager() const { return m_systemConfigNotificationManager; }

    // The interface type for a store's link value ("Wi-Fi", "Ethernet", "FireWire", "Modem",
    // "VPN"), or a null text for links that get no interface object (loopback, tunnels'
    // fallback devices, ...). `wireless` is whether the store has the AirPort key.
    static QString interfaceTypeForLink(const QVariantMap &link, bool wireless);

    // Key-value coding: the flags, "activeInterface", "primaryInterface",
    // "primaryInterfaceName", "activeInterfaceWithGateway", "interfaceList", "description".
    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;

Q_SIGNALS:
    void valueWillChange(const QString &key);
    void valueChanged(const QString &key);

private:
    void init();
    void applyGatewayPolicy(DDNetworkInterface *interface);
    void interfaceListDidChange(const QVariant &userInfo);
    DDNetworkInterface *makeInterface(const QString &name);

    DynamicStore *m_dynamicStore = nullptr;
    DynamicStore *m_ownedStore = nullptr;
    QString m_errorString;
    QList<DDNetworkInterface *> m_interfaceList;
    QString m_primaryInterfaceName;
    bool m_primaryInterfaceNameCached = false;
    QPointer<DDNetworkInterface> m_primaryInterface;
    QPointer<DDNetworkInterface> m_activeInterfaceWithGateway;
    IXSCNotificationManager *m_systemConfigNotificationManager = nullptr;

    std::function<bool()> m_gatewayChecksWanted;
    std::function<bool(const QString &, const QString &)> m_otherNetworkKnown;
};
