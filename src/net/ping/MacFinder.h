#pragma once

#include <QString>

// Reads the MAC address of one IPv4 address from the kernel's neighbour table (the ARP cache)
// over rtnetlink: the entry on the interface the address is routed through. Entries still
// being resolved or failed, entries without a link-layer address (NOARP) and all-zero
// addresses read as none. Callable on any thread.
class MacFinder
{
public:
    // Lower-case "xx:xx:xx:xx:xx:xx", or a null text. A text containing "00:00:00:00:00" reads
    // as none.
    static QString ip2mac(const QString &ipv4);
    // The same for an address in network byte order.
    static QString ip2mac(quint32 ipv4);

    // The entry with the kernel's state of it (NUD_* bits; 0 for no entry).
    struct Entry
    {
        QString mac;
        quint16 state = 0;
        // A MAC the kernel holds as reachable now (the neighbour answered within its reachable
        // time) or as permanent: no resolution is needed before relying on it.
        bool isCurrent() const;
        // The last resolution got no answer.
        bool hasFailed() const;
    };
    static Entry neighbour(const QString &ipv4);
    static Entry neighbour(quint32 ipv4);

    // The entry with the moment the neighbour last confirmed it (an answer to a resolution or
    // upper-layer traffic), on the monotonic clock of monotonicMs(); -1 when the kernel does
    // not tell. Entries set by hand (permanent, no ARP) hold whatever a LAN says.
    struct ConfirmedEntry
    {
        Entry entry;
        qint64 confirmedAtMs = -1;
        bool isSetByHand() const;
    };
    static ConfirmedEntry confirmedNeighbour(quint32 ipv4);
    // How long after a send through an entry it has not confirmed lately (STALE) the kernel has
    // decided: its first probe delay plus its unicast (and broadcast re-) probes, in
    // milliseconds, for the interface the address is routed through.
    static qint64 resolutionDecidedWithinMs(quint32 ipv4);
    // CLOCK_MONOTONIC in milliseconds: the kernel's neighbour ages count on it.
    static qint64 monotonicMs();
};
