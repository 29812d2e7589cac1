#pragma once

#include <functional>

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
// The network scan that was saved and started; null when the command ended early or goes on
// later: when the gateway's MAC is unknown or not verified on this link, the gateway is checked
// (off the main thread) and the command runs again from the event loop once it answers or 1 s
// has passed, calling `finished` with its result. A value still missing, or a MAC still not
// verified, is told in an alert.
Scan *run(const Environment &environment, std::function<void(Scan *)> finished = {});
// Says a scan has no valid range; "Show Settings" opens the inspector's scan settings.
void alertInvalidScanRange(UserDefaults *defaults);
} // namespace HXScanCurrentNetwork
