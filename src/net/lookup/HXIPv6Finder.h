#pragma once

#include "platform/OperationQueue.h"
#include "platform/WeakDelegate.h"

#include <QStringList>
#include <QVariant>

class HXIPv6FinderDelegate
{
public:
    virtual ~HXIPv6FinderDelegate() = default;
    // On the main thread; addresses may be empty.
    virtual void didRespondWithIPv6Addresses(const QStringList &addresses, const QVariant &hostObjectId)
    {
        Q_UNUSED(addresses)
        Q_UNUSED(hostObjectId)
    }
};

// The IPv6 addresses of a host from its host names, looked up on a queue of its own (at most
// five look-ups at a time) and reported to the delegate on the main thread.
class HXIPv6Finder
{
public:
    HXIPv6Finder();

    void setDelegate(HXIPv6FinderDelegate *delegate) { m_delegate = delegate; }
    OperationQueue &ipv6OperationQueue() { return m_queue; }

    // Queues one look-up of all the names and returns; call it on the main thread.
    void findIPv6AddressForHostnames(const QStringList &hostnames, const QVariant &hostObjectId);

    // The canonical name followed by the name's IPv6 addresses (upper case, each once per run
    // of equal results); empty when the name does not resolve or has no canonical name.
    static QStringList addressesForHostname(const QString &hostname);
    // True for the text of an IPv6 address, blanks around it allowed.
    static bool isIPv6AddressText(const QString &text);

private:
    WeakDelegate<HXIPv6FinderDelegate> m_delegate;
    OperationQueue m_queue { 5 };
};
