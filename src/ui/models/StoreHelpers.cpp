#include "StoreHelpers.h"

#include "model/predicate/PredicateFilter.h"
#include "model/store/ManagedObject.h"
#include "model/store/ManagedObjectContext.h"
#include "platform/HXLog.h"

#include <QSet>

QVariant valueOfAttribute(const ManagedObject *object, const QString &name)
{
    if (!object || !object->entity().attribute(name))
        return {};
    return object->valueForKey(name);
}

std::optional<QStringList> stringList(const QVariantList &values)
{
    QStringList out;
    out.reserve(values.size());
    for (const QVariant &v : values) {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        out << v.toString();
    }
    return out;
}

std::optional<QStringList> fetchNonNilValues(
    const QString &key, ManagedObjectContext *context, const QString &entityName)
{
    if (!context)
        return std::nullopt;
    // NOT (SELF.<key> == nil), built as a tree: the key is never pasted into text.
    const Predicate notNil = Predicate::notPredicate(Predicate::comparison(
        Expression::keyPath(key), Predicate::Operator::EqualTo, Expression::constant(QVariant())));
    FetchRequest request(entityName);
    request.filter = predicateFilter(notNil);
    StoreError error;
    const QList<ManagedObject *> objects = context->executeFetch(request, &error);
    if (error) {
        hxLog(QStringLiteral("WARNING: #zif%/"));
        return std::nullopt;
    }
    QVariantList values;
    values.reserve(objects.size());
    for (const ManagedObject *o : objects)
        values << o->value(key);
    const std::optional<QStringList> strings = stringList(values);
    if (!strings)
        return std::nullopt;
    const QSet<QString> distinct(strings->cbegin(), strings->cend());
    return QStringList(distinct.cbegin(), distinct.cend());
}
