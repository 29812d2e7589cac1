#pragma once

#include <QVariant>
#include <cmath>
#include <optional>

// The integer in lowest..highest whose value a stored number equals (compared by value, so
// 5.0 gives 5 and 5.5 gives none); none for a missing or non-numeric value. The persistent
// enumerations convert their raw numbers with it.
inline std::optional<int> integralRawValue(const QVariant &number, int lowest, int highest)
{
    if (!number.isValid() || number.isNull())
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value != std::trunc(value) || value < lowest || value > highest)
        return std::nullopt;
    return int(value);
}
