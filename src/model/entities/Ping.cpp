#include "Ping.h"

#include "Device.h"
#include "NewestPing.h"

#include <charconv>
#include <cmath>

EntityDescription Ping::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Ping; };
    e.attributes = {
        { QStringLiteral("time"), AttributeType::Double, {}, false },
        { QStringLiteral("date"), AttributeType::Date, {}, true },
    };
    e.relationships = {
        { QStringLiteral("host"), QStringLiteral("Device"), QStringLiteral("pings"), false, DeleteRule::Nullify,
            false },
    };
    // A host's newest ping is the first entry of its range, for one host or every host at once.
    e.compoundIndexes = { NewestPing::pingIndex() };
    return e;
}

Device *Ping::host() const
{
    return qobject_cast<Device *>(toOne(QStringLiteral("host")));
}

void Ping::setHost(Device *host)
{
    setToOne(QStringLiteral("host"), host);
}

QString Ping::timeText(const QVariant &time)
{
    if (time.isNull() || !time.isValid())
        return {};
    char text[32];
    return QString::fromLatin1(text, int(writeTimeText(time.toDouble(), text) - text));
}

char *Ping::writeTimeText(double time, char *first)
{
    const float single = float(time);
    if (double(single) == time || std::isnan(time))
        return std::to_chars(first, first + 32, single).ptr;
    return std::to_chars(first, first + 32, time).ptr;
}

QColor Ping::colorForTime(const QVariant &time)
{
    const QColor white(255, 255, 255);
    if (!time.isValid() || time.isNull())
        return white;
    const float t = time.toFloat();
    if (std::isnan(t))
        return white;
    if (t == 0.0f)
        return QColor(255, 149, 0); // system orange
    if (t >= -99999.0f && t < 0.0f)
        return QColor(255, 59, 48); // system red
    if (t > 0.0f && t <= 99999.0f)
        return QColor(40, 205, 65); // system green
    return white;
}

QVariant Ping::unsingendTime() const
{
    const QVariant t = time();
    if (!t.isValid() || t.isNull())
        return {};
    const double value = t.toDouble();
    if (std::trunc(value) < 0)
        return 0.0;
    return t;
}

QVariant Ping::valueForKey(const QString &key) const
{
    if (key == QLatin1String("color"))
        return color();
    if (key == QLatin1String("unsingendTime"))
        return unsingendTime();
    return ManagedObject::valueForKey(key);
}

bool Ping::hasKey(const QString &key) const
{
    return key == QLatin1String("color") || key == QLatin1String("unsingendTime") || ManagedObject::hasKey(key);
}
