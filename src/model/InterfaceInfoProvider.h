#pragma once

class DDNetworkInterfaceInfo;

// Where the entities take the shared interface list from: DDNetworkInterfaceInfo's shared
// instance, or an instance installed by tests (over a hand-filled store).
class InterfaceInfoProvider
{
public:
    static DDNetworkInterfaceInfo *interfaceInfo();
    // Tests; nullptr restores the shared instance. Not owned.
    static void setInterfaceInfo(DDNetworkInterfaceInfo *info);
};
