#pragma once

#include <QDateTime>
#include <QString>

// Texts of durations and dates in the styles the scans show.
class DurationFormatter
{
public:
    // Hours, minutes and seconds with the unit names spelled out, zero units left out:
    // 91 s -> "1 minute, 31 seconds". Fractions of a second are dropped.
    static QString full(double seconds);
    // The same units abbreviated: 5400 s -> "1h 30m", 10 s -> "10s".
    static QString abbreviated(double seconds);

    // A date in the user's locale: medium date and short time ("Jan 15, 2026, 12:00 PM").
    static QString mediumDateShortTime(const QDateTime &date);
    // Medium time only ("12:00:05 PM").
    static QString mediumTime(const QDateTime &date);
    // Medium date and medium time.
    static QString mediumDateMediumTime(const QDateTime &date);
    // The locale's medium date format (its long format without weekday, month abbreviated).
    static QString mediumDateFormat();
};
