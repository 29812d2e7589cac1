#pragma once

#include "PingTarget.h"

#include <QVariant>

// The expansion of a scan's stored range (IPFrom..IPTo) into its address list.
//
// Every address from the first to the last end is listed in ascending order, each number
// counting 0...255 and carrying into the number before it, the texts written in decimal
// without leading zeros. A range is walked only inside the block of 65,536 addresses that
// share the first two numbers of both ends; ends that differ there, identical ends, a
// first or second number above 255, a last end that lies before the first one or that the walk
// never meets all give an empty list.
class AddressRangeExpansion
{
public:
    struct Result
    {
        PingTargetList targets;
        // Whether the scan may remember the list (false for missing or unreadable ends).
        bool remember = false;
    };

    // `from`/`to` are the stored values (a missing or non-string value gives an empty list
    // that is not remembered). With dropEnds (network scans), a list of two or more entries
    // loses its first and its last entry (the network and broadcast addresses).
    static Result expand(const QVariant &from, const QVariant &to, const QString &scanIdentifier, bool dropEnds);

    // A 16-bit signed decimal number: optional sign, then decimal digits only.
    static bool parsePart(const QString &text, int *value);

    // The most entries one block can give.
    static constexpr int MaximumEntries = 65536;
};
