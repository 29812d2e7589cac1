#include "HXNetworkToolsCommandsController.h"

#include "model/Localization.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

HXNetworkToolsCommandsController *HXNetworkToolsCommandsController::sharedInstance()
{
    static HXNetworkToolsCommandsController *instance = new HXNetworkToolsCommandsController;
    return instance;
}

HXNetworkToolsCommandsController::HXNetworkToolsCommandsController() = default;

void HXNetworkToolsCommandsController::report(const QString &message)
{
    if (m_reporter) {
        m_reporter(message);
        return;
    }
    if (auto *statusbar = HXViewControllerManager::sharedInstance()->slotAs<HXStatusbarViewController>(
            HXViewControllerManager::StatusbarViewController))
        statusbar->showToolCommandStatus(message, 2.0);
}

bool HXNetworkToolsCommandsController::wakeUp(
    const QString &mac, bool sendViaInternet, const QString &ipOrDomain, quint16 port, const QString &localAddress)
{
    QString destination;
    bool resolved = true;
    if (sendViaInternet) {
        // A name that does not resolve must not wake hosts of the local network instead.
        resolved = false;
        if (!ipOrDomain.isEmpty()) {
            if (const std::optional<QString> address = lookupHostIPAddressForURL(ipOrDomain)) {
                destination = *address;
                resolved = true;
            }
        }
    } else {
        destination = broadcastAddressForLocalAddress(localAddress).value_or(QStringLiteral("255.255.255.255"));
    }
    const bool sent = resolved && sendMagicPacket(mac, destination, port) == 0;
    if (!resolved)
        std::fprintf(stderr, "\r: cannot resolve %s\n", ipOrDomain.toLocal8Bit().constData());
    report(sent ? hxLocalized("WOL Packet has been sent successfully.") : hxLocalized("Failed sending WOL Packet."));
    return sent;
}

std::optional<QString> HXNetworkToolsCommandsController::lookupHostIPAddressForURL(const QString &nameOrAddress)
{
    QHostAddress literal;
    if (literal.setAddress(nameOrAddress) && literal.protocol() == QAbstractSocket::IPv4Protocol)
        return literal.toString();
    const QHostInfo info = QHostInfo::fromName(nameOrAddress);
    for (const QHostAddress &address : info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    return std::nullopt;
}

std::optional<QString> HXNetworkToolsCommandsController::broadcastAddressForLocalAddress(const QString &address)
{
    const QHostAddress host(address);
    if (host.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (!(interface.flags() & QNetworkInterface::IsUp) || (interface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const int prefix = entry.prefixLength();
            if (prefix <= 0 || prefix >= 31 || !host.isInSubnet(entry.ip(), prefix))
                continue;
            if (!entry.broadcast().isNull())
                return entry.broadcast().toString();
            // An address added without a broadcast attribute: derive it from the prefix.
            const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
            return QHostAddress((entry.ip().toIPv4Address() & mask) | ~mask).toString();
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> HXNetworkToolsCommandsController::parseHardwareAddress(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    QByteArray result;
    int i = 0;
    const int n = int(bytes.size());
    for (int group = 0; group < 6; ++group) {
        if (i >= n)
            return std::nullopt;
        const int high = hex(bytes.at(i));
        if (high < 0)
            return std::nullopt;
        ++i;
        int value = high;
        if (i >= n || bytes.at(i) == ':') {
            if (i < n)
                ++i; // a one-digit group
        } else {
            const int low = hex(bytes.at(i));
            if (low < 0)
                return std::nullopt;
            value = high * 16 + low;
            ++i;
            if (i < n && bytes.at(i) == ':')
                ++i;
        }
        result.append(char(value));
    }
    if (i != 17)
        return std::nullopt;
    return result;
}

QByteArray HXNetworkToolsCommandsController::magicPacket(const QByteArray &hardwareAddress)
{
    QByteArray packet(6, char(0xFF));
    for (int i = 0; i < 16; ++i)
        packet.append(hardwareAddress);
    return packet;
}

int HXNetworkToolsCommandsController::sendMagicPacket(const QString &mac, const QString &destination, quint16 port)
{
    const std::optional<QByteArray> hardware = parseHardwareAddress(mac);
    if (!hardware) {
        std::fputs("\r: invalid hardware address\n", stderr);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        std::fputs("\r: socket failed\n", stderr);
        return -1;
    }
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        std::fprintf(stderr, ":\r setsocket failed %s\n", std::strerror(errno));
        ::close(fd);
        return -1;
    }
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (!destination.isEmpty() && ::inet_pton(AF_INET, destination.toLatin1().constData(), &to.sin_addr) != 1) {
        std::fputs("\r: invalid destination address\n", stderr);
        ::close(fd);
        return -1;
    }
    const QByteArray packet = magicPacket(*hardware);
    if (::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to)
        != packet.size()) {
        std::fprintf(stderr, "\r: sendto failed, %s\n", std::strerror(errno));
        ::close(fd);
        return -1;
    }
    ::close(fd);
    return 0;
}
