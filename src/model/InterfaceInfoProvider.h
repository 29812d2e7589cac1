#pragma once

#include <QPointer>

class DDNetworkInterfaceInfo;

// Where the entities take the shared interface list from: DDNetworkInterfaceInfo's shared
// instance, or an instance installed by tests (over a hand-filled store).
class InterfaceInfoProvider
{
public:
    static DDNetworkInterfaceInfo *interfaceInfo();

private:
    friend struct InterfaceInfoProviderTestAccess;
    // In place of the shared instance while s_overridden; not owned.
    static QPointer<DDNetworkInterfaceInfo> s_override;
    static bool s_overridden;
};
