#include "SharedFonts.h"

#include <QFontDatabase>

namespace {
// Sizes are given on the classic 13-point scale of a desktop's regular text and drawn relative
// to the desktop's own general font, so a 9-point desktop gets 9-point text, not 13.
QFont make(int points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(qRound(base * points / 13.0 * 2) / 2.0);
    font.setWeight(weight);
    return font;
}
} // namespace

namespace sharedfonts {
QFont boldFont()
{
    static const QFont font = make(13, QFont::Medium);
    return font;
}
QFont regularFont()
{
    static const QFont font = make(13, QFont::Normal);
    return font;
}
QFont smallBoldFont()
{
    static const QFont font = make(11, QFont::Medium);
    return font;
}
QFont smallRegularFont()
{
    static const QFont font = make(11, QFont::Normal);
    return font;
}
} // namespace sharedfonts
