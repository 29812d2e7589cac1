#pragma once

#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>

// The network state as a set of keys, each holding a dictionary: the stand-in for the
// system configuration store the interface list reads. On Linux the values are derived from
// rtnetlink (NetlinkDynamicStore); tests may fill a plain DynamicStore by hand.
//
// Keys and their values (on Linux, see NetlinkDynamicStore for where each comes from):
//  "State:/Network/Interface"                   {"Interfaces": [names, by interface index]}
//  "State:/Network/Interface/<if>/Link"         {"Active": up and running, "HardwareType":
//                                                ARPHRD_*, "Kind": link kind, "DeviceType":
//                                                uevent DEVTYPE, "HardwareAddress": "aa:bb:..",
//                                                "PointToPoint": bool, "Index": int}
//  "State:/Network/Interface/<if>/IPv4"         {"Addresses", "SubnetMasks", "BroadcastAddresses"
//                                                (only when the first address has one),
//                                                "DestAddresses" (point-to-point peers)}
//  "State:/Network/Interface/<if>/AirPort"      {"SSID_STR": name, when associated} for a
//                                                wireless interface
//  "State:/Network/Global/IPv4"                 {"PrimaryInterface", "PrimaryService", "Router"}
//                                                while an IPv4 default route exists
//  "Setup:/Network/Global/IPv4"                 {"ServiceOrder": [service ids]}
//  "Setup:/Network/Service/<id>/Interface"      {"DeviceName", "UserDefinedName" (the alias)}
//  "State:/Network/Service/<id>/IPv4"           {"InterfaceName", "Addresses", "Router",
//                                                "ARPResolvedIPAddress",
//                                                "ARPResolvedHardwareAddress"}
// A missing key reads as an invalid QVariant.
class DynamicStore : public QObject
{
    Q_OBJECT

public:
    using Values = QHash<QString, QVariantMap>;

    explicit DynamicStore(QObject *parent = nullptr);
    ~DynamicStore() override;

    // The dictionary at key, or an invalid QVariant when the store has no such key.
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const { return m_values.contains(key); }
    Values values() const { return m_values; }

    // Replaces the whole state. Emits keysChanged once with every added, changed and removed
    // key (nothing when nothing changed), in keyOrder().
    void setValues(const Values &values);
    // A single-key edit; emits keysChanged for that key when it changed.
    void setValue(const QString &key, const QVariantMap &value);

    // Whether change notifications can be delivered; a store that cannot watch refuses keys.
    virtual bool canNotify() const { return true; }

    // The neighbour table (ARP cache): the lower-case MAC of an IPv4 address, or a null text
    // (no entry, an incomplete or failed entry, or a zero MAC).
    virtual QString neighbourHardwareAddress(const QString &ipv4Address) const;
    // Whether the table holds the address's MAC as current: the neighbour answered within the
    // kernel's reachable time (or the entry is permanent), or answered a check through the
    // entry's MAC a moment ago, so nothing needs to be resolved before relying on it. An entry
    // that is stale, being probed or failed is otherwise not current.
    virtual bool neighbourIsCurrent(const QString &ipv4Address) const;
    // The MAC of a current entry (the table's, or a service state's resolving the address), or
    // a null text.
    QString currentNeighbourHardwareAddress(const QString &ipv4Address) const;

    // Confirms the MAC of an on-link IPv4 address off this thread (NeighbourCheck): a current
    // entry, or an answer from the address through the entry's MAC; otherwise the kernel's own
    // resolution, waiting up to timeoutMs. Then reads the table again and calls done on this
    // store's thread (not when the store is gone) with the MAC that answered, or a null text (no
    // answer): what the table holds by the time done runs may already be older or gone. A
    // plain store sends nothing: it runs the test's resolver (which may fill the table) and
    // calls done from the event loop with currentNeighbourHardwareAddress.
    // With `prove`, a current entry too must answer through its MAC (NeighbourCheck::run).
    using NeighbourResolved = std::function<void(const QString &answeredMac)>;
    virtual void resolveNeighbour(
        const QString &ipv4Address, int timeoutMs, NeighbourResolved done, bool prove = false);
    using NeighbourResolver = std::function<void(const QString &ipv4Address)>;

    // Order in which changed keys are reported: the interface list and setup keys first,
    // then the per-interface and per-service keys, the global state last.
    static void sortKeys(QStringList &keys);

    static QString interfaceListKey() { return QStringLiteral("State:/Network/Interface"); }
    static QString globalIPv4Key() { return QStringLiteral("State:/Network/Global/IPv4"); }
    static QString setupGlobalIPv4Key() { return QStringLiteral("Setup:/Network/Global/IPv4"); }
    static QString linkKey(const QString &ifName);
    static QString ipv4Key(const QString &ifName);
    static QString airportKey(const QString &ifName);
    static QString serviceStateKey(const QString &serviceId);
    static QString serviceSetupKey(const QString &serviceId);

Q_SIGNALS:
    // The changed keys of one update: first to the interfaces' managers (keysChanged), then to
    // the interface list's (keysChangedLast), so the interfaces are current when the list
    // re-announces its flags.
    void keysChanged(const QStringList &keys);
    void keysChangedLast(const QStringList &keys);

private:
    friend struct DynamicStoreTestAccess;
    void announce(const QStringList &keys);
    // The MAC a service state resolves the address to, or a null text.
    QString serviceStateHardwareAddress(const QString &ipv4Address) const;

    Values m_values;
    // A plain store's neighbour table: MAC by address, current unless stale. A plain store also
    // holds as current the MAC a service state resolves its router to.
    QHash<QString, QString> m_neighbours;
    QSet<QString> m_staleNeighbours;
    NeighbourResolver m_neighbourResolver;
};
