#pragma once

// TCP ports of a lab host for port probes: a listener (open), nothing (closed) and an
// nftables drop rule (filtered, connects time out).

#include "NetworkLab.h"

#include <QString>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace labports {

// A listening socket inside the namespace (the kernel completes connections on its backlog);
// -1 on failure. The caller closes it.
inline int listenInNamespace(const QString &ns, quint16 port, QString *error)
{
    int listener = -1;
    const bool ran = NetworkLab::runInNamespace(
        ns,
        [&] {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
                || listen(listener, 128) != 0) {
                ::close(listener);
                listener = -1;
            }
        },
        error);
    return ran ? listener : -1;
}

// Drops every TCP packet to the port inside the namespace; true when the rule is in place.
inline bool dropPortInNamespace(const QString &ns, quint16 port, QString *output)
{
    return NetworkLab::exec(ns,
               { "nft",
                   QStringLiteral("add table inet hx; add chain inet hx input { type filter hook input "
                                  "priority 0 ; } ; add rule inet hx input tcp dport %1 drop")
                       .arg(port) },
               output)
        == 0;
}

} // namespace labports
