#include "InterfaceTypeToImageTransformer.h"

QString InterfaceTypeToImageTransformer::transformedValue(const QVariant &type)
{
    const QString text = type.typeId() == QMetaType::QString ? type.toString() : QString();
    if (text == QLatin1String("Wi-Fi"))
        return QStringLiteral("network-wireless");
    if (text == QLatin1String("FireWire"))
        return QStringLiteral("network-wired");
    if (text == QLatin1String("Modem"))
        return QStringLiteral("modem");
    if (text == QLatin1String("VPN"))
        return QStringLiteral("network-vpn");
    return QStringLiteral("network-wired");
}
