#pragma once

#include "model/store/ManagedObject.h"

class Action;

// A rule: when a host event of `eventTrigger` happens to a host matching `predicateString`,
// run the rule's active actions. Evaluated by HXRulesController.
class Rule : public ManagedObject
{
    Q_OBJECT

public:
    static QString entityName() { return QStringLiteral("Rule"); }
    static EntityDescription entityDescription();

    Rule();

    // Goes up with every change to any rule in any context: an insertion, a load, a changed
    // key, a deletion. Lets the rules engine keep fetched rules and parsed predicates until then.
    static quint64 changeCount();

    // The stored title through the string table; the localized "Untitled" when none is stored.
    QString descriptionString() const;
    void setDescriptionString(const QVariant &text);

    QVariant eventTrigger() const { return primitiveValue(QStringLiteral("eventTrigger")); }
    void setEventTrigger(const QVariant &code) { setStoredValue(QStringLiteral("eventTrigger"), code); }
    QVariant onlyMonitoringHosts() const { return primitiveValue(QStringLiteral("onlyMonitoringHosts")); }
    void setOnlyMonitoringHosts(const QVariant &v) { setStoredValue(QStringLiteral("onlyMonitoringHosts"), v); }
    QVariant predicateString() const { return primitiveValue(QStringLiteral("predicateString")); }
    void setPredicateString(const QVariant &text) { setStoredValue(QStringLiteral("predicateString"), text); }
    QVariant isActive() const { return primitiveValue(QStringLiteral("isActive")); }
    void setIsActive(const QVariant &v) { setStoredValue(QStringLiteral("isActive"), v); }
    QVariant viewPosition() const { return primitiveValue(QStringLiteral("viewPosition")); }
    void setViewPosition(const QVariant &v) { setStoredValue(QStringLiteral("viewPosition"), v); }
    QList<Action *> actions() const;

    QVariant valueForKey(const QString &key) const override;
    bool setValueForKey(const QString &key, const QVariant &value) override;

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void prepareForDeletion() override;
    void willTurnIntoFault() override;
};
