#include "PingValueFormatter.h"

#include <cmath>

QString PingValueFormatter::stringForValue(double value)
{
    const double rounded = std::round(value);
    if (!std::isfinite(rounded))
        return QString::number(rounded) + QStringLiteral(" ms");
    return QString::number(rounded, 'f', 1) + QStringLiteral(" ms");
}
