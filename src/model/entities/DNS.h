#pragma once

#include "model/store/ManagedObject.h"

class Device;

// One name that reverse DNS gave for a host's address.
class DNS : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("DNS"); }
    static EntityDescription entityDescription();

    QVariant name() const { return primitiveValue(QStringLiteral("name")); }
    void setName(const QVariant &name) { setStoredValue(QStringLiteral("name"), name); }
    Device *host() const;
    void setHost(Device *host);
};
