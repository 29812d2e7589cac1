#pragma once

#include "platform/OperationQueue.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// Sends Wake-on-LAN packets and carries the remote commands' background work (at most three
// at once on backgroundQueue()). One shared instance, made on first use.
class HXNetworkToolsCommandsController
{
public:
    static HXNetworkToolsCommandsController *sharedInstance();

    OperationQueue &backgroundQueue() { return m_backgroundQueue; }

    // Sends the magic packet for `mac` to `port`: through the internet to the first IPv4
    // address of `ipOrDomain`, else as a broadcast on the network of `localAddress` (the
    // host's own address; the limited broadcast when no interface holds that network).
    // A name that does not resolve is a failure: nothing is sent. Reports the result in the
    // status bar; true when the packet was sent.
    bool wakeUp(const QString &mac, bool sendViaInternet, const QString &ipOrDomain, quint16 port,
        const QString &localAddress = QString());

    // The first IPv4 address of a host name or address text, or none.
    static std::optional<QString> lookupHostIPAddressForURL(const QString &nameOrAddress);
    // The directed broadcast address of the local network that holds `address`, or none.
    static std::optional<QString> broadcastAddressForLocalAddress(const QString &address);
    // Six two-digit hexadecimal groups joined by ":" (anything after the 17th character is
    // ignored); none for any other form.
    static std::optional<QByteArray> parseHardwareAddress(const QString &text);
    // The 102-byte packet: 6 x 0xFF, then the address 16 times.
    static QByteArray magicPacket(const QByteArray &hardwareAddress);
    // 0 when sent, -1 otherwise (the reason on standard error).
    static int sendMagicPacket(const QString &mac, const QString &destination, quint16 port);

private:
    friend struct HXNetworkToolsCommandsControllerTestAccess;
    HXNetworkToolsCommandsController();
    void report(const QString &message);

    OperationQueue m_backgroundQueue { 3 };
    std::function<void(const QString &)> m_reporter;
};
