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
};
