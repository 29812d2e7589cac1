#pragma once

#include <QFont>

// The application's four shared fonts, made once on first use: the system font at 13 points
// in medium and regular weight, and at 11 points in medium and regular weight.
namespace sharedfonts {
QFont boldFont();
QFont regularFont();
QFont smallBoldFont();
QFont smallRegularFont();
} // namespace sharedfonts
