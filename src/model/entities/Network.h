#pragma once

#include "model/store/ManagedObject.h"

#include <QDateTime>
#include <QIcon>
#include <optional>

class ManagedObjectContext;
class Scan;

// A network the computer has been attached to, identified by its default gateway's MAC
// address (stored in lower case). Network and custom scans are bound to networks.
class Network : public ManagedObject
{
    Q_OBJECT

public:
    Network();
    ~Network() override;

    static QString entityName() { return QStringLiteral("Network"); }
    static EntityDescription entityDescription();

    QString macAddress() const { return primitiveValue(QStringLiteral("macAddress")).toString(); }
    void setMacAddress(const QString &mac) { setStoredValue(QStringLiteral("macAddress"), nullable(mac)); }
    QString ipAddress() const { return primitiveValue(QStringLiteral("ipAddress")).toString(); }
    void setIpAddress(const QString &ip) { setStoredValue(QStringLiteral("ipAddress"), nullable(ip)); }
    QString networkIP() const { return primitiveValue(QStringLiteral("networkIP")).toString(); }
    void setNetworkIP(const QString &ip) { setStoredValue(QStringLiteral("networkIP"), nullable(ip)); }
    QString broadcastIP() const { return primitiveValue(QStringLiteral("broadcastIP")).toString(); }
    void setBroadcastIP(const QString &ip) { setStoredValue(QStringLiteral("broadcastIP"), nullable(ip)); }
    QString subnetmask() const { return primitiveValue(QStringLiteral("subnetmask")).toString(); }
    void setSubnetmask(const QString &mask) { setStoredValue(QStringLiteral("subnetmask"), nullable(mask)); }
    QString publicAddress() const { return primitiveValue(QStringLiteral("publicAddress")).toString(); }
    void setPublicAddress(const QString &ip) { setStoredValue(QStringLiteral("publicAddress"), nullable(ip)); }
    QString comment() const { return primitiveValue(QStringLiteral("comment")).toString(); }
    void setComment(const QString &text) { setStoredValue(QStringLiteral("comment"), text); }
    QDateTime creationDate() const { return primitiveValue(QStringLiteral("creationDate")).toDateTime(); }

    // The stored name; else the name of the gateway's host (stored once found); else the
    // MAC address; else the gateway address; else "Untitled Network". Never empty.
    QString name() const;
    // A null text clears the stored name.
    void setName(const QString &name);

    QList<Scan *> scans() const;

    // The gateway MAC in the "MacAddressSyntax" display syntax; null without MAC. Cached until
    // that default changes.
    QString macFormatted() const;
    // This network's gateway is the gateway of the active interface.
    bool isActive() const;
    QString isActiveImageName() const;
    QIcon isActiveImage() const;
    // This computer's address on the network while it is the active one, else null.
    QString hostIPv4Address() const;

    bool isBoundToSelectedNetwork() const { return m_isBoundToSelectedNetwork; }
    void setIsBoundToSelectedNetwork(bool bound);

    // Finds the network of the gateway MAC (compared without case) or inserts one; sets the
    // addresses given, the name when given, and starts the public-address look-up. None on
    // a failed fetch or when several networks share the MAC (logged). Does not save.
    static Network *findOrCreateNetwork(const QString &macAddress, const QString &ipAddress,
        const std::optional<QString> &networkIP, const std::optional<QString> &broadcastIP,
        const std::optional<QString> &subnetmask, const std::optional<QString> &name, ManagedObjectContext *context);

    // Looks up the public address and stores it when one comes back.
    void fetchPublicIPAddress();

    // While this is the active network: stores the active interface's gateway address and
    // subnet where they differ (this computer's address moved to another subnet behind the same
    // gateway). True when anything changed. Does not save.
    bool followActiveInterface();

    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;
    bool setValueForKey(const QString &key, const QVariant &value) override;

    void addObservers();
    void removeObservers();

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;

private:
    static QVariant nullable(const QString &text) { return text.isNull() ? QVariant() : QVariant(text); }
    // Stores the subnet's addresses given; the network scans bound to the network take its
    // range when it moved.
    void setSubnet(const std::optional<QString> &networkIP, const std::optional<QString> &broadcastIP,
        const std::optional<QString> &subnetmask);
    void userDefaultDidChange(const QString &key);

    bool m_isBoundToSelectedNetwork = false;
    bool m_observersHaveBeenAdded = false;
    QMetaObject::Connection m_defaultsConnection;
    mutable std::optional<QString> m_macFormatted;
};
