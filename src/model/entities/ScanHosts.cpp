// Scan: address list, member sets and counts, scannability and refresh state.

#include "AddressRangeExpansion.h"
#include "Device.h"
#include "Network.h"
#include "Ping.h"
#include "Scan.h"
#include "model/Localization.h"
#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObjectContext.h"
#include "net/DDNetworkInterface.h"
#include "net/DDNetworkInterfaceInfo.h"
#include "net/IPv4Address.h"
#include "net/ping/DDSimpleMassivePing.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"

#include <algorithm>

// ---- address list -----------------------------------------------------------------------------

PingTargetList Scan::gatherHostEntries(bool remember) const
{
    const std::optional<QList<Device *>> members = hosts();
    if (!members)
        return {};
    PingTargetList targets;
    for (Device *device : *members) {
        if (device && device->isScannable())
            targets += device->pingDictionary();
    }
    if (remember)
        m_ipRange = targets;
    return targets;
}

PingTargetList Scan::ipRange() const
{
    const std::optional<ScanType> kind = type();
    if (!kind)
        return m_ipRange.value_or(PingTargetList());
    switch (*kind) {
    case ScanType::NetworkScan:
    case ScanType::Custom: {
        if (m_ipRange)
            return *m_ipRange;
        AddressRangeExpansion::Result result
            = AddressRangeExpansion::expand(IPFrom(), IPTo(), identifier(), *kind == ScanType::NetworkScan);
        if (result.remember)
            m_ipRange = result.targets;
        return result.targets;
    }
    case ScanType::Folder:
    case ScanType::Favorites:
    case ScanType::Sandbox:
        if (m_ipRange)
            return *m_ipRange;
        return gatherHostEntries(true);
    case ScanType::SmartFolder:
        return gatherHostEntries(false);
    case ScanType::AllHosts:
    case ScanType::MonitoringList:
        m_ipRange.reset();
        return {};
    case ScanType::NetworksOverview:
    case ScanType::Services:
    case ScanType::BonjourBrowser:
        return {};
    }
    return {};
}

bool Scan::rangeHoldsAddress(const QString &address) const
{
    if (type() != ScanType::NetworkScan)
        return true;
    const std::optional<quint32> ip = ipv4::fromText(address);
    const std::optional<quint32> from = ipv4::fromText(IPFrom().toString());
    const std::optional<quint32> to = ipv4::fromText(IPTo().toString());
    if (!ip || !from || !to)
        return true;
    return *from <= *ip && *ip <= *to;
}

void Scan::setCurrentSimpleMassivePing(DDSimpleMassivePing *sweep)
{
    if (!sweep) {
        m_currentSimpleMassivePing = nullptr;
        return;
    }
    announce({ QStringLiteral("ipRange") }, [&] {
        m_ipRange.reset();
        m_currentSimpleMassivePing = sweep;
    });
}

// ---- member sets -------------------------------------------------------------------------------

namespace {

QList<Device *> withoutHostsToBeDeleted(const QList<Device *> &devices)
{
    QList<Device *> out;
    out.reserve(devices.size());
    for (Device *device : devices) {
        if (device && !device->willBeDeleted())
            out << device;
    }
    return out;
}

std::optional<QList<Device *>> fetchDevices(
    ManagedObjectContext *context, std::shared_ptr<const ObjectFilter> filter, const QString &failureLine)
{
    FetchRequest request(Device::entityName());
    request.filter = std::move(filter);
    StoreError error;
    const QList<Device *> devices = context->fetch<Device>(request, &error);
    if (error) {
        if (error.code != StoreError::ReadFailed) // the store tells read failures once
            hxLog(failureLine);
        return std::nullopt;
    }
    return devices;
}

} // namespace

std::optional<QList<Device *>> Scan::computeHosts() const
{
    const std::optional<ScanType> kind = type();
    if (!kind)
        return std::nullopt;
    ManagedObjectContext *context = managedObjectContext();
    switch (*kind) {
    case ScanType::NetworkScan:
    case ScanType::Custom:
    case ScanType::Sandbox:
        return devices();
    case ScanType::Folder:
        return folderHosts();
    case ScanType::AllHosts: {
        if (!context)
            return std::nullopt;
        const std::optional<QList<Device *>> all = fetchDevices(context, nullptr, QStringLiteral("WARNING: #zg&%gM"));
        if (!all)
            return std::nullopt;
        QList<Device *> out;
        for (Device *device : *all) {
            if (device->scan())
                out << device;
        }
        return out;
    }
    case ScanType::MonitoringList: {
        if (!context)
            return std::nullopt;
        const std::optional<QList<Device *>> all = fetchDevices(context, nullptr, QStringLiteral("WARNING: #GgZGD7="));
        if (!all)
            return std::nullopt;
        QList<Device *> out;
        for (Device *device : *all) {
            if (device->isBeingMonitored())
                out << device;
        }
        return out;
    }
    case ScanType::SmartFolder: {
        const QVariant text = folderPredicateString();
        if (!context || text.typeId() != QMetaType::QString)
            return std::nullopt;
        // Stored and imported texts are untrusted: a text that does not parse, or that reads
        // keys a host does not have, matches nothing (and is logged).
        const Predicate predicate = Predicate::parseUntrusted(text.toString(), QStringLiteral("x)89M"));
        if (!predicate.isValid())
            return QList<Device *>();
        const std::optional<QList<Device *>> all = fetchDevices(context, nullptr, QStringLiteral("WARNING: #x)89M"));
        if (!all)
            return std::nullopt;
        QString error;
        if (!all->isEmpty() && !predicate.validateKeys(kvc::objectValue(all->first()), &error)) {
            hxLog(QStringLiteral("WARNING: #x)89M; ") + error);
            return QList<Device *>();
        }
        QList<Device *> out;
        for (Device *device : *all) {
            if (predicate.evaluate(kvc::objectValue(device)))
                out << device;
        }
        return out;
    }
    case ScanType::Favorites:
        if (!context)
            return std::nullopt;
        return fetchDevices(context, predicateFilter(Predicate::parse(QStringLiteral("isFavorite == YES"))),
            QStringLiteral("WARNING: #x)89M"));
    case ScanType::NetworksOverview:
    case ScanType::Services:
    case ScanType::BonjourBrowser:
        return QList<Device *>();
    }
    return std::nullopt;
}

std::optional<QList<Device *>> Scan::hosts() const
{
    if (m_hosts) {
        QList<Device *> out;
        out.reserve(m_hosts->size());
        for (const QPointer<Device> &device : *m_hosts) {
            if (device)
                out << device.data();
        }
        return out;
    }
    // Hosts being deleted leave every list at once, before their deletion ends.
    std::optional<QList<Device *>> computed = computeHosts();
    if (computed)
        computed = withoutHostsToBeDeleted(*computed);
    const std::optional<ScanType> kind = type();
    const bool remembered = computed && kind && *kind != ScanType::MonitoringList && *kind != ScanType::Favorites
        && !scantype::isFake(*kind);
    if (remembered) {
        QList<QPointer<Device>> kept;
        kept.reserve(computed->size());
        for (Device *device : *computed)
            kept << device;
        m_hosts = kept;
    }
    return computed;
}

void Scan::refetchDevices()
{
    // A scan that owns its hosts is recounted by their own changes (their pings, their coming
    // and going): when the same hosts come back, nothing changed, and nothing is told (a list
    // of its hosts would compare every row). The window's search re-fetches after every key.
    const std::optional<ScanType> kind = type();
    const bool ownsHosts = kind == ScanType::NetworkScan || kind == ScanType::Custom || kind == ScanType::Sandbox;
    const std::optional<QList<QPointer<Device>>> before = ownsHosts ? m_hosts : std::nullopt;
    std::optional<QList<QPointer<Device>>> fetched;
    if (before) {
        m_hosts.reset();
        const std::optional<QList<Device *>> now = hosts();
        if (now && now->size() == before->size()
            && std::equal(now->cbegin(), now->cend(), before->cbegin(),
                [](const Device *host, const QPointer<Device> &was) { return host == was.data(); }))
            return;
        fetched = std::exchange(m_hosts, before);
    }
    announce({ QStringLiteral("hosts"), QStringLiteral("ipRange") }, [&] {
        m_hosts = fetched;
        m_ipRange.reset();
    });
    announce({ QStringLiteral("isEmptyScanImage"), QStringLiteral("isEmptyScanText") },
        [&] { m_isEmptyScanImageName.reset(); });
    // The counts and summaries were taken from the hosts just dropped.
    recountStatus();
}

// ---- counts -----------------------------------------------------------------------------------------

int Scan::totalDevices() const
{
    if (m_totalDevices)
        return *m_totalDevices;
    const std::optional<QList<Device *>> members = hosts();
    if (!members)
        return 0;
    m_totalDevices = int(members->size());
    return *m_totalDevices;
}

std::optional<int> Scan::onlineDevices() const
{
    countPingedHosts();
    if (m_onlineDevices)
        return m_onlineDevices;
    const std::optional<QList<Device *>> members = hosts();
    if (!members)
        return std::nullopt;
    bool unread = false;
    const int online = Device::countLatestPings(*members, Device::CountAnswered, &unread);
    // Hosts whose pings the disk failed to give are neither online nor offline: no count.
    m_statusCountUnread = unread;
    if (unread)
        return std::nullopt;
    m_onlineDevices = online;
    return m_onlineDevices;
}

int Scan::offlineDevices() const
{
    if (m_offlineDevices)
        return *m_offlineDevices;
    const std::optional<int> online = onlineDevices();
    if (!online)
        return 0; // not known
    m_offlineDevices = totalDevices() - *online;
    return *m_offlineDevices;
}

int Scan::scannableHosts() const
{
    // A scan that cannot be scanned now has nothing to scan, whatever its range.
    if (!m_scannableHosts)
        m_scannableHosts = isNetworkOrCustomScan() && !looksScannable() ? 0 : int(ipRange().size());
    return *m_scannableHosts;
}

std::optional<int> Scan::numberOfPossibleHosts() const
{
    if (m_numberOfPossibleHosts && *m_numberOfPossibleHosts == 0) {
        if (isGeneralScan())
            m_numberOfPossibleHosts.reset();
        else
            m_numberOfPossibleHosts = int(ipRange().size());
    }
    return m_numberOfPossibleHosts;
}

void Scan::recountStatus()
{
    if (!m_updatesStatus)
        return;
    announce({ QStringLiteral("onlineDevices"), QStringLiteral("totalDevices"), QStringLiteral("offlineDevices"),
                 QStringLiteral("descriptionText1"), QStringLiteral("descriptionText2") },
        [&] { dropStatusCounts(); });
}

void Scan::dropStatusCounts() const
{
    m_onlineDevices.reset();
    m_cachedDevices.reset();
    m_countedHosts.reset();
    m_countedAgain.clear();
    m_pingedHosts.clear();
    m_statusCountUnread = false;
    ++m_statusCountSerial;
    if (std::exchange(m_statusCounting, false))
        m_statusCountDropped = true;
    m_totalDevices.reset();
    m_offlineDevices.reset();
    m_descriptionText1.reset();
    m_descriptionText2.reset();
}

void Scan::recountStatusOnce(Device *host)
{
    // A merged save of many pings changes many hosts at once: the average is read anew when
    // asked, and the counts too, of the changed hosts alone where what each host counted as is
    // known (or a count of them all is under way); told once they all have.
    m_averageResponseTime.reset();
    if (m_updatesStatus) {
        if (host && (m_countedHosts || m_statusCounting))
            m_pingedHosts.insert(host, host);
        else
            dropStatusCounts();
    }
    if (std::exchange(m_recountQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_recountQueued = false;
            if (m_pingedHosts.isEmpty() || !m_updatesStatus || !(m_countedHosts || m_statusCounting)) {
                recountStatus();
            } else if (m_countedHosts) {
                announce({ QStringLiteral("onlineDevices"), QStringLiteral("offlineDevices"),
                             QStringLiteral("descriptionText1"), QStringLiteral("descriptionText2") },
                    [&] {
                        m_offlineDevices.reset();
                        m_descriptionText1.reset();
                        m_descriptionText2.reset();
                    });
            } else { // the running count's answer tells the counts
                announce({ QStringLiteral("descriptionText2") }, [&] { m_descriptionText2.reset(); });
            }
            dropAverageResponseTime();
        },
        Qt::QueuedConnection);
}

void Scan::countPingedHosts() const
{
    if (m_pingedHosts.isEmpty() || !m_countedHosts || !m_onlineDevices || !m_cachedDevices)
        return;
    QList<Device *> pinged;
    for (const QPointer<Device> &host : std::as_const(m_pingedHosts))
        if (host && !host->isDeleted())
            pinged << host.data();
    m_pingedHosts.clear();
    // Their newest pings in one read; the counts move by what each counted as before and now.
    Device::prefetchLatestPings(pinged, 0, Device::NewestPings);
    int answered = *m_onlineDevices;
    int cached = *m_cachedDevices;
    bool unread = false;
    for (const Device *host : std::as_const(pinged)) {
        const auto again = m_countedAgain.constFind(host);
        const Device::CountedAs before = again != m_countedAgain.cend() ? *again : m_countedHosts->of(host);
        const Device::CountedAs now = Device::countedAs(host, &unread);
        answered += int(now == Device::CountedAs::Answered) - int(before == Device::CountedAs::Answered);
        cached += int(now == Device::CountedAs::Cached) - int(before == Device::CountedAs::Cached);
        m_countedAgain.insert(host, now);
    }
    if (unread) {
        dropStatusCounts(); // counted anew, where the failure tells
        return;
    }
    m_onlineDevices = answered;
    m_cachedDevices = cached;
    m_offlineDevices.reset();
}

void Scan::resetScannability()
{
    const QStringList keys { QStringLiteral("isScannable"), QStringLiteral("scannableDetailText"),
        QStringLiteral("typeImage"), QStringLiteral("isMonitoring"), QStringLiteral("isRefreshable") };
    for (const QString &key : keys)
        willChangeValueForKey(key);
    m_isScannable.reset();
    m_activeNetwork = nullptr;
    m_scannableDetailText.reset();
    dropTypeImage();
    // The summary counts what can be scanned now.
    announce({ QStringLiteral("scannableHosts"), QStringLiteral("descriptionText1") }, [&] {
        m_scannableHosts.reset();
        m_descriptionText1.reset();
    });
    m_isRefreshable.reset();
    const std::optional<ScanType> kind = type();
    if (kind == ScanType::Folder || kind == ScanType::SmartFolder) {
        announce({ QStringLiteral("numberOfPossibleHosts"), QStringLiteral("ipRange") },
            [&] {
                m_ipRange.reset();
                m_numberOfPossibleHosts = 0;
            },
            { QStringLiteral("ipRange"), QStringLiteral("numberOfPossibleHosts") });
    }
    for (const QString &key : { QStringLiteral("isRefreshable"), QStringLiteral("isScannable"),
             QStringLiteral("scannableDetailText"), QStringLiteral("typeImage"), QStringLiteral("isMonitoring") })
        didChangeValueForKey(key);
    // The status line may speak of the network.
    dropStatusText();

    if (const std::optional<QList<Device *>> members = hosts()) {
        for (Device *device : *members) {
            if (device)
                device->invalidateStatus();
        }
    }
    DDNetworkInterfaceInfo *info = interfaceInfo();
    if ((!info || !info->anyNetworkIsAvailable()) && isRefreshing())
        setIsRefreshing(false);
}

void Scan::reevaluateScannability()
{
    // Nothing cached: the next read computes it anyway.
    if (!m_isScannable)
        return;
    const bool was = *m_isScannable;
    const QPointer<Network> wasActive = m_activeNetwork;
    m_isScannable.reset();
    m_activeNetwork = nullptr;
    if (isScannable() == was && m_activeNetwork == wasActive)
        return;
    resetScannability();
}

Network *Scan::activeNetwork() const
{
    if (m_activeNetwork)
        return m_activeNetwork;
    for (Network *network : networks()) {
        if (network && network->isActive()) {
            m_activeNetwork = network;
            return network;
        }
    }
    return nullptr;
}

// ---- scannability ------------------------------------------------------------------------------

namespace {

QString notOnlineText()
{
    return hxLocalized("The Scan can not be refreshed because none of its attached Networks is online.");
}

} // namespace

void Scan::setScannableDetailText(const std::optional<QString> &text) const
{
    if (m_scannableDetailText == text)
        return;
    Scan *self = const_cast<Scan *>(this);
    self->willChangeValueForKey(QStringLiteral("scannableDetailText"));
    m_scannableDetailText = text;
    self->didChangeValueForKey(QStringLiteral("scannableDetailText"));
}

bool Scan::isScannable() const
{
    if (m_isScannable)
        return *m_isScannable;
    m_isScannable = false;
    m_gatewayFinding.clear();
    const std::optional<ScanType> kind = type();
    DDNetworkInterfaceInfo *info = interfaceInfo();
    if (kind && (*kind == ScanType::AllHosts || *kind == ScanType::MonitoringList || scantype::isFake(*kind))) {
        setScannableDetailText(hxLocalized("n/a"));
    } else if (!info || !info->anyNetworkIsAvailable()) {
        setScannableDetailText(hxLocalized("No active interface has been found."));
    } else if (!networks().isEmpty() && !activeNetwork()) {
        // What the last check of the gateway found, when it found something and it still holds
        // (another gateway's MAC tells nothing once its neighbour entry has gone).
        QString text = notOnlineText();
        DDNetworkInterface *active = info->activeInterface();
        const QString gateway = active ? active->gatewayIPv4Address() : QString();
        if (active && !gateway.isNull() && active->isGatewayMACConfirmed() && !active->isGatewayEntryGone())
            m_gatewayFinding = hxFormat(hxLocalized("Another gateway answers at %@: this is another network."), { gateway });
        else if (active && active->gatewayDidNotAnswer())
            m_gatewayFinding = hxFormat(hxLocalized("The gateway %@ does not answer."), { gateway });
        if (!m_gatewayFinding.isEmpty())
            text += QLatin1Char(' ') + m_gatewayFinding;
        setScannableDetailText(text);
    } else {
        m_isScannable = true;
        setScannableDetailText(std::nullopt);
    }
    return *m_isScannable;
}

std::optional<QString> Scan::scannableDetailText() const
{
    isScannable();
    return m_scannableDetailText;
}

QString Scan::notScannableStatusText(const QString &nextTry) const
{
    const QString detail = scannableDetailText().value_or(QString());
    // A narrow status line cuts its end: what was found, and when it is tried again, come first.
    if (m_gatewayFinding.isEmpty() || isScannable())
        return nextTry.isEmpty() ? detail : hxFormat(hxLocalized("%@ Next try in %@."), { detail, nextTry });
    QString text = m_gatewayFinding;
    if (!nextTry.isEmpty())
        text += QLatin1Char(' ') + hxFormat(hxLocalized("Next try in %@."), { nextTry });
    return text + QLatin1Char(' ') + notOnlineText();
}

bool Scan::isRefreshable() const
{
    const std::optional<ScanType> kind = type();
    if (kind == ScanType::Favorites || kind == ScanType::Sandbox) {
        const std::optional<QList<Device *>> members = hosts();
        return members && !members->isEmpty();
    }
    if (m_isRefreshable)
        return *m_isRefreshable;
    // A monitored scan, online or waiting for its network, is refreshed by its countdown; its
    // control only stops a run. Otherwise not greyed while resolving the gateway could bring the
    // scan's network online: the refresh resolves it first, then runs or says why.
    m_isRefreshable
        = isMonitoringSwitchedOn() ? isRefreshing() : (isScannable() || gatewayCheckMayMakeScannable());
    return *m_isRefreshable;
}

bool Scan::isWaitingForGatewayCheck() const
{
    if (isScannable() || networks().isEmpty())
        return false;
    DDNetworkInterfaceInfo *info = interfaceInfo();
    if (!info || !info->anyNetworkIsAvailable() || !info->isCheckingGateway())
        return false;
    // Only a scan whose network the MAC under check names was online when last seen.
    const QString mac = info->activeInterface()->gatewayMACAddress();
    for (Network *network : networks())
        if (network && !mac.isEmpty() && network->macAddress() == mac)
            return true;
    return false;
}

bool Scan::gatewayCheckMayMakeScannable() const
{
    if (isScannable() || networks().isEmpty())
        return false;
    DDNetworkInterfaceInfo *info = interfaceInfo();
    if (!info || !info->anyNetworkIsAvailable())
        return false;
    if (info->activeGatewayMayHaveChanged())
        return true;
    const QString gateway = info->activeInterface()->gatewayIPv4Address();
    if (gateway.isEmpty())
        return false;
    for (Network *network : networks())
        if (network && network->ipAddress() == gateway)
            return true;
    return false;
}

bool Scan::isCheckedForACommand() const
{
    if (isScannable() || networks().isEmpty())
        return false;
    DDNetworkInterfaceInfo *info = interfaceInfo();
    return info && info->isCheckForACommandUnderWay();
}

// ---- refresh state -------------------------------------------------------------------------------

void Scan::stopHostPortScanners()
{
    const std::optional<QList<Device *>> members = hosts();
    if (!members)
        return;
    for (Device *device : *members) {
        QObject *scanner = device ? device->pingPortScanner() : nullptr;
        // The port scanner marks itself stopped and tells its delegate, the scan controller.
        if (scanner && scanner->metaObject()->indexOfMethod("stopScan()") >= 0)
            QMetaObject::invokeMethod(scanner, "stopScan", Qt::DirectConnection);
    }
}

void Scan::setIsRefreshing(bool refreshing)
{
    const QStringList keys { QStringLiteral("isRefreshing"), QStringLiteral("isRefreshable"),
        QStringLiteral("isRefreshingWithIndication"), QStringLiteral("imageForRefreshStatus"),
        QStringLiteral("refreshStartStopText"), QStringLiteral("isEmptyScanText"), QStringLiteral("isEmptyScanImage") };
    const QStringList endOrder { QStringLiteral("isRefreshable"), QStringLiteral("isRefreshing"),
        QStringLiteral("isRefreshingWithIndication"), QStringLiteral("imageForRefreshStatus"),
        QStringLiteral("refreshStartStopText"), QStringLiteral("isEmptyScanText"), QStringLiteral("isEmptyScanImage") };
    announce(
        keys,
        [&] {
            m_isRefreshing = refreshing;
            m_isEmptyScanImageName.reset();
            m_isRefreshable.reset();
            if (!refreshing) {
                stopHostPortScanners();
                if (DDSimpleMassivePing *sweep = m_currentSimpleMassivePing) {
                    sweep->stopAllPingsAfterDelay();
                    m_currentSimpleMassivePing = nullptr;
                }
                if (type() == ScanType::SmartFolder) {
                    QPointer<Scan> self(this);
                    Clock::singleShot(200, this, [self] {
                        if (self)
                            self->refetchDevices();
                    });
                }
                dropStatusText();
                announce({ QStringLiteral("refreshProgress") }, [&] { m_numberOfObjectsInScan = 0; });
            } else {
                dropStatusText();
                setNumberOfFinishedPings(0);
            }
        },
        endOrder);
}

quint64 Scan::beginRefreshWait()
{
    static quint64 lastWait = 0;
    if (m_refreshWait != 0)
        return 0;
    const quint64 wait = ++lastWait;
    announceRefreshWait([&] { m_refreshWait = wait; });
    return wait;
}

bool Scan::endRefreshWait(quint64 wait)
{
    if (wait == 0 || m_refreshWait != wait)
        return false;
    announceRefreshWait([&] { m_refreshWait = 0; });
    return true;
}

void Scan::stopRefreshing()
{
    if (m_refreshWait != 0)
        endRefreshWait(m_refreshWait);
    if (m_isRefreshing)
        setIsRefreshing(false);
}

void Scan::announceRefreshWait(const std::function<void()> &change)
{
    announce({ QStringLiteral("isWaitingToRefresh"), QStringLiteral("isRefreshable"),
                 QStringLiteral("refreshStartStopText") },
        [&] {
            change();
            m_isRefreshable.reset();
            dropStatusText();
        });
}

void Scan::setNumberOfFinishedPings(int count)
{
    announce({ QStringLiteral("refreshProgress"), QStringLiteral("numberOfFinishedPings") },
        [&] {
            m_numberOfFinishedPings = count;
            if (count >= m_numberOfObjectsInScan) {
                setIsRefreshing(false);
                if (isMonitoringSwitchedOn())
                    startMonitoringCountownIfNeeded();
            }
        },
        { QStringLiteral("numberOfFinishedPings"), QStringLiteral("refreshProgress") });
}
