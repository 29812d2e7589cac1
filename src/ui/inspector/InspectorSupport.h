#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class Device;
class ManagedObject;
class QWidget;

namespace inspector {

// The hosts among the objects (deleted ones left out).
QList<Device *> hostsOf(const QList<ManagedObject *> &objects);

// Whether the user is typing in a field of `page`: the focus is in a text field there
// whose text was changed and not yet written.
bool isTypingIn(const QWidget *page);

// Four decimal parts 0 to 255, up to three digits each, leading zeros allowed, nothing else.
bool isIPv4Address(const QString &text);

// A port typed by the user: decimal digits for 1 to 65535; none otherwise.
std::optional<int> portNumber(const QString &text);

// The link to a service of a host: "<service>://<address>". The address must be an IP
// literal (IPv6 goes into brackets) or a valid host name, the service a URL scheme; anything
// else gives none, so nothing taken from the network is ever spliced into a URL.
std::optional<QUrl> serviceLink(const QString &service, const QString &address);

// Digits compared by numeric value, everything else by character, without locale:
// negative, 0 or positive like strcmp.
int numericCompare(const QString &a, const QString &b);

} // namespace inspector
