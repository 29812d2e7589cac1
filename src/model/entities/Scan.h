#pragma once

#include "Device.h"
#include "HostIdentificationType.h"
#include "PingTarget.h"
#include "ScanType.h"
#include "model/store/ManagedObject.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/ping/DDSimpleMassivePing.h"

#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <functional>
#include <optional>

class Device;
class Header;
class ManagedObjectContext;
class Network;
class OneShotTimer;

// A scan of any kind: a network scan, a custom range, a folder, a smart folder or one of the
// general scans. Stored attributes hold the kind, range, per-scan options (unset: the user
// default applies) and monitoring choice; everything else is derived on first read, kept in
// members and dropped, with announcements of the derived keys, when an input changes.
class Scan : public ManagedObject
{
    Q_OBJECT

public:
    Scan();
    ~Scan() override;

    static QString entityName() { return QStringLiteral("Scan"); }
    static EntityDescription entityDescription();

    // ---- identity, kind and name -------------------------------------------------------
    // The stored identifier; made (a new upper-case UUID text) and stored silently when missing.
    QString identifier() const;
    void setIdentifier(const QString &identifier);

    // The kind, or none while the stored number names no kind.
    std::optional<ScanType> type() const;
    // Stores the kind and files the scan under its sidebar header (except during an import).
    void setType(std::optional<ScanType> type);

    HostIdentificationType hostIdentificationType() const;
    void setHostIdentificationType(HostIdentificationType type);
    int hostIdentificationTypeRaw() const;
    void setHostIdentificationTypeRaw(int raw);

    // The display name; none for a scan without kind.
    std::optional<QString> name() const;
    // Stores a unique variant of the text ("Untitled" for an empty one) and posts
    // "ScanNameDidChangeNotification".
    void setName(const QString &name);
    // The first variant of the text ("text", "text 2", "text 3", ...) no other scan shows.
    QString uniqueScanName(const QString &name) const;

    // ---- range and options -------------------------------------------------------------
    QVariant IPFrom() const { return primitiveValue(QStringLiteral("IPFrom")); }
    QVariant IPTo() const { return primitiveValue(QStringLiteral("IPTo")); }
    void setIPFrom(const QVariant &address);
    void setIPTo(const QVariant &address);

    // Milliseconds: the stored value, else the PingTimeout default.
    int timeout() const;
    void setTimeout(const QVariant &milliseconds); // null: follow the default again
    QString timeoutString() const;

    bool includeCashedHosts() const { return option(QStringLiteral("includeCashedHosts")); }
    bool lookForMDNSName() const { return option(QStringLiteral("lookForMDNSName")); }
    bool lookForDNSNames() const { return option(QStringLiteral("lookForDNSNames")); }
    bool lookForNetBIOSName() const { return option(QStringLiteral("lookForNetBIOSName")); }
    bool lookForOpenPorts() const { return option(QStringLiteral("lookForOpenPorts")); }
    bool lookForIPv6() const { return option(QStringLiteral("lookForIPv6")); }
    void setIncludeCashedHosts(bool v) { setOption(QStringLiteral("includeCashedHosts"), v); }
    void setLookForMDNSName(bool v) { setOption(QStringLiteral("lookForMDNSName"), v); }
    void setLookForDNSNames(bool v) { setOption(QStringLiteral("lookForDNSNames"), v); }
    void setLookForNetBIOSName(bool v) { setOption(QStringLiteral("lookForNetBIOSName"), v); }
    void setLookForOpenPorts(bool v) { setOption(QStringLiteral("lookForOpenPorts"), v); }
    void setLookForIPv6(bool v) { setOption(QStringLiteral("lookForIPv6"), v); }
    // The option attributes with their defaults keys.
    static const QList<QPair<QString, QString>> &optionKeys();
    // An option by attribute key: the stored Boolean, else its defaults key's value.
    bool option(const QString &key) const;

    QVariant folderPredicateString() const { return primitiveValue(QStringLiteral("folderPredicateString")); }
    void setFolderPredicateString(const QVariant &text);
    QVariant ipOrDomain() const { return primitiveValue(QStringLiteral("ipOrDomain")); }
    void setIpOrDomain(const QVariant &text) { setStoredValue(QStringLiteral("ipOrDomain"), text); }
    QDateTime creationDate() const { return primitiveValue(QStringLiteral("creationDate")).toDateTime(); }

    void resetScanSettingsToDefaults();

    // ---- relationships -----------------------------------------------------------------
    QList<Device *> devices() const;
    QList<Device *> folderHosts() const;
    QList<Network *> networks() const;
    Header *header() const;
    void setHeader(Header *header);
    void addFolderHost(Device *device);
    void removeFolderHost(Device *device);
    void addNetwork(Network *network);
    void removeNetwork(Network *network);

    // ---- kind flags, fonts, images and help (cached) -------------------------------------
    bool isGeneralScan() const;
    bool isBonjourBrowserScan() const;
    bool isFakeScan() const;
    bool isNetworksOverviewScan() const;
    bool scanNeedsNoInspector() const;
    bool canContainHosts() const;
    bool isAllHostsOrMonitoringScan() const;
    bool isNetworkScan() const;
    bool isCustomScan() const;
    bool isNetworkOrCustomScan() const;
    bool isFolderScan() const;
    bool isSmartFolderScan() const;
    // Writing a flag stores the value in its cache; the kind does not change.
    void setKindFlag(const QString &key, bool value);
    static const QStringList &kindFlagKeys();
    bool kindFlag(const QString &key) const;

    QFont isNetworkScanFont() const;
    QFont isNetworkScanSmallFont() const;
    void setIsNetworkScanFont(const QFont &font) { m_isNetworkScanFont = font; }
    void setIsNetworkScanSmallFont(const QFont &font) { m_isNetworkScanSmallFont = font; }
    QString typeName() const;
    void setTypeName(const QString &name) { m_typeName = name; }
    std::optional<QString> helpText() const;
    void setHelpText(const std::optional<QString> &text) { m_helpText = text; }
    static std::optional<QString> helpTextForType(ScanType type);

    // Images are named resources; the name is what a scan chooses, the icon what the
    // application's artwork gives for it (null where none exists yet).
    QString isEmptyScanImageName() const;
    QIcon isEmptyScanImage() const;
    QString isEmptyScanText() const;
    QString typeImageName() const;
    QIcon typeImage() const;
    QString imageForRefreshStatusName() const;
    QIcon imageForRefreshStatus() const;
    bool isLeaf() const { return true; }

    // ---- status and summary texts ----------------------------------------------------------
    QString refreshStartStopText() const;
    bool isRefreshingWithIndication() const;
    double refreshProgress() const;
    std::optional<double> averageResponseTime() const;
    // Called when one of the scan's own hosts got a new ping.
    void dropAverageResponseTime();
    std::optional<QString> statusText() const;
    void dropStatusText();
    void setPortBeingScanned(std::optional<quint32> port, const QString &ip);
    QString lastIPBeingPinged() const { return m_lastIPBeingPinged; }
    void setLastIPBeingPinged(const QString &ip) { m_lastIPBeingPinged = ip; }
    QString portScanIP() const { return m_portScanIP; }
    std::optional<quint32> portScanPort() const { return m_portScanPort; }
    void setPortScanPort(std::optional<quint32> port) { m_portScanPort = port; }
    QString monitoringStartStopText() const;
    std::optional<QString> descriptionText1() const;
    // The same without waiting for a count of the newest pings of many stored hosts: null
    // while that runs on another thread, whose answer announces descriptionText1. A count
    // that changes made stale is dropped, and the next one is made at once.
    std::optional<QString> descriptionText1WithoutWaiting() const;
    std::optional<QString> descriptionText2() const;
    std::optional<QString> descriptionText3() const;
    int numberOfServices() const { return m_numberOfServices; }
    int numberOfServiceInstances() const { return m_numberOfServiceInstances; }
    void setNumberOfServices(int count);
    void setNumberOfServiceInstances(int count);
    QDateTime lastBonjourActivity() const { return m_lastBonjourActivity; }
    void setLastBonjourActivity(const QDateTime &date);
    int uncustomizedHostCount() const;

    // ---- address list ----------------------------------------------------------------------
    PingTargetList ipRange() const;
    // Whether a network scan's range (its network's subnet) holds the IPv4 address: a host
    // outside it is not in the current network. True for other kinds, a scan without a range
    // and an address that is not IPv4.
    bool rangeHoldsAddress(const QString &address) const;
    DDSimpleMassivePing *currentSimpleMassivePing() const { return m_currentSimpleMassivePing; }
    // A sweep drops the remembered list (announcing "ipRange"); none only lets go.
    void setCurrentSimpleMassivePing(DDSimpleMassivePing *sweep);

    // ---- hosts and counts ------------------------------------------------------------------
    std::optional<QList<Device *>> hosts() const;
    int totalDevices() const;
    // Accepted only by the Services scan.
    void setTotalDevices(int count);
    std::optional<int> onlineDevices() const;
    int offlineDevices() const;
    int scannableHosts() const;
    std::optional<int> numberOfPossibleHosts() const;
    void refetchDevices();
    void recountStatus();
    // A host's pings changed: the counts are read anew from now on (where a count in the
    // background knows what each host counted as, for the changed hosts alone), and their
    // observers hear of it once in this pass of the event loop, however many hosts' pings
    // changed in it.
    void recountStatusOnce(Device *host = nullptr);
    void resetScannability();
    // Computes isScannable and the active network afresh; announces (through
    // resetScannability) only when either changed.
    void reevaluateScannability();
    Network *activeNetwork() const;
    bool updatesStatus() const { return m_updatesStatus; }
    void setUpdatesStatus(bool value) { m_updatesStatus = value; }

    // ---- scannability and refresh state ----------------------------------------------------
    bool isScannable() const;
    // Whether the scan is bound to networks none of which is online, and a check of the
    // gateway could name one of them: the active gateway's MAC is not confirmed, its entry is
    // not current, or one of the networks has its gateway at the active gateway's address
    // (another LAN behind the same link). Its Refresh checks first.
    bool gatewayCheckMayMakeScannable() const;
    // A check asked for by a command is under way, and it may bring this scan's network online.
    bool isCheckedForACommand() const;
    // Not scannable only while a check of the gateway under way decides whether its network is
    // online, the gateway's kept or remembered MAC naming it: hosts, summary and image stay as
    // last seen, and the status line says so.
    bool isWaitingForGatewayCheck() const;
    // Scannable, or waiting for that check: what the window shows of the scan and its hosts.
    bool looksScannable() const { return isScannable() || isWaitingForGatewayCheck(); }
    std::optional<QString> scannableDetailText() const;
    // The status line of a scan that cannot be scanned: what the gateway check found first,
    // then when monitoring tries again (`nextTry`, when given), then the general reason.
    QString notScannableStatusText(const QString &nextTry = QString()) const;
    bool isRefreshable() const;
    bool isRefreshing() const { return m_isRefreshing; }
    // Ending (false) also stops the scan's port scanners and its sweep.
    void setIsRefreshing(bool refreshing);
    // A refresh asked for that waits for the check of the gateway before its run is prepared.
    // It shows and stops as a run: the refresh control reads "Stop Refreshing", the status line
    // says the network is being checked, and stopRefreshing() ends the wait. A run that starts
    // meanwhile (a host's refresh) does not: the waiting refresh follows it.
    bool isWaitingToRefresh() const { return m_refreshWait != 0; }
    // How many refreshes of the scan were refused since it was loaded: a refresh waiting
    // meanwhile does not run after the alert.
    quint64 refreshRefusals() const { return m_refreshRefusals; }
    void noteRefreshRefused() { ++m_refreshRefusals; }
    // Starts a wait and returns its number; 0 (nothing started) while one is under way.
    quint64 beginRefreshWait();
    // Ends the wait numbered `wait`: true when it was still under way (neither stopped nor ended).
    bool endRefreshWait(quint64 wait);
    // Refreshing, or a refresh waiting for its check: what the refresh control shows and stops.
    bool isRefreshingOrWaiting() const { return m_isRefreshing || m_refreshWait != 0; }
    // The user's stop: ends the run, or the refresh waiting for its check.
    void stopRefreshing();
    int numberOfFinishedPings() const { return m_numberOfFinishedPings; }
    void setNumberOfFinishedPings(int count);
    int numberOfObjectsInScan() const { return m_numberOfObjectsInScan; }
    void setNumberOfObjectsInScan(int count) { m_numberOfObjectsInScan = count; }
    int numberOfAddressesBeingScanned() const { return m_numberOfAddressesBeingScanned; }
    void setNumberOfAddressesBeingScanned(int count) { m_numberOfAddressesBeingScanned = count; }
    int numberOfPortsBeingScanned() const { return m_numberOfPortsBeingScanned; }
    void setNumberOfPortsBeingScanned(int count) { m_numberOfPortsBeingScanned = count; }
    void stopHostPortScanners();
    bool autoRefreshIsBeingPaused() const { return m_autoRefreshIsBeingPaused; }
    void setAutoRefreshIsBeingPaused(bool value) { m_autoRefreshIsBeingPaused = value; }

    // ---- monitoring ---------------------------------------------------------------------------
    // Seconds: the stored value, else the MonitorIntervalKey default; never below the
    // table's smallest interval.
    double monitoringIntervall() const;
    void setMonitoringIntervall(const QVariant &seconds); // null: follow the default again
    int monitoringIntervallIndex() const;
    bool setMonitoringIntervallIndex(int index);
    QString monitoringIntervallString() const;
    static const QList<int> &monitoringIntervalTable();
    // True when the user monitors the scan and it can be scanned now.
    bool isMonitoring() const;
    // The user's choice alone, whether or not the scan can be scanned now.
    bool isMonitoringSwitchedOn() const;
    void setIsMonitoring(bool monitoring);
    QDateTime monitoringStartDate() const { return m_monitoringStartDate; }
    OneShotTimer *monitoringTimer() const;
    void startMonitoringCountownIfNeeded();
    void updateMonitoring();
    // One monitoring step once the countdown is over: a run, or another countdown.
    void monitoringTick(bool scannable);
    void scheduleMonitoringTick();
    void setupTimerForRefresh();
    void windowDidChangeOcclusionState();
    std::optional<QString> monitoringScansList() const;

    // ---- networks ----------------------------------------------------------------------------
    std::optional<QString> networkDescriptionText() const;
    std::optional<QString> networksList() const;

    // ---- key-value coding --------------------------------------------------------------------
    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;
    bool setValueForKey(const QString &key, const QVariant &value) override;

    void addObservers();
    void removeObservers();

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void prepareForDeletion() override;
    void willTurnIntoFault() override;

private:
    friend struct ScanTestAccess;
    void setOption(const QString &key, bool value);
    void setRangeEnd(const QString &key, const QVariant &address);
    std::optional<QString> displayName() const;
    std::optional<bool> &flagCache(const QString &key) const;
    bool computeKindFlag(const QString &key) const;
    void dropTypeImage() { m_typeImageName.reset(); }
    void setScannableDetailText(const std::optional<QString> &text) const;
    std::optional<QList<Device *>> computeHosts() const;
    PingTargetList gatherHostEntries(bool remember) const;
    void invalidateMonitoringTimer();
    void resumeMonitoring();
    // Resolves the active gateway when only that keeps the scan's network from being online,
    // then goes on with the countdown; false when no check can help.
    bool checkGatewayForMonitoring(DDNetworkInterfaceInfo::GatewayCheck when);
    void monitoringGatewayChecked();
    double monitoringRemaining() const;
    void putIntoMonitoringCycle();
    void anyNetworkIsAvailableDidChange();
    // Brings a network scan's network and range up to the active interface once this pass of
    // the event loop is over.
    void followNetworkSoon();
    void observeInterfaces();
    void devicesDidChange();
    void folderHostsDidChange();
    void userDefaultDidChange(const QString &key);
    void observeMainWindow(bool observe);
    // Announces every key in `keys` will change, runs `change`, then announces them done
    // (in `endOrder` when given).
    void announce(const QStringList &keys, const std::function<void()> &change, const QStringList &endOrder = {});
    void announceRefreshWait(const std::function<void()> &change);

    DDNetworkInterfaceInfo *interfaceInfo() const;

    // Transient state.
    mutable QPointer<DDNetworkInterfaceInfo> m_interfaceInfo;
    bool m_obseversHaveBeenAdded = false;
    QList<quint64> m_keyObservers;
    QList<QMetaObject::Connection> m_connections;
    QList<QMetaObject::Connection> m_interfaceConnections;
    QMetaObject::Connection m_windowConnection;
    QPointer<DDSimpleMassivePing> m_currentSimpleMassivePing;
    mutable std::optional<bool> m_isGeneralScan, m_isBonjourBrowserScan, m_isFakeScan, m_isNetworksOverviewScan,
        m_scanNeedsNoInspector, m_canContainHosts, m_isAllHostsOrMonitoringScan, m_isNetworkScan, m_isCustomScan,
        m_isNetworkOrCustomScan, m_isFolderScan, m_isSmartFolderScan;
    mutable std::optional<QFont> m_isNetworkScanFont, m_isNetworkScanSmallFont;
    bool m_autoRefreshIsBeingPaused = false;
    mutable QPointer<Network> m_activeNetwork;
    mutable std::optional<QString> m_isEmptyScanImageName;
    mutable std::optional<std::optional<QString>> m_helpText; // outer: computed
    mutable std::optional<QString> m_name;
    int m_numberOfFinishedPings = 1;
    bool m_isRefreshing = false;
    quint64 m_refreshWait = 0;
    mutable std::optional<double> m_averageResponseTime;
    QString m_lastIPBeingPinged;
    QString m_portScanIP;
    std::optional<quint32> m_portScanPort;
    mutable std::optional<QString> m_statusText;
    mutable std::optional<int> m_numberOfPossibleHosts = 0; // 0: make again; none: no number
    int m_numberOfPortsBeingScanned = 0;
    int m_numberOfAddressesBeingScanned = 0;
    int m_numberOfObjectsInScan = 0;
    mutable std::optional<ScanType> m_type;
    mutable std::optional<QString> m_typeName;
    mutable std::optional<HostIdentificationType> m_hostIdentificationType;
    mutable std::optional<PingTargetList> m_ipRange;
    mutable std::optional<QString> m_scannableDetailText;
    // What the last check of the gateway found, the part of the detail text that says why no
    // network of the scan is online; empty when it found nothing to tell.
    mutable QString m_gatewayFinding;
    mutable std::optional<bool> m_isRefreshable, m_isScannable;
    mutable std::optional<QList<QPointer<Device>>> m_hosts;
    QDateTime m_monitoringStartDate;
    mutable std::optional<QString> m_typeImageName;
    mutable bool m_typeImageIsTemplate = false;
    int m_numberOfServices = 0;
    int m_numberOfServiceInstances = 0;
    QDateTime m_lastBonjourActivity;
    mutable std::optional<QString> m_descriptionText1, m_descriptionText2, m_descriptionText3;
    mutable std::optional<int> m_totalDevices;
    mutable std::optional<int> m_onlineDevices;
    mutable std::optional<int> m_cachedDevices; // from a count in the background
    // What each host counted as in the background count the counts come from, the hosts
    // counted again since, and those whose pings changed since, to count again when asked.
    mutable std::shared_ptr<const Device::CountedHosts> m_countedHosts;
    mutable QHash<const Device *, Device::CountedAs> m_countedAgain;
    mutable QHash<const Device *, QPointer<Device>> m_pingedHosts;
    void countPingedHosts() const;
    mutable quint64 m_statusCountSerial = 0; // moves with every recount
    mutable bool m_statusCounting = false; // in the background
    mutable bool m_statusCountDropped = false;
    mutable bool m_statusCountUnread = false; // the store failed to read the pings: no count
    mutable std::optional<int> m_offlineDevices;
    mutable std::optional<int> m_scannableHosts;
    bool m_updatesStatus = true;
    bool m_recountQueued = false;
    void dropStatusCounts() const;
    quint64 m_resumeShot = 0;
    bool m_gatewayCheckPending = false;
    quint64 m_refreshRefusals = 0;
    bool m_monitoringWaitsForNetwork = false;
    bool m_networkFollowQueued = false;
    // The interface list's availability last seen: only a return of the network resumes.
    bool m_networkWasAvailable = true;
};

// The one scan of a general kind in the context: fetched, or inserted (unsaved) when
// missing. Nothing for the network, folder, smart-folder and custom kinds, and after a
// failed fetch (logged).
Scan *uniqueGeneralScanWithType(ScanType type, ManagedObjectContext *context);

// Brings the network scan of the active interface's network up to date: finds or creates
// the network of the gateway and gives the first network scan bound to it the interface's
// range (and, on Wi-Fi, the network name). Creates no scan.
void updateNetworkScanForActiveInterface(ManagedObjectContext *context);
