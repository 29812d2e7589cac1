#include "InterfaceInfoProvider.h"

#include "net/DDNetworkInterfaceInfo.h"

#include <QPointer>

namespace {
QPointer<DDNetworkInterfaceInfo> g_override;
bool g_overridden = false;
} // namespace

DDNetworkInterfaceInfo *InterfaceInfoProvider::interfaceInfo()
{
    if (g_overridden)
        return g_override;
    return DDNetworkInterfaceInfo::sharedInstance();
}

void InterfaceInfoProvider::setInterfaceInfo(DDNetworkInterfaceInfo *info)
{
    g_override = info;
    g_overridden = info != nullptr;
}
