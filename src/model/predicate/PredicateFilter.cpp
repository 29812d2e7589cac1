#include "PredicateFilter.h"

#include "platform/kvc/KeyValueCoding.h"
#include "model/store/EntityDescription.h"
#include "model/store/ManagedObject.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace {

using Op = Predicate::Operator;

// One translated part. `exact`: selects exactly the rows for which the predicate holds
// (SQL NULL counting as false); otherwise it may select more. Only exact parts may be
// negated.
struct SqlPart
{
    QString where;
    QVariantList bindings;
    bool exact = true;
    int terms = 1;
};

// Keep clauses well below SQLite's limits on host parameters and expression depth (a long
// AND chain nests one level per term).
constexpr int MaximumListBindings = 500;
constexpr int MaximumTerms = 200;

QString quotedColumn(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

const AttributeDescription *findAttribute(const EntityDescription &entity, const QString &key)
{
    for (const AttributeDescription &a : entity.attributes)
        if (a.name == key)
            return &a;
    return nullptr;
}

const RelationshipDescription *findToOne(const EntityDescription &entity, const QString &key)
{
    for (const RelationshipDescription &r : entity.relationships)
        if (r.name == key && !r.toMany)
            return &r;
    return nullptr;
}

// A constant as the store keeps it in a column of the given type, or invalid when the
// predicate's comparison would not compare it by the same rules SQLite applies: the
// predicate compares an integer with a floating-point number as doubles, SQLite exactly
// (they differ beyond 2^53); a text that is not valid UTF-16 changes on its way into SQLite.
QVariant storedForm(const QVariant &v, AttributeType type)
{
    constexpr double exactDoubles = 9007199254740992.0; // 2^53
    switch (type) {
    case AttributeType::Integer:
    case AttributeType::Double:
    case AttributeType::Boolean:
        if (!kvc::isNumber(v))
            return {};
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            const double d = v.toDouble();
            if (!std::isfinite(d) || (type == AttributeType::Integer && std::fabs(d) >= exactDoubles))
                return {};
            return QVariant(d);
        }
        if ((v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong)
            && v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return {};
        if (type == AttributeType::Double && std::fabs(double(v.toLongLong())) >= exactDoubles)
            return {};
        return QVariant(v.toLongLong());
    case AttributeType::String:
        if (v.typeId() != QMetaType::QString || !v.toString().isValidUtf16())
            return {};
        // A null QString would be bound as SQL NULL, but it is the empty text.
        return v.toString().isNull() ? QVariant(QStringLiteral("")) : v;
    case AttributeType::Date:
        return v.typeId() == QMetaType::QDateTime && v.toDateTime().isValid()
            ? QVariant(v.toDateTime().toMSecsSinceEpoch())
            : QVariant();
    case AttributeType::Binary:
        return {};
    }
    return {};
}

// A GLOB pattern matching `text` literally.
QString globLiteral(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'*' || c == u'?' || c == u'[')
            out += QLatin1Char('[') + c + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

// A LIKE pattern without wildcards matches exactly the equal texts (LIKE compares code
// points; texts that are not valid UTF-16, or hold the replacement character a broken one
// turns into, are left to the general path).
bool isLiteralLike(const QString &pattern)
{
    return !pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?'))
        && !pattern.contains(QChar(QChar::ReplacementCharacter)) && pattern.isValidUtf16();
}

// LIKE's * and ? are GLOB's; everything else is literal.
QString globFromLike(const QString &pattern)
{
    QString out;
    for (const QChar c : pattern)
        out += c == u'[' ? QStringLiteral("[[]") : QString(c);
    return out;
}

std::optional<SqlPart> attributeComparison(
    const QString &column, const AttributeDescription &attribute, const Predicate &p)
{
    const QVariant constant = p.rightExpression().constantValue();
    const Op op = p.operatorType();
    if (Expression::isNil(constant)) {
        if (op == Op::EqualTo)
            return SqlPart { column + QLatin1String(" IS NULL"), {} };
        if (op == Op::NotEqualTo)
            return SqlPart { column + QLatin1String(" IS NOT NULL"), {} };
        return std::nullopt;
    }
    const bool isString = attribute.type == AttributeType::String;
    if (isString && (p.options() & (Predicate::CaseInsensitive | Predicate::DiacriticInsensitive)))
        return std::nullopt;

    if (op == Op::In) {
        if (!kvc::isCollection(constant))
            return std::nullopt;
        const QVariantList elements = Expression::elements(constant);
        if (elements.isEmpty())
            return SqlPart { QStringLiteral("0"), {} };
        if (elements.size() > MaximumListBindings)
            return std::nullopt;
        SqlPart part;
        QStringList marks;
        for (const QVariant &e : elements) {
            const QVariant stored = storedForm(e, attribute.type);
            if (!stored.isValid())
                return std::nullopt;
            part.bindings << stored;
            marks << QStringLiteral("?");
        }
        part.where = column + QLatin1String(" IN (") + marks.join(QLatin1String(", ")) + QLatin1Char(')');
        return part;
    }

    const QVariant stored = storedForm(constant, attribute.type);
    if (!stored.isValid())
        return std::nullopt;
    switch (op) {
    case Op::EqualTo:
        return SqlPart { column + QLatin1String(" = ?"), { stored } };
    case Op::NotEqualTo:
        return SqlPart { QStringLiteral("(%1 IS NULL OR %1 <> ?)").arg(column), { stored } };
    case Op::LessThan:
    case Op::LessThanOrEqualTo:
    case Op::GreaterThan:
    case Op::GreaterThanOrEqualTo: {
        // SQLite orders text by UTF-8 bytes, the predicate by UTF-16 units: numbers and dates only.
        if (isString)
            return std::nullopt;
        const char *sign = op == Op::LessThan ? " < ?"
            : op == Op::LessThanOrEqualTo     ? " <= ?"
            : op == Op::GreaterThan           ? " > ?"
                                              : " >= ?";
        return SqlPart { column + QLatin1String(sign), { stored } };
    }
    case Op::Like:
    case Op::BeginsWith:
    case Op::EndsWith:
    case Op::Contains: {
        if (!isString)
            return std::nullopt;
        const QString text = stored.toString();
        if (op == Op::Like && isLiteralLike(text))
            return SqlPart { column + QLatin1String(" = ?"), { stored } };
        QString glob;
        if (op == Op::Like)
            glob = globFromLike(text);
        else if (op == Op::BeginsWith)
            glob = globLiteral(text) + QLatin1Char('*');
        else if (op == Op::EndsWith)
            glob = QLatin1Char('*') + globLiteral(text);
        else
            glob = QLatin1Char('*') + globLiteral(text) + QLatin1Char('*');
        return SqlPart { column + QLatin1String(" GLOB ?"), { glob.isNull() ? QStringLiteral("") : glob } };
    }
    case Op::Matches:
    case Op::In:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<SqlPart> toOneComparison(
    const QString &column, const QString &destination, const Predicate &p, const ManagedObjectContext *context)
{
    const QVariant constant = p.rightExpression().constantValue();
    const Op op = p.operatorType();
    if (op != Op::EqualTo && op != Op::NotEqualTo)
        return std::nullopt;
    if (Expression::isNil(constant))
        return SqlPart { op == Op::EqualTo ? SqlFilter::toOneIsNone(column, destination)
                                           : SqlFilter::toOneIsSome(column, destination),
            {} };
    // Objects compare by identity, rows by id. Equal to an object: the destination row is
    // that object's (wider only when it comes from another context than the fetching one,
    // since no object of the fetching context equals it). Not equal: a row of the same id
    // may still hold another object than this one, so that is left to matches().
    const auto *object = qobject_cast<const ManagedObject *>(kvc::objectFrom(constant));
    if (!object || op != Op::EqualTo || object->objectID().isNull())
        return std::nullopt;
    const bool exact = context && object->managedObjectContext() == context;
    return SqlPart { column + QLatin1String(" = ?"), { object->objectID().row }, exact };
}

std::optional<SqlPart> comparisonToSql(
    const Predicate &p, const EntityDescription &entity, const ManagedObjectContext *context)
{
    if (p.quantifier() != Predicate::Quantifier::Direct || !p.leftExpression().isKeyPath()
        || !p.rightExpression().isConstant())
        return std::nullopt;
    const QString key = p.leftExpression().relativeKeyPath();
    if (key.isEmpty() || key.contains(QLatin1Char('.')) || key.startsWith(QLatin1Char('@')))
        return std::nullopt;
    if (const AttributeDescription *a = findAttribute(entity, key))
        return attributeComparison(quotedColumn(key), *a, p);
    if (const RelationshipDescription *r = findToOne(entity, key))
        return toOneComparison(quotedColumn(key + QLatin1String("_id")), r->destination, p, context);
    return std::nullopt;
}

// `context`: the fetching context, if known (makes identity comparisons with its objects exact).
std::optional<SqlPart> translate(
    const Predicate &p, const EntityDescription &entity, const ManagedObjectContext *context)
{
    switch (p.type()) {
    case Predicate::Type::Invalid:
    case Predicate::Type::False:
        return SqlPart { QStringLiteral("0"), {} };
    case Predicate::Type::True:
        return SqlPart { QStringLiteral("1"), {} };
    case Predicate::Type::Comparison:
        return comparisonToSql(p, entity, context);
    case Predicate::Type::Not: {
        const auto inner = translate(p.subpredicates().value(0), entity, context);
        if (!inner || !inner->exact)
            return std::nullopt;
        // NULL counts as false inside, so it must become true outside.
        SqlPart out = *inner;
        out.where = QStringLiteral("NOT IFNULL((%1), 0)").arg(inner->where);
        return out;
    }
    case Predicate::Type::And:
    case Predicate::Type::Or: {
        const bool isAnd = p.type() == Predicate::Type::And;
        const QList<Predicate> subs = p.subpredicates();
        if (subs.isEmpty())
            return SqlPart { isAnd ? QStringLiteral("1") : QStringLiteral("0"), {} };
        SqlPart out;
        out.terms = 0;
        QStringList clauses;
        for (const Predicate &sub : subs) {
            auto part = translate(sub, entity, context);
            if (part && out.terms + part->terms > MaximumTerms)
                part.reset();
            if (!part) {
                // Leaving out a conjunct only widens an AND; an OR cannot do without one.
                if (!isAnd)
                    return std::nullopt;
                out.exact = false;
                continue;
            }
            clauses << QLatin1Char('(') + part->where + QLatin1Char(')');
            out.bindings << part->bindings;
            out.exact = out.exact && part->exact;
            out.terms += part->terms;
        }
        if (clauses.isEmpty())
            return std::nullopt;
        out.where = clauses.join(isAnd ? QLatin1String(" AND ") : QLatin1String(" OR "));
        return out;
    }
    }
    return std::nullopt;
}

// A key condition of one comparison: equality, a literal LIKE, a prefix or a list of a
// String attribute with texts (no options), or equality or a list of a to-one with objects.
std::optional<KeyCondition> comparisonCondition(const Predicate &p, const EntityDescription &entity)
{
    if (p.quantifier() != Predicate::Quantifier::Direct || !p.leftExpression().isKeyPath()
        || !p.rightExpression().isConstant() || p.options().toInt() != 0)
        return std::nullopt;
    const QString key = p.leftExpression().relativeKeyPath();
    const QVariant constant = p.rightExpression().constantValue();
    const Op op = p.operatorType();
    const QVariantList values = op == Op::In
        ? (kvc::isCollection(constant) ? Expression::elements(constant) : QVariantList())
        : QVariantList { constant };
    if (values.isEmpty())
        return std::nullopt;
    if (const AttributeDescription *a = findAttribute(entity, key)) {
        if (a->type != AttributeType::String)
            return std::nullopt;
        for (const QVariant &v : values)
            if (v.typeId() != QMetaType::QString || v.toString().isEmpty())
                return std::nullopt;
        if (op == Op::EqualTo || op == Op::In || (op == Op::Like && isLiteralLike(values.first().toString())))
            return KeyCondition { key, values, false };
        if (op == Op::BeginsWith)
            return KeyCondition { key, values, true };
        return std::nullopt;
    }
    if (findToOne(entity, key) && (op == Op::EqualTo || op == Op::In)) {
        for (const QVariant &v : values)
            if (!qobject_cast<const ManagedObject *>(kvc::objectFrom(v)))
                return std::nullopt;
        return KeyCondition { key, values, false };
    }
    return std::nullopt;
}

std::optional<KeyCondition> conditionOf(const Predicate &p, const EntityDescription &entity)
{
    if (p.type() == Predicate::Type::Comparison)
        return comparisonCondition(p, entity);
    if (p.type() != Predicate::Type::And)
        return std::nullopt;
    // Any conjunct's condition holds for the whole; the first equality is the narrowest guess.
    std::optional<KeyCondition> best;
    for (const Predicate &sub : p.subpredicates()) {
        auto c = conditionOf(sub, entity);
        if (c && (!best || (best->prefix && !c->prefix)))
            best = std::move(c);
        if (best && !best->prefix)
            break;
    }
    return best;
}

} // namespace

std::optional<KeyCondition> PredicateFilter::keyCondition(const EntityDescription &entity) const
{
    return conditionOf(m_predicate, entity);
}

bool PredicateFilter::matches(const ManagedObject *object) const
{
    return m_predicate.evaluate(kvc::objectValue(const_cast<ManagedObject *>(object)));
}

std::optional<SqlFilter> PredicateFilter::toSql(const EntityDescription &entity) const
{
    return toSqlForFetch(entity, nullptr);
}

std::optional<SqlFilter> PredicateFilter::toSqlForFetch(
    const EntityDescription &entity, const ManagedObjectContext *context) const
{
    const auto part = translate(m_predicate, entity, context);
    if (!part)
        return std::nullopt;
    return SqlFilter { part->where, part->bindings, part->exact };
}

std::shared_ptr<const ObjectFilter> predicateFilter(const Predicate &predicate)
{
    return std::make_shared<PredicateFilter>(predicate);
}
