#pragma once

#include <QString>
#include <QStringList>
#include <atomic>

// The Wi-Fi side of the network state: which interfaces are wireless and the name (SSID) of
// the network each is associated with. The system client asks nl80211; tests install a fake.
class WifiClient
{
public:
    virtual ~WifiClient() = default;

    // Whether the interface is a wireless one.
    virtual bool isWireless(const QString &interfaceName) const = 0;
    // The SSID the interface is associated with, or a null text.
    virtual QString ssid(const QString &interfaceName) const = 0;
    // Names of the wireless interfaces of the current network namespace.
    virtual QStringList interfaceNames() const = 0;

    // The client's default interface (the first wireless one) and its SSID, or null texts.
    QString defaultInterfaceName() const;
    QString defaultSSID() const;

    // The process's client: the installed one, else the nl80211 client.
    static WifiClient *shared();

private:
    friend struct WifiClientTestAccess;
    // The installed client, not owned; nullptr for the system client.
    static std::atomic<WifiClient *> s_client;
};

// nl80211 through libnl-genl; wireless = /sys/class/net/<if>/wireless or phy80211 exists.
class Nl80211WifiClient : public WifiClient
{
public:
    bool isWireless(const QString &interfaceName) const override;
    QString ssid(const QString &interfaceName) const override;
    QStringList interfaceNames() const override;
};
