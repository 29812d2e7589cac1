#include "SilentAddress.h"

SilentAddress::Verdict SilentAddress::verdict(const MacFinder::ConfirmedEntry &now, bool stopped) const
{
    const QString mac = now.entry.mac.toUpper();
    const bool mayAskAgain = !askedAgain && !stopped && !macAtSend.isEmpty();
    if (mac.isEmpty()) {
        // The kernel failed the MAC the entry held: asked again, it asks by broadcast.
        return mayAskAgain ? Verdict::AskAgain : Verdict::Silent;
    }
    if (now.isSetByHand() || macAtSend.isEmpty() || (provenOnThisLan && mac == macAtSend))
        return Verdict::Found;
    if (now.confirmedAtMs >= 0 && confirmedAtSendMs >= 0 && now.confirmedAtMs >= confirmedAtSendMs + kConfirmedSlackMs) {
        // Confirmed at another MAC (the kernel's broadcast answered): the request went to a
        // MAC this LAN does not hold at the address.
        return mac != macAtSend && mayAskAgain ? Verdict::AskAgain : Verdict::Found;
    }
    // Held as reachable from before the request, the MAC is not probed until its reachable
    // time has run out: nothing is decided within the run.
    if (now.entry.isCurrent())
        return Verdict::Held;
    return Verdict::Undecided;
}
