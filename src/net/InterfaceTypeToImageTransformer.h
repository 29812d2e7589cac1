#pragma once

#include <QString>
#include <QVariant>

// Turns an interface type ("Ethernet", "Wi-Fi", "FireWire", "Modem", "VPN") into the name of
// its icon in the desktop's icon theme; any other value, none included, gives Ethernet's.
// The user interface makes the image from the name (looked up anew on every call).
class InterfaceTypeToImageTransformer
{
public:
    static QString transformedValue(const QVariant &type);
    static bool allowsReverseTransformation() { return false; }
};
