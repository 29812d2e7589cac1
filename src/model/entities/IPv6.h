#pragma once

#include "model/store/ManagedObject.h"

class Device;

// One IPv6 address of a host. The address is written only when it changes.
class IPv6 : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("IPv6"); }
    static EntityDescription entityDescription();

    // The stored address when it is text, else null.
    QVariant address() const;
    void setAddress(const QVariant &address);
    Device *host() const;
    void setHost(Device *host);

    bool setValueForKey(const QString &key, const QVariant &value) override;
};
