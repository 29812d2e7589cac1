#include "Hop.h"

#include "Device.h"
#include "Ping.h"

EntityDescription Hop::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Hop; };
    e.attributes = {
        { QStringLiteral("sequenceNumber"), AttributeType::Integer, {}, false },
        { QStringLiteral("ipAddress"), AttributeType::String, {}, false },
        { QStringLiteral("responseTime"), AttributeType::Double, {}, false },
        { QStringLiteral("hostname"), AttributeType::String, {}, false },
    };
    e.relationships = {
        { QStringLiteral("host"), QStringLiteral("Device"), QStringLiteral("hops"), false, DeleteRule::Nullify, false },
    };
    return e;
}

QVariant Hop::hostname() const
{
    const QVariant stored = primitiveValue(QStringLiteral("hostname"));
    if (stored.typeId() == QMetaType::QString)
        return stored;
    const QVariant ip = ipAddress();
    return ip.isNull() ? QVariant() : ip;
}

void Hop::setHostname(const QVariant &hostname)
{
    willChangeValueForKey(QStringLiteral("hostname"));
    setPrimitiveValue(QStringLiteral("hostname"), hostname.isNull() ? QVariant() : QVariant(hostname.toString()));
    didChangeValueForKey(QStringLiteral("hostname"));
}

Device *Hop::host() const
{
    return qobject_cast<Device *>(toOne(QStringLiteral("host")));
}

void Hop::setHost(Device *host)
{
    setToOne(QStringLiteral("host"), host);
}

QColor Hop::color() const
{
    return Ping::colorForTime(responseTime());
}

QVariant Hop::valueForKey(const QString &key) const
{
    if (key == QLatin1String("hostname"))
        return hostname();
    if (key == QLatin1String("color"))
        return color();
    return ManagedObject::valueForKey(key);
}

bool Hop::hasKey(const QString &key) const
{
    return key == QLatin1String("color") || ManagedObject::hasKey(key);
}

bool Hop::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("hostname")) {
        setHostname(value);
        return true;
    }
    return ManagedObject::setValueForKey(key, value);
}
