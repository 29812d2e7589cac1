#pragma once

#include "ui/inspector/HostSettingField.h"

#include <QObject>

class AppDelegate;
class ConnectionCommands;
class RemotePowerCommands;
class Device;
class ModelLookupCommands;
class QAction;
class QMenu;

// The host menu (host rows' context menu, the detail strip's button, the menu bar's Host
// menu: one QMenu) and the commands on the host list's clicked-or-selected hosts. Items
// carry their host-menu tag in data(); updateState() is the tag-driven update pass.
class HostCommands : public QObject
{
    Q_OBJECT

public:
    // The host-menu tags.
    enum Tag {
        PingTool = 10,
        TraceRouteTool = 11,
        PortScanTool = 12,
        WhoisTool = 13,
        WakeOnLAN = 20,
        SleepHost = 21,
        RestartHost = 22,
        ShutDownHost = 23,
        OpenSSHConnection = 30,
        OpenTelnetConnection = 31,
        ModelLookupApplication = 40,
        ModelLookupWebsite = 41,
        RevealInScan = 50,
        ConnectViaSubmenu = 100,
        CopySubmenu = 200,
        RefreshHosts = 1,
        AlwaysAvailable = -1,
        RemoveFromFolder = -2,
        RemoveFromFavorites = -3,
        AddToFavorites = -4, // shown while a host is no favourite; usable as -3 is
    };
    // The copy submenu's tags (any other copies the IPv4 address).
    enum CopyTag {
        CopyMAC = 1,
        CopyPingTime,
        CopyName,
        CopyDNS,
        CopyMDNS,
        CopyNetBIOS,
        CopyModelID,
        CopyVendor,
        CopyType,
        CopyLastActivity,
        CopyIPv4 = 0
    };

    explicit HostCommands(AppDelegate *application);

    QMenu *hostMenu() const { return m_hostMenu; }
    ConnectionCommands *connectionCommands() const { return m_connections; }
    // The host menu's item with that tag (the first), or null.
    QAction *itemWithTag(int tag) const;

    // The update pass: enables, disables and hides the items for the current hosts.
    void updateState();
    QList<Device *> hosts() const;

    // ---- commands -----------------------------------------------------------------------
    void deleteSelectedHost();
    void removeFromFolder();
    void addToFavorites();
    void removeFromFavorites();
    void refreshHost();
    void revealSelectedHostInScan();
    void copyHostPropertie(int tag);
    void startToolCommandForClickedHost(int tag);
    void wakeOnLAN(const QList<Device *> &hosts);
    // The port scan tool on that host (the empty connect-via menu's last item).
    void startPortScanForHost(Device *host);
    // The sleep, restart and shut-down commands (tags 21-23).
    void sendPowerCommand(int tag);
    // The text a copy item writes for one host; empty when the host has no such value.
    static QString copyText(Device *host, int tag);

    // The alerts that lead to the host's settings ("SSH", "Telnet", "Wake On LAN"); their
    // "Show Settings" focuses the field that is missing.
    void showConnectionSetupAlert(const QString &service, HostSettingField missing = HostSettingField::None);
    void showNotInCurrentNetworkAlert(
        const QString &service, HostSettingField missing = HostSettingField::ScanIPOrDomain);
    // The inspector's settings with the field focused (the host page for None).
    void showHostSettings(HostSettingField field);

private:
    friend struct HostCommandsTestAccess;

    QAction *addItem(QMenu *menu, const char *name, const QString &text, int tag);
    // Selects the host alone, points the inspector at the tool and starts it 0.25 s later
    // (when asked, only if one host is still clicked or selected then).
    void startTool(Device *host, int tag, bool onlyWhileSoleHost);
    RemotePowerCommands *remotePowerCommands();
    void setFavorite(bool favorite);

    AppDelegate *m_application;
    QMenu *m_hostMenu;
    QMenu *m_copyMenu;
    QMenu *m_connectViaMenu;
    QAction *m_noHostItem;
    ConnectionCommands *m_connections;
    RemotePowerCommands *m_remotePowerCommands = nullptr;
    ModelLookupCommands *m_modelLookup;
};
