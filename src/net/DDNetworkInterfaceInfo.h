#pragma once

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
    // The setters keep a flag that nothing reads.
    void setAnyNetworkIsAvailable(bool value) { m_anyNetworkIsAvailable = value; }
    void setAnyNetworkWithGatewayIsAvailable(bool value) { m_anyNetworkWithGatewayIsAvailable = value; }

    QList<DDNetworkInterface *> interfaceList() const;
    // The interface of that name in the list, or nullptr.
    DDNetworkInterface *interfaceNamed(const QString &name) const;

    // Whether the active interface has a gateway address whose MAC has not been seen on the
    // current link (never learnt, recalled from an earlier run, or kept across a lost carrier
    // or a change of Wi-Fi network).
    bool activeGatewayNeedsCheck();
    // When the gateway needs a check, has the kernel resolve it (at most timeoutMs, off the
    // main thread) and reads the table again: the answer confirms or replaces the gateway's
    // MAC, no answer forgets it. Then calls done on the main thread (at once from the event
    // loop when nothing needs checking). Only on a user's request or for monitoring (its start
    // and each due run): it sends a datagram to the gateway.
    void resolveActiveGateway(std::function<void()> done, int timeoutMs = 1000);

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
    bool m_anyNetworkIsAvailable = false;
    bool m_anyNetworkWithGatewayIsAvailable = false;
};
