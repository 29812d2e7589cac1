#pragma once

#include "model/store/ManagedObject.h"

#include <QDateTime>

class Device;

// One line of a host's change log. Its date is set when it is inserted.
class Log : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("Log"); }
    static EntityDescription entityDescription();

    QDateTime date() const { return primitiveValue(QStringLiteral("date")).toDateTime(); }
    void setDate(const QDateTime &date) { setStoredValue(QStringLiteral("date"), date); }
    QString message() const { return primitiveValue(QStringLiteral("message")).toString(); }
    void setMessage(const QString &message) { setStoredValue(QStringLiteral("message"), message); }
    Device *host() const;
    void setHost(Device *host);

protected:
    void awakeFromInsert() override;
};
