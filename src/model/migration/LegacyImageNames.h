#pragma once

#include <QHash>
#include <QString>

// Image names of the first version and their keys today (whole text, case-sensitive).
inline const QHash<QString, QString> &legacyImageNames()
{
    static const QHash<QString, QString> names {
        { QStringLiteral("Generic Network"), QStringLiteral("GenericNetworkIcon") },
        { QStringLiteral("Generic PC"), QStringLiteral("public.generic-pc") },
        { QStringLiteral("Generic Time Machine Disk"), QStringLiteral("GenericTimeMachineDiskIcon") },
        { QStringLiteral("Generic File Server"), QStringLiteral("GenericFileServerIcon") },
        { QStringLiteral("iPhone 4 Black"), QStringLiteral("com.apple.iphone") },
        { QStringLiteral("iPad Black"), QStringLiteral("com.apple.ipad") },
        { QStringLiteral("iPod Touch"), QStringLiteral("com.apple.ipod-touch") },
    };
    return names;
}
