#pragma once

#include <QFont>

// The application's four shared fonts, made once on first use: the desktop's general font in
// medium and regular weight, and a size smaller (11/13 of it) in medium and regular weight.
namespace sharedfonts {
QFont boldFont();
QFont regularFont();
QFont smallBoldFont();
QFont smallRegularFont();
} // namespace sharedfonts
