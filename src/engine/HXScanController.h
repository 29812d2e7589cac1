#pragma once

#include "RunRecord.h"
#include "model/ScanEngine.h"
#include "model/entities/Device.h"
#include "model/entities/PingTarget.h"
#include "model/entities/Scan.h"
#include "model/store/ObjectID.h"
#include "net/HXPortScanner.h"
#include "net/lookup/HXDNSResolve.h"
#include "net/lookup/HXIPv6Finder.h"
#include "net/lookup/NetBiosNameFinder.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/OperationQueue.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class DDNetworkInterfaceInfo;
class HXMDNSServiceListBrowser;
class Ping;
class ProcessActivity;
class UserNotificationCenter;

// The shared scan engine: prepares and runs every refresh of a scan, turns the sweep's reports
// into hosts and pings, starts the follow-up probes (reverse DNS, NetBIOS, IPv6, ports) and
// stores what they find, announces status changes as desktop notifications and keeps the
// table of monitored scans with the process activity that goes with it.
//
// Engines are given object identifiers and plain values; every report comes back on the main
// thread, where the object is looked up again ("live look-up": only objects the context has,
// not deleted, hosts not marked for deletion). Nothing on the main thread waits for a queue.
class HXScanController : public ScanEngine,
                         public DDSimpleMassivePingDelegate,
                         public HXDNSResolveDelegate,
                         public NetBiosNameFinderDelegate,
                         public HXIPv6FinderDelegate,
                         public HXPortScannerDelegate,
                         public HXPortScannerOptionalDelegate
{
    Q_OBJECT

public:
    static HXScanController *sharedInstance();
    ~HXScanController() override;

    // ---- runs ------------------------------------------------------------------------------
    // Prepares a run of the scan over `hosts`: none when the scan is gone, not a scan, already
    // refreshing, or the list is empty (a monitored scan then counts down again); otherwise sets its counters and refresh flag, follows
    // its end, gives it the new sweep, starts local DNS-SD browsing once and returns the sweep.
    DDSimpleMassivePing *prepareMassivePing(const ObjectID &scanObjectId, const PingTargetList &hosts) override;
    // Adds runMassivePing(sweep, hosts) to the ping queue.
    void addMassivePingOperation(DDSimpleMassivePing *sweep, const PingTargetList &hosts) override;
    // Prepares now and queues the run after `delay` seconds.
    void startScanAfterDelay(const PingTargetList &hosts, const ObjectID &scanObjectId, double delay);
    // Queues a prepared run now.
    void enqueueMassivePing(DDSimpleMassivePing *sweep, const PingTargetList &hosts);
    // The body of a queued run, on a worker of the ping queue: runs the sweep to its end.
    static void runMassivePing(DDSimpleMassivePing *sweep, const PingTargetList &hosts);

    OperationQueue *pingOperationQueue() { return &m_pingOperationQueue; }
    OperationQueue *dnsOperationQueue() { return &m_dnsOperationQueue; }
    OperationQueue *portscanOperationQueue() { return &m_portscanOperationQueue; }

    int numberOfScansBeingRefreshed() const { return m_numberOfScansBeingRefreshed; }
    // The local domain's DNS-SD browser, started by the first prepared run.
    HXMDNSServiceListBrowser *mdnsLocalServiceListBrowser();

    // Saves the application's context after the last run (the application installs its save
    // action; without one the context is saved directly and failures are logged).
    void setSaveAction(std::function<void()> save) { m_saveAction = std::move(save); }

    // This computer's model name (the DMI product name), empty when it cannot be read.
    QString modelIDForThisHost();
    static QString readModelID(const QString &path);

    // ---- hosts -----------------------------------------------------------------------------
    // The engine holds hosts read-only: a host is written through its run's record.
    // The first host of the scan with that identifier whose address is `ip`, or none.
    // `failed`, when given, tells a fetch that failed (no host is then no answer).
    const Device *existingDevice(const QString &ip, const QString &scanIdentifier, bool *failed = nullptr);

    // ---- status announcements ----------------------------------------------------------------
    // `oldUnread`: the store failed to read the ping before (Device::lastPingUnread()); a
    // ping the store cannot read is no state to change from or to.
    bool shouldNotifyStatusChange(const Device *device, Ping *oldPing, bool oldUnread, Ping *newPing) const;
    void postStatusNotification(const Device *device);
    // A clicked notification: brings the main window forward and selects its scan and host.
    void selectNotifiedHost(const QVariantMap &userInfo);
    // The centre notifications go to and clicks come from (tests give their own); the shared
    // one by default.
    void setNotificationCenter(UserNotificationCenter *center);
    UserNotificationCenter *notificationCenter() const;

    // ---- monitoring ------------------------------------------------------------------------------
    // Begins or ends the process activity "Monitoring Scans." to match the table.
    void updateMonitoringActivity();
    ProcessActivity *monitoringActivity() const { return m_monitoringActivity.get(); }

    // ---- follow-up probes ----------------------------------------------------------------------
    void startDNSLookUp(const QString &address, const QVariant &hostObjectId, const QVariant &scanObjectId);
    void startNetBIOSLookUp(const QString &address, const QVariant &hostObjectId);
    void startPortScan(const Device *host, const QString &address, double pingTimeMs, const QVariant &scanObjectId);
    void checkIPv6Addresses(const QVariant &hostObjectId);
    // The IPv6 finder, made on first use with the engine as delegate.
    HXIPv6Finder *ipv6Finder();

    // ---- delegate reports -----------------------------------------------------------------------
    void simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QString &mac, const QVariant &pingTime, const QString &originalScanIdentifier,
        const QVariant &triggeredScan) override;
    void simpleMassivePingDidSendPingForScanObjectID(
        DDSimpleMassivePing *sweep, const QVariant &scanObjectID, const QString &address) override;
    void simpleMassivePingDidFailToPingAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QVariant &triggeredScanObjectID, const QString &scanIdentifier) override;
    // Counted and left out of the run's verdicts: no ping, no look-up.
    void simpleMassivePingCouldNotTellAddress(DDSimpleMassivePing *sweep, const QString &address,
        const QVariant &triggeredScanObjectID, const QString &scanIdentifier) override;
    void simpleMassivePingDidFinishPingingAllAddressesForTriggeredScanObjectID(
        DDSimpleMassivePing *sweep, const QVariant &triggeredScanObjectID) override;
    void simpleMassivePingCannotPing(DDSimpleMassivePing *sweep, const QString &reason) override;

    void dnsNamesResolved(const QStringList &names, const QString &ipAddress, const QVariant &hostObjectId,
        const QVariant &scanObjectId) override;
    // The server said the address has no name: the host's DNS names go.
    void dnsResolveFailed(const QVariant &hostObjectId, const QVariant &scanObjectId) override;
    // Nothing answered: the host keeps its names.
    void dnsResolveGotNoAnswer(const QVariant &hostObjectId, const QVariant &scanObjectId) override;
    // A rule action's write, through the record of the host's run.
    void writeAsTheRun(const Device *host, const std::function<void(Device &)> &write) override;
    void refuseRefresh(Scan *scan) override;

    void didRespondWithServerName(
        const QString &serverName, const std::optional<QString> &domainName, const QVariant &hostObjectId) override;
    void didFailToRespondWithNetBiosNameToHostWithObjectID(const QVariant &hostObjectId) override;

    void didRespondWithIPv6Addresses(const QStringList &addresses, const QVariant &hostObjectId) override;

    void portScannerFoundOpenPort(HXPortScanner *scanner, qint32 port, const QString &ipAddress,
        const QVariant &hostObjectId, const QVariant &scanObjectId, double responseTime) override;
    void portScannerFoundClosedPort(HXPortScanner *scanner, qint32 port, const QString &ipAddress,
        const QVariant &hostObjectId, const QVariant &scanObjectId) override;
    void portScannerWillProbePort(qint32 port, const QString &ipAddress, const QVariant &scanObjectId) override;
    void portScannerDidFinish(const QVariant &hostObjectId, const QVariant &scanObjectId) override;
    void portScannerDidStop(const QVariant &hostObjectId) override;

    // Starts the guard of the scan's run (the run's operation does so as the sweep starts):
    // when the run has not ended, or its port probes have made no progress, within
    // guardIntervalMs it is ended and logged.
    void armGuard(const ObjectID &scanObjectId);
    // The longest a run may go without progress before it is ended, for a list of `count`
    // addresses with the given time-out.
    static qint64 guardIntervalMs(int count, double timeoutInSec);

Q_SIGNALS:
    // A clicked notification asks for the main window.
    void showMainWindowRequested();
    // ... and for its scan and host, by identity, to be selected there.
    void selectHostRequested(const ObjectID &scan, const ObjectID &host);
    // Echo requests cannot be sent (no ping socket and no raw socket); emitted once per run
    // of the application, with the reason and how to allow them.
    void cannotPing(const QString &reason);
    // A refresh asked for by the user could not start: the scan's network is not online
    // (its gateway did not answer, or another one did). The reason is the scan's own text.
    void refreshRefused(Scan *scan, const QString &reason);
    // A run's scan stopped refreshing (after the engine stopped following it).
    void runEnded(const ObjectID &scanObjectId);
    // The clean-up after the last run saved the store.
    void storeSaved();

protected:
    HXScanController();

private:
    friend struct HXScanControllerTestAccess;

    bool m_toldCannotPing = false;

    struct RunState
    {
        QPointer<DDSimpleMassivePing> sweep;
        int addressCount = 0;
        quint64 observer = 0;
        bool sweepEnded = false;
        bool runReturned = false;
        int activePortScans = 0;
        int lastProgress = -1;
        quint64 guardShot = 0;
        // The network the run is for (its scan's active network when it started), the gateway
        // MAC confirmed then, and the record of what the run wrote, taken back when the network
        // changes.
        ObjectID network;
        QString gatewayMac;
        QString link;
        quint64 networkObserver = 0;
        bool networkChanged = false;
        RunRecord record;
        // Addresses whose silence told nothing (sent through another network's entries, maybe).
        int untoldAddresses = 0;
        // The run's addresses in list order and the results counted for each: its send, then
        // its ports.
        QStringList addresses;
        QHash<QString, int> counted;
    };

    ManagedObject *liveObject(const QVariant &objectId) const;
    Scan *liveScan(const QVariant &objectId) const;
    const Device *liveDevice(const QVariant &objectId) const;
    bool importGuard(DDSimpleMassivePing *sweep) const;
    // Counts results of an address towards the scan's progress and the run's tally.
    void countPorts(Scan *scan, const QString &address);
    void countResults(Scan *scan, const QString &address, int results);
    void tallyResults(const ObjectID &scanObjectId, const QString &address, int results);
    // The addresses of a run that ended short of its count, and why.
    static QString uncountedAddresses(const RunState &run, int ports);
    // The live scan of a report that ends an address without an answer, its count taken; none
    // during an import or when the scan is gone.
    Scan *scanOfAnAddressDone(DDSimpleMassivePing *sweep, const QString &address, const QVariant &triggeredScanObjectID);
    void scanDidStopRefreshing(const ObjectID &scanObjectId);
    void afterRefreshCleanup();
    // On the main thread once a queued run has returned.
    void runReturned(DDSimpleMassivePing *sweep, const ObjectID &scanObjectId);
    // Logs why `scan` is not refreshed and says it (monitoring tries again at its interval).
    void tellRefusal(Scan *scan);
    void startAfterGatewayCheck(DDSimpleMassivePing *sweep, const PingTargetList &hosts, const ObjectID &scanObjectId);
    void enqueueSweep(DDSimpleMassivePing *sweep, const PingTargetList &hosts);
    void guardFired(const ObjectID &scanObjectId);
    void maybeEndRun(const ObjectID &scanObjectId);
    // Whether the scan's run is still on the LAN it started on: the same link, and no other
    // MAC for the gateway (always for scans bound to no network).
    bool runIsOnItsLan(const RunState &run, Scan *scan) const;
    void networkMayHaveChangedDuringRun(const ObjectID &scanObjectId);
    // Removes the hosts the run made, but those the user changed since, and the pings it added.
    void dropWhatTheRunWrote(RunState &run, Scan *scan);
    // The record of the scan's run, through which its hosts are written; with no run, one that
    // records nothing.
    RunRecord &recordOf(const Scan *scan);
    RunRecord &recordOf(const Device *host) { return recordOf(host->scan()); }
    bool isNetworkOrBroadcastAddress(Scan *scan, const QString &address) const;
    QList<const Device *> fetchHosts(const QString &format, const QVariantList &arguments, bool *failed);
    bool thisComputersNameApplies(const Device *host) const;
    void giveThisComputersName(Device &host);
    static QString thisComputersName();
    QList<qint32> portList() const;

    std::array<OperationQueue *, 3> probeQueues()
    {
        return { &m_pingOperationQueue, &m_dnsOperationQueue, &m_portscanOperationQueue };
    }
    OperationQueue m_dnsOperationQueue { 8 };
    OperationQueue m_pingOperationQueue { 5 };
    OperationQueue m_portscanOperationQueue { 5 };
    OperationQueue m_activityQueue { 1 };
    HXMDNSServiceListBrowser *m_mdnsLocalServiceListBrowser = nullptr;
    std::unique_ptr<HXIPv6Finder> m_ipv6Finder;
    std::shared_ptr<ProcessActivity> m_monitoringActivity;
    QHash<ObjectID, RunState> m_runs;
    RunRecord m_noRun;
    int m_numberOfScansBeingRefreshed = 0;
    // The end of the first run whose save other runs put off; invalid when nothing waits.
    QDateTime m_saveDeferredSince;
    std::optional<QString> m_modelIDForThisHost;
    std::function<void()> m_saveAction;
    QPointer<UserNotificationCenter> m_notificationCenter;
};
