#pragma once

// What the Device*.cpp files share: the stored and user-defaults keys and small helpers.

#include "Device.h"
#include "model/Localization.h"

#include <QString>
#include <QVariant>

namespace {

const QString kIp = QStringLiteral("ip");
const QString kMac = QStringLiteral("mac");
const QString kName = QStringLiteral("name");
const QString kVendor = QStringLiteral("vendor");
const QString kType = QStringLiteral("type");
const QString kModelID = QStringLiteral("modelID");
const QString kBonjourName = QStringLiteral("bonjourName");
const QString kNetbiosName = QStringLiteral("netbiosName");
const QString kNetBiosDomain = QStringLiteral("netBiosDomain");
const QString kOsVersion = QStringLiteral("osVersion");
const QString kImageName = QStringLiteral("imageName");
const QString kComment = QStringLiteral("comment");
const QString kPingVia = QStringLiteral("pingVia");
const QString kFirstActivity = QStringLiteral("firstActivity");
const QString kIsFavorite = QStringLiteral("isFavorite");
const QString kWillBeMonitored = QStringLiteral("willBeMonitored");
const QString kSshUsername = QStringLiteral("sshUsername");
const QString kSshPort = QStringLiteral("sshPort");
const QString kSendViaIPOrDomain = QStringLiteral("sendViaIPOrDomain");
const QString kWhoIsToolResult = QStringLiteral("whoIsToolResult");
const QString kPingToolIsLimited = QStringLiteral("pingToolIsLimited");
const QString kPingToolNumberOfPings = QStringLiteral("pingToolNumberOfPings");
const QString kPortScanToolIsLimited = QStringLiteral("portScanToolIsLimited");
const QString kPortScanToolFirstPort = QStringLiteral("portScanToolFirstPort");
const QString kPortScanToolLastPort = QStringLiteral("portScanToolLastPort");

// User-defaults keys the derived values depend on.
const QString kFirstServiceForName = QStringLiteral("FirstServiceForName");
const QString kSecondServiceForName = QStringLiteral("SecondServiceForName");
const QString kUseAutomaticName = QStringLiteral("UseAutomaticName");
const QString kUseAutomaticImage = QStringLiteral("UseAutomaticImage");
const QString kMacAddressSyntax = QStringLiteral("MacAddressSyntax");
const QString kShowShortMDNSName = QStringLiteral("ShowShortMDNSName");
const QString kUseShapesToIndicateStatus = QStringLiteral("UseShapesToIndicateStatus");

inline bool isTrue(const QVariant &v)
{
    return !v.isNull() && v.toBool();
}

inline QVariant textVariant(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

inline QString translated(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    return hxLocalized(utf8.constData());
}

} // namespace
