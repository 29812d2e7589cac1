#pragma once

#include "model/store/FetchRequest.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

// A conjunction of comparisons of key paths with bound values, for the model's own fetches
// (no predicate text is built from values). Direct attributes and to-one relationships are
// also turned into SQL with bound values; conditions on longer key paths are checked in
// memory only.
class KeyPathFilter : public ObjectFilter
{
public:
    // In: the value is a QVariantList of values or objects.
    enum Operator { Equals, NotEquals, BeginsWith, GreaterThan, In };

    KeyPathFilter() = default;
    KeyPathFilter(const QString &keyPath, Operator op, const QVariant &value) { add(keyPath, op, value); }

    KeyPathFilter &add(const QString &keyPath, Operator op, const QVariant &value);
    std::shared_ptr<const ObjectFilter> shared() const { return std::make_shared<KeyPathFilter>(*this); }

    bool matches(const ManagedObject *object) const override;
    std::optional<SqlFilter> toSql(const EntityDescription &entity) const override;
    std::optional<KeyCondition> keyCondition(const EntityDescription &entity) const override;

private:
    struct Condition
    {
        QString keyPath;
        Operator op;
        QVariant value;
    };
    static bool test(const QVariant &actual, Operator op, const QVariant &expected);
    QList<Condition> m_conditions;
};
