#include "SharedFonts.h"

#include <QFontDatabase>

namespace {
QFont make(int points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(points);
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
