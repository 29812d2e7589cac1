#include "RegisteredDefaults.h"

#include "UserDefaults.h"

#include <QStringList>
#include <pwd.h>
#include <unistd.h>
#include <vector>

QVariantMap RegisteredDefaults::table(const QSizeF &mainScreenSize, const QString &userFullName)
{
    QVariantMap t;

    // Scanning; per-scan options fall back to these.
    t.insert(QStringLiteral("PingTimeout"), 1700);
    t.insert(QStringLiteral("IncludeCashedHosts"), true);
    t.insert(QStringLiteral("LookForDNSNames"), true);
    t.insert(QStringLiteral("LookForMDNSName"), true);
    t.insert(QStringLiteral("LookForNetBIOSName"), false);
    t.insert(QStringLiteral("LookForIPv6"), true);
    t.insert(QStringLiteral("LookForOpenPorts"), true);
    t.insert(QStringLiteral("MonitorIntervalKey"), 120);
    const QVariantMap portList {
        { QStringLiteral("20"), QStringLiteral("ftp") },
        { QStringLiteral("21"), QStringLiteral("ftp") },
        { QStringLiteral("22"), QStringLiteral("ssh") },
        { QStringLiteral("23"), QStringLiteral("telnet") },
        { QStringLiteral("25"), QStringLiteral("smtp") },
        { QStringLiteral("80"), QStringLiteral("http") },
        { QStringLiteral("137"), QStringLiteral("smb") },
        { QStringLiteral("138"), QStringLiteral("smb") },
        { QStringLiteral("139"), QStringLiteral("smb") },
        { QStringLiteral("443"), QStringLiteral("https") },
        { QStringLiteral("445"), QStringLiteral("smb") },
        { QStringLiteral("548"), QStringLiteral("afp") },
        { QStringLiteral("1723"), QStringLiteral("pptp") },
        { QStringLiteral("3389"), QStringLiteral("rdp") },
        { QStringLiteral("5900"), QStringLiteral("vnc") },
    };
    t.insert(QStringLiteral("PortList"), portList);
    t.insert(QStringLiteral("AutoRefresh"), true);

    // Hosts, names and images.
    t.insert(QStringLiteral("UseAutomaticName"), true);
    t.insert(QStringLiteral("FirstServiceForName"), QStringLiteral("DNS"));
    t.insert(QStringLiteral("SecondServiceForName"), QStringLiteral("mDNS"));
    t.insert(QStringLiteral("ShowShortMDNSName"), false);
    t.insert(QStringLiteral("UseAutomaticImage"), true);
    t.insert(QStringLiteral("MacAddressSyntax"), 1);
    t.insert(QStringLiteral("UseShapesToIndicateStatus"), false);
    t.insert(QStringLiteral("ShowMobileDeviceIcons"), true);
    t.insert(QStringLiteral("LargeIconSize"), false);

    // Application per service: a desktop file ID; empty means the desktop's default handler.
    for (const char *word : { "FTP", "SSH", "Telnet", "HTTP", "HTTPS", "SMB", "AFP", "RDP", "VNC" })
        t.insert(defaultApplicationKey(QString::fromLatin1(word)), QString(QLatin1String("")));

    // Notifications, rules and mail.
    t.insert(QStringLiteral("GrowlShowOnlineBeforeOfflineDevices"), true);
    t.insert(QStringLiteral("GrowlShowOnlineBeforeUncertainDevices"), true);
    t.insert(QStringLiteral("GrowlShowUncertainBeforeOnlineDevices"), false);
    t.insert(QStringLiteral("GrowlShowUncertainBeforeOfflineDevices"), false);
    t.insert(QStringLiteral("GrowlShowOfflineBeforeOnlineDevices"), true);
    t.insert(QStringLiteral("GrowlShowOfflineBeforeUncertainDevices"), true);
    t.insert(QStringLiteral("DontShowNotificationsGatewayOffline"), false);
    t.insert(QStringLiteral("KeepNotificationsInCenter"), false);
    t.insert(QStringLiteral("StandardRulesHaveBeenSet"), false);
    t.insert(QStringLiteral("hasAdded260Rules"), false);
    t.insert(QStringLiteral("hasAdded270Rules"), false);
    t.insert(QStringLiteral("MailServer"), QString(QLatin1String("")));
    t.insert(QStringLiteral("MailPort"), 465);
    t.insert(QStringLiteral("MailUser"), QString(QLatin1String("")));
    t.insert(QStringLiteral("MailUseSSL"), true);

    // Application.
    t.insert(QStringLiteral("LoginEnabled"), false);
    t.insert(QStringLiteral("HideAtLaunch"), false);
    t.insert(QStringLiteral("HideDockIcon"), false);
    t.insert(QStringLiteral("EnableStatusMenu"), true);
    t.insert(QStringLiteral("DownloadBetaVersions"), false);
    t.insert(QStringLiteral("UserHasClickedReview"), false);
    t.insert(QStringLiteral("CrashEmailAddress"), QString(QLatin1String("")));
    t.insert(QStringLiteral("CrashUserName"), userFullName);

    // Window and interface state. The position centres a 1200 x 700 window on the main screen.
    t.insert(QStringLiteral("MainWindowX"), (mainScreenSize.width() - 1200.0) * 0.5);
    t.insert(QStringLiteral("MainWindowY"), (mainScreenSize.height() - 700.0) * 0.5);
    t.insert(QStringLiteral("MainWindowWidth"), 1200);
    t.insert(QStringLiteral("MainWindowHeight"), 700);
    t.insert(QStringLiteral("SidebarWidth"), 240); // fits a network scan named by its gateway's MAC address
    t.insert(QStringLiteral("ServicesTableViewHeight"), 171.0);
    t.insert(QStringLiteral("sidebarCollapsed"), false);
    t.insert(QStringLiteral("hostDetailsCollapsed"), false);
    t.insert(QStringLiteral("statusbarCollapsed"), false);
    t.insert(QStringLiteral("selectedInspectorTab"), 0);
    t.insert(QStringLiteral("SelectedInfosSettingsTab"), 0);
    t.insert(QStringLiteral("SelectedNetworkToolTab"), 0);
    t.insert(QStringLiteral("SelectedTracerouteViewOption"), 1);
    t.insert(QStringLiteral("StatusDescriptionTextSelection"), 1);
    t.insert(QStringLiteral("HideInterfaceList"), false);
    t.insert(QStringLiteral("IsShowingScansLog"), false);
    t.insert(QStringLiteral("IsShowingHostNotes"), false);
    t.insert(QStringLiteral("IsShowingHostLog"), false);
    t.insert(QStringLiteral("ShareExportFormat"), QStringLiteral("TXT"));
    t.insert(QStringLiteral("PDFLastRowPropertyKey"), QStringLiteral("name"));
    t.insert(QStringLiteral("HostListSortKey"), QStringLiteral("ip"));
    t.insert(QStringLiteral("HostListSortAscending"), true);
    t.insert(QStringLiteral("SuppressBigScanAlert"), false);
    t.insert(QStringLiteral("SuppressOpenManyPortsAlert"), false);
    t.insert(QStringLiteral("SelectedBonjourDomain"), QStringLiteral("local."));
    t.insert(QStringLiteral("CustomMDNSDomain"), QStringList());

    // Host list columns: true hides the column.
    const std::vector<std::pair<const char *, bool>> columns {
        { "TableColumnStatus", false },
        { "TableColumnImage", false },
        { "TableColumnName", false },
        { "TableColumnMAC", false },
        { "TableColumnDNSName", true },
        { "TableColumnmDNSName", true },
        { "TableColumnNetBIOSName", true },
        { "TableColumnVendor", true },
        { "TableColumnIdentifier", true },
        { "TableColumnPing", false },
        { "TableColumnType", true },
        { "TableColumnOpenPorts", false },
        { "TableColumnLastActivity", true },
        { "TableColumnFirstActivity", true },
        { "TableColumnMonitor", true },
        { "TableColumnComment", true },
        { "TableColumnIPv6", true },
        { "TableColumnScan", false },
        { "TableColumnFavorite", true },
    };
    for (const auto &[key, hidden] : columns)
        t.insert(QString::fromLatin1(key), hidden);

    // Host detail pane: true shows the field.
    t.insert(QStringLiteral("HostDetailViewIP"), false);
    t.insert(QStringLiteral("HostDetailViewMAC"), false);
    t.insert(QStringLiteral("HostDetailViewVendor"), true);
    t.insert(QStringLiteral("HostDetailViewResponseTime"), false);
    t.insert(QStringLiteral("HostDetailViewServices"), true);
    t.insert(QStringLiteral("HostDetailViewLastActivity"), true);

    // Flags of the once-only repairs of stored data.
    for (const char *key : { "didFixHostsInAllHostsBug", "didFixDuplicateRulesBug", "didFixDuplicateNetworkBug",
             "fixTypeLocalisation", "didFixNetworksWithSwitchedBroadcstAndSubnetIP", "didUpdateStatusUnknown",
             "didFixDuplicateHostsBug", "didFixDuplicatePortsBug", "didFixUnwantedNetworksBug" })
        t.insert(QString::fromLatin1(key), false);

    t.insert(QStringLiteral("LookForUpdates"), true);
    return t;
}

QStringList RegisteredDefaults::keysLeftOutOfInitialValues()
{
    // Interface state, and every flag that records what was done to the store: a revert of
    // the settings must not make a later start add rules again or repeat a repair.
    return { QStringLiteral("StandardRulesHaveBeenSet"), QStringLiteral("selectedInspectorTab"),
        QStringLiteral("SelectedNetworkToolTab"), QStringLiteral("SelectedInfosSettingsTab"),
        QStringLiteral("didFixHostsInAllHostsBug"), QStringLiteral("didFixDuplicateRulesBug"),
        QStringLiteral("didUpdateStatusUnknown"), QStringLiteral("didFixDuplicateHostsBug"),
        QStringLiteral("hasAdded260Rules"), QStringLiteral("hasAdded270Rules"),
        QStringLiteral("didFixDuplicateNetworkBug"), QStringLiteral("fixTypeLocalisation"),
        QStringLiteral("didFixNetworksWithSwitchedBroadcstAndSubnetIP"), QStringLiteral("didFixDuplicatePortsBug"),
        QStringLiteral("didFixUnwantedNetworksBug") };
}

QVariantMap RegisteredDefaults::initialValues(const QVariantMap &table)
{
    QVariantMap initial = table;
    for (const QString &key : keysLeftOutOfInitialValues())
        initial.remove(key);
    return initial;
}

QHash<QString, std::pair<double, double>> RegisteredDefaults::ranges()
{
    // Window coordinates and sizes as the window system takes them.
    constexpr double extent = 32767;
    // Choices, whose readers treat an unknown one themselves (-1 is the hidden inspector's tab),
    // are checked as whole numbers only.
    constexpr std::pair<double, double> choice { -2147483648.0, 2147483647.0 };
    return {
        { QStringLiteral("PingTimeout"), { 100, 30000 } }, // milliseconds, as a scan's own time-out
        { QStringLiteral("MonitorIntervalKey"), { 1, 7 * 86400 } }, // seconds; a scan's own may be any positive value
        { QStringLiteral("MailPort"), { 0, 65535 } }, // 0: none set yet
        { QStringLiteral("MacAddressSyntax"), choice },
        { QStringLiteral("StatusDescriptionTextSelection"), choice },
        { QStringLiteral("MainWindowX"), { -extent, extent } },
        { QStringLiteral("MainWindowY"), { -extent, extent } },
        { QStringLiteral("MainWindowWidth"), { 1, extent } },
        { QStringLiteral("MainWindowHeight"), { 1, extent } },
        { QStringLiteral("SidebarWidth"), { 0, extent } },
        { QStringLiteral("ServicesTableViewHeight"), { 0, extent } },
        { QStringLiteral("selectedInspectorTab"), choice },
        { QStringLiteral("SelectedInfosSettingsTab"), choice },
        { QStringLiteral("SelectedNetworkToolTab"), choice },
        { QStringLiteral("SelectedTracerouteViewOption"), choice },
    };
}

void RegisteredDefaults::install(UserDefaults *defaults, const QSizeF &mainScreenSize, const QString &userFullName)
{
    const QVariantMap t = table(mainScreenSize, userFullName);
    defaults->registerRanges(ranges());
    defaults->registerDefaults(t);
    defaults->setInitialValues(initialValues(t));
}

QString RegisteredDefaults::currentUserFullName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        // The comment field is "Full Name,room,work phone,home phone".
        const QString fullName
            = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "").section(QLatin1Char(','), 0, 0).trimmed();
        if (!fullName.isEmpty())
            return fullName;
        return QString::fromLocal8Bit(found->pw_name);
    }
    return qEnvironmentVariable("USER");
}

QString RegisteredDefaults::defaultApplicationKey(const QString &serviceWord)
{
    return serviceWord + QStringLiteral("DefaultApplication");
}
