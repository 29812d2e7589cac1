#pragma once

#include "model/store/ManagedObject.h"

class Rule;

// One action of a rule. `type` is one of actionTypeSetHostImage, actionTypePlaySound,
// actionTypeSendEmail, actionTypeUserNotification; which values it reads depends on it.
class Action : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("Action"); }
    static EntityDescription entityDescription();

    static inline const QString actionTypeSetHostImage = QStringLiteral("setHostImage");
    static inline const QString actionTypePlaySound = QStringLiteral("playSound");
    static inline const QString actionTypeSendEmail = QStringLiteral("sendEmail");
    static inline const QString actionTypeUserNotification = QStringLiteral("userNotification");

    QVariant type() const { return primitiveValue(QStringLiteral("type")); }
    void setType(const QVariant &v) { setStoredValue(QStringLiteral("type"), v); }
    QVariant isActive() const { return primitiveValue(QStringLiteral("isActive")); }
    void setIsActive(const QVariant &v) { setStoredValue(QStringLiteral("isActive"), v); }
    QVariant valueBoolean() const { return primitiveValue(QStringLiteral("valueBoolean")); }
    void setValueBoolean(const QVariant &v) { setStoredValue(QStringLiteral("valueBoolean"), v); }
    QVariant valueDouble() const { return primitiveValue(QStringLiteral("valueDouble")); }
    void setValueDouble(const QVariant &v) { setStoredValue(QStringLiteral("valueDouble"), v); }
    QVariant valueInteger() const { return primitiveValue(QStringLiteral("valueInteger")); }
    void setValueInteger(const QVariant &v) { setStoredValue(QStringLiteral("valueInteger"), v); }
    QVariant valueString() const { return primitiveValue(QStringLiteral("valueString")); }
    void setValueString(const QVariant &v) { setStoredValue(QStringLiteral("valueString"), v); }
    QVariant valueString2() const { return primitiveValue(QStringLiteral("valueString2")); }
    void setValueString2(const QVariant &v) { setStoredValue(QStringLiteral("valueString2"), v); }
    QVariant valueString3() const { return primitiveValue(QStringLiteral("valueString3")); }
    void setValueString3(const QVariant &v) { setStoredValue(QStringLiteral("valueString3"), v); }
    Rule *rule() const;
    void setRule(Rule *rule);
};
