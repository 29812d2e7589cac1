#include "DurationFormatter.h"

#include "Localization.h"

#include <QLocale>
#include <QRegularExpression>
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
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    // Drop the weekday with the separator that follows it, and abbreviate the month name.
    format.remove(QRegularExpression(QStringLiteral("dddd[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString DurationFormatter::mediumDateShortTime(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), mediumDateFormat()) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QString DurationFormatter::mediumTime(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // The long time format carries the time zone; the medium style does not.
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return QLocale().toString(date.toLocalTime().time(), format.trimmed());
}

QString DurationFormatter::mediumDateMediumTime(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    return QLocale().toString(date.toLocalTime().date(), mediumDateFormat()) + QStringLiteral(", ") + mediumTime(date);
}
