#pragma once

class DDNetworkInterfaceInfo;
class HXTreeController;
class ManagedObjectContext;
class Scan;
class UserDefaults;

// The scan of the current network: finds or makes the active interface's network and its
// network scan, renames it and sets its range to the subnet, warns before a very large scan,
// saves, selects it in the sidebar and starts its refresh 0.2 s later.
namespace HXScanCurrentNetwork {
struct Environment
{
    ManagedObjectContext *context = nullptr;
    UserDefaults *defaults = nullptr;
    DDNetworkInterfaceInfo *interfaceInfo = nullptr;
    HXTreeController *scansTreeController = nullptr;
};
// The network scan that was saved and started; null when the command ended early.
Scan *run(const Environment &environment);
} // namespace HXScanCurrentNetwork
