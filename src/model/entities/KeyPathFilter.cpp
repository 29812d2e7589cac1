#include "KeyPathFilter.h"

#include "platform/kvc/KeyValueCoding.h"
#include "model/store/EntityDescription.h"
#include "model/store/ManagedObject.h"

KeyPathFilter &KeyPathFilter::add(const QString &keyPath, Operator op, const QVariant &value)
{
    m_conditions.append({ keyPath, op, value });
    return *this;
}

bool KeyPathFilter::test(const QVariant &actual, Operator op, const QVariant &expected)
{
    QObject *actualObject = kvc::objectFrom(actual);
    QObject *expectedObject = kvc::objectFrom(expected);
    switch (op) {
    case Equals:
    case NotEquals: {
        bool equal;
        if (actualObject || expectedObject) {
            equal = actualObject == expectedObject;
        } else if (actual.isNull() || expected.isNull()) {
            equal = actual.isNull() && expected.isNull();
        } else {
            bool comparable = true;
            equal = kvc::compareValues(actual, expected, &comparable) == 0 && comparable;
        }
        return op == Equals ? equal : !equal;
    }
    case BeginsWith:
        if (actual.typeId() != QMetaType::QString || expected.isNull())
            return false;
        return actual.toString().startsWith(expected.toString(), Qt::CaseSensitive);
    case GreaterThan: {
        if (actual.isNull() || expected.isNull())
            return false;
        bool comparable = true;
        return kvc::compareValues(actual, expected, &comparable) > 0 && comparable;
    }
    case In: {
        const QVariantList candidates = expected.toList();
        // A text equals only a text (compared in place).
        const auto *text = actual.typeId() == QMetaType::QString && !actualObject
            ? static_cast<const QString *>(actual.constData())
            : nullptr;
        for (const QVariant &candidate : candidates) {
            if (text && candidate.typeId() == QMetaType::QString && !actual.isNull() && !candidate.isNull()) {
                if (*text == *static_cast<const QString *>(candidate.constData()))
                    return true;
            } else if (test(actual, Equals, candidate)) {
                return true;
            }
        }
        return false;
    }
    }
    return false;
}

bool KeyPathFilter::matches(const ManagedObject *object) const
{
    const QVariant self = kvc::objectValue(const_cast<ManagedObject *>(object));
    for (const Condition &c : m_conditions) {
        if (!test(kvc::valueForKeyPath(self, c.keyPath), c.op, c.value))
            return false;
    }
    return true;
}

std::optional<SqlFilter> KeyPathFilter::toSql(const EntityDescription &entity) const
{
    SqlFilter sql;
    QStringList parts;
    for (const Condition &c : m_conditions) {
        QString column;
        QString destination; // of a to-one relationship
        QVariant value = c.value;
        const auto rowOrValue = [](const QVariant &v) {
            if (auto *o = qobject_cast<ManagedObject *>(kvc::objectFrom(v)))
                return QVariant(o->objectID().row);
            return v;
        };
        if (const AttributeDescription *a = entity.attribute(c.keyPath)) {
            if (a->type == AttributeType::Date || a->type == AttributeType::Binary)
                continue;
            column = QLatin1Char('"') + a->name + QLatin1Char('"');
        } else if (const RelationshipDescription *r = entity.relationship(c.keyPath); r && !r->toMany) {
            column = QLatin1Char('"') + r->name + QStringLiteral("_id\"");
            destination = r->destination;
            if (c.op != In) {
                if (kvc::objectFrom(value))
                    value = rowOrValue(value);
                else if (!value.isNull())
                    continue;
            }
        } else {
            continue; // checked in memory only
        }
        switch (c.op) {
        case Equals:
            if (value.isNull()) {
                parts << (destination.isEmpty() ? column + QStringLiteral(" IS NULL")
                                                : SqlFilter::toOneIsNone(column, destination));
            } else {
                parts << column + QStringLiteral(" = ?");
                sql.bindings << value;
            }
            break;
        case NotEquals:
            if (value.isNull()) {
                parts << (destination.isEmpty() ? column + QStringLiteral(" IS NOT NULL")
                                                : SqlFilter::toOneIsSome(column, destination));
            } else {
                parts << QStringLiteral("(%1 IS NULL OR %1 <> ?)").arg(column);
                sql.bindings << value;
            }
            break;
        case BeginsWith: {
            if (value.isNull())
                continue;
            // A GLOB with a literal head is served by the column's index.
            QString glob;
            for (const QChar c : value.toString())
                glob += c == u'*' || c == u'?' || c == u'[' ? QStringLiteral("[%1]").arg(c) : QString(c);
            parts << column + QStringLiteral(" GLOB ?");
            sql.bindings << glob + QLatin1Char('*');
            break;
        }
        case GreaterThan:
            if (value.isNull())
                continue;
            parts << column + QStringLiteral(" > ?");
            sql.bindings << value;
            break;
        case In: {
            const QVariantList list = value.toList();
            if (list.isEmpty()) {
                parts << QStringLiteral("0");
                break;
            }
            QStringList marks;
            for (const QVariant &v : list) {
                marks << QStringLiteral("?");
                sql.bindings << rowOrValue(v);
            }
            parts << column + QStringLiteral(" IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
            break;
        }
        }
    }
    if (parts.isEmpty())
        return std::nullopt;
    sql.where = parts.join(QStringLiteral(" AND "));
    return sql;
}

std::optional<KeyCondition> KeyPathFilter::keyCondition(const EntityDescription &entity) const
{
    std::optional<KeyCondition> best;
    for (const Condition &c : m_conditions) {
        const AttributeDescription *a = entity.attribute(c.keyPath);
        const RelationshipDescription *r = a ? nullptr : entity.relationship(c.keyPath);
        if (!(a && a->type == AttributeType::String) && !(r && !r->toMany))
            continue;
        if (c.op != Equals && c.op != In && !(a && c.op == BeginsWith))
            continue;
        const QVariantList values = c.op == In ? c.value.toList() : QVariantList { c.value };
        bool usable = !values.isEmpty();
        for (const QVariant &v : values)
            usable = usable
                && (a ? v.typeId() == QMetaType::QString && !v.toString().isEmpty()
                      : qobject_cast<ManagedObject *>(kvc::objectFrom(v)) != nullptr);
        if (!usable)
            continue;
        KeyCondition condition { c.keyPath, values, c.op == BeginsWith };
        if (!condition.prefix)
            return condition;
        best = condition;
    }
    return best;
}
