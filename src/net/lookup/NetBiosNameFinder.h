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
    virtual void didFailToRespondWithNetBiosNameToHostWithObjectID(const QVariant &hostObjectId)
    {
        Q_UNUSED(hostObjectId)
    }
};

// The NetBIOS server name and workgroup of an IPv4 host, from `nmblookup -A <address>` run with
// a deadline of our own (nmblookup waits about ten seconds for a silent host). Reports reach the
// delegate on the main thread. Each look-up keeps what it needs, so the finder may go away
// once a look-up has started; at most maxConcurrentLookUps processes run at once, the rest wait.
class NetBiosNameFinder
{
public:
    void setDelegate(NetBiosNameFinderDelegate *delegate) { m_delegate = delegate; }

    // Starts the look-up and returns at once; call it on the main thread.
    void findCorrespondingNameToAddress(const QString &address, const QVariant &deviceId);

    // The program run (tests put a script there) and the deadline.
    static void setProgramPath(const QString &path);
    static QString programPath();
    static void setDeadlineMs(int ms);
    static int deadlineMs();
    static constexpr int maxConcurrentLookUps = 32;

private:
    WeakDelegate<NetBiosNameFinderDelegate> m_delegate;
};
