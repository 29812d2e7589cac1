#pragma once

#include <QVariant>

#include <optional>

// How the scan engine matches a host that answered to a host already stored in the scan.
// Raw values are stored in Scan.hostIdentificationType.
enum class HostIdentificationType : int {
    MACOrIP = 0, // by MAC when the answer has one, else by address among hosts without MAC
    IPOnly = 1,  // by IPv4 address alone
};

namespace hostidentification {

// 0 gives MACOrIP, 1 gives IPOnly (compared by value); anything else gives none.
inline std::optional<HostIdentificationType> fromRawValue(const QVariant &number)
{
    if (!number.isValid() || number.isNull())
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    if (value == 0.0)
        return HostIdentificationType::MACOrIP;
    if (value == 1.0)
        return HostIdentificationType::IPOnly;
    return std::nullopt;
}

inline int rawValue(HostIdentificationType type) { return int(type); }

} // namespace hostidentification
