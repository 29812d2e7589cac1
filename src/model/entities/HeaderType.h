#pragma once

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
    if (!number.isValid() || number.isNull())
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    for (int raw = 1; raw <= 5; ++raw) {
        if (value == double(raw))
            return HeaderType(raw);
    }
    return std::nullopt;
}

inline int rawValue(HeaderType type) { return int(type); }

} // namespace headertype
