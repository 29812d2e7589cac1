#pragma once

#include "platform/WeakDelegate.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// Receives the result of one reverse look-up, on the main thread.
class HXDNSResolveDelegate
{
public:
    virtual ~HXDNSResolveDelegate() = default;
    // names: at least one, in the order the resolver gave them.
    virtual void dnsNamesResolved(const QStringList &names, const QString &ipAddress,
        const QVariant &hostObjectId, const QVariant &scanObjectId) = 0;
    // The name server answered that the address has no name (NXDOMAIN, or no PTR record) and
    // the system knows none either.
    virtual void dnsResolveFailed(const QVariant &hostObjectId, const QVariant &scanObjectId) = 0;
    // No answer: the name server was silent, unreachable or refused (time-out, SERVFAIL,
    // REFUSED); nothing is known about the names.
    virtual void dnsResolveGotNoAnswer(const QVariant &hostObjectId, const QVariant &scanObjectId)
    {
        Q_UNUSED(hostObjectId)
        Q_UNUSED(scanObjectId)
    }
};

// The host names of one address: every PTR record of its reverse name, or, when DNS gives
// none, the name the system's host look-up (hosts file, ...) gives. One object per look-up:
// set the delegate, then call resolveNames() on a thread that may block (a worker of the DNS
// queue). The identifiers are opaque and handed back as given.
class HXDNSResolve
{
public:
    HXDNSResolve(const QString &ipAddress, const QVariant &hostId, const QVariant &scanId);

    void setDelegate(HXDNSResolveDelegate *delegate) { m_delegate = delegate; }
    QString ipAddress() const { return m_ipAddress; }
    QVariant hostId() const { return m_hostId; }
    QVariant scanId() const { return m_scanId; }
    QStringList names() const { return m_names; }

    // Looks the names up, hands them to the delegate on the main thread and returns after the
    // delegate has handled them. Nothing is called when the delegate is gone by then.
    void resolveNames();

    // What a look-up learnt: names, that there are none, or nothing (no answer).
    enum class Outcome { Names, NoName, NoAnswer };
    // The look-up alone, on the calling thread: the PTR names of the address (IPv4 or IPv6
    // text), else the system's name for it; empty when there is none. Names are cleaned
    // untrusted text without the final dot. `outcome` tells an empty list the name server
    // answered for (NoName) from one nobody answered for (NoAnswer).
    static QStringList lookUpNames(const QString &ipAddress, Outcome *outcome = nullptr);
    // A host keeps at most this many names of an answer; the rest are logged as dropped.
    static constexpr int maxNamesPerHost = 16;
    // The PTR names in a DNS answer message (tests feed their own).
    static QStringList ptrNamesInAnswer(const unsigned char *answer, int length);

private:
    WeakDelegate<HXDNSResolveDelegate> m_delegate;
    QString m_ipAddress;
    QVariant m_hostId;
    QVariant m_scanId;
    QStringList m_names;
    Outcome m_outcome = Outcome::NoAnswer;
};
