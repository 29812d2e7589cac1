#include "HXScanController.h"

#include "NotificationImage.h"
#include "model/HXImportController.h"
#include "model/InterfaceInfoProvider.h"
#include "model/Localization.h"
#include "model/entities/DNS.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/Scan.h"
#include "model/predicate/Predicate.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/dnssd/HXMDNSServiceListBrowser.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"
#include "platform/MainThread.h"
#include "platform/ProcessActivity.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"

#include <QFile>
#include <QSet>
#include <QSysInfo>

#include <cmath>
#include <cstdio>

namespace {

const QString kIsRefreshing = QStringLiteral("isRefreshing");
const QString kPortList = QStringLiteral("PortList");
const QString kHostIP = QStringLiteral("hostIP");
const QString kScanIdentifier = QStringLiteral("scanIdentifier");
const QString kDMIProductName = QStringLiteral("/sys/class/dmi/id/product_name");
constexpr qint64 kCleanupDelayMs = 5000;
constexpr qint64 kMaxSaveDeferralMs = 60 * 1000;
constexpr qint64 kIPv6CheckDelayMs = 2000;
constexpr qint64 kIPv6CheckSpacingSecs = 60;

// Diagnostic lines that go to standard output rather than the log.
void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A host deleted or marked for deletion prints its line and counts as gone.
bool isGoneHost(const Device *host, const char *deletedLine, const char *markedLine)
{
    if (!host->isDeleted() && !host->willBeDeleted())
        return false;
    printLine(QString::fromUtf8(host->isDeleted() ? deletedLine : markedLine));
    return true;
}

// The status class of a ping time: -1 offline, 0 uncertain (cached), 1 online.
int statusClass(float time)
{
    return time < 0 ? -1 : (time == 0 ? 0 : 1);
}

std::optional<float> pingTime(Ping *ping)
{
    if (!ping)
        return std::nullopt;
    const QVariant time = ping->time();
    if (!time.isValid() || time.isNull())
        return std::nullopt;
    return time.toFloat();
}

QString classWord(int statusClass)
{
    return statusClass > 0 ? QStringLiteral("Online") : (statusClass == 0 ? QStringLiteral("Uncertain") : QStringLiteral("Offline"));
}

ObjectID toObjectID(const QVariant &value)
{
    return value.canConvert<ObjectID>() ? value.value<ObjectID>() : ObjectID();
}

} // namespace

// ---- the engine ---------------------------------------------------------------------------------

HXScanController *HXScanController::sharedInstance()
{
    static HXScanController *controller = new HXScanController;
    return controller;
}

HXScanController::HXScanController()
{
    HXPortScanner::setOperationQueue(&m_portscanOperationQueue);
    // Clicks on every notification of the application come here, the rules engine's too.
    setNotificationCenter(UserNotificationCenter::shared());
    connect(this, &ScanEngine::monitoringTableChanged, this, &HXScanController::updateMonitoringActivity);
}

HXScanController::~HXScanController()
{
    // Work still queued reports to this object: finish it while every member is alive. The
    // sweeps report nothing more (a report already on its way would reach a half-destroyed
    // object), and no queue is left with work whose wait would deliver events later.
    for (DDSimpleMassivePing *sweep : findChildren<DDSimpleMassivePing *>(Qt::FindDirectChildrenOnly)) {
        sweep->setDelegate(nullptr);
        sweep->stopAllPings();
    }
    for (OperationQueue *queue : probeQueues())
        queue->cancelAllOperations();
    const std::initializer_list<OperationQueue *> queues { &m_pingOperationQueue, &m_dnsOperationQueue,
        &m_portscanOperationQueue, &m_activityQueue };
    // Reports handled while waiting may queue more work: wait until a pass finds every queue idle.
    for (int pass = 0; pass < 10; ++pass) {
        bool idle = true;
        for (OperationQueue *queue : queues) {
            if (queue->operationCount() > 0) {
                idle = false;
                queue->waitUntilAllOperationsAreFinished();
            }
        }
        if (m_ipv6Finder && m_ipv6Finder->ipv6OperationQueue().operationCount() > 0) {
            idle = false;
            m_ipv6Finder->ipv6OperationQueue().waitUntilAllOperationsAreFinished();
        }
        if (idle)
            break;
    }
    if (HXPortScanner::operationQueue() == &m_portscanOperationQueue)
        HXPortScanner::setOperationQueue(nullptr);
}

ManagedObject *HXScanController::liveObject(const QVariant &objectId) const
{
    ManagedObjectContext *context = managedObjectContext();
    const ObjectID id = toObjectID(objectId);
    if (!context || id.isNull())
        return nullptr;
    ManagedObject *object = context->registeredObject(id);
    if (!object || object->isDeleted())
        return nullptr;
    if (auto *device = qobject_cast<Device *>(object); device && device->willBeDeleted())
        return nullptr;
    return object;
}

Scan *HXScanController::liveScan(const QVariant &objectId) const
{
    return qobject_cast<Scan *>(liveObject(objectId));
}

const Device *HXScanController::liveDevice(const QVariant &objectId) const
{
    return qobject_cast<const Device *>(liveObject(objectId));
}

bool HXScanController::importGuard(DDSimpleMassivePing *sweep) const
{
    if (!HXImportController::sharedInstance()->isDoingAnImport())
        return false;
    if (sweep)
        sweep->stopAllPings();
    return true;
}

void HXScanController::countPorts(Scan *scan, const QString &address)
{
    countResults(scan, address, scan->numberOfPortsBeingScanned());
}

void HXScanController::countResults(Scan *scan, const QString &address, int results)
{
    tallyResults(scan->objectID(), address, results);
    scan->setNumberOfFinishedPings(scan->numberOfFinishedPings() + results);
}

void HXScanController::tallyResults(const ObjectID &scanObjectId, const QString &address, int results)
{
    if (auto it = m_runs.find(scanObjectId); it != m_runs.end() && it->observer)
        it->counted[address] += results;
}

// ---- runs ---------------------------------------------------------------------------------------------

DDSimpleMassivePing *HXScanController::prepareMassivePing(const ObjectID &scanObjectId, const PingTargetList &hosts)
{
    Scan *scan = liveScan(QVariant::fromValue(scanObjectId));
    if (!scan || scan->isRefreshing())
        return nullptr;
    scan->reevaluateScannability();
    // An empty list makes no run (it would end before it could be followed); a monitored scan
    // counts down to its next try instead.
    if (hosts.isEmpty()) {
        if (scan->isMonitoringSwitchedOn())
            scan->startMonitoringCountownIfNeeded();
        return nullptr;
    }

    auto *sweep = new DDSimpleMassivePing(QVariant::fromValue(scanObjectId), double(float(scan->timeout()) / 1000.0f),
        scan->includeCashedHosts(), this, this);
    const int addresses = int(hosts.size());
    // The refresh flag is set before the run is followed: the first change seen is its end.
    beginRun(scan, sweep, addresses);
    ++m_numberOfScansBeingRefreshed;

    RunState &run = m_runs[scanObjectId];
    if (run.observer)
        scan->removeObserver(run.observer);
    Clock::cancel(run.guardShot);
    if (run.sweep && run.runReturned)
        run.sweep->deleteLater();
    run.sweep = sweep;
    run.runReturned = false;
    run.addressCount = addresses;
    run.sweepEnded = false;
    run.lastProgress = -1;
    run.guardShot = 0;
    run.untoldAddresses = 0;
    run.addresses.clear();
    for (const PingTarget &target : hosts)
        run.addresses << target.ipAddress;
    run.counted.clear();
    QPointer<Scan> guarded(scan);
    run.observer = scan->observe(kIsRefreshing, this, [this, guarded, scanObjectId] {
        if (guarded && !guarded->isRefreshing())
            scanDidStopRefreshing(scanObjectId);
    });

    HXMDNSServiceListBrowser *browser = mdnsLocalServiceListBrowser();
    if (!browser->isBrowsing())
        browser->startBrowsing();
    return sweep;
}

void HXScanController::startScanAfterDelay(const PingTargetList &hosts, const ObjectID &scanObjectId, double delay)
{
    DDSimpleMassivePing *sweep = prepareMassivePing(scanObjectId, hosts);
    if (!sweep)
        return;
    QPointer<DDSimpleMassivePing> guarded(sweep);
    Clock::singleShot(qint64(std::llround(delay * 1000.0)), this, [this, guarded, hosts] {
        if (guarded)
            enqueueMassivePing(guarded, hosts);
    });
}

void HXScanController::enqueueMassivePing(DDSimpleMassivePing *sweep, const PingTargetList &hosts)
{
    addMassivePingOperation(sweep, hosts);
}

void HXScanController::addMassivePingOperation(DDSimpleMassivePing *sweep, const PingTargetList &hosts)
{
    if (!sweep)
        return;
    // A scan bound to networks runs only while one of them is online. When the kernel does
    // not hold the gateway's entry now, it is resolved first (off the main thread), and the
    // run goes on, or is refused, by the answer.
    Scan *scan = liveScan(sweep->triggeredScanObjectID());
    if (!scan || scan->networks().isEmpty()) {
        enqueueSweep(sweep, hosts);
        return;
    }
    const ObjectID scanObjectId = toObjectID(sweep->triggeredScanObjectID());
    DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
    if (info && info->activeGatewayNeedsCheckBeforeRun()) {
        QPointer<DDSimpleMassivePing> guarded(sweep);
        QPointer<HXScanController> self(this);
        info->resolveActiveGateway(
            [self, guarded, hosts, scanObjectId] {
                if (self && guarded)
                    self->startAfterGatewayCheck(guarded, hosts, scanObjectId);
            },
            DDNetworkInterfaceInfo::GatewayCheck::BeforeRun);
        scan->dropStatusText();
        return;
    }
    startAfterGatewayCheck(sweep, hosts, scanObjectId);
}

void HXScanController::startAfterGatewayCheck(
    DDSimpleMassivePing *sweep, const PingTargetList &hosts, const ObjectID &scanObjectId)
{
    Scan *scan = liveScan(QVariant::fromValue(scanObjectId));
    auto it = m_runs.find(scanObjectId);
    // Stopped (or replaced) while the gateway was resolved: the sweep never ran and goes now.
    if (!scan || !scan->isRefreshing() || it == m_runs.end() || it->sweep != sweep) {
        sweep->stopAllPings();
        if (it != m_runs.end() && it->sweep == sweep) {
            it->runReturned = true;
            it->sweepEnded = true;
        }
        sweep->deleteLater();
        return;
    }
    scan->reevaluateScannability();
    if (scan->isScannable()) {
        // Followed from here: a change of the network while it runs stops it, and what it
        // wrote goes.
        if (Network *network = scan->activeNetwork()) {
            DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
            DDNetworkInterface *active = info ? info->activeInterface() : nullptr;
            it->network = network->objectID();
            it->gatewayMac = active ? active->gatewayMACAddress() : QString();
            // The gateway's MAC was proven by its check on this link: its silence is its own.
            if (active && active->isGatewayEntryCurrent())
                sweep->setProvenNeighbour(active->gatewayIPv4Address(), it->gatewayMac);
            it->link = active ? active->linkIdentity() : QString();
            it->networkChanged = false;
            it->record.follow();
            if (it->networkObserver)
                scan->removeObserver(it->networkObserver);
            it->networkObserver = scan->observe(QStringLiteral("isScannable"), this,
                [this, scanObjectId] { networkMayHaveChangedDuringRun(scanObjectId); });
        }
        enqueueSweep(sweep, hosts);
        return;
    }
    // The run never started: it ends here, and the sweep goes with the run's clean-up.
    it->runReturned = true;
    it->sweepEnded = true;
    sweep->stopAllPings();
    // Counted before the run ends: a refresh waiting for it sees the refusal.
    scan->noteRefreshRefused();
    scan->setIsRefreshing(false);
    tellRefusal(scan);
}

void HXScanController::refuseRefresh(Scan *scan)
{
    if (!scan)
        return;
    scan->noteRefreshRefused();
    tellRefusal(scan);
}

void HXScanController::tellRefusal(Scan *scan)
{
    const QString reason = scan->scannableDetailText().value_or(QString());
    hxLog(QStringLiteral("WARNING: #Gw4k9Rb - refresh of \"%1\" refused: %2")
              .arg(scan->name().value_or(QString()), reason));
    if (scan->isMonitoringSwitchedOn()) {
        // Monitoring keeps counting down and tries again at its interval.
        scan->startMonitoringCountownIfNeeded();
        return;
    }
    Q_EMIT refreshRefused(scan, reason);
}

void HXScanController::enqueueSweep(DDSimpleMassivePing *sweep, const PingTargetList &hosts)
{
    const QVariant scanObjectId = sweep->triggeredScanObjectID();
    QPointer<DDSimpleMassivePing> guarded(sweep);
    QPointer<HXScanController> self(this);
    // The sweep may go before its turn comes (engine shutting down): the start is confirmed on
    // the main thread, where the pointers are safe to read.
    m_pingOperationQueue.addOperation([self, guarded, hosts, scanObjectId] {
        DDSimpleMassivePing *sweep = nullptr;
        MainThread::runAndWait([&] {
            sweep = self ? guarded.data() : nullptr;
            if (sweep)
                self->armGuard(toObjectID(scanObjectId));
        });
        if (!sweep)
            return;
        runMassivePing(sweep, hosts);
        // Queued after every report of the run: a run that ended without an end report (all
        // names unresolvable) is ended here.
        MainThread::post([self, guarded, scanObjectId] {
            if (self && guarded)
                self->runReturned(guarded, toObjectID(scanObjectId));
        });
    });
}

void HXScanController::runReturned(DDSimpleMassivePing *sweep, const ObjectID &scanObjectId)
{
    auto it = m_runs.find(scanObjectId);
    if (it == m_runs.end() || it->sweep != sweep) {
        sweep->deleteLater(); // a run that is no longer followed
        return;
    }
    it->runReturned = true;
    // A run that reported its end is ended by that report, which may come after this: the run's
    // reports and this call reach the main thread by different queues.
    if (!sweep->lastPingHasFinished()) {
        it->sweepEnded = true;
        maybeEndRun(scanObjectId);
    }
    // The sweep stays the scan's until its refresh has ended.
    it = m_runs.find(scanObjectId);
    if (it != m_runs.end() && !it->observer)
        sweep->deleteLater();
}

void HXScanController::runMassivePing(DDSimpleMassivePing *sweep, const PingTargetList &hosts)
{
    if (!sweep)
        return;
    sweep->runWithHostNames(pingtarget::toVariantList(hosts));
}

HXMDNSServiceListBrowser *HXScanController::mdnsLocalServiceListBrowser()
{
    if (!m_mdnsLocalServiceListBrowser)
        m_mdnsLocalServiceListBrowser = new HXMDNSServiceListBrowser(QStringLiteral("local."), this);
    return m_mdnsLocalServiceListBrowser;
}

void HXScanController::scanDidStopRefreshing(const ObjectID &scanObjectId)
{
    auto it = m_runs.find(scanObjectId);
    if (it == m_runs.end() || !it->observer)
        return;
    Scan *scan = qobject_cast<Scan *>(
        managedObjectContext() ? managedObjectContext()->registeredObject(scanObjectId) : nullptr);
    if (scan) {
        scan->removeObserver(it->observer);
        if (it->networkObserver)
            scan->removeObserver(it->networkObserver);
        if (!it->network.isNull() && (it->networkChanged || !runIsOnItsLan(*it, scan)))
            dropWhatTheRunWrote(*it, scan);
    }
    if (const int untold = std::exchange(it->untoldAddresses, 0); untold > 0 && scan)
        hxLog(QStringLiteral("The refresh of \"%1\" left %2 silent addresses as they were: their neighbour entries "
                             "held MACs the kernel had not confirmed since the run's requests")
                  .arg(scan->name().value_or(QString()))
                  .arg(untold));
    it->observer = 0;
    it->networkObserver = 0;
    it->network = ObjectID();
    it->record.forget();
    Clock::cancel(it->guardShot);
    it->guardShot = 0;
    if (it->runReturned && it->sweep)
        it->sweep->deleteLater();
    Q_EMIT runEnded(scanObjectId);
    Clock::singleShot(kCleanupDelayMs, this, [this] { afterRefreshCleanup(); });
}

void HXScanController::afterRefreshCleanup()
{
    --m_numberOfScansBeingRefreshed;
    if (HXImportController::sharedInstance()->isDoingAnImport())
        return;
    if (m_numberOfScansBeingRefreshed > 0) {
        // Runs that keep overlapping (monitoring, several scans) put the save off for a
        // minute at most.
        const QDateTime now = Clock::now();
        if (!m_saveDeferredSince.isValid())
            m_saveDeferredSince = now;
        if (m_saveDeferredSince.msecsTo(now) < kMaxSaveDeferralMs)
            return;
    }
    m_saveDeferredSince = QDateTime();
    if (m_saveAction) {
        m_saveAction();
    } else if (ManagedObjectContext *context = managedObjectContext()) {
        // Many new hosts are written by a thread of their own while answers and the window go on.
        context->saveInBackground([engine = QPointer<HXScanController>(this)](bool saved, const StoreError &error) {
            if (!saved)
                hxLog(QStringLiteral("ERROR: Couldn't save after the refresh: ") + error.message);
            if (engine)
                Q_EMIT engine->storeSaved();
        });
        return;
    }
    Q_EMIT storeSaved();
}

qint64 HXScanController::guardIntervalMs(int count, double timeoutInSec)
{
    // The sweep's own pacing (sends one pause apart, the last time-out, its end 1 s later) with
    // room for a busy main thread.
    const double sweep = count * DDSimpleMassivePing::pauseForCount(count) + timeoutInSec + 3.0;
    return qint64(std::ceil(sweep * 1000.0)) + 30000;
}

void HXScanController::armGuard(const ObjectID &scanObjectId)
{
    auto it = m_runs.find(scanObjectId);
    if (it == m_runs.end() || !it->observer || !it->sweep)
        return;
    Clock::cancel(it->guardShot);
    const qint64 interval = guardIntervalMs(qMax(1, it->addressCount), it->sweep->timeoutInSec());
    it->guardShot = Clock::singleShot(interval, this, [this, scanObjectId] { guardFired(scanObjectId); });
}

void HXScanController::guardFired(const ObjectID &scanObjectId)
{
    auto it = m_runs.find(scanObjectId);
    if (it == m_runs.end() || !it->observer)
        return;
    it->guardShot = 0;
    Scan *scan = liveScan(QVariant::fromValue(scanObjectId));
    if (!scan) {
        // The scan went away while refreshing: the run is over for the count.
        hxLog(QStringLiteral("WARNING: a refreshing scan went away; its run is counted as ended"));
        scanDidStopRefreshing(scanObjectId);
        return;
    }
    if (!scan->isRefreshing() || scan->currentSimpleMassivePing() != it->sweep)
        return;
    // Port probes still going and still counting: give them another period.
    if (it->sweepEnded && it->activePortScans > 0 && scan->numberOfFinishedPings() != it->lastProgress) {
        it->lastProgress = scan->numberOfFinishedPings();
        armGuard(scanObjectId);
        return;
    }
    hxLog(QStringLiteral("WARNING: the refresh of \"%1\" made no progress in time (%2 of %3); it is ended")
              .arg(scan->name().value_or(QString()))
              .arg(scan->numberOfFinishedPings())
              .arg(scan->numberOfObjectsInScan()));
    scan->setNumberOfFinishedPings(scan->numberOfObjectsInScan());
}

bool HXScanController::runIsOnItsLan(const RunState &run, Scan *scan) const
{
    if (run.network.isNull())
        return true;
    DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
    DDNetworkInterface *active = info ? info->activeInterface() : nullptr;
    // Another link (the carrier lost, another address, gateway or Wi-Fi network), or another
    // MAC for the gateway. The same gateway gone quiet is the same LAN.
    if (!active || active->linkIdentity() != run.link)
        return false;
    const QString gatewayMac = active->gatewayMACAddress();
    if (!gatewayMac.isNull() && gatewayMac != run.gatewayMac)
        return false;
    Network *network = scan->activeNetwork();
    return !network || network->objectID() == run.network;
}

void HXScanController::networkMayHaveChangedDuringRun(const ObjectID &scanObjectId)
{
    auto it = m_runs.find(scanObjectId);
    Scan *scan = liveScan(QVariant::fromValue(scanObjectId));
    if (it == m_runs.end() || it->network.isNull() || !scan || !scan->isRefreshing() || runIsOnItsLan(*it, scan))
        return;
    hxLog(QStringLiteral("WARNING: #Nw7c2Qe - refresh of \"%1\" stopped: the network changed while it ran; "
                         "what it found is not kept")
              .arg(scan->name().value_or(QString())));
    it->networkChanged = true;
    scan->setIsRefreshing(false);
    if (scan->isMonitoringSwitchedOn())
        scan->startMonitoringCountownIfNeeded();
}

RunRecord &HXScanController::recordOf(const Scan *scan)
{
    auto it = scan ? m_runs.find(scan->objectID()) : m_runs.end();
    return it == m_runs.end() ? m_noRun : it->record;
}

void HXScanController::writeAsTheRun(const Device *host, const std::function<void(Device &)> &write)
{
    recordOf(host).write(host, [&](RunRecord::HostWrite &writing) { write(writing.host()); });
}

void HXScanController::dropWhatTheRunWrote(RunState &run, Scan *scan)
{
    const RunRecord::TakenBack taken = run.record.takeBack(managedObjectContext());
    if (taken.hosts || taken.pings || taken.kept)
        hxLog(QStringLiteral("The refresh of \"%1\" left %2 new hosts and %3 pings out; %4 new hosts changed "
                             "meanwhile stay")
                  .arg(scan->name().value_or(QString()))
                  .arg(taken.hosts)
                  .arg(taken.pings)
                  .arg(taken.kept));
}

void HXScanController::maybeEndRun(const ObjectID &scanObjectId)
{
    auto it = m_runs.find(scanObjectId);
    if (it == m_runs.end() || !it->sweepEnded || it->activePortScans > 0)
        return;
    Scan *scan = liveScan(QVariant::fromValue(scanObjectId));
    if (!scan || !scan->isRefreshing() || !it->sweep || scan->currentSimpleMassivePing() != it->sweep)
        return;
    if (scan->numberOfFinishedPings() < scan->numberOfObjectsInScan()) {
        hxLog(QStringLiteral("WARNING: the sweep of \"%1\" ended with %2 of %3 results counted; the refresh is ended. %4")
                  .arg(scan->name().value_or(QString()))
                  .arg(scan->numberOfFinishedPings())
                  .arg(scan->numberOfObjectsInScan())
                  .arg(uncountedAddresses(*it, scan->numberOfPortsBeingScanned())));
        scan->setNumberOfFinishedPings(scan->numberOfObjectsInScan());
    }
}

QString HXScanController::uncountedAddresses(const RunState &run, int ports)
{
    constexpr int kNamed = 20;
    QHash<QString, int> counted = run.counted;
    QStringList named;
    int uncounted = 0;
    for (const QString &address : run.addresses) {
        // An address the list names twice has two shares.
        int &results = counted[address];
        const int share = qMin(results, 1 + ports);
        results -= share;
        if (share == 1 + ports)
            continue;
        ++uncounted;
        if (named.size() == kNamed)
            continue;
        QString why;
        if (share == 0)
            why = QStringLiteral("not sent");
        else if (share == 1)
            why = QStringLiteral("no result from the sweep");
        else
            why = QStringLiteral("%1 of %2 ports probed").arg(share - 1).arg(ports);
        named << QStringLiteral("%1 (%2)").arg(address, why);
    }
    if (uncounted == 0)
        return QStringLiteral("Every address has its results.");
    QString text = QStringLiteral("Not counted: ") + named.join(QStringLiteral(", "));
    if (uncounted > named.size())
        text += QStringLiteral(" and %1 more").arg(uncounted - named.size());
    return text;
}

QString HXScanController::readModelID(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.read(256)).trimmed();
    // Firmware placeholders say nothing about the machine.
    static const QStringList placeholders { QStringLiteral("To Be Filled By O.E.M."),
        QStringLiteral("System Product Name"), QStringLiteral("Default string"), QStringLiteral("Not Specified") };
    if (placeholders.contains(text, Qt::CaseInsensitive))
        return QString();
    return text;
}

QString HXScanController::modelIDForThisHost()
{
    if (!m_modelIDForThisHost)
        m_modelIDForThisHost = readModelID(kDMIProductName);
    return *m_modelIDForThisHost;
}

// ---- host look-ups -------------------------------------------------------------------------------------

QList<const Device *> HXScanController::fetchHosts(const QString &format, const QVariantList &arguments, bool *failed)
{
    *failed = false;
    ManagedObjectContext *context = managedObjectContext();
    if (!context) {
        *failed = true;
        return {};
    }
    FetchRequest request(Device::entityName());
    request.filter = predicateFilter(Predicate::parse(format, arguments));
    StoreError error;
    const QList<Device *> found = context->fetch<Device>(request, &error);
    if (error) {
        if (error.code != StoreError::ReadFailed) // the store tells read failures once, not per address
            hxLog(QStringLiteral("ERROR: Couldn't fetch hosts (") + error.message + QStringLiteral("): ")
                + Predicate::parse(format, arguments).format());
        *failed = true;
        return {};
    }
    return { found.cbegin(), found.cend() };
}

const Device *HXScanController::existingDevice(const QString &ip, const QString &scanIdentifier, bool *failed)
{
    bool fetchFailed = false;
    const QList<const Device *> found = fetchHosts(
        QStringLiteral("(ip LIKE %@) AND (scan.identifier LIKE %@)"), { ip, scanIdentifier }, &fetchFailed);
    if (failed)
        *failed = fetchFailed;
    if (found.size() > 1) {
        QStringList texts;
        for (const Device *device : found)
            texts << device->objectID().uriRepresentation();
        printLine(QStringLiteral("WARNING: #nz348: - multiple matches found - (") + texts.join(QStringLiteral(", "))
            + QLatin1Char(')'));
    }
    return found.value(0);
}

bool HXScanController::isNetworkOrBroadcastAddress(Scan *scan, const QString &address) const
{
    if (Network *network = scan->activeNetwork())
        return address == network->broadcastIP() || address == network->networkIP();
    DDNetworkInterfaceInfo *info = InterfaceInfoProvider::interfaceInfo();
    DDNetworkInterface *interface = info ? info->activeInterface() : nullptr;
    if (!interface)
        return false;
    return address == interface->broadcastIPv4Addresses() || address == interface->networkIPv4Address();
}

// ---- sweep reports: answers ----------------------------------------------------------------------------

void HXScanController::simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *sweep, const QString &address,
    const QString &mac, const QVariant &pingTimeValue, const QString &scanIdentifier, const QVariant &triggeredScan)
{
    if (importGuard(sweep))
        return;
    DDNetworkInterfaceInfo *interfaceInfo = InterfaceInfoProvider::interfaceInfo();
    if (!interfaceInfo || !interfaceInfo->anyNetworkIsAvailable())
        return;
    Scan *scan = liveScan(triggeredScan);
    if (!scan)
        return;
    if (!scan->isRefreshing() && !(sweep && sweep->shouldDoAQuickScan()))
        return;
    if (auto run = m_runs.constFind(scan->objectID()); run != m_runs.cend() && !runIsOnItsLan(*run, scan)) {
        // Another LAN may answer now: nothing of it goes into this scan.
        networkMayHaveChangedDuringRun(scan->objectID());
        return;
    }
    if (isNetworkOrBroadcastAddress(scan, address)) {
        countPorts(scan, address);
        return;
    }
    ManagedObjectContext *context = managedObjectContext();
    const float time = pingTimeValue.toFloat();

    // First attempt: by MAC (or by address where the entry's scan says so), by address for an
    // answer without MAC.
    bool failed = false;
    QList<const Device *> found;
    if (!mac.isEmpty()) {
        bool byAddress = false;
        FetchRequest scanRequest(Scan::entityName());
        const Predicate scanPredicate = Predicate::parse(QStringLiteral("identifier = %@"), { scanIdentifier });
        scanRequest.filter = predicateFilter(scanPredicate);
        scanRequest.fetchLimit = 1;
        StoreError error;
        const QList<Scan *> scans = context->fetch<Scan>(scanRequest, &error);
        if (error)
            hxLog(QStringLiteral("ERROR: #qetz48MF"));
        else if (scans.isEmpty())
            hxLog(QStringLiteral("ERROR: #qi4ugF - ") + scanPredicate.format());
        else
            byAddress = scans.first()->hostIdentificationType() == HostIdentificationType::IPOnly;
        found = byAddress
            ? fetchHosts(QStringLiteral("(ip LIKE %@) AND (scan.identifier LIKE %@)"), { address, scanIdentifier }, &failed)
            : fetchHosts(QStringLiteral("(mac LIKE %@) AND (scan.identifier LIKE %@)"), { mac, scanIdentifier }, &failed);
    } else {
        found = fetchHosts(QStringLiteral("(ip LIKE %@) AND (mac == nil) AND (scan.identifier LIKE %@)"),
            { address, scanIdentifier }, &failed);
    }
    // This computer's own address answers without a MAC, but its host got the interface's MAC
    // at its first answer: matched by that MAC, it is not made again at every refresh. It is
    // known by the interfaces' own addresses, also while no network is active (gateway unknown).
    DDNetworkInterface *activeInterface = nullptr;
    for (DDNetworkInterface *each : interfaceInfo->interfaceList()) {
        if (each && each->hostIPv4Address() == address && (!activeInterface || each->isActive()))
            activeInterface = each;
    }
    const bool thisComputer = activeInterface != nullptr;
    const QString thisComputersMAC = activeInterface ? activeInterface->hostMACAddress() : QString();
    if (const QString stored = Device::canonicalMAC(thisComputersMAC);
        mac.isEmpty() && !failed && found.isEmpty() && !stored.isNull()) {
        found = fetchHosts(
            QStringLiteral("(mac LIKE %@) AND (scan.identifier LIKE %@)"), { stored, scanIdentifier }, &failed);
    }
    if (failed) {
        // No host can be matched: better no result than a second host of the same device.
        countPorts(scan, address);
        return;
    }
    if (found.size() > 1)
        printLine(QStringLiteral("oh no 1"));

    const Device *host = found.value(0);
    if (host && host->willBeDeleted()) {
        countPorts(scan, address);
        return;
    }
    // Hosts are made and written through the run's record: one it made earlier that the user
    // changed since stays the user's.
    RunRecord &record = recordOf(scan);
    if (host) {
        if (!mac.isEmpty()) {
            record.write(host, [&](RunRecord::HostWrite &writing) {
                const std::optional<float> last = pingTime(writing->lastPing());
                if (last && *last == 0 && writing->mac().isEmpty())
                    writing->addLogEntry(QStringLiteral("Host has also been found in the local ARP cache."));
                writing->setMac(mac);
            });
        }
        if (!mac.isEmpty() && time <= 0 && host->ip() != address) {
            countPorts(scan, address);
            return;
        }
        if (scan->isMonitoring() && !host->willBeMonitored().toBool()) {
            countPorts(scan, address);
            return;
        }
    } else if (mac.isEmpty()) {
        host = record.insert(context, [&](RunRecord::HostWrite &writing) {
            writing->addLogEntry(QStringLiteral("Host has been found in the local ARP cache."));
            writing->setScan(scan);
        });
    } else {
        const QList<const Device *> adoptable
            = fetchHosts(QStringLiteral("(ip LIKE %@) AND (mac == nil) AND (scan.identifier LIKE %@)"),
                { address, scanIdentifier }, &failed);
        if (failed) {
            countPorts(scan, address);
            return;
        }
        host = adoptable.value(0);
        if (host && host->willBeDeleted()) {
            countPorts(scan, address);
            return;
        }
        if (host) {
            record.write(host, [&](RunRecord::HostWrite &writing) {
                writing->setMac(mac);
                const std::optional<float> last = pingTime(writing->lastPing());
                if (last && *last == 0)
                    writing->addLogEntry(QStringLiteral("Host has also been found in the local ARP cache."));
            });
        } else {
            host = record.insert(context, [&](RunRecord::HostWrite &writing) {
                writing->setScan(scan);
                writing->setMac(mac);
                if (Network *network = scan->activeNetwork(); network && network->macAddress() == mac.toLower())
                    writing->setType(Device::autoTypeDefaultGateway);
            });
        }
    }

    // Record.
    Ping *oldPing = nullptr;
    bool oldUnread = false;
    record.write(host, [&](RunRecord::HostWrite &writing) {
        writing->setIp(address);
        oldPing = writing->lastPing();
        oldUnread = writing->lastPingUnread();
        const bool answeredBefore = writing->lastActivePing() != nullptr;
        writing.addPing(time == 0 && answeredBefore ? QVariant(-1.0) : QVariant(double(time)));
    });
    if (shouldNotifyStatusChange(host, oldPing, oldUnread, host->lastPing()))
        postStatusNotification(host);

    // This computer.
    if (thisComputer) {
        record.write(host, [&](RunRecord::HostWrite &writing) {
            writing->setType(Device::autoTypeHostCreatedScan);
            if (mac.isEmpty() && !thisComputersMAC.isEmpty())
                writing->setMac(thisComputersMAC);
            writing->setModelID(modelIDForThisHost());
        });
    }

    const QVariant hostId = QVariant::fromValue(host->objectID());
    const auto quickScanDone = [&] { RunRecord::mark(host, [](Device &marked) { marked.setDoQuickScan(false); }); };
    if (time < 0 || host->doQuickScan()) {
        countPorts(scan, address);
        quickScanDone();
        return;
    }
    if (scan->lookForDNSNames())
        startDNSLookUp(address, hostId, triggeredScan);
    if (time <= 0) {
        countPorts(scan, address);
        quickScanDone();
        return;
    }
    if (scan->lookForNetBIOSName())
        startNetBIOSLookUp(address, hostId);
    if (scan->lookForOpenPorts())
        startPortScan(host, address, time, triggeredScan);
    else
        countPorts(scan, address);
    quickScanDone();
}

// ---- sweep reports: sends, failures, end -----------------------------------------------------------------

void HXScanController::simpleMassivePingDidSendPingForScanObjectID(
    DDSimpleMassivePing *sweep, const QVariant &scanObjectID, const QString &address)
{
    if (importGuard(sweep))
        return;
    Scan *scan = liveScan(scanObjectID);
    if (!scan)
        return;
    scan->setLastIPBeingPinged(address);
    if (!address.isEmpty())
        countResults(scan, address, 1);
    scan->dropStatusText();
}

Scan *HXScanController::scanOfAnAddressDone(
    DDSimpleMassivePing *sweep, const QString &address, const QVariant &triggeredScanObjectID)
{
    if (importGuard(sweep))
        return nullptr;
    Scan *scan = liveScan(triggeredScanObjectID);
    if (scan)
        countPorts(scan, address);
    return scan;
}

void HXScanController::simpleMassivePingDidFailToPingAddress(DDSimpleMassivePing *sweep, const QString &address,
    const QVariant &triggeredScanObjectID, const QString &scanIdentifier)
{
    Scan *scan = scanOfAnAddressDone(sweep, address, triggeredScanObjectID);
    if (!scan || !scan->isScannable())
        return;
    if (auto run = m_runs.constFind(scan->objectID()); run != m_runs.cend() && !runIsOnItsLan(*run, scan)) {
        networkMayHaveChangedDuringRun(scan->objectID());
        return;
    }
    bool failed = false;
    const Device *host = existingDevice(address, scanIdentifier, &failed);
    if (failed)
        return; // the store could not tell whether a host is there: none is made from the DNS cache
    if (host) {
        if (isGoneHost(host, "WARNING: #27T83rh", "WARNING: #27h3zUuwn"))
            return;
        Ping *oldPing = host->lastPing();
        const bool oldUnread = host->lastPingUnread();
        const bool answeredBefore = host->lastActivePing();
        // The sweep reports a silence the kernel has decided (it found no MAC, or one it confirmed
        // is not taken as an answer): a host known by its MAC is not here, whatever it was
        // before; "cached" stays for a host known from the DNS cache.
        const bool offline = answeredBefore || !host->mac().isEmpty() || !scan->includeCashedHosts();
        // Whether the silence is "offline" or "cached" depends on an answer the disk failed to
        // give: nothing is recorded for it.
        if (!offline && host->lastActivePingUnread())
            return;
        const double time = offline ? -1.0 : 0.0;
        recordOf(scan).write(host, [&](RunRecord::HostWrite &writing) { writing.addPing(time); });
        if (shouldNotifyStatusChange(host, oldPing, oldUnread, host->lastPing()))
            postStatusNotification(host);
        if (scan->lookForDNSNames() && !host->doQuickScan())
            startDNSLookUp(address, QVariant::fromValue(host->objectID()), triggeredScanObjectID);
        RunRecord::mark(host, [](Device &marked) { marked.setDoQuickScan(false); });
        return;
    }
    if (scan->lookForDNSNames() && scan->includeCashedHosts())
        startDNSLookUp(address, QVariant(), triggeredScanObjectID);
}

void HXScanController::simpleMassivePingCouldNotTellAddress(
    DDSimpleMassivePing *sweep, const QString &address, const QVariant &triggeredScanObjectID, const QString &)
{
    Scan *scan = scanOfAnAddressDone(sweep, address, triggeredScanObjectID);
    if (auto it = scan ? m_runs.find(scan->objectID()) : m_runs.end(); it != m_runs.end() && it->sweep == sweep)
        ++it->untoldAddresses;
}

void HXScanController::simpleMassivePingDidFinishPingingAllAddressesForTriggeredScanObjectID(
    DDSimpleMassivePing *sweep, const QVariant &triggeredScanObjectID)
{
    const ObjectID id = toObjectID(triggeredScanObjectID);
    // The run's end is followed even during an import, so the scan cannot stay refreshing.
    if (auto it = m_runs.find(id); it != m_runs.end() && it->sweep == sweep && sweep)
        it->sweepEnded = true;
    if (importGuard(sweep))
        return;
    if (Scan *scan = liveScan(triggeredScanObjectID)) {
        scan->setLastIPBeingPinged(QString());
        scan->dropStatusText();
    }
    maybeEndRun(id);
}

void HXScanController::simpleMassivePingCannotPing(DDSimpleMassivePing *, const QString &reason)
{
    hxLog(QStringLiteral("WARNING: echo requests cannot be sent: ") + reason);
    if (m_toldCannotPing)
        return;
    m_toldCannotPing = true;
    Q_EMIT cannotPing(reason);
}

// ---- follow-up probes ---------------------------------------------------------------------------------------

void HXScanController::startDNSLookUp(const QString &address, const QVariant &hostObjectId, const QVariant &scanObjectId)
{
    m_dnsOperationQueue.addOperation([this, address, hostObjectId, scanObjectId] {
        HXDNSResolve resolve(address, hostObjectId, scanObjectId);
        resolve.setDelegate(this);
        resolve.resolveNames();
    });
}

void HXScanController::startNetBIOSLookUp(const QString &address, const QVariant &hostObjectId)
{
    NetBiosNameFinder finder;
    finder.setDelegate(this);
    finder.findCorrespondingNameToAddress(address, hostObjectId);
}

QList<qint32> HXScanController::portList() const
{
    QList<qint32> ports;
    const QVariantMap list = UserDefaults::standard()->dictionaryForKey(kPortList);
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) {
        bool ok = false;
        const qint32 port = it.key().toInt(&ok, 10);
        if (ok)
            ports << port;
    }
    return ports;
}

void HXScanController::startPortScan(
    const Device *host, const QString &address, double pingTimeMs, const QVariant &scanObjectId)
{
    const QList<qint32> ports = portList();
    // Entries that name no port count at once, so the run's progress still reaches its end.
    if (Scan *scan = liveScan(scanObjectId)) {
        const int unusable = scan->numberOfPortsBeingScanned() - int(ports.size());
        if (unusable > 0)
            countResults(scan, address, unusable);
    }
    const auto timeout = qint64(pingTimeMs * 1000.0);
    auto *scanner = new HXPortScanner(
        address, timeout, ports, QVariant::fromValue(host->objectID()), scanObjectId);
    // Stopping the host's tool is more than a mark: a write.
    recordOf(host).write(host, [scanner](RunRecord::HostWrite &writing) {
        if (writing->pingPortScanner())
            writing->setIsRunningANetworkTool(false);
        writing->setPingPortScanner(scanner);
    });
    scanner->setDelegate(this);
    ++m_runs[toObjectID(scanObjectId)].activePortScans;
    scanner->scanNextPort();
}

void HXScanController::portScannerWillProbePort(qint32 port, const QString &ipAddress, const QVariant &scanObjectId)
{
    if (Scan *scan = liveScan(scanObjectId)) {
        tallyResults(scan->objectID(), ipAddress, 1);
        scan->setPortBeingScanned(quint32(port), ipAddress);
    }
}

void HXScanController::portScannerFoundOpenPort(HXPortScanner *, qint32 port, const QString &,
    const QVariant &hostObjectId, const QVariant &, double responseTime)
{
    ManagedObjectContext *context = managedObjectContext();
    const ObjectID id = toObjectID(hostObjectId);
    auto *host = context ? qobject_cast<const Device *>(context->registeredObject(id)) : nullptr;
    if (!host)
        return;
    if (host->isDeleted() || host->willBeDeleted()) {
        hxLog(QStringLiteral("WARNING: #3q465f"));
        return;
    }
    recordOf(host).write(host, [&](RunRecord::HostWrite &writing) { writing->addOpenPort(port, responseTime); });
}

void HXScanController::portScannerFoundClosedPort(
    HXPortScanner *, qint32 port, const QString &, const QVariant &hostObjectId, const QVariant &)
{
    const Device *host = liveDevice(hostObjectId);
    if (!host)
        return;
    recordOf(host).write(host, [&](RunRecord::HostWrite &writing) {
        for (Port *known : writing->ports()) {
            if (known->number().toLongLong() == port) {
                writing->addLogEntry(QStringLiteral("Removed Port:"), QString::number(port));
                writing->removeFromMany(QStringLiteral("ports"), known);
            }
        }
    });
}

void HXScanController::portScannerDidFinish(const QVariant &hostObjectId, const QVariant &scanObjectId)
{
    if (Scan *scan = liveScan(scanObjectId)) {
        scan->setPortScanPort(std::nullopt);
        scan->dropStatusText();
    }
    if (const Device *host = liveDevice(hostObjectId))
        RunRecord::mark(host, [](Device &marked) { marked.setPingPortScanner(nullptr); });
    const ObjectID id = toObjectID(scanObjectId);
    if (auto it = m_runs.find(id); it != m_runs.end()) {
        it->activePortScans = qMax(0, it->activePortScans - 1);
        maybeEndRun(id);
    }
}

void HXScanController::portScannerDidStop(const QVariant &hostObjectId)
{
    if (const Device *host = liveDevice(hostObjectId))
        RunRecord::mark(host, [](Device &marked) { marked.setPingPortScanner(nullptr); });
}

// ---- names -----------------------------------------------------------------------------------------------------

QString HXScanController::thisComputersName()
{
    return QSysInfo::machineHostName();
}

bool HXScanController::thisComputersNameApplies(const Device *host) const
{
    if (thisComputersName().isEmpty() || !host->scan() || host->ip().isEmpty())
        return false;
    Network *network = host->scan()->activeNetwork();
    return network && network->hostIPv4Address() == host->ip();
}

void HXScanController::giveThisComputersName(Device &host)
{
    const QString name = thisComputersName();
    host.setMDNSShortName(name);
    host.setBonjourName(QString(name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".local"));
}

void HXScanController::dnsNamesResolved(
    const QStringList &names, const QString &ipAddress, const QVariant &hostObjectId, const QVariant &scanObjectId)
{
    Scan *scan = liveScan(scanObjectId);
    if (!scan || names.isEmpty())
        return;
    const Device *host = hostObjectId.isValid() ? liveDevice(hostObjectId) : nullptr;
    if (!host) {
        // A host known from the DNS cache only; a deleted host is not brought back this way.
        if (hostObjectId.isValid() || names.contains(QStringLiteral("localhost")) || !scan->includeCashedHosts())
            return;
        Ping *oldPing = nullptr;
        bool oldUnread = false;
        Ping *newPing = nullptr;
        const Device *device = recordOf(scan).insert(managedObjectContext(), [&](RunRecord::HostWrite &writing) {
            writing->addLogEntry(QStringLiteral("Host has been found in the DNS cache."));
            writing->setIp(ipAddress);
            writing->updateDNSNames(names);
            oldPing = writing->lastPing();
            oldUnread = writing->lastPingUnread();
            newPing = writing.addPing(0.0);
            writing->setScan(scan);
        });
        if (shouldNotifyStatusChange(device, oldPing, oldUnread, newPing))
            postStatusNotification(device);
        if (scan->lookForIPv6()) {
            const QVariant id = QVariant::fromValue(device->objectID());
            Clock::singleShot(kIPv6CheckDelayMs, this, [this, id] { checkIPv6Addresses(id); });
        }
        return;
    }

    // A host made a moment ago without MAC may be an older host pinged by its name.
    if (host->mac().isEmpty() && host->hasBeenCreatedRecently()) {
        bool failed = false;
        const QString format = QStringLiteral("(mac == nil) AND (scan.identifier LIKE %@) AND (pingVia == 1)");
        const QList<const Device *> candidates = fetchHosts(format, { scan->identifier() }, &failed);
        if (failed) {
            hxLog(QStringLiteral("WARNING: #33rKKe ") + Predicate::parse(format, { scan->identifier() }).format());
        } else {
            for (const Device *candidate : candidates) {
                if (candidate == host || candidate->willBeDeleted())
                    continue;
                bool matches = false;
                for (DNS *dns : candidate->dnsNames()) {
                    if (names.contains(dns->name().toString())) {
                        matches = true;
                        break;
                    }
                }
                if (!matches)
                    continue;
                // The older host takes the answer; the new one goes. Both through the run's record:
                // a stopped run takes the ping back as any other it added.
                const std::optional<float> latest = pingTime(host->lastPing());
                recordOf(candidate).write(candidate, [&](RunRecord::HostWrite &writing) {
                    writing->setIp(ipAddress);
                    writing.addPing(latest ? QVariant(double(*latest)) : QVariant());
                });
                recordOf(host).write(host,
                    [&](RunRecord::HostWrite &writing) { managedObjectContext()->deleteObject(&writing.host()); });
                host = candidate;
                break;
            }
        }
    }

    recordOf(host).write(host, [&](RunRecord::HostWrite &writing) {
        writing->updateDNSNames(names);
        if (writing->mac().isEmpty() || !scan->lookForMDNSName())
            return;
        if (thisComputersNameApplies(host)) {
            giveThisComputersName(writing.host());
        } else if (m_mdnsLocalServiceListBrowser) {
            if (const std::optional<BonjourHost> bonjour = m_mdnsLocalServiceListBrowser->hostForAddress(ipAddress);
                bonjour && !bonjour->hostname.isEmpty())
                writing->setBonjourName(bonjour->hostname.chopped(1));
        }
    });
    if (scan->lookForIPv6())
        Clock::singleShot(kIPv6CheckDelayMs, this, [this, hostObjectId] { checkIPv6Addresses(hostObjectId); });
}

void HXScanController::dnsResolveFailed(const QVariant &hostObjectId, const QVariant &scanObjectId)
{
    if (const Device *host = hostObjectId.isValid() ? liveDevice(hostObjectId) : nullptr)
        recordOf(host).write(host, [](RunRecord::HostWrite &writing) { writing->updateDNSNames({}); });
    dnsResolveGotNoAnswer(hostObjectId, scanObjectId);
}

void HXScanController::dnsResolveGotNoAnswer(const QVariant &hostObjectId, const QVariant &scanObjectId)
{
    const Device *host = hostObjectId.isValid() ? liveDevice(hostObjectId) : nullptr;
    if (!host)
        return;
    Scan *scan = liveScan(scanObjectId);
    if (!scan)
        return;
    if (!host->mac().isEmpty() && scan->lookForMDNSName() && thisComputersNameApplies(host))
        recordOf(host).write(host, [this](RunRecord::HostWrite &writing) { giveThisComputersName(writing.host()); });
}

void HXScanController::didRespondWithServerName(
    const QString &serverName, const std::optional<QString> &domainName, const QVariant &hostObjectId)
{
    const Device *host = liveDevice(hostObjectId);
    if (!host)
        return;
    recordOf(host).write(host, [&](RunRecord::HostWrite &writing) {
        writing->setNetbiosName(serverName);
        writing->setNetBiosDomain(domainName.value_or(QString()));
    });
}

void HXScanController::didFailToRespondWithNetBiosNameToHostWithObjectID(const QVariant &hostObjectId)
{
    const Device *host = liveDevice(hostObjectId);
    if (!host)
        return;
    recordOf(host).write(host, [](RunRecord::HostWrite &writing) {
        writing->setNetbiosName(QString());
        writing->setNetBiosDomain(QString());
    });
}

HXIPv6Finder *HXScanController::ipv6Finder()
{
    if (!m_ipv6Finder) {
        m_ipv6Finder = std::make_unique<HXIPv6Finder>();
        m_ipv6Finder->setDelegate(this);
    }
    return m_ipv6Finder.get();
}

void HXScanController::checkIPv6Addresses(const QVariant &hostObjectId)
{
    const Device *host = liveDevice(hostObjectId);
    if (!host)
        return;
    const QDateTime now = Clock::now();
    if (host->lastIPv6Check().isValid() && host->lastIPv6Check().secsTo(now) < kIPv6CheckSpacingSecs)
        return;
    QStringList names;
    if (const QString bonjour = host->bonjourName(); !bonjour.isEmpty())
        names << bonjour;
    for (DNS *dns : host->dnsNames()) {
        const QString name = dns->name().toString();
        if (!name.isEmpty())
            names << name;
    }
    if (names.isEmpty()) {
        hxLog(QStringLiteral("WARNING: #34h78gr - trying to check for IPv6, but no host names are avalable"));
        return;
    }
    RunRecord::mark(host, [&now](Device &marked) { marked.setLastIPv6Check(now); });
    ipv6Finder()->findIPv6AddressForHostnames(names, hostObjectId);
}

void HXScanController::didRespondWithIPv6Addresses(const QStringList &addresses, const QVariant &hostObjectId)
{
    const Device *host = liveDevice(hostObjectId);
    if (!host)
        return;
    if (addresses.isEmpty()) {
        const std::optional<float> latest = pingTime(host->lastPing());
        if (!latest || *latest <= 0)
            return;
    }
    recordOf(host).write(host, [&](RunRecord::HostWrite &writing) {
        if (writing->updateNameSet(QStringLiteral("IPv6"), addresses, QStringLiteral("address"), QStringLiteral("IPv6"),
                QStringLiteral("ipv6Addresses")))
            writing->resetIPv6ListText();
    });
}

// ---- status announcements ----------------------------------------------------------------------------------------

bool HXScanController::shouldNotifyStatusChange(
    const Device *device, Ping *oldPing, bool oldUnread, Ping *newPing) const
{
    if (!device || !device->isBeingMonitored())
        return false;
    if ((!oldPing && oldUnread) || (!newPing && device->lastPingUnread()))
        return false;
    const std::optional<float> oldTime = pingTime(oldPing);
    const std::optional<float> newTime = pingTime(newPing);
    if (!oldTime || !newTime)
        return true;
    const int oldClass = statusClass(*oldTime);
    const int newClass = statusClass(*newTime);
    if (oldClass == newClass)
        return false;
    return UserDefaults::standard()->boolForKey(
        QStringLiteral("GrowlShow") + classWord(newClass) + QStringLiteral("Before") + classWord(oldClass) + QStringLiteral("Devices"));
}

void HXScanController::setNotificationCenter(UserNotificationCenter *center)
{
    if (m_notificationCenter)
        disconnect(m_notificationCenter, nullptr, this, nullptr);
    m_notificationCenter = center;
    if (center)
        connect(center, &UserNotificationCenter::activated, this, &HXScanController::selectNotifiedHost);
}

UserNotificationCenter *HXScanController::notificationCenter() const
{
    return m_notificationCenter ? m_notificationCenter.data() : UserNotificationCenter::shared();
}

void HXScanController::postStatusNotification(const Device *device)
{
    const QString title = device->name();
    if (title.isEmpty())
        return;
    const QString status = device->statusText();
    if (status.isEmpty() || device->ip().isEmpty())
        return;
    UserNotificationCenter::Notification notification;
    notification.title = title;
    notification.informativeText = hxFormat(hxLocalized("is now %@"), { hxLocalized(status.toUtf8().constData()) });
    notification.userInfo.insert(kHostIP, device->ip());
    Scan *scan = device->scan();
    notification.userInfo.insert(kScanIdentifier, scan ? QVariant(scan->identifier()) : QVariant());
    NotificationImage::deliver(notificationCenter(), std::move(notification), device);
}

void HXScanController::selectNotifiedHost(const QVariantMap &userInfo)
{
    Q_EMIT showMainWindowRequested();
    const QVariant ip = userInfo.value(kHostIP);
    const QVariant identifier = userInfo.value(kScanIdentifier);
    if (ip.typeId() != QMetaType::QString || identifier.typeId() != QMetaType::QString) {
        printLine(QStringLiteral("WARNING: #j93xd"));
        return;
    }
    const Device *found = existingDevice(ip.toString(), identifier.toString());
    if (!found || isGoneHost(found, "WARNING: #bUz3nd9§", "WARNING: #&/7l373H§"))
        return;
    // Told by identity: the window selects it; nothing here writes to it.
    const Scan *scan = found->scan();
    if (!scan)
        return;
    if (scan->isDeleted()) {
        printLine(QStringLiteral("WARNING: #YXZ73hsP"));
        return;
    }
    Q_EMIT selectHostRequested(scan->objectID(), found->objectID());
}

// ---- monitoring ---------------------------------------------------------------------------------------------------

void HXScanController::updateMonitoringActivity()
{
    const bool monitored = !scansInMonitoringCycle().isEmpty();
    if (monitored && !m_monitoringActivity) {
        auto activity = std::make_shared<ProcessActivity>();
        m_monitoringActivity = activity;
        NotificationImage::loadPluginsInBackground();
        // Each interval's probes find their threads waiting instead of making new ones on this
        // thread.
        for (OperationQueue *queue : probeQueues())
            queue->setKeepsIdleThreads(true);
        m_activityQueue.addOperation([this] {
            for (OperationQueue *queue : probeQueues())
                queue->startThreads();
        });
        // logind may take its time to answer: never on the main thread.
        m_activityQueue.addOperation([activity] { activity->begin(QStringLiteral("Monitoring Scans.")); });
    } else if (!monitored && m_monitoringActivity) {
        std::shared_ptr<ProcessActivity> activity = std::move(m_monitoringActivity);
        m_monitoringActivity.reset();
        m_activityQueue.addOperation([activity] { activity->end(); });
        for (OperationQueue *queue : probeQueues())
            queue->setKeepsIdleThreads(false);
    }
}
