// Scan: key-value coding of the derived and side-effecting keys.

#include "Device.h"
#include "Header.h"
#include "Network.h"
#include "Scan.h"
#include "platform/kvc/KeyValueCoding.h"
#include "platform/Clock.h"

#include <QHash>

namespace {

using Getter = std::function<QVariant(const Scan &)>;

template <class T> QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

QVariant objectList(const QList<Device *> &devices)
{
    QVariantList out;
    out.reserve(devices.size());
    for (Device *device : devices)
        out << kvc::objectValue(device);
    return out;
}

const QHash<QString, Getter> &getters()
{
    static const QHash<QString, Getter> table = [] {
        QHash<QString, Getter> t;
        t.insert(QStringLiteral("identifier"), [](const Scan &s) { return QVariant(s.identifier()); });
        t.insert(QStringLiteral("type"), [](const Scan &s) {
            const std::optional<ScanType> kind = s.type();
            return kind ? QVariant(scantype::rawValue(*kind)) : QVariant();
        });
        t.insert(QStringLiteral("name"), [](const Scan &s) { return optionalValue(s.name()); });
        t.insert(QStringLiteral("timeout"), [](const Scan &s) { return QVariant(s.timeout()); });
        t.insert(QStringLiteral("timeoutString"), [](const Scan &s) { return QVariant(s.timeoutString()); });
        for (const auto &pair : Scan::optionKeys()) {
            const QString key = pair.first;
            t.insert(key, [key](const Scan &s) { return QVariant(s.option(key)); });
        }
        t.insert(QStringLiteral("hostIdentificationType"),
            [](const Scan &s) { return QVariant(hostidentification::rawValue(s.hostIdentificationType())); });
        t.insert(QStringLiteral("hostIdentificationTypeRaw"),
            [](const Scan &s) { return QVariant(s.hostIdentificationTypeRaw()); });
        t.insert(QStringLiteral("isLeaf"), [](const Scan &s) { return QVariant(s.isLeaf()); });
        for (const QString &flag : Scan::kindFlagKeys())
            t.insert(flag, [flag](const Scan &s) { return QVariant(s.kindFlag(flag)); });
        t.insert(QStringLiteral("isNetworkScanFont"), [](const Scan &s) { return QVariant(s.isNetworkScanFont()); });
        t.insert(QStringLiteral("isNetworkScanSmallFont"),
            [](const Scan &s) { return QVariant(s.isNetworkScanSmallFont()); });
        t.insert(QStringLiteral("typeName"), [](const Scan &s) { return QVariant(s.typeName()); });
        t.insert(QStringLiteral("helpText"), [](const Scan &s) { return optionalValue(s.helpText()); });
        t.insert(QStringLiteral("isEmptyScanImage"), [](const Scan &s) {
            const QString name = s.isEmptyScanImageName();
            return name.isEmpty() ? QVariant() : QVariant(s.isEmptyScanImage());
        });
        t.insert(QStringLiteral("isEmptyScanText"), [](const Scan &s) { return QVariant(s.isEmptyScanText()); });
        t.insert(QStringLiteral("typeImage"), [](const Scan &s) {
            const QString name = s.typeImageName();
            return name.isEmpty() ? QVariant() : QVariant(s.typeImage());
        });
        t.insert(
            QStringLiteral("imageForRefreshStatus"), [](const Scan &s) { return QVariant(s.imageForRefreshStatus()); });
        t.insert(
            QStringLiteral("refreshStartStopText"), [](const Scan &s) { return QVariant(s.refreshStartStopText()); });
        t.insert(QStringLiteral("isRefreshingWithIndication"),
            [](const Scan &s) { return QVariant(s.isRefreshingWithIndication()); });
        t.insert(QStringLiteral("refreshProgress"), [](const Scan &s) { return QVariant(s.refreshProgress()); });
        t.insert(QStringLiteral("averageResponseTime"),
            [](const Scan &s) { return optionalValue(s.averageResponseTime()); });
        t.insert(QStringLiteral("statusText"), [](const Scan &s) { return optionalValue(s.statusText()); });
        t.insert(QStringLiteral("monitoringStartStopText"),
            [](const Scan &s) { return QVariant(s.monitoringStartStopText()); });
        t.insert(QStringLiteral("descriptionText1"), [](const Scan &s) { return optionalValue(s.descriptionText1()); });
        t.insert(QStringLiteral("descriptionText2"), [](const Scan &s) { return optionalValue(s.descriptionText2()); });
        t.insert(QStringLiteral("descriptionText3"), [](const Scan &s) { return optionalValue(s.descriptionText3()); });
        t.insert(QStringLiteral("numberOfServices"), [](const Scan &s) { return QVariant(s.numberOfServices()); });
        t.insert(QStringLiteral("numberOfServiceInstances"),
            [](const Scan &s) { return QVariant(s.numberOfServiceInstances()); });
        t.insert(QStringLiteral("lastBonjourActivity"), [](const Scan &s) {
            return s.lastBonjourActivity().isValid() ? QVariant(s.lastBonjourActivity()) : QVariant();
        });
        t.insert(QStringLiteral("lastIPBeingPinged"), [](const Scan &s) {
            return s.lastIPBeingPinged().isEmpty() ? QVariant() : QVariant(s.lastIPBeingPinged());
        });
        t.insert(QStringLiteral("portScanIP"),
            [](const Scan &s) { return s.portScanIP().isEmpty() ? QVariant() : QVariant(s.portScanIP()); });
        t.insert(QStringLiteral("portScanPort"), [](const Scan &s) { return optionalValue(s.portScanPort()); });
        t.insert(
            QStringLiteral("ipRange"), [](const Scan &s) { return QVariant(pingtarget::toVariantList(s.ipRange())); });
        t.insert(QStringLiteral("hosts"), [](const Scan &s) {
            const std::optional<QList<Device *>> members = s.hosts();
            return members ? objectList(*members) : QVariant();
        });
        t.insert(QStringLiteral("totalDevices"), [](const Scan &s) { return QVariant(s.totalDevices()); });
        t.insert(QStringLiteral("onlineDevices"), [](const Scan &s) { return optionalValue(s.onlineDevices()); });
        t.insert(QStringLiteral("offlineDevices"), [](const Scan &s) { return QVariant(s.offlineDevices()); });
        t.insert(QStringLiteral("scannableHosts"), [](const Scan &s) { return QVariant(s.scannableHosts()); });
        t.insert(QStringLiteral("numberOfPossibleHosts"),
            [](const Scan &s) { return optionalValue(s.numberOfPossibleHosts()); });
        t.insert(QStringLiteral("activeNetwork"), [](const Scan &s) { return kvc::objectValue(s.activeNetwork()); });
        t.insert(QStringLiteral("updatesStatus"), [](const Scan &s) { return QVariant(s.updatesStatus()); });
        t.insert(QStringLiteral("isScannable"), [](const Scan &s) { return QVariant(s.isScannable()); });
        t.insert(QStringLiteral("scannableDetailText"),
            [](const Scan &s) { return optionalValue(s.scannableDetailText()); });
        t.insert(QStringLiteral("isRefreshable"), [](const Scan &s) { return QVariant(s.isRefreshable()); });
        t.insert(QStringLiteral("isRefreshing"), [](const Scan &s) { return QVariant(s.isRefreshing()); });
        t.insert(QStringLiteral("isWaitingToRefresh"), [](const Scan &s) { return QVariant(s.isWaitingToRefresh()); });
        t.insert(
            QStringLiteral("numberOfFinishedPings"), [](const Scan &s) { return QVariant(s.numberOfFinishedPings()); });
        t.insert(
            QStringLiteral("numberOfObjectsInScan"), [](const Scan &s) { return QVariant(s.numberOfObjectsInScan()); });
        t.insert(QStringLiteral("numberOfAddressesBeingScanned"),
            [](const Scan &s) { return QVariant(s.numberOfAddressesBeingScanned()); });
        t.insert(QStringLiteral("numberOfPortsBeingScanned"),
            [](const Scan &s) { return QVariant(s.numberOfPortsBeingScanned()); });
        t.insert(QStringLiteral("autoRefreshIsBeingPaused"),
            [](const Scan &s) { return QVariant(s.autoRefreshIsBeingPaused()); });
        t.insert(
            QStringLiteral("monitoringIntervall"), [](const Scan &s) { return QVariant(s.monitoringIntervall()); });
        t.insert(QStringLiteral("monitoringIntervallIndex"),
            [](const Scan &s) { return QVariant(s.monitoringIntervallIndex()); });
        t.insert(QStringLiteral("monitoringIntervallString"),
            [](const Scan &s) { return QVariant(s.monitoringIntervallString()); });
        t.insert(QStringLiteral("isMonitoring"), [](const Scan &s) { return QVariant(s.isMonitoring()); });
        t.insert(QStringLiteral("monitoringStartDate"), [](const Scan &s) {
            return s.monitoringStartDate().isValid() ? QVariant(s.monitoringStartDate()) : QVariant();
        });
        t.insert(QStringLiteral("monitoringScansList"),
            [](const Scan &s) { return optionalValue(s.monitoringScansList()); });
        t.insert(QStringLiteral("networkDescriptionText"),
            [](const Scan &s) { return optionalValue(s.networkDescriptionText()); });
        t.insert(QStringLiteral("networksList"), [](const Scan &s) { return optionalValue(s.networksList()); });
        t.insert(
            QStringLiteral("uncustomizedHostCount"), [](const Scan &s) { return QVariant(s.uncustomizedHostCount()); });
        return t;
    }();
    return table;
}

} // namespace

QVariant Scan::valueForKey(const QString &key) const
{
    const auto it = getters().constFind(key);
    if (it != getters().constEnd())
        return (*it)(*this);
    return ManagedObject::valueForKey(key);
}

bool Scan::hasKey(const QString &key) const
{
    return getters().contains(key) || ManagedObject::hasKey(key);
}

bool Scan::setValueForKey(const QString &key, const QVariant &value)
{
    const bool hasValue = value.isValid() && !value.isNull();
    if (key == QLatin1String("name")) {
        setName(value.toString());
        return true;
    }
    if (key == QLatin1String("type")) {
        setType(scantype::fromRawValue(value));
        return true;
    }
    if (key == QLatin1String("identifier")) {
        setIdentifier(value.toString());
        return true;
    }
    if (key == QLatin1String("IPFrom")) {
        setIPFrom(hasValue ? QVariant(value.toString()) : QVariant());
        return true;
    }
    if (key == QLatin1String("IPTo")) {
        setIPTo(hasValue ? QVariant(value.toString()) : QVariant());
        return true;
    }
    if (key == QLatin1String("timeout")) {
        setTimeout(value);
        return true;
    }
    for (const auto &pair : optionKeys()) {
        if (key == pair.first) {
            if (!hasValue)
                return false;
            setOption(key, value.toBool());
            return true;
        }
    }
    if (key == QLatin1String("hostIdentificationType") || key == QLatin1String("hostIdentificationTypeRaw")) {
        const std::optional<HostIdentificationType> t = hostidentification::fromRawValue(value);
        if (!t)
            return false;
        setHostIdentificationType(*t);
        return true;
    }
    if (key == QLatin1String("folderPredicateString")) {
        setFolderPredicateString(value);
        return true;
    }
    if (key == QLatin1String("monitoringIntervall")) {
        setMonitoringIntervall(value);
        return true;
    }
    if (key == QLatin1String("monitoringIntervallIndex")) {
        bool ok = false;
        const int index = value.toInt(&ok);
        return hasValue && ok && setMonitoringIntervallIndex(index);
    }
    if (key == QLatin1String("isMonitoring")) {
        if (!hasValue)
            return false;
        setIsMonitoring(value.toBool());
        return true;
    }
    if (key == QLatin1String("isRefreshing") || key == QLatin1String("isRefreshingWithIndication")) {
        setIsRefreshing(value.toBool());
        return true;
    }
    if (key == QLatin1String("numberOfFinishedPings")) {
        setNumberOfFinishedPings(value.toInt());
        return true;
    }
    if (key == QLatin1String("totalDevices")) {
        setTotalDevices(value.toInt());
        return true;
    }
    if (key == QLatin1String("numberOfServices")) {
        setNumberOfServices(value.toInt());
        return true;
    }
    if (key == QLatin1String("numberOfServiceInstances")) {
        setNumberOfServiceInstances(value.toInt());
        return true;
    }
    if (key == QLatin1String("lastBonjourActivity")) {
        setLastBonjourActivity(value.toDateTime());
        return true;
    }
    if (key == QLatin1String("updatesStatus")) {
        setUpdatesStatus(value.toBool());
        return true;
    }
    if (key == QLatin1String("autoRefreshIsBeingPaused")) {
        setAutoRefreshIsBeingPaused(value.toBool());
        return true;
    }
    // Cached presentation values: a write replaces the cache.
    if (key == QLatin1String("typeName")) {
        setTypeName(value.toString());
        return true;
    }
    if (key == QLatin1String("helpText")) {
        setHelpText(hasValue ? std::optional(value.toString()) : std::nullopt);
        return true;
    }
    if (key == QLatin1String("isNetworkScanFont") || key == QLatin1String("isNetworkScanSmallFont")) {
        if (!value.canConvert<QFont>())
            return false;
        if (key == QLatin1String("isNetworkScanFont"))
            setIsNetworkScanFont(value.value<QFont>());
        else
            setIsNetworkScanSmallFont(value.value<QFont>());
        return true;
    }
    if (kindFlagKeys().contains(key)) {
        setKindFlag(key, value.toBool());
        return true;
    }
    return ManagedObject::setValueForKey(key, value);
}
