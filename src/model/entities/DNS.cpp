#include "DNS.h"

#include "Device.h"

EntityDescription DNS::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new DNS; };
    e.attributes = { { QStringLiteral("name"), AttributeType::String, {}, false } };
    e.relationships = {
        { QStringLiteral("host"), QStringLiteral("Device"), QStringLiteral("dnsNames"), false, DeleteRule::Nullify,
            false },
    };
    return e;
}

Device *DNS::host() const
{
    return qobject_cast<Device *>(toOne(QStringLiteral("host")));
}

void DNS::setHost(Device *host)
{
    setToOne(QStringLiteral("host"), host);
}
