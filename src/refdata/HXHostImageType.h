#pragma once

#include <QString>
#include <optional>

// The four groups of the host image catalogue. The raw value is the group's section in the
// image chooser.
enum class HXHostImageType { Custom = 3, BlackWhite = 0, System = 1, Extra = 2 };

// The group of a raw value; none for anything but 0 to 3.
std::optional<HXHostImageType> hostImageTypeFromRawValue(int rawValue);
// The localized title of a group ("Black & White Images", ...).
QString hostImageTypeTitle(HXHostImageType type);
