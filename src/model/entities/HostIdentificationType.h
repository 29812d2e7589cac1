#pragma once

#include "RawValue.h"

#include <QVariant>
#include <optional>

// How the scan engine matches a host that answered to a host already stored in the scan.
// Raw values are stored in Scan.hostIdentificationType.
enum class HostIdentificationType : int {
    MACOrIP = 0, // by MAC when the answer has one, else by address among hosts without MAC
    IPOnly = 1, // by IPv4 address alone
};

namespace hostidentification {

// 0 gives MACOrIP, 1 gives IPOnly (compared by value); anything else gives none.
inline std::optional<HostIdentificationType> fromRawValue(const QVariant &number)
{
    const std::optional<int> raw = integralRawValue(number, 0, 1);
    return raw ? std::optional(HostIdentificationType(*raw)) : std::nullopt;
}

inline int rawValue(HostIdentificationType type)
{
    return int(type);
}

} // namespace hostidentification
