#pragma once

#include "model/store/ManagedObject.h"

class Device;
class ManagedObjectContext;
class Port;

// The latest connect time of one open port on one host (at most one per pair).
class PortResponse : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("PortResponse"); }
    static EntityDescription entityDescription();

    double time() const { return primitiveValue(QStringLiteral("time")).toDouble(); }
    void setTime(double ms) { setStoredValue(QStringLiteral("time"), ms); }
    Port *port() const;
    void setPort(Port *port);
    Device *device() const;
    void setDevice(Device *device);

    // The response of the pair with its time set to `time`, made when missing; nullptr when
    // the fetch fails.
    static PortResponse *findOrCreatePortResponse(
        Port *port, Device *device, ManagedObjectContext *context, double time);
};
