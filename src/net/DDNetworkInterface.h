#pragma once

#include "platform/kvc/KeyValueCoding.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

class DDNetworkInterfaceInfo;
class DynamicStore;
class IXSCNotificationManager;

// One local network interface as the store describes it: link state, this computer's
// addresses on it, the subnet, the gateway and the Wi-Fi name. Keeps itself current from the
// store's notifications (main thread) and announces its observable keys through
// valueWillChange(key) / valueChanged(key):
//   isActive               "isActive" (only on a real change; then the owning list's
//                          updatePrimaryInteface())
//   hostIPv4Address        "hostIPv4Address", "networkIPv4Address", "ipv4Range"
//   subnetMask             "subnetMask", "networkIPv4Address", "ipv4Range"
//   broadcastIPv4Addresses "broadcastIPv4Addresses", "ipv4Range"
//   gatewaySSID            "gatewaySSID", "detailedName"
//   userDefinedName        "userDefinedName", "detailedName"
// all will-changes first, in that order, then the did-changes in the same order. The host
// MAC, the gateway fields, name and type are plain properties.
// Texts are dotted IPv4 / colon-separated MAC texts; a null QString stands for none.
class DDNetworkInterface : public QObject, public KeyValueCoding
{
    Q_OBJECT

public:
    // Reads the interface's current state from the owning list's store, starts observing its
    // keys and logs its description.
    DDNetworkInterface(DDNetworkInterfaceInfo *interfaceInfo, const QString &name, const QString &type);
    ~DDNetworkInterface() override;

    QString name() const { return m_name; }
    QString type() const { return m_type; }

    bool isActive() const { return m_isActive; }
    void setIsActive(bool active);
    QString hostIPv4Address() const { return m_hostIPv4Address; }
    void setHostIPv4Address(const QString &address);
    QString hostMACAddress() const { return m_hostMACAddress; }
    void setHostMACAddress(const QString &mac) { m_hostMACAddress = mac; }
    QString subnetMask() const { return m_subnetMask; }
    void setSubnetMask(const QString &mask);
    QString broadcastIPv4Addresses() const { return m_broadcastIPv4Addresses; }
    void setBroadcastIPv4Addresses(const QString &address);
    QString gatewayIPv4Address() const { return m_gatewayIPv4Address; }
    void setGatewayIPv4Address(const QString &address) { m_gatewayIPv4Address = address; }
    // The gateway's MAC as last learnt for this interface, host address and gateway address.
    // Kept while the kernel forgets its neighbour entry (Linux expires entries nothing uses):
    // only a change of the interface, its address or its default route, another MAC in the
    // table, or a resolution without answer drops it.
    QString gatewayMACAddress() const { return m_gatewayMACAddress; }
    void setGatewayMACAddress(const QString &mac) { m_gatewayMACAddress = mac; }
    // Whether the MAC was seen on the current link: true from the moment the neighbour table
    // shows it, and kept while the link stays (same carrier, address of this computer, gateway
    // address and Wi-Fi network) though the entry expires. A lost carrier, another address,
    // gateway or Wi-Fi network, or a resolution without answer ends it; a MAC recalled from an
    // earlier run is not confirmed until the gateway answers. A change is announced through
    // the list.
    bool isGatewayMACConfirmed() const { return m_gatewayMACConfirmed; }
    // The MAC stays confirmed, but the neighbour entry it was read from has gone since (expired,
    // flushed): what it told of other networks at the gateway's address holds no longer, and
    // only a check of the gateway says again which network is here.
    bool isGatewayEntryGone() const { return m_gatewayMACConfirmed && m_gatewayEntryGone; }
    // The MAC is confirmed and the kernel holds its entry as confirmed now (REACHABLE or
    // PERMANENT), or the gateway answered a check through it since the entry last left that
    // state. A stale, delayed, probed or gone entry may still name a LAN that has left: only a
    // check of the gateway says which network is here.
    bool isGatewayEntryCurrent() const { return m_gatewayMACConfirmed && !m_gatewayEntryGone && m_gatewayEntryCurrent; }
    // After the kernel was asked to resolve the gateway: takes the MAC that answered (the entry
    // the resolution found current), or, without one, forgets the gateway's MAC. Announces a
    // change through the list.
    void checkGatewayAfterResolution(const QString &answeredMac);
    // The last check of the gateway on this link got no answer, and nothing answered since.
    bool gatewayDidNotAnswer() const;
    // Once another network may have been behind the link (another gateway MAC, a lost carrier,
    // another address, gateway or Wi-Fi network), the moment the gateway was confirmed again
    // (MacFinder::monotonicMs()): a neighbour entry last confirmed before it may be the other
    // network's. -1 while nothing else has been seen behind the link.
    qint64 neighboursOfThisLanSinceMs() const { return m_neighboursOfThisLanSinceMs; }
    // What a confirmation holds for: the interface, its carrier, this computer's address, the
    // gateway's address and the Wi-Fi network.
    QString linkIdentity() const;
    QString gatewaySSID() const { return m_gatewaySSID; }
    void setGatewaySSID(const QString &ssid);
    QString userDefinedName() const { return m_userDefinedName; }
    void setUserDefinedName(const QString &name);

    // Host address AND mask, cached until the host address or mask is written again.
    QString networkIPv4Address();
    // "<network> - <broadcast>", or the empty text when either is unknown.
    QString ipv4Range();
    // The Wi-Fi name, else the user-defined name, else the type.
    QString detailedName() const;

    QString serviceStateString() const { return m_serviceStateString; }
    DDNetworkInterfaceInfo *interfaceInfo() const { return m_interfaceInfo; }
    DynamicStore *dynamicStore() const { return m_dynamicStore; }
    IXSCNotificationManager *systemConfigNotificationManager() const { return m_systemConfigNotificationManager; }

    // Store keys of this interface.
    QString linkStateString() const;
    QString ipv4StateString() const;
    QString airportStateString() const;
    // Current store values (a QVariantMap, or invalid when absent).
    QVariant linkStateDic() const;
    QVariant ipv4StateDic() const;
    QVariant airportStateDic() const;
    // Finds the service of this interface (first use sets serviceStateString and
    // userDefinedName and starts observing the service key); its IPv4 state or invalid.
    QVariant serviceStateDic();

    void updateLinkStatus(const QVariant &dic);
    void updateIPv4Status(const QVariant &dic);
    void updateServiceStatus(const QVariant &dic);
    void updateAirportStatus(const QVariant &dic);

    void linkStatusDidChange(const QVariant &userInfo) { updateLinkStatus(userInfo); }
    void ipv4StatusDidChange(const QVariant &userInfo) { updateIPv4Status(userInfo); }
    void serviceStatusDidChange(const QVariant &userInfo) { updateServiceStatus(userInfo); }
    void airportStatusDidChange(const QVariant &userInfo) { updateAirportStatus(userInfo); }

    // "5" -> "00000101": the low 8 bits of the text's leading decimal number.
    static QString decimalToBinary(const QString &decimal);
    // "00000101" -> "5".
    static QString binaryToDecimal(const QString &binary);

    QString description();

    // Key-value coding over the properties above.
    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;

Q_SIGNALS:
    void valueWillChange(const QString &key);
    void valueChanged(const QString &key);

private:
    void announce(const QStringList &keys, const std::function<void()> &write);
    void setServiceStateString(const QString &key);
    // The service state's gateway, without announcing it.
    void applyServiceStatus(const QVariant &dic);
    void learnGateway(const QString &mac);
    void dropGatewayOfOtherAddress();
    void forgetGateway();
    void unconfirmGateway();
    void anotherNetworkMayBeBehindTheLink() { m_anotherNetworkMayBeBehind = true; }
    // The link's count of carrier changes, or -1 when the store does not tell it.
    static qint64 carrierChanges(const QVariantMap &link);
    QString gatewayMemoryKey() const;

    QString m_name;
    QString m_type;
    bool m_isActive = false;
    QString m_hostIPv4Address;
    QString m_hostMACAddress;
    QString m_subnetMask;
    QString m_broadcastIPv4Addresses;
    QString m_gatewayIPv4Address;
    QString m_gatewayMACAddress;
    bool m_gatewayMACConfirmed = false;
    bool m_gatewayEntryGone = false;
    bool m_gatewayEntryCurrent = false;
    // What the store last said of the entry: its MAC and whether it was reachable. Only a
    // change of either overrides an answer to a check (the kernel's probe that follows the
    // answer leaves the entry unconfirmed for a few seconds).
    QString m_entryMacInStore;
    bool m_entryReachableInStore = false;
    // The host address and gateway address the MAC was learnt for, and the link's count of
    // carrier changes then.
    QString m_gatewayLearntOnHost;
    QString m_gatewayLearntForAddress;
    qint64 m_gatewayLearntCarrierChanges = -1;
    // linkIdentity() when a check got no answer.
    QString m_gatewaySilentOnLink;
    // The MAC last confirmed for the gateway, kept while the gateway is silent or forgotten.
    QString m_lastConfirmedGatewayMAC;
    bool m_anotherNetworkMayBeBehind = false;
    qint64 m_neighboursOfThisLanSinceMs = -1;
    QString m_gatewaySSID;
    QString m_userDefinedName;
    QString m_networkIPv4Address; // cache; null = not computed
    QString m_serviceStateString;
    DDNetworkInterfaceInfo *m_interfaceInfo = nullptr;
    DynamicStore *m_dynamicStore = nullptr;
    IXSCNotificationManager *m_systemConfigNotificationManager = nullptr;
};
