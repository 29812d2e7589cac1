#pragma once

#include <QHostAddress>
#include <QNetworkInterface>
#include <cstdio>
#include <cstdlib>

// Manual tools that start the whole application may reach "scan the current network": they run
// only where every IPv4 address is loopback or a lab address (198.18.0.0/15), e.g. under
// `tests/lab/lab.sh exec` or `unshare -n`, and stop otherwise.
inline void requireIsolatedNetwork(const char *tool)
{
    const auto lab = QHostAddress::parseSubnet(QStringLiteral("198.18.0.0/15"));
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() || address.isInSubnet(lab))
            continue;
        std::fprintf(stderr,
            "%s: this network namespace has %s; run it under tests/lab/lab.sh exec or unshare -n\n", tool,
            qPrintable(address.toString()));
        std::exit(77);
    }
}
