#pragma once

#include "platform/WeakDelegate.h"

#include <QString>
#include <QVariant>

#include <optional>

class NetBiosNameFinderDelegate
{
public:
    virtual ~NetBiosNameFinderDelegate() = default;
    virtual void didRespondWithServerName(
        const QString &serverName, const std::optional<QString> &domainName, const QVariant &hostObjectId)
    {
        Q_UNUSED(serverName)
        Q_UNUSED(domainName)
        Q_UNUSED(hostObjectId)
    }
    // The host says it has no name: a negative response, no unique name, or the port refused.
    virtual void didFailToRespondWithNetBiosNameToHostWithObjectID(const QVariant &hostObjectId)
    {
        Q_UNUSED(hostObjectId)
    }
    // Nothing came back by the deadline (or nothing could be sent): the name is not known.
    virtual void netBiosLookUpGotNoAnswer(const QVariant &hostObjectId) { Q_UNUSED(hostObjectId) }
};

// The NetBIOS server name and workgroup of an IPv4 host, from a node status query sent to UDP
// port 137 of that address only. All look-ups share one socket of the main thread and are told
// apart by transaction id and source address. A query is sent up to `tries` times, evenly over
// the deadline, which counts from its first send. A look-up ends at its answer, at the ICMP
// port unreachable of a host that refuses the port (both say there is no name), or at the
// deadline (no answer, which says nothing). Reports reach the
// delegate on the main thread. Each look-up keeps what it needs, so the finder may go away once
// a look-up has started; at most maxConcurrentLookUps queries wait for an answer, the rest
// wait their turn.
class NetBiosNameFinder
{
public:
    void setDelegate(NetBiosNameFinderDelegate *delegate) { m_delegate = delegate; }

    // Starts the look-up and returns at once; call it on the main thread.
    void findCorrespondingNameToAddress(const QString &address, const QVariant &deviceId);

    static constexpr int tries = 3;
    static constexpr int maxConcurrentLookUps = 256;

private:
    friend struct NetBiosNameFinderTestAccess;
    // How long a look-up waits for its answer, over all its tries.
    static int &s_deadlineMs;

    WeakDelegate<NetBiosNameFinderDelegate> m_delegate;
};
