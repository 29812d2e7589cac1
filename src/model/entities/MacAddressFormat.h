#pragma once

#include <QString>

// A MAC address text in the display syntax chosen by the user default "MacAddressSyntax":
// 1 as stored, 2 groups joined by "-", 3 pairs of groups joined by ".", 4 to 6 the same in
// lower case. Any other value logs "WARNING: #j8/8b8 - <value>" and acts as 1.
class MacAddressFormat
{
public:
    static QString formatted(const QString &mac, qint64 syntax);
};
