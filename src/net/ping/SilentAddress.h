#pragma once

#include "MacFinder.h"

#include <QString>

// How a sweep judges an address that sent no echo reply: by its neighbour entry now against
// the entry when the run's request went out. Only a MAC the kernel learnt or confirmed since
// then is this LAN's (one it held before may be another network's, left behind a link that
// stayed up); an entry set by hand holds whatever a LAN says.
struct SilentAddress
{
    enum class Verdict {
        Found, // the entry's MAC, confirmed since: an answer from the neighbour table
        Silent, // no MAC: offline
        AskAgain, // the request went to a MAC this LAN does not hold there: asked once more
        Held, // the MAC the request went to, reachable from before it: nothing decided
        Undecided, // the MAC the request went to, still being probed by the kernel
    };

    // The entry when the request went out: its MAC (upper case; empty: none, the kernel asked
    // by broadcast) and when the kernel last confirmed it (monotonic ms, -1 unknown). An
    // address asked again keeps the confirmation time of its first request.
    QString macAtSend;
    qint64 confirmedAtSendMs = -1;
    bool askedAgain = false;
    // The MAC at send was proven this LAN's on this link (the gateway's, by its check): a
    // silence through it is the neighbour's own, however long the kernel has held the entry.
    bool provenOnThisLan = false;

    // `now`: the entry read after the silence; `stopped`: the run sends nothing more.
    Verdict verdict(const MacFinder::ConfirmedEntry &now, bool stopped) const;

    // Confirmation ages count in clock ticks: a later confirmation is one at least this much later.
    static constexpr qint64 kConfirmedSlackMs = 30;
};
