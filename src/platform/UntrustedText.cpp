#include "UntrustedText.h"

namespace {

bool isUnwanted(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return true;
    // Bidirectional embeddings, overrides and isolates reorder what a log line shows.
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f;
}

} // namespace

namespace UntrustedText {

QString clean(const QString &text, int maxLength)
{
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), maxLength));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        } else if (text.at(i).isSurrogate()) {
            c = 0xfffd; // a lone half of a pair
        }
        i += width;
        if (isUnwanted(c))
            continue;
        if (out.size() + width > maxLength)
            break;
        if (c == 0xfffd && width == 1)
            out.append(QChar(0xfffd));
        else
            out.append(text.mid(i - width, width));
    }
    return out;
}

QString cleanUtf8(QByteArrayView utf8, int maxLength)
{
    return clean(QString::fromUtf8(utf8), maxLength);
}

} // namespace UntrustedText
