#include "ScanType.h"

#include "RawValue.h"

namespace scantype {

std::optional<ScanType> fromRawValue(const QVariant &number)
{
    const std::optional<int> raw = integralRawValue(number, 0, 10);
    return raw ? std::optional(ScanType(*raw)) : std::nullopt;
}

bool isGeneral(ScanType type)
{
    switch (type) {
    case ScanType::AllHosts:
    case ScanType::MonitoringList:
    case ScanType::Favorites:
    case ScanType::Sandbox:
    case ScanType::NetworksOverview:
    case ScanType::Services:
    case ScanType::BonjourBrowser:
        return true;
    default:
        return false;
    }
}

bool hasOwnHosts(ScanType type)
{
    return type == ScanType::NetworkScan || type == ScanType::Custom || type == ScanType::Sandbox;
}

bool isFake(ScanType type)
{
    return type == ScanType::NetworksOverview || type == ScanType::Services || type == ScanType::BonjourBrowser;
}

QString name(ScanType type)
{
    switch (type) {
    case ScanType::NetworkScan:
        return QStringLiteral("NetworkScan");
    case ScanType::AllHosts:
        return QStringLiteral("AllHosts");
    case ScanType::MonitoringList:
        return QStringLiteral("MonitoringList");
    case ScanType::Folder:
        return QStringLiteral("Folder");
    case ScanType::SmartFolder:
        return QStringLiteral("SmartFolder");
    case ScanType::Custom:
        return QStringLiteral("Custom");
    case ScanType::Favorites:
        return QStringLiteral("Favorites");
    case ScanType::Sandbox:
        return QStringLiteral("Sandbox");
    case ScanType::NetworksOverview:
        return QStringLiteral("NetworksOverview");
    case ScanType::Services:
        return QStringLiteral("Services");
    case ScanType::BonjourBrowser:
        return QStringLiteral("BonjourBrowser");
    }
    return QString();
}

} // namespace scantype
