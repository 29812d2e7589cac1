#include "PortResponse.h"

#include "Device.h"
#include "KeyPathFilter.h"
#include "Port.h"
#include "model/store/ManagedObjectContext.h"
#include "model/store/StoreReads.h"
#include "platform/HXLog.h"

EntityDescription PortResponse::entityDescription()
{
    EntityDescription e;
    e.name = entityName();
    e.factory = [] { return new PortResponse; };
    e.attributes = { { QStringLiteral("time"), AttributeType::Double, 0.0, false } };
    // Port keeps the way back only because every relationship has an inverse here.
    e.relationships = {
        { QStringLiteral("port"), QStringLiteral("Port"), QStringLiteral("portResponses"), false, DeleteRule::Nullify,
            false },
        { QStringLiteral("device"), QStringLiteral("Device"), QStringLiteral("portResponses"), false,
            DeleteRule::Nullify, false },
    };
    return e;
}

Port *PortResponse::port() const
{
    return qobject_cast<Port *>(toOne(QStringLiteral("port")));
}

void PortResponse::setPort(Port *port)
{
    setToOne(QStringLiteral("port"), port);
}

Device *PortResponse::device() const
{
    return qobject_cast<Device *>(toOne(QStringLiteral("device")));
}

void PortResponse::setDevice(Device *device)
{
    setToOne(QStringLiteral("device"), device);
}

PortResponse *PortResponse::findOrCreatePortResponse(
    Port *port, Device *device, ManagedObjectContext *context, double time)
{
    if (!context)
        return nullptr;
    FetchRequest request(entityName());
    request.filter = KeyPathFilter(QStringLiteral("port"), KeyPathFilter::Equals, kvc::objectValue(port))
                         .add(QStringLiteral("device"), KeyPathFilter::Equals, kvc::objectValue(device))
                         .shared();
    StoreError error;
    const QList<PortResponse *> found = context->fetch<PortResponse>(request, &error);
    if (error) {
        StoreReads::logError(QStringLiteral("ERROR: #Fi34fvjjfs; Couldn't fetch PortResponse. "), error);
        return nullptr;
    }
    if (found.isEmpty()) {
        auto *response = context->insert<PortResponse>();
        response->setDevice(device);
        response->setPort(port);
        response->setTime(time);
        return response;
    }
    PortResponse *response = found.first();
    response->setTime(time);
    return response;
}
