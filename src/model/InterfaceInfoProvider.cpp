#include "InterfaceInfoProvider.h"

#include "net/DDNetworkInterfaceInfo.h"

QPointer<DDNetworkInterfaceInfo> InterfaceInfoProvider::s_override;
bool InterfaceInfoProvider::s_overridden = false;

DDNetworkInterfaceInfo *InterfaceInfoProvider::interfaceInfo()
{
    if (s_overridden)
        return s_override;
    return DDNetworkInterfaceInfo::sharedInstance();
}
