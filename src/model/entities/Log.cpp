#include "Log.h"

#include "Device.h"
#include "platform/Clock.h"

EntityDescription Log::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new Log; };
    e.attributes = {
        { QStringLiteral("date"), AttributeType::Date, {}, false },
        { QStringLiteral("message"), AttributeType::String, {}, false },
    };
    e.relationships = {
        { QStringLiteral("host"), QStringLiteral("Device"), QStringLiteral("logs"), false, DeleteRule::Nullify, false },
    };
    // A host's lines by date: the newest lines of a long log first. It serves the look-up by
    // host too, so the host's own index goes from older files.
    e.compoundIndexes = { CompoundIndex({ QStringLiteral("host"), QStringLiteral("date") }, {}, { QStringLiteral("Log_host_id") }) };
    return e;
}

Device *Log::host() const
{
    return qobject_cast<Device *>(toOne(QStringLiteral("host")));
}

void Log::setHost(Device *host)
{
    setToOne(QStringLiteral("host"), host);
}

void Log::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    setPrimitiveValue(QStringLiteral("date"), Clock::now());
}
