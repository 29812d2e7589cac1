#pragma once

#include "model/store/ManagedObject.h"

#include <QColor>

class Device;

// One step of a host's trace route.
class Hop : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("Hop"); }
    static EntityDescription entityDescription();

    QVariant sequenceNumber() const { return primitiveValue(QStringLiteral("sequenceNumber")); }
    void setSequenceNumber(const QVariant &n) { setStoredValue(QStringLiteral("sequenceNumber"), n); }
    QVariant ipAddress() const { return primitiveValue(QStringLiteral("ipAddress")); }
    void setIpAddress(const QVariant &ip) { setStoredValue(QStringLiteral("ipAddress"), ip); }
    QVariant responseTime() const { return primitiveValue(QStringLiteral("responseTime")); }
    void setResponseTime(const QVariant &ms) { setStoredValue(QStringLiteral("responseTime"), ms); }
    // The stored name; without one (or when it is not text), the address.
    QVariant hostname() const;
    void setHostname(const QVariant &hostname);
    Device *host() const;
    void setHost(Device *host);

    QColor color() const;

    QVariant valueForKey(const QString &key) const override;
    bool hasKey(const QString &key) const override;
    bool setValueForKey(const QString &key, const QVariant &value) override;
};
