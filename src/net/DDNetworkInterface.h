#pragma once

#include "LanIdentity.h"
#include "platform/kvc/KeyValueCoding.h"

#include <QHash>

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
    // The LAN's identity on this interface and the verdict on its gateway (LanIdentity): the
    // queries below read it, and it alone decides them.
    const LanIdentity &lanIdentity() const { return m_lan; }
    // The gateway's MAC as last learnt for this interface, host address and gateway address,
    // kept while the kernel forgets its neighbour entry; null when none is known.
    QString gatewayMACAddress() const { return m_lan.mac(); }
    // The MAC was seen on the current link (same carrier, address and prefix of this computer,
    // gateway address and Wi-Fi network), though its entry may have expired since.
    bool isGatewayMACConfirmed() const { return m_lan.isConfirmed(); }
    // Confirmed, but the neighbour entry it was read from has gone (expired, flushed).
    bool isGatewayEntryGone() const { return m_lan.isEntryGone(); }
    // Confirmed, and the entry is reachable (or answered a check since it last changed).
    bool isGatewayEntryCurrent() const { return m_lan.state() == LanIdentity::State::Current; }
    // The last check of the gateway on this link got no answer, and nothing answered since.
    bool gatewayDidNotAnswer() const { return m_lan.state() == LanIdentity::State::Silent; }
    // What a confirmation holds for: the interface, its carrier, this computer's address and
    // prefix, the gateway's address and the Wi-Fi network; empty while the link is down.
    QString linkIdentity() const;
    // A command's check of the gateway (see LanIdentity::ask); done runs once it is answered.
    void askGateway(LanIdentity::Want want, std::function<void()> done);
    // The owner's wish for automatic checks changed, or which interface is active: a pass of
    // the event loop reconsiders them.
    void reconsiderGatewayChecks();
    // When automatic checks are wanted, and whether another network is known at an address.
    void setGatewayPolicy(std::function<bool()> wanted, std::function<bool(const QString &, const QString &)> otherKnown)
    {
        m_lan.setPolicy(std::move(wanted), std::move(otherKnown));
        carryOut();
    }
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
    // Feeds the link's identity and the gateway's neighbour entry to the state machine.
    void syncLan();
    // Carries out what the state machine decided, until it decides nothing more.
    void carryOut();
    void runCheck(quint64 checkId, bool prove);
    // The link's count of carrier changes, or -1 when the store does not tell it.
    static qint64 carrierChanges(const QVariantMap &link);
    QString gatewayMemoryKey(const LanIdentity::Link &link) const;

    QString m_name;
    QString m_type;
    bool m_isActive = false;
    QString m_hostIPv4Address;
    QString m_hostMACAddress;
    QString m_subnetMask;
    QString m_broadcastIPv4Addresses;
    QString m_gatewayIPv4Address;
    // The gateway's neighbour entry as the service state last told it.
    LanIdentity::Entry m_entry = LanIdentity::Entry::Gone;
    QString m_entryMac;
    LanIdentity m_lan;
    QHash<quint64, std::function<void()>> m_commands;
    quint64 m_backOffShot = 0;
    bool m_carrying = false;
    bool m_deferAnnouncement = false;
    bool m_announcementDeferred = false;
    bool m_reconsiderQueued = false;
    QString m_gatewaySSID;
    QString m_userDefinedName;
    QString m_networkIPv4Address; // cache; null = not computed
    QString m_serviceStateString;
    DDNetworkInterfaceInfo *m_interfaceInfo = nullptr;
    DynamicStore *m_dynamicStore = nullptr;
    IXSCNotificationManager *m_systemConfigNotificationManager = nullptr;
};
