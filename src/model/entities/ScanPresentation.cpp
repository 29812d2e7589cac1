// Scan: kind flags, fonts, images, help and status and summary texts.

#include "Device.h"
#include "Ping.h"
#include "Scan.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "model/HXImportController.h"
#include "model/DurationFormatter.h"
#include "model/ImageResources.h"
#include "model/Localization.h"
#include "model/MainWindowVisibility.h"
#include "model/SharedFonts.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QScreen>

// ---- kind flags -----------------------------------------------------------------------------------

const QStringList &Scan::kindFlagKeys()
{
    static const QStringList keys {
        QStringLiteral("isGeneralScan"),
        QStringLiteral("isBonjourBrowserScan"),
        QStringLiteral("isFakeScan"),
        QStringLiteral("isNetworksOverviewScan"),
        QStringLiteral("scanNeedsNoInspector"),
        QStringLiteral("canContainHosts"),
        QStringLiteral("isAllHostsOrMonitoringScan"),
        QStringLiteral("isNetworkScan"),
        QStringLiteral("isCustomScan"),
        QStringLiteral("isNetworkOrCustomScan"),
        QStringLiteral("isFolderScan"),
        QStringLiteral("isSmartFolderScan"),
    };
    return keys;
}

std::optional<bool> &Scan::flagCache(const QString &key) const
{
    static std::optional<bool> none;
    if (key == QLatin1String("isGeneralScan"))
        return m_isGeneralScan;
    if (key == QLatin1String("isBonjourBrowserScan"))
        return m_isBonjourBrowserScan;
    if (key == QLatin1String("isFakeScan"))
        return m_isFakeScan;
    if (key == QLatin1String("isNetworksOverviewScan"))
        return m_isNetworksOverviewScan;
    if (key == QLatin1String("scanNeedsNoInspector"))
        return m_scanNeedsNoInspector;
    if (key == QLatin1String("canContainHosts"))
        return m_canContainHosts;
    if (key == QLatin1String("isAllHostsOrMonitoringScan"))
        return m_isAllHostsOrMonitoringScan;
    if (key == QLatin1String("isNetworkScan"))
        return m_isNetworkScan;
    if (key == QLatin1String("isCustomScan"))
        return m_isCustomScan;
    if (key == QLatin1String("isNetworkOrCustomScan"))
        return m_isNetworkOrCustomScan;
    if (key == QLatin1String("isFolderScan"))
        return m_isFolderScan;
    if (key == QLatin1String("isSmartFolderScan"))
        return m_isSmartFolderScan;
    none.reset();
    return none;
}

bool Scan::computeKindFlag(const QString &key) const
{
    const std::optional<ScanType> kind = type();
    if (!kind)
        return false;
    const ScanType t = *kind;
    if (key == QLatin1String("isGeneralScan"))
        return scantype::isGeneral(t);
    if (key == QLatin1String("isBonjourBrowserScan"))
        return t == ScanType::BonjourBrowser;
    if (key == QLatin1String("isFakeScan"))
        return scantype::isFake(t);
    if (key == QLatin1String("isNetworksOverviewScan"))
        return t == ScanType::NetworksOverview;
    if (key == QLatin1String("scanNeedsNoInspector"))
        return t == ScanType::NetworksOverview || t == ScanType::BonjourBrowser;
    if (key == QLatin1String("canContainHosts"))
        return scantype::hasOwnHosts(t);
    if (key == QLatin1String("isAllHostsOrMonitoringScan"))
        return t == ScanType::AllHosts || t == ScanType::MonitoringList;
    if (key == QLatin1String("isNetworkScan"))
        return t == ScanType::NetworkScan;
    if (key == QLatin1String("isCustomScan"))
        return t == ScanType::Custom;
    if (key == QLatin1String("isNetworkOrCustomScan"))
        return t == ScanType::NetworkScan || t == ScanType::Custom;
    if (key == QLatin1String("isFolderScan"))
        return t == ScanType::Folder || t == ScanType::SmartFolder;
    if (key == QLatin1String("isSmartFolderScan"))
        return t == ScanType::SmartFolder;
    return false;
}

bool Scan::kindFlag(const QString &key) const
{
    std::optional<bool> &cache = flagCache(key);
    if (!cache)
        cache = computeKindFlag(key);
    return *cache;
}

void Scan::setKindFlag(const QString &key, bool value)
{
    if (kindFlagKeys().contains(key))
        flagCache(key) = value;
}

bool Scan::isGeneralScan() const
{
    return kindFlag(QStringLiteral("isGeneralScan"));
}
bool Scan::isBonjourBrowserScan() const
{
    return kindFlag(QStringLiteral("isBonjourBrowserScan"));
}
bool Scan::isFakeScan() const
{
    return kindFlag(QStringLiteral("isFakeScan"));
}
bool Scan::isNetworksOverviewScan() const
{
    return kindFlag(QStringLiteral("isNetworksOverviewScan"));
}
bool Scan::scanNeedsNoInspector() const
{
    return kindFlag(QStringLiteral("scanNeedsNoInspector"));
}
bool Scan::canContainHosts() const
{
    return kindFlag(QStringLiteral("canContainHosts"));
}
bool Scan::isAllHostsOrMonitoringScan() const
{
    return kindFlag(QStringLiteral("isAllHostsOrMonitoringScan"));
}
bool Scan::isNetworkScan() const
{
    return kindFlag(QStringLiteral("isNetworkScan"));
}
bool Scan::isCustomScan() const
{
    return kindFlag(QStringLiteral("isCustomScan"));
}
bool Scan::isNetworkOrCustomScan() const
{
    return kindFlag(QStringLiteral("isNetworkOrCustomScan"));
}
bool Scan::isFolderScan() const
{
    return kindFlag(QStringLiteral("isFolderScan"));
}
bool Scan::isSmartFolderScan() const
{
    return kindFlag(QStringLiteral("isSmartFolderScan"));
}

// ---- fonts, kind name, help ------------------------------------------------------------------------

QFont Scan::isNetworkScanFont() const
{
    if (!m_isNetworkScanFont)
        m_isNetworkScanFont = isNetworkScan() ? sharedfonts::boldFont() : sharedfonts::regularFont();
    return *m_isNetworkScanFont;
}

QFont Scan::isNetworkScanSmallFont() const
{
    if (!m_isNetworkScanSmallFont)
        m_isNetworkScanSmallFont = isNetworkScan() ? sharedfonts::smallBoldFont() : sharedfonts::smallRegularFont();
    return *m_isNetworkScanSmallFont;
}

QString Scan::typeName() const
{
    if (m_typeName)
        return *m_typeName;
    const std::optional<ScanType> kind = type();
    QString result;
    if (kind) {
        switch (*kind) {
        case ScanType::AllHosts:
        case ScanType::MonitoringList:
        case ScanType::Favorites:
        case ScanType::Sandbox:
            result = name().value_or(hxLocalized("Scan"));
            break;
        case ScanType::Folder:
        case ScanType::SmartFolder:
            result = hxLocalized("Folder");
            break;
        case ScanType::Services:
            result = hxLocalized("Services");
            break;
        case ScanType::NetworkScan:
        case ScanType::Custom:
        case ScanType::NetworksOverview:
        case ScanType::BonjourBrowser:
            result = hxLocalized("Scan");
            break;
        }
    }
    m_typeName = result;
    return result;
}

std::optional<QString> Scan::helpTextForType(ScanType type)
{
    switch (type) {
    case ScanType::NetworkScan:
        return hxLocalized("A Network Scan is being created automatically if you click the Scan button in the toolbar. "
                           "It is the Network's default Scan and updates its Scan range automatically.");
    case ScanType::AllHosts:
        return hxLocalized("This section gives you an overview about all Hosts from all Network and Custom Scans.");
    case ScanType::MonitoringList:
        return hxLocalized("All Hosts in Scans or Folders that are being monitored appear here.");
    case ScanType::Folder:
        return hxLocalized("Folders can be used to group Hosts. Use drag and drop to add Hosts to Folders.");
    case ScanType::SmartFolder:
        return hxLocalized("Use Smart Folders to automatically group Hosts that match a Rule.");
    case ScanType::Custom:
        return hxLocalized("A Custom Scan lets you specify an Scan range. You can edit the Scan range in the Scan's "
                           "settings.");
    case ScanType::Favorites:
        return hxLocalized("Your favorite Hosts appear in the menu of your statusbar. Use drag and drop or choose 'Add "
                           "to Favorites' from the Host menu.");
    case ScanType::Sandbox:
        return hxLocalized("Use this Sandbox for Hosts that are not part of a Scan.");
    case ScanType::NetworksOverview:
        return hxLocalized("This section gives you an overview about all Networks that have been (partially) scanned.");
    case ScanType::Services:
        return hxLocalized("The Services section lists all Services (Ports) that have been found with a scan or using "
                           "the Portscanner tool. You can configure the list of services used during a scan in the "
                           "advanced preferences.");
    case ScanType::BonjourBrowser:
        return hxLocalized("The mDNS Browser (aka. Bonjour) displays all available mDNS services in for the selected "
                           "domain and the Hosts on which they run. The data is being refreshed automatically.");
    }
    return std::nullopt;
}

std::optional<QString> Scan::helpText() const
{
    if (!m_helpText) {
        const std::optional<ScanType> kind = type();
        m_helpText = kind ? helpTextForType(*kind) : std::nullopt;
    }
    return *m_helpText;
}

// ---- images -------------------------------------------------------------------------------------

namespace {

bool appearanceIsDark()
{
    if (!qGuiApp)
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

qreal mainScreenScale()
{
    if (!qGuiApp || !QGuiApplication::primaryScreen())
        return 1.0;
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

bool hasNoHosts(const std::optional<QList<Device *>> &hosts)
{
    return hosts && hosts->isEmpty();
}

} // namespace

QString Scan::isEmptyScanImageName() const
{
    if (m_isEmptyScanImageName)
        return *m_isEmptyScanImageName;
    const std::optional<ScanType> kind = type();
    if (!kind || !hasNoHosts(hosts()))
        return QString();
    QString imageName;
    switch (*kind) {
    case ScanType::NetworkScan:
    case ScanType::Custom:
        imageName = QStringLiteral("ExampleRefresh");
        break;
    case ScanType::MonitoringList:
        imageName = QStringLiteral("ExampleMonitor");
        break;
    case ScanType::Folder:
        imageName = QStringLiteral("ExampleDragDrop");
        break;
    case ScanType::Favorites:
        imageName = QStringLiteral("ExampleStatusBarMenu");
        break;
    default:
        return QString();
    }
    if (appearanceIsDark())
        imageName += QStringLiteral("_dark");
    m_isEmptyScanImageName = imageName;
    return imageName;
}

QIcon Scan::isEmptyScanImage() const
{
    return hxImageNamed(isEmptyScanImageName());
}

QString Scan::isEmptyScanText() const
{
    const std::optional<ScanType> kind = type();
    if (!kind || !hasNoHosts(hosts()))
        return QString();
    switch (*kind) {
    case ScanType::NetworkScan:
        return isRefreshing() ? hxLocalized("No Host has been found for this Network.")
                              : hxLocalized("No Host has been found for this Network. Try to refresh the Scan.");
    case ScanType::AllHosts:
    case ScanType::MonitoringList:
    case ScanType::Sandbox:
        return helpText().value_or(QString());
    case ScanType::Folder:
        return hxLocalized("No Host has been added to this Folder. Use drag and drop to add Hosts to Folders or "
                           "create a Custom Host.");
    case ScanType::SmartFolder:
        return hxLocalized("The rule for this Smart Folder matches no Host.");
    case ScanType::Custom: {
        const QVariant from = IPFrom();
        const QVariant to = IPTo();
        if (from.isNull() || to.isNull() || !from.isValid() || !to.isValid())
            return hxLocalized("Something is wrong with the start and end IP address of this scan. Please set a scan "
                               "range in the Scan Settings.");
        const QString format = isRefreshing()
            ? hxLocalized("No Host has been found between %@ and %@.")
            : hxLocalized("No Host has been found between %@ and %@. Try to refresh the Scan.");
        return hxFormat(format, { from.toString(), to.toString() });
    }
    case ScanType::Favorites:
        return hxLocalized("No Host has been added to your Favorites. Your favorite Hosts also appear in the menu of "
                           "your statusbar.");
    case ScanType::NetworksOverview:
    case ScanType::Services:
    case ScanType::BonjourBrowser:
        return QString();
    }
    return QString();
}

QString Scan::typeImageName() const
{
    if (m_typeImageName)
        return *m_typeImageName;
    const std::optional<ScanType> kind = type();
    if (!kind)
        return QString();
    // Sidebar image per kind: while scannable, and while not. The kinds a user makes show the
    // plain scan image (animated while monitored) when they can be scanned.
    struct Images
    {
        const char *scannable; // nullptr: the scan image
        const char *unscannable;
    };
    static const QHash<ScanType, Images> images {
        { ScanType::AllHosts, { "SidebarScanFullType", "SidebarScanFullType" } },
        { ScanType::MonitoringList, { "SidebarScanMonitoringType", "SidebarScanMonitoringType" } },
        { ScanType::Favorites, { "SidebarFavorites", "SidebarFavorites" } },
        { ScanType::Sandbox, { "SidebarSandbox", "SidebarScanEmptyDotsType" } },
        { ScanType::NetworksOverview, { "SidebarScanEmptyDotsType", "SidebarNetworks" } },
        { ScanType::Services, { "SidebarScanEmptyDotsType", "SidebarServices" } },
        { ScanType::BonjourBrowser, { "SidebarScanEmptyDotsType", "SidebarScanBonjourBrowserType" } },
        { ScanType::NetworkScan, { nullptr, "SidebarScanEmptyDotsType" } },
        { ScanType::Folder, { nullptr, "SidebarScanEmptyDotsType" } },
        { ScanType::SmartFolder, { nullptr, "SidebarScanEmptyDotsType" } },
        { ScanType::Custom, { nullptr, "SidebarScanEmptyDotsType" } },
    };
    const Images entry = images.value(*kind);
    QString imageName;
    bool isTemplate = false;
    if (!isScannable()) {
        imageName = QLatin1String(entry.unscannable);
    } else if (entry.scannable) {
        imageName = QLatin1String(entry.scannable);
    } else if (isMonitoring()) {
        imageName = mainScreenScale() < 2.0 ? QStringLiteral("SidebarScanAnimatedType")
                                            : QStringLiteral("SidebarScanAnimatedType2");
        isTemplate = true;
    } else {
        imageName = QStringLiteral("SidebarScanType");
    }
    m_typeImageName = imageName;
    m_typeImageIsTemplate = isTemplate;
    return imageName;
}

QIcon Scan::typeImage() const
{
    return hxImageNamed(typeImageName());
}

QString Scan::imageForRefreshStatusName() const
{
    return isRefreshingWithIndication() ? QStringLiteral("NSStopProgressTemplate")
                                        : QStringLiteral("NSRefreshTemplate");
}

QIcon Scan::imageForRefreshStatus() const
{
    return isRefreshingWithIndication() ? hxImageNamed(imageForRefreshStatusName(), QStringLiteral("process-stop"))
                                        : hxImageNamed(imageForRefreshStatusName(), QStringLiteral("view-refresh"));
}

// ---- refresh texts and progress -------------------------------------------------------------------

QString Scan::refreshStartStopText() const
{
    return isRefreshingOrWaiting() ? hxLocalized("Stop Refreshing") : hxLocalized("Refresh");
}

bool Scan::isRefreshingWithIndication() const
{
    return isRefreshing() && m_numberOfAddressesBeingScanned > 1;
}

double Scan::refreshProgress() const
{
    if (m_numberOfObjectsInScan < 1)
        return 0.0;
    return double(m_numberOfFinishedPings) / double(m_numberOfObjectsInScan);
}

std::optional<double> Scan::averageResponseTime() const
{
    if (m_averageResponseTime)
        return m_averageResponseTime;
    const std::optional<QList<Device *>> members = hosts();
    if (!members)
        return std::nullopt;
    double sum = 0;
    int count = 0;
    for (Device *device : *members) {
        Ping *ping = device ? device->lastPing() : nullptr;
        if (!ping)
            continue;
        const double time = ping->time().toDouble();
        if (time > 0) {
            sum += time;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    m_averageResponseTime = sum / count;
    return m_averageResponseTime;
}

void Scan::dropAverageResponseTime()
{
    announce({ QStringLiteral("averageResponseTime") }, [&] { m_averageResponseTime.reset(); });
}

void Scan::dropStatusText()
{
    announce({ QStringLiteral("statusText") }, [&] { m_statusText.reset(); });
}

void Scan::setPortBeingScanned(std::optional<quint32> port, const QString &ip)
{
    m_portScanPort = port;
    if (port) {
        m_portScanIP = ip;
        setNumberOfFinishedPings(m_numberOfFinishedPings + 1);
    }
    dropStatusText();
}

std::optional<QString> Scan::statusText() const
{
    if (!MainWindowVisibility::instance()->isVisible())
        return std::nullopt;
    if (m_statusText)
        return m_statusText;
    std::optional<QString> made;
    // A refresh waiting for a host's refresh to end shows that run while it goes on.
    if (isRefreshing()) {
        DDNetworkInterfaceInfo *info = networks().isEmpty() ? nullptr : interfaceInfo();
        if (m_numberOfFinishedPings == 0 && info && info->isGatewayCheckUnderWay()) {
            // The run waits for the check of the gateway before its first address (what an
            // earlier run pinged or probed last may still be recorded).
            made = hxLocalized("Checking whether the Scan's Network is online…");
        } else if (!m_lastIPBeingPinged.isEmpty()) {
            made = hxFormat(hxLocalized("Pinging %@"), { m_lastIPBeingPinged });
        } else if (!m_portScanIP.isEmpty() && m_portScanPort) {
            const std::optional<QVariantMap> entry
                = HXExternalDataResourceController::sharedInstance()->serviceEntryForPort(int(*m_portScanPort));
            if (entry) {
                made = hxFormat(hxLocalized("Port Scanning %@:%@ (%@)"),
                    { m_portScanIP, QString::number(*m_portScanPort),
                        entry->value(QStringLiteral("scheme")).toString() });
            }
        }
    } else if (isWaitingToRefresh() || isWaitingForGatewayCheck() || isCheckedForACommand()) {
        made = hxLocalized("Checking whether the Scan's Network is online…");
    } else if (isMonitoringSwitchedOn() && !isScannable()) {
        // Monitoring waits for the network: say why, and when it tries again.
        QString nextTry;
        if (m_monitoringStartDate.isValid()) {
            const double remaining = monitoringRemaining() + 1.0;
            if (remaining > 0)
                nextTry = DurationFormatter::full(remaining);
        }
        made = notScannableStatusText(nextTry);
    } else if (isMonitoring()) {
        if (m_monitoringStartDate.isValid()) {
            const double remaining = monitoringRemaining() + 1.0;
            if (remaining > 0)
                made = hxFormat(hxLocalized("Next scan in %@."), { DurationFormatter::full(remaining) });
        }
    } else if (const std::optional<ScanType> kind = type(); kind && *kind != ScanType::AllHosts
               && *kind != ScanType::MonitoringList && !scantype::isFake(*kind) && !isScannable()) {
        // Why Refresh is greyed (or what it will find), in the place the countdown would be.
        made = notScannableStatusText();
    } else {
        made = QString();
    }
    if (made)
        m_statusText = made;
    return made;
}

QString Scan::monitoringStartStopText() const
{
    // A monitored scan waiting for its network can be stopped too.
    if (!isGeneralScan() && isMonitoringSwitchedOn())
        return hxLocalized("Stop Monitoring");
    return hxLocalized("Start Monitoring");
}

// ---- summary texts -----------------------------------------------------------------------------------

std::optional<QString> Scan::descriptionText1() const
{
    const std::optional<ScanType> kind = type();
    if (!kind)
        return m_descriptionText1;
    if (*kind == ScanType::MonitoringList || *kind == ScanType::Services) {
        const int total = totalDevices();
        m_descriptionText1 = hxFormat(hxLocalized(total == 1 ? "%@ Host" : "%@ Hosts"), { QString::number(total) });
        return m_descriptionText1;
    }
    if (*kind == ScanType::BonjourBrowser) {
        m_descriptionText1 = hxFormat(hxLocalized(m_numberOfServices == 1 ? "%d Service" : "%d Services"),
                                 { QString::number(m_numberOfServices) })
            + QStringLiteral(" | ")
            + hxFormat(hxLocalized(m_numberOfServiceInstances == 1 ? "%d Service Instance" : "%d Service Instances"),
                { QString::number(m_numberOfServiceInstances) });
        return m_descriptionText1;
    }
    if (m_descriptionText1)
        return m_descriptionText1;

    // The cached hosts below need every member's newest ping: read them in one query, and
    // the online count takes them from there.
    countPingedHosts();
    if (!m_onlineDevices)
        Device::prefetchLatestPings(hosts().value_or(QList<Device *>()), 0, Device::NewestPings);
    const std::optional<int> online = onlineDevices();
    if (!online)
        return std::nullopt;
    const int offline = offlineDevices();
    const int total = totalDevices();
    QString text = QString::number(total) + QLatin1Char(' ') + hxLocalized(total == 1 ? "Host" : "Hosts");
    if (*kind == ScanType::NetworkScan) {
        const QVariant from = IPFrom();
        const QVariant to = IPTo();
        if (from.isValid() && !from.isNull() && to.isValid() && !to.isNull())
            text = from.toString() + QStringLiteral(" - ") + to.toString() + QStringLiteral(", ") + text;
        else
            text.clear();
    }
    if (*online == 0)
        text += QStringLiteral(", ") + QString::number(*online) + QLatin1Char(' ') + hxLocalized("online");
    // Hosts seen only in a cache go by the state word the host list and the exports use.
    bool unread = false;
    const int cached = offline == 0 ? 0
        : m_cachedDevices          ? *m_cachedDevices
        : Device::countLatestPings(hosts().value_or(QList<Device *>()), Device::CountCached, &unread);
    if (unread) {
        m_statusCountUnread = true;
        return std::nullopt;
    }
    if (offline - cached != 0)
        text += QStringLiteral(", ") + QString::number(offline - cached) + QLatin1Char(' ') + hxLocalized("offline");
    if (cached != 0)
        text += QStringLiteral(", ") + QString::number(cached) + QLatin1Char(' ') + hxLocalized("cached");
    const int scannable = scannableHosts();
    if (scannable != 0)
        text += QStringLiteral(", ") + QString::number(scannable) + QLatin1Char(' ') + hxLocalized("scannable");
    if (offline == 0 && *online == 0)
        text = hxLocalized("0 Hosts");
    m_descriptionText1 = text;
    return text;
}

std::optional<QString> Scan::descriptionText1WithoutWaiting() const
{
    const std::optional<ScanType> kind = type();
    if (m_descriptionText1 || m_onlineDevices || !kind || *kind == ScanType::MonitoringList
        || *kind == ScanType::Services || *kind == ScanType::BonjourBrowser)
        return descriptionText1();
    // While the disk fails to read the pings, no count is tried in the background again and
    // again: each ask fails at once until the store reads again (recountStatus).
    if (m_statusCounting || m_statusCountUnread)
        return m_statusCounting ? std::nullopt : descriptionText1();
    const std::optional<QList<Device *>> members = hosts();
    if (!members || std::exchange(m_statusCountDropped, false))
        return descriptionText1();
    QPointer<Scan> self(const_cast<Scan *>(this));
    const quint64 serial = m_statusCountSerial;
    m_statusCounting = Device::countLatestPingsInBackground(
        *members, self, [self, serial](std::optional<Device::LatestPingCounts> counts) {
            if (!self || self->m_statusCountSerial != serial)
                return;
            self->m_statusCounting = false;
            self->announce({ QStringLiteral("onlineDevices"), QStringLiteral("offlineDevices"),
                               QStringLiteral("descriptionText1") },
                [&] {
                    self->m_descriptionText1.reset();
                    self->m_offlineDevices.reset();
                    if (counts) {
                        // Hosts pinged meanwhile are counted again on top when asked.
                        self->m_onlineDevices = counts->answered;
                        self->m_cachedDevices = counts->cached;
                        self->m_countedHosts = counts->hosts;
                        self->m_countedAgain.clear();
                    } else {
                        self->m_pingedHosts.clear();
                        self->descriptionText1(); // counted here
                    }
                });
        });
    return m_statusCounting ? std::nullopt : descriptionText1();
}

std::optional<QString> Scan::descriptionText2() const
{
    if (HXImportController::sharedInstance()->isDoingAnImport())
        return m_descriptionText2;
    if (m_descriptionText2)
        return m_descriptionText2;
    const std::optional<ScanType> kind = type();
    if (!kind)
        return std::nullopt;
    std::optional<QString> made;
    if (*kind == ScanType::BonjourBrowser) {
        made = m_lastBonjourActivity.isValid()
            ? hxFormat(hxLocalized("Last Activity: %@"), { DurationFormatter::mediumTime(m_lastBonjourActivity) })
            : hxLocalized("n/a");
    } else if (scantype::isGeneral(*kind)) {
        made = hxLocalized("n/a");
    } else if (const std::optional<QList<Device *>> members = hosts()) {
        // Network and custom scans, folders and smart folders: the newest activity of a host.
        QDateTime newest;
        for (Device *device : *members) {
            const QDateTime activity = device ? device->lastActivity() : QDateTime();
            if (activity.isValid() && (!newest.isValid() || activity > newest))
                newest = activity;
        }
        if (newest.isValid())
            made = hxFormat(hxLocalized("Last complete scan: %@"), { DurationFormatter::mediumDateShortTime(newest) });
    }
    if (made)
        m_descriptionText2 = made;
    return made;
}

std::optional<QString> Scan::descriptionText3() const
{
    if (m_descriptionText3)
        return m_descriptionText3;
    std::optional<QString> made;
    if (isFakeScan())
        made = hxLocalized("n/a");
    else if (isScannable())
        made = QStringLiteral("Scan is scannable.");
    else
        made = scannableDetailText();
    m_descriptionText3 = made;
    return made;
}

void Scan::setTotalDevices(int count)
{
    const std::optional<ScanType> kind = type();
    if (kind != ScanType::Services) {
        hxLog(QStringLiteral("WARNING: #3JODCN - ") + (kind ? scantype::name(*kind) : QStringLiteral("nil")));
        return;
    }
    announce({ QStringLiteral("totalDevices"), QStringLiteral("descriptionText1") }, [&] { m_totalDevices = count; });
}

void Scan::setNumberOfServices(int count)
{
    announce({ QStringLiteral("descriptionText1"), QStringLiteral("numberOfServices") }, [&] {
        m_descriptionText1.reset();
        m_numberOfServices = count;
    });
}

void Scan::setNumberOfServiceInstances(int count)
{
    announce({ QStringLiteral("descriptionText1"), QStringLiteral("numberOfServiceInstances") }, [&] {
        m_descriptionText1.reset();
        m_numberOfServiceInstances = count;
    });
}

void Scan::setLastBonjourActivity(const QDateTime &date)
{
    announce({ QStringLiteral("descriptionText2"), QStringLiteral("lastBonjourActivity") }, [&] {
        m_descriptionText2.reset();
        m_lastBonjourActivity = date;
    });
}

int Scan::uncustomizedHostCount() const
{
    const std::optional<QList<Device *>> members = hosts();
    if (!members)
        return 0;
    int count = 0;
    for (Device *device : *members) {
        if (!device)
            continue;
        const QVariant storedName = device->primitiveValue(QStringLiteral("name"));
        const QVariant storedImage = device->primitiveValue(QStringLiteral("imageName"));
        if (!storedName.isValid() || storedName.isNull())
            ++count;
        if (!storedImage.isValid() || storedImage.isNull())
            ++count;
    }
    return count;
}
