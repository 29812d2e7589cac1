#include "DurationFormatter.h"

#include "Localization.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

struct Parts
{
    qint64 hours = 0, minutes = 0, seconds = 0;
};

Parts split(double value)
{
    Parts p;
    if (!std::isfinite(value) || value < 0)
        return p;
    const qint64 total = qint64(std::floor(value));
    p.hours = total / 3600;
    p.minutes = (total % 3600) / 60;
    p.seconds = total % 60;
    return p;
}

// A date or time format of QLocale in its parts: fields (a run of one pattern letter), quoted text, and the
// separators between them.
struct FormatToken
{
    enum Kind { Field, Quoted, Separator } kind;
    QString text;
};

bool isPatternLetter(QChar c)
{
    return QStringView(u"dMyhHmszaApt").contains(c);
}

QList<FormatToken> tokenize(const QString &format)
{
    QList<FormatToken> tokens;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        qsizetype end = i + 1;
        FormatToken::Kind kind = FormatToken::Separator;
        if (c == QLatin1Char('\'')) {
            kind = FormatToken::Quoted;
            // Up to the closing quote; two quotes inside stand for one.
            while (end < format.size()) {
                if (format.at(end) == QLatin1Char('\'')) {
                    if (end + 1 < format.size() && format.at(end + 1) == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
        } else if (isPatternLetter(c)) {
            kind = FormatToken::Field;
            while (end < format.size() && format.at(end) == c)
                ++end;
        } else {
            while (end < format.size() && format.at(end) != QLatin1Char('\'') && !isPatternLetter(format.at(end)))
                ++end;
        }
        tokens.append({ kind, format.mid(i, end - i) });
        i = end;
    }
    return tokens;
}

QString joined(const QList<FormatToken> &tokens)
{
    QString text;
    for (const FormatToken &token : tokens)
        text += token.text;
    return text;
}

// Spaces and the commas of the scripts Qt's locales use, which join a field to its neighbour.
bool isJoiner(QChar c)
{
    return c.isSpace() || QStringView(u",\u055D\u060C\u07F8\u104A\u1363\u1802\u3001\uFE50\uFF0C\uFF64").contains(c);
}

// The format without the fields of `letter` repeated at least `count` times, without brackets around such a field,
// and without the spaces and commas that joined each to the rest (a separator's other characters, such as the dot
// of an ordinal day, stay).
QString withoutField(const QString &format, QChar letter, int count)
{
    QList<FormatToken> tokens = tokenize(format);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const FormatToken &token = tokens.at(i);
        if (token.kind != FormatToken::Field || token.text.at(0) != letter || token.text.size() < count)
            continue;
        tokens.removeAt(i);
        // A field in brackets takes them along: "H:mm:ss (t)".
        if (i > 0 && i < tokens.size() && tokens.at(i - 1).kind == FormatToken::Separator
            && tokens.at(i).kind == FormatToken::Separator) {
            static const QString opening = QStringLiteral("([\uFF08"), closing = QStringLiteral(")]\uFF09");
            QString &before = tokens[i - 1].text;
            QString &after = tokens[i].text;
            const qsizetype bracket = before.isEmpty() ? -1 : opening.indexOf(before.back());
            if (bracket >= 0 && after.startsWith(closing.at(bracket))) {
                before.chop(1);
                after.remove(0, 1);
            }
        }
        const auto isText = [](const FormatToken &t) { return t.kind != FormatToken::Separator; };
        const bool textBefore = std::any_of(tokens.cbegin(), tokens.cbegin() + i, isText);
        if (textBefore) {
            // Joined to what precedes it: the joiners at the end of the separator before it go. A separator after
            // it still joins what follows.
            if (tokens.at(i - 1).kind == FormatToken::Separator) {
                QString &separator = tokens[i - 1].text;
                while (!separator.isEmpty() && isJoiner(separator.back()))
                    separator.chop(1);
            }
        } else if (i < tokens.size() && tokens.at(i).kind == FormatToken::Separator) {
            // It led: the joiners between it and what follows go.
            QString &separator = tokens[i].text;
            while (!separator.isEmpty() && isJoiner(separator.front()))
                separator.remove(0, 1);
        }
        --i;
    }
    return joined(tokens).trimmed();
}

QString replaceField(const QString &format, QChar letter, int count, const QString &replacement)
{
    QList<FormatToken> tokens = tokenize(format);
    for (FormatToken &token : tokens)
        if (token.kind == FormatToken::Field && token.text.at(0) == letter && token.text.size() == count)
            token.text = replacement;
    return joined(tokens);
}

// A date that ends in punctuation (an ordinal dot, a closing bracket) is followed by the time after a space alone;
// otherwise a comma of the locale's script joins them.
QString joinDateAndTime(const QString &date, const QString &time)
{
    if (date.isEmpty() || time.isEmpty())
        return date + time;
    if (date.back().isPunct())
        return date + QLatin1Char(' ') + time;
    const bool arabic = QLocale().script() == QLocale::ArabicScript;
    return date + (arabic ? QStringLiteral("\u060C ") : QStringLiteral(", ")) + time;
}

} // namespace

QString DurationFormatter::full(double value)
{
    const Parts p = split(value);
    QStringList parts;
    if (p.hours)
        parts << hxFormat(
            p.hours == 1 ? hxLocalized("%d hour") : hxLocalized("%d hours"), { QString::number(p.hours) });
    if (p.minutes)
        parts << hxFormat(
            p.minutes == 1 ? hxLocalized("%d minute") : hxLocalized("%d minutes"), { QString::number(p.minutes) });
    if (p.seconds || parts.isEmpty())
        parts << hxFormat(
            p.seconds == 1 ? hxLocalized("%d second") : hxLocalized("%d seconds"), { QString::number(p.seconds) });
    return parts.join(QStringLiteral(", "));
}

QString DurationFormatter::abbreviated(double value)
{
    const Parts p = split(value);
    QStringList parts;
    if (p.hours)
        parts << hxFormat(hxLocalized("%dh"), { QString::number(p.hours) });
    if (p.minutes)
        parts << hxFormat(hxLocalized("%dm"), { QString::number(p.minutes) });
    if (p.seconds || parts.isEmpty())
        parts << hxFormat(hxLocalized("%ds"), { QString::number(p.seconds) });
    return parts.join(QLatin1Char(' '));
}

QString DurationFormatter::mediumDateFormat()
{
    // The long format without the weekday, the month abbreviated.
    QString format = withoutField(QLocale().dateFormat(QLocale::LongFormat), QLatin1Char('d'), 4);
    return replaceField(format, QLatin1Char('M'), 4, QStringLiteral("MMM"));
}

QString DurationFormatter::mediumDateShortTime(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return joinDateAndTime(
        locale.toString(local.date(), mediumDateFormat()), locale.toString(local.time(), QLocale::ShortFormat));
}

QString DurationFormatter::mediumTime(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    // The long time format carries the time zone; the medium style does not.
    const QString format = withoutField(QLocale().timeFormat(QLocale::LongFormat), QLatin1Char('t'), 1);
    return QLocale().toString(date.toLocalTime().time(), format);
}

QString DurationFormatter::mediumDateMediumTime(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    return joinDateAndTime(QLocale().toString(date.toLocalTime().date(), mediumDateFormat()), mediumTime(date));
}
