#include "IPv6.h"

#include "Device.h"

EntityDescription IPv6::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new IPv6; };
    e.attributes = { { QStringLiteral("address"), AttributeType::String, {}, false } };
    e.relationships = {
        { QStringLiteral("host"), QStringLiteral("Device"), QStringLiteral("ipv6Addresses"), false, DeleteRule::Nullify,
            false },
    };
    return e;
}

QVariant IPv6::address() const
{
    const QVariant v = primitiveValue(QStringLiteral("address"));
    return v.typeId() == QMetaType::QString ? v : QVariant();
}

void IPv6::setAddress(const QVariant &address)
{
    // setStoredValue compares first: an equal text, or none on both sides, is left alone.
    const QVariant value = address.isNull() ? QVariant() : QVariant(address.toString());
    setStoredValue(QStringLiteral("address"), value);
}

Device *IPv6::host() const
{
    return qobject_cast<Device *>(toOne(QStringLiteral("host")));
}

void IPv6::setHost(Device *host)
{
    setToOne(QStringLiteral("host"), host);
}

bool IPv6::setValueForKey(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("address")) {
        setAddress(value);
        return true;
    }
    return ManagedObject::setValueForKey(key, value);
}
