#include "UntrustedText.h"

namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200c;

bool isLetterLike(char32_t c)
{
    return QChar::isLetter(c) || QChar::isMark(c);
}

// Controls, and the invisible format characters and line/paragraph separators that can
// reorder, hide or split what a list or a log line shows (bidirectional marks, embeddings,
// overrides and isolates, zero-width spaces and joiners, byte-order marks, interlinear
// annotations, tag characters).
bool isUnwanted(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

char32_t codePointAt(const QString &text, qsizetype i, qsizetype *width)
{
    *width = 1;
    if (i >= text.size())
        return 0;
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
    }
    return text.at(i).isSurrogate() ? 0xfffd : text.at(i).unicode(); // a lone half of a pair
}

QString cleaned(const QString &text, qsizetype maxLength, bool keepLines)
{
    QString out;
    out.reserve(qMin(text.size(), maxLength));
    const qsizetype n = text.size();
    char32_t previous = 0; // the last code point kept
    for (qsizetype i = 0; i < n;) {
        qsizetype width = 1;
        const char32_t c = codePointAt(text, i, &width);
        i += width;
        if (isUnwanted(c) && !(keepLines && (c == '\n' || c == '\t'))) {
            // The non-joiner spells some words (Persian, Indic scripts): kept inside a word.
            qsizetype nextWidth = 1;
            if (c != kZeroWidthNonJoiner || !isLetterLike(previous) || !isLetterLike(codePointAt(text, i, &nextWidth)))
                continue;
        }
        if (out.size() + width > maxLength)
            break;
        if (c == 0xfffd && width == 1)
            out.append(QChar(0xfffd));
        else
            out.append(QStringView(text).mid(i - width, width));
        previous = c;
    }
    return out;
}

} // namespace

namespace UntrustedText {

QString clean(const QString &text, int maxLength)
{
    return cleaned(text, maxLength, false);
}

QString cleanLines(const QString &text)
{
    return cleaned(text, text.size(), true);
}

QString cleanUtf8(QByteArrayView utf8, int maxLength)
{
    return clean(QString::fromUtf8(utf8), maxLength);
}

} // namespace UntrustedText
