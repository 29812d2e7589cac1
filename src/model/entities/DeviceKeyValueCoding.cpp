// Device: key-value coding of the derived and side-effecting keys.

#include "Device.h"
#include "DevicePrivate.h"
#include "Ping.h"

#include <functional>

// --- Key-value coding ------------------------------------------------------------------------------

namespace {
using Getter = std::function<QVariant(const Device *)>;
using Setter = std::function<void(Device *, const QVariant &)>;

QString textArgument(const QVariant &v)
{
    return v.isNull() || !v.isValid() ? QString() : v.toString();
}

const QHash<QString, Getter> &getters()
{
    static const QHash<QString, Getter> table {
        { QStringLiteral("ip"), [](const Device *d) { return textVariant(d->ip()); } },
        { QStringLiteral("mac"), [](const Device *d) { return textVariant(d->mac()); } },
        { QStringLiteral("oui"), [](const Device *d) { return textVariant(d->oui()); } },
        { QStringLiteral("name"), [](const Device *d) { return textVariant(d->name()); } },
        { QStringLiteral("vendor"), [](const Device *d) { return textVariant(d->vendor()); } },
        { QStringLiteral("type"), [](const Device *d) { return textVariant(d->type()); } },
        { QStringLiteral("modelID"), [](const Device *d) { return textVariant(d->modelID()); } },
        { QStringLiteral("bonjourName"), [](const Device *d) { return textVariant(d->bonjourName()); } },
        { QStringLiteral("mDNSShortName"), [](const Device *d) { return textVariant(d->mDNSShortName()); } },
        { QStringLiteral("imageName"), [](const Device *d) { return textVariant(d->imageName()); } },
        { QStringLiteral("image"), [](const Device *d) { return QVariant::fromValue(d->image()); } },
        { QStringLiteral("hasCustomImage"), [](const Device *d) { return QVariant(d->hasCustomImage()); } },
        { QStringLiteral("macFormatted"), [](const Device *d) { return textVariant(d->macFormatted()); } },
        { QStringLiteral("modelIDInfos"),
            [](const Device *d) {
                const auto info = d->modelIDInfos();
                if (!info)
                    return QVariant();
                QVariantMap map;
                for (auto it = info->cbegin(); it != info->cend(); ++it)
                    map.insert(it.key(), it.value());
                return QVariant(map);
            } },
        { QStringLiteral("dnsListText"), [](const Device *d) { return textVariant(d->dnsListText()); } },
        { QStringLiteral("ipv6ListText"), [](const Device *d) { return textVariant(d->ipv6ListText()); } },
        { QStringLiteral("portListText"), [](const Device *d) { return textVariant(d->portListText()); } },
        { QStringLiteral("portListAttributedString"),
            [](const Device *d) { return textVariant(d->portListAttributedString()); } },
        { QStringLiteral("foldersString"), [](const Device *d) { return textVariant(d->foldersString()); } },
        { QStringLiteral("lastPing"), [](const Device *d) { return kvc::objectValue(d->lastPing()); } },
        { QStringLiteral("lastActivePing"), [](const Device *d) { return kvc::objectValue(d->lastActivePing()); } },
        { QStringLiteral("pingTime"), [](const Device *d) { return d->pingTime(); } },
        { QStringLiteral("originalStatusText"), [](const Device *d) { return textVariant(d->originalStatusText()); } },
        { QStringLiteral("localizedOriginalStatusText"),
            [](const Device *d) { return textVariant(d->localizedOriginalStatusText()); } },
        { QStringLiteral("statusText"), [](const Device *d) { return textVariant(d->statusText()); } },
        { QStringLiteral("localizedStatusText"),
            [](const Device *d) { return textVariant(d->localizedStatusText()); } },
        { QStringLiteral("statusUnreachableDetailText"),
            [](const Device *d) { return textVariant(d->statusUnreachableDetailText()); } },
        { QStringLiteral("statusImage"), [](const Device *d) { return QVariant::fromValue(d->statusImage()); } },
        // The host list sorts its status column by the image's name (rows redraw on any change).
        { QStringLiteral("statusImageName"), [](const Device *d) { return QVariant(d->statusImageName()); } },
        { QStringLiteral("lastActivity"),
            [](const Device *d) { return d->lastActivity().isValid() ? QVariant(d->lastActivity()) : QVariant(); } },
        { QStringLiteral("lastRefresh"),
            [](const Device *d) { return d->lastRefresh().isValid() ? QVariant(d->lastRefresh()) : QVariant(); } },
        { QStringLiteral("lastActivityTimeText"),
            [](const Device *d) { return textVariant(d->lastActivityTimeText()); } },
        { QStringLiteral("lastActivityDateText"),
            [](const Device *d) { return textVariant(d->lastActivityDateText()); } },
        { QStringLiteral("hasBeenCreatedRecently"),
            [](const Device *d) { return QVariant(d->hasBeenCreatedRecently()); } },
        { QStringLiteral("hasBeenCreatedRecentlyFont"),
            [](const Device *d) { return QVariant::fromValue(d->hasBeenCreatedRecentlyFont()); } },
        { QStringLiteral("isScannable"), [](const Device *d) { return QVariant(d->isScannable()); } },
        { QStringLiteral("isCustomHost"), [](const Device *d) { return QVariant(d->isCustomHost()); } },
        { QStringLiteral("pingDictionary"),
            [](const Device *d) { return QVariant(pingtarget::toVariantList(d->pingDictionary())); } },
        { QStringLiteral("isBeingMonitored"), [](const Device *d) { return QVariant(d->isBeingMonitored()); } },
        { QStringLiteral("sshPassword"), [](const Device *d) { return textVariant(d->sshPassword()); } },
        { QStringLiteral("sshPasswordKeychainKey"),
            [](const Device *d) { return textVariant(d->sshPasswordKeychainKey()); } },
        { QStringLiteral("isSSHScriptReady"), [](const Device *d) { return QVariant(d->isSSHScriptReady()); } },
        { QStringLiteral("sendViaIPOrDomain"), [](const Device *d) { return d->sendViaIPOrDomain(); } },
        { QStringLiteral("isRunningANetworkTool"),
            [](const Device *d) { return QVariant(d->isRunningANetworkTool()); } },
        { QStringLiteral("pingToolNumberOfPings"), [](const Device *d) { return d->pingToolNumberOfPings(); } },
        { QStringLiteral("pingToolCompletedNumberOfPings"),
            [](const Device *d) { return QVariant(d->pingToolCompletedNumberOfPings()); } },
        { QStringLiteral("portScanToolFirstPort"), [](const Device *d) { return d->portScanToolFirstPort(); } },
        { QStringLiteral("portScanToolLastPort"), [](const Device *d) { return d->portScanToolLastPort(); } },
        { QStringLiteral("portScanToolNumberOfScans"),
            [](const Device *d) { return QVariant(d->portScanToolNumberOfScans()); } },
        { QStringLiteral("portScanToolCompletedNumberOfScans"),
            [](const Device *d) { return QVariant(d->portScanToolCompletedNumberOfScans()); } },
        { QStringLiteral("portScanToolCurrentPortBeingScanned"),
            [](const Device *d) { return d->portScanToolCurrentPortBeingScanned(); } },
        { QStringLiteral("isLogging"), [](const Device *d) { return QVariant(d->isLogging()); } },
        { QStringLiteral("willBeDeleted"), [](const Device *d) { return QVariant(d->willBeDeleted()); } },
        { QStringLiteral("doQuickScan"), [](const Device *d) { return QVariant(d->doQuickScan()); } },
    };
    return table;
}

const QHash<QString, Setter> &setters()
{
    static const QHash<QString, Setter> table {
        { QStringLiteral("ip"), [](Device *d, const QVariant &v) { d->setIp(textArgument(v)); } },
        { QStringLiteral("mac"), [](Device *d, const QVariant &v) { d->setMac(textArgument(v)); } },
        { QStringLiteral("name"), [](Device *d, const QVariant &v) { d->setName(textArgument(v)); } },
        { QStringLiteral("vendor"), [](Device *d, const QVariant &v) { d->setVendor(textArgument(v)); } },
        { QStringLiteral("type"), [](Device *d, const QVariant &v) { d->setType(textArgument(v)); } },
        { QStringLiteral("modelID"), [](Device *d, const QVariant &v) { d->setModelID(textArgument(v)); } },
        { QStringLiteral("bonjourName"), [](Device *d, const QVariant &v) { d->setBonjourName(textArgument(v)); } },
        { QStringLiteral("netbiosName"), [](Device *d, const QVariant &v) { d->setNetbiosName(textArgument(v)); } },
        { QStringLiteral("netBiosDomain"), [](Device *d, const QVariant &v) { d->setNetBiosDomain(textArgument(v)); } },
        { QStringLiteral("osVersion"), [](Device *d, const QVariant &v) { d->setOsVersion(textArgument(v)); } },
        { QStringLiteral("imageName"), [](Device *d, const QVariant &v) { d->setImageName(textArgument(v)); } },
        { QStringLiteral("comment"), [](Device *d, const QVariant &v) { d->setComment(textArgument(v)); } },
        { QStringLiteral("pingVia"), [](Device *d, const QVariant &v) { d->setPingVia(v); } },
        { QStringLiteral("firstActivity"), [](Device *d, const QVariant &v) { d->setFirstActivity(v.toDateTime()); } },
        { QStringLiteral("isFavorite"), [](Device *d, const QVariant &v) { d->setIsFavorite(v); } },
        { QStringLiteral("willBeMonitored"), [](Device *d, const QVariant &v) { d->setWillBeMonitored(v); } },
        { QStringLiteral("sshUsername"), [](Device *d, const QVariant &v) { d->setSshUsername(textArgument(v)); } },
        { QStringLiteral("sshPassword"), [](Device *d, const QVariant &v) { d->setSshPassword(textArgument(v)); } },
        { QStringLiteral("sendViaIPOrDomain"), [](Device *d, const QVariant &v) { d->setSendViaIPOrDomain(v); } },
        { QStringLiteral("whoIsToolResult"),
            [](Device *d, const QVariant &v) { d->setWhoIsToolResult(textArgument(v)); } },
        { QStringLiteral("pingToolIsLimited"), [](Device *d, const QVariant &v) { d->setPingToolIsLimited(v); } },
        { QStringLiteral("portScanToolIsLimited"),
            [](Device *d, const QVariant &v) { d->setPortScanToolIsLimited(v); } },
        { QStringLiteral("portScanToolFirstPort"),
            [](Device *d, const QVariant &v) { d->setPortScanToolFirstPort(v); } },
        { QStringLiteral("portScanToolLastPort"), [](Device *d, const QVariant &v) { d->setPortScanToolLastPort(v); } },
        { QStringLiteral("isRunningANetworkTool"),
            [](Device *d, const QVariant &v) { d->setIsRunningANetworkTool(v.toBool()); } },
        { QStringLiteral("pingToolCompletedNumberOfPings"),
            [](Device *d, const QVariant &v) { d->setPingToolCompletedNumberOfPings(v.toInt()); } },
        { QStringLiteral("portScanToolCompletedNumberOfScans"),
            [](Device *d, const QVariant &v) { d->setPortScanToolCompletedNumberOfScans(v.toInt()); } },
        { QStringLiteral("portScanToolCurrentPortBeingScanned"),
            [](Device *d, const QVariant &v) { d->setPortScanToolCurrentPortBeingScanned(v); } },
        { QStringLiteral("hasBeenCreatedRecently"),
            [](Device *d, const QVariant &v) { d->setHasBeenCreatedRecently(v.toBool()); } },
    };
    return table;
}
} // namespace

QVariant Device::valueForKey(const QString &key) const
{
    const auto it = getters().constFind(key);
    if (it != getters().constEnd())
        return it.value()(this);
    return ManagedObject::valueForKey(key);
}

bool Device::hasKey(const QString &key) const
{
    return getters().contains(key) || ManagedObject::hasKey(key);
}

bool Device::setValueForKey(const QString &key, const QVariant &value)
{
    const auto it = setters().constFind(key);
    if (it != setters().constEnd()) {
        it.value()(this, value);
        return true;
    }
    return ManagedObject::setValueForKey(key, value);
}
