#pragma once

#include "RawValue.h"

#include <QString>
#include <QVariant>
#include <optional>

// The sidebar's section rows. Raw values are stored in Header.type.
enum class HeaderType : int {
    General = 1,
    Networks = 2,
    CustomScans = 3,
    Folder = 4,
    SmartFolder = 5,
};

namespace headertype {

// A number equal to 1...5 gives that case; anything else gives none.
inline std::optional<HeaderType> fromRawValue(const QVariant &number)
{
    const std::optional<int> raw = integralRawValue(number, 1, 5);
    return raw ? std::optional(HeaderType(*raw)) : std::nullopt;
}

inline int rawValue(HeaderType type)
{
    return int(type);
}

} // namespace headertype
