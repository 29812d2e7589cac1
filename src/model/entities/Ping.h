#pragma once

#include "model/store/ManagedObject.h"

#include <QColor>
#include <QDateTime>

class Device;

// One probe result of a host: the round-trip time in milliseconds (above 0 an answer,
// 0 seen only in the ARP or DNS cache, -1 no answer) and when it was recorded.
class Ping : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("Ping"); }
    static EntityDescription entityDescription();

    QVariant time() const
    {
        static const AttributeKey key(QStringLiteral("time"));
        return primitiveValueRef(key);
    }
    void setTime(const QVariant &time) { setStoredValue(QStringLiteral("time"), time); }
    QDateTime date() const
    {
        static const AttributeKey key(QStringLiteral("date"));
        return primitiveValueRef(key).toDateTime();
    }
    void setDate(const QDateTime &date) { setStoredValue(QStringLiteral("date"), date); }
    Device *host() const;
    void setHost(Device *host);

    // Colour of the time: white without a time or out of range, orange for 0, red for
    // [-99999, 0), green for (0, 99999].
    QColor color() const { return colorForTime(time()); }
    // The time with negative values read as 0; null without a time.
    QVariant unsingendTime() const;

    static QColor colorForTime(const QVariant &time);
    // A time in its shortest decimal form: "0.523", "12.5", "-1"; empty without a time. A
    // time the sweep measured (single precision) shows its float digits, not the double's
    // noise; any other (an imported "12.3456789") keeps every digit it has.
    static QString timeText(const QVariant &time);
    // The same digits written at `first` (room for 32 characters); returns their end.
    static char *writeTimeText(double time, char *first);

    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;
};
