#include "Predicate.h"

#include "PredicateParser.h"
#include "platform/kvc/KeyValueCoding.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cstdio>
#include <limits>
#include <optional>

struct Predicate::Node
{
    Type type = Type::Invalid;
    QString error;
    QList<Predicate> subpredicates;
    Expression left;
    Expression right;
    Operator op = Operator::EqualTo;
    Quantifier quantifier = Quantifier::Direct;
    Options options = NoOptions;
    // MATCHES with a constant pattern: compiled once.
    std::optional<QRegularExpression> regex;
};

namespace {

QString stripDiacritics(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    return out;
}

QString fold(const QString &text, Predicate::Options options)
{
    QString out = text;
    if (options & Predicate::DiacriticInsensitive)
        out = stripDiacritics(out);
    if (options & Predicate::CaseInsensitive)
        out = out.toCaseFolded();
    return out;
}

bool isString(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}
bool isDate(const QVariant &v)
{
    return v.typeId() == QMetaType::QDateTime;
}
bool isObject(const QVariant &v)
{
    return v.metaType().flags() & QMetaType::PointerToQObject;
}

bool isFloating(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isUnsignedLarge(const QVariant &v)
{
    return (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong)
        && v.toULongLong() > quint64(std::numeric_limits<qint64>::max());
}

// Numbers (Booleans included) compare by value across their types.
std::optional<int> compareNumbers(const QVariant &a, const QVariant &b)
{
    if (!isFloating(a) && !isFloating(b)) {
        if (isUnsignedLarge(a) || isUnsignedLarge(b)) {
            // At least one is above the signed range; a negative signed value is smaller.
            const bool aNeg = !isUnsignedLarge(a) && a.toLongLong() < 0;
            const bool bNeg = !isUnsignedLarge(b) && b.toLongLong() < 0;
            if (aNeg || bNeg)
                return aNeg == bNeg ? 0 : (aNeg ? -1 : 1);
            const quint64 x = a.toULongLong(), y = b.toULongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const double x = a.toDouble(), y = b.toDouble();
    if (std::isnan(x) || std::isnan(y))
        return std::nullopt;
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool equalValues(const QVariant &a, const QVariant &b, Predicate::Options options)
{
    const bool aNil = Expression::isNil(a), bNil = Expression::isNil(b);
    if (aNil || bNil)
        return aNil && bNil;
    if (kvc::isNumber(a) && kvc::isNumber(b)) {
        const auto c = compareNumbers(a, b);
        return c && *c == 0;
    }
    if (isString(a) && isString(b))
        return fold(a.toString(), options) == fold(b.toString(), options);
    if (isDate(a) && isDate(b))
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch();
    if (isObject(a) || isObject(b))
        return isObject(a) && isObject(b) && kvc::objectFrom(a) == kvc::objectFrom(b);
    if (kvc::isCollection(a) && kvc::isCollection(b)) {
        const QVariantList x = Expression::elements(a), y = Expression::elements(b);
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!equalValues(x.at(i), y.at(i), options))
                return false;
        return true;
    }
    if (a.typeId() == b.typeId() && !kvc::isCollection(a))
        return a == b;
    return false;
}

// Ordering for <, <=, >, >=: numbers, strings and dates among themselves; nil and other
// pairs are unordered (the comparison is false).
std::optional<int> orderValues(const QVariant &a, const QVariant &b, Predicate::Options options)
{
    if (Expression::isNil(a) || Expression::isNil(b))
        return std::nullopt;
    if (kvc::isNumber(a) && kvc::isNumber(b))
        return compareNumbers(a, b);
    if (isString(a) && isString(b)) {
        const int c = fold(a.toString(), options).compare(fold(b.toString(), options));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (isDate(a) && isDate(b)) {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return std::nullopt;
}

// LIKE over code points: * any run (also empty), ? exactly one code point.
bool likeMatch(const QList<uint> &s, const QList<uint> &p)
{
    qsizetype i = 0, j = 0, star = -1, mark = 0;
    while (i < s.size()) {
        if (j < p.size() && p.at(j) == '*') {
            star = j++;
            mark = i;
        } else if (j < p.size() && (p.at(j) == '?' || p.at(j) == s.at(i))) {
            ++i;
            ++j;
        } else if (star >= 0) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < p.size() && p.at(j) == '*')
        ++j;
    return j == p.size();
}

std::optional<QRegularExpression> compileRegex(const QString &pattern, Predicate::Options options)
{
    const QString text = (options & Predicate::DiacriticInsensitive) ? stripDiacritics(pattern) : pattern;
    QRegularExpression::PatternOptions po = QRegularExpression::UseUnicodePropertiesOption;
    if (options & Predicate::CaseInsensitive)
        po |= QRegularExpression::CaseInsensitiveOption;
    // The pattern must be valid on its own, not only once wrapped into the anchors.
    if (!QRegularExpression(text, po).isValid())
        return std::nullopt;
    QRegularExpression re(QRegularExpression::anchoredPattern(text), po);
    if (!re.isValid())
        return std::nullopt;
    re.optimize();
    return re;
}

bool stringOperation(Predicate::Operator op, const QString &left, const QString &right, Predicate::Options options,
    const std::optional<QRegularExpression> &compiled)
{
    if (op == Predicate::Operator::Matches) {
        const QString subject = (options & Predicate::DiacriticInsensitive) ? stripDiacritics(left) : left;
        if (compiled)
            return compiled->match(subject).hasMatch();
        const auto re = compileRegex(right, options);
        return re && re->match(subject).hasMatch();
    }
    const QString l = fold(left, options), r = fold(right, options);
    switch (op) {
    case Predicate::Operator::Like:
        return likeMatch(l.toUcs4(), r.toUcs4());
    case Predicate::Operator::BeginsWith:
        return l.startsWith(r);
    case Predicate::Operator::EndsWith:
        return l.endsWith(r);
    case Predicate::Operator::Contains:
        return l.contains(r);
    default:
        return false;
    }
}

bool collectionContains(const QVariant &collection, const QVariant &value, Predicate::Options options)
{
    for (const QVariant &e : Expression::elements(collection))
        if (equalValues(e, value, options))
            return true;
    return false;
}

bool compareOnce(const Predicate::Node &n, const QVariant &l, const QVariant &r)
{
    using Op = Predicate::Operator;
    switch (n.op) {
    case Op::EqualTo:
        return equalValues(l, r, n.options);
    case Op::NotEqualTo:
        return !equalValues(l, r, n.options);
    case Op::LessThan:
    case Op::LessThanOrEqualTo:
    case Op::GreaterThan:
    case Op::GreaterThanOrEqualTo: {
        const auto c = orderValues(l, r, n.options);
        if (!c)
            return false;
        if (n.op == Op::LessThan)
            return *c < 0;
        if (n.op == Op::LessThanOrEqualTo)
            return *c <= 0;
        if (n.op == Op::GreaterThan)
            return *c > 0;
        return *c >= 0;
    }
    case Op::Contains:
        if (kvc::isCollection(l))
            return collectionContains(l, r, n.options);
        return isString(l) && isString(r) && stringOperation(n.op, l.toString(), r.toString(), n.options, n.regex);
    case Op::In:
        if (kvc::isCollection(r))
            return collectionContains(r, l, n.options);
        return isString(l) && isString(r)
            && stringOperation(Op::Contains, r.toString(), l.toString(), n.options, std::nullopt);
    case Op::Like:
    case Op::BeginsWith:
    case Op::EndsWith:
    case Op::Matches:
        return isString(l) && isString(r) && stringOperation(n.op, l.toString(), r.toString(), n.options, n.regex);
    }
    return false;
}

// The leaves of a possibly nested collection (a to-many path through a to-many gives a
// list of lists). Nil elements stay; quantifiedElements() maps nil itself to no elements
// and a single value to itself.
void flatten(const QVariant &value, QVariantList &out)
{
    if (kvc::isCollection(value)) {
        for (const QVariant &e : Expression::elements(value))
            flatten(e, out);
    } else {
        out << value;
    }
}

QVariantList quantifiedElements(const QVariant &value)
{
    QVariantList out;
    if (kvc::isCollection(value))
        flatten(value, out);
    else if (!Expression::isNil(value))
        out << value;
    return out;
}

bool evaluateNode(const Predicate::Node &n, const QVariant &object)
{
    switch (n.type) {
    case Predicate::Type::Invalid:
    case Predicate::Type::False:
        return false;
    case Predicate::Type::True:
        return true;
    case Predicate::Type::And:
        for (const Predicate &p : n.subpredicates)
            if (!p.evaluate(object))
                return false;
        return true;
    case Predicate::Type::Or:
        for (const Predicate &p : n.subpredicates)
            if (p.evaluate(object))
                return true;
        return false;
    case Predicate::Type::Not:
        return !n.subpredicates.value(0).evaluate(object);
    case Predicate::Type::Comparison:
        break;
    }
    const QVariant l = n.left.evaluate(object);
    const QVariant r = n.right.evaluate(object);
    if (n.quantifier == Predicate::Quantifier::Direct)
        return compareOnce(n, l, r);
    const QVariantList elements = quantifiedElements(l);
    for (const QVariant &e : elements) {
        const bool match = compareOnce(n, e, r);
        if (match && n.quantifier != Predicate::Quantifier::All)
            return n.quantifier == Predicate::Quantifier::Any;
        if (!match && n.quantifier == Predicate::Quantifier::All)
            return false;
    }
    return n.quantifier != Predicate::Quantifier::Any;
}

QString formatNested(const Predicate &p)
{
    const Predicate e = Predicate::collapsed(p);
    const QString text = e.format();
    if (e.type() == Predicate::Type::And || e.type() == Predicate::Type::Or)
        return QLatin1Char('(') + text + QLatin1Char(')');
    return text;
}

} // namespace

Predicate Predicate::collapsed(Predicate p)
{
    while ((p.type() == Type::And || p.type() == Type::Or) && p.subpredicates().size() == 1)
        p = p.subpredicates().first();
    if (p.type() == Type::And && p.subpredicates().isEmpty())
        return truePredicate();
    if (p.type() == Type::Or && p.subpredicates().isEmpty())
        return falsePredicate();
    return p;
}

Predicate Predicate::invalid(const QString &error)
{
    auto n = std::make_shared<Node>();
    n->error = error.isEmpty() ? QStringLiteral("invalid predicate") : error;
    return Predicate(n);
}

Predicate Predicate::parse(const QString &format, const QVariantList &arguments, QString *error)
{
    PredicateParser parser(format, arguments);
    Predicate p = parser.parse();
    if (error)
        *error = p.errorString();
    return p;
}

static QString printableForLog(const QString &text)
{
    constexpr int MaximumShown = 200;
    QString out;
    for (const QChar c : text.left(MaximumShown))
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(u' ') : c;
    if (text.size() > MaximumShown)
        out += QStringLiteral("...");
    return out;
}

Predicate Predicate::parseUntrusted(
    const QString &text, const QString &logTag, const std::function<bool(const QString &)> &isKnownKey)
{
    QString error;
    Predicate p = parse(text, {}, &error);
    if (p.isValid() && isKnownKey && !p.validateKeys(isKnownKey, &error))
        p = invalid(error);
    if (!p.isValid()) {
        const QString line = QStringLiteral("WARNING: #%1; Couldn't use predicate (%2): %3\n")
                                 .arg(printableForLog(logTag), printableForLog(error), printableForLog(text));
        std::fputs(line.toUtf8().constData(), stderr);
    }
    return p;
}

Predicate Predicate::truePredicate()
{
    static const Predicate p = [] {
        auto n = std::make_shared<Node>();
        n->type = Type::True;
        return Predicate(n);
    }();
    return p;
}

Predicate Predicate::falsePredicate()
{
    static const Predicate p = [] {
        auto n = std::make_shared<Node>();
        n->type = Type::False;
        return Predicate(n);
    }();
    return p;
}

Predicate Predicate::comparison(
    const Expression &left, Operator op, const Expression &right, Quantifier quantifier, Options options)
{
    auto n = std::make_shared<Node>();
    n->type = Type::Comparison;
    n->left = left;
    n->right = right;
    n->op = op;
    n->quantifier = quantifier;
    n->options = options;
    if (op == Operator::Matches && right.isConstant() && isString(right.constantValue())) {
        n->regex = compileRegex(right.constantValue().toString(), options);
        if (!n->regex)
            return invalid(QStringLiteral("invalid regular expression %1").arg(right.format()));
    }
    return Predicate(n);
}

Predicate Predicate::compound(Type type, const QList<Predicate> &subpredicates)
{
    for (const Predicate &p : subpredicates)
        if (!p.isValid())
            return p;
    auto n = std::make_shared<Node>();
    n->type = type;
    n->subpredicates = subpredicates;
    return Predicate(n);
}

Predicate Predicate::andPredicate(const QList<Predicate> &subpredicates)
{
    return compound(Type::And, subpredicates);
}
Predicate Predicate::orPredicate(const QList<Predicate> &subpredicates)
{
    return compound(Type::Or, subpredicates);
}
Predicate Predicate::notPredicate(const Predicate &subpredicate)
{
    return compound(Type::Not, { subpredicate });
}

bool Predicate::isValid() const
{
    return d && d->type != Type::Invalid;
}

QString Predicate::errorString() const
{
    if (!d)
        return QStringLiteral("no predicate");
    return d->error;
}

Predicate::Type Predicate::type() const
{
    return d ? d->type : Type::Invalid;
}
QList<Predicate> Predicate::subpredicates() const
{
    return d ? d->subpredicates : QList<Predicate>();
}
Expression Predicate::leftExpression() const
{
    return d ? d->left : Expression();
}
Expression Predicate::rightExpression() const
{
    return d ? d->right : Expression();
}
Predicate::Operator Predicate::operatorType() const
{
    return d ? d->op : Operator::EqualTo;
}
Predicate::Quantifier Predicate::quantifier() const
{
    return d ? d->quantifier : Quantifier::Direct;
}
Predicate::Options Predicate::options() const
{
    return d ? d->options : NoOptions;
}

QString Predicate::operatorName(Operator op)
{
    switch (op) {
    case Operator::EqualTo:
        return QStringLiteral("==");
    case Operator::NotEqualTo:
        return QStringLiteral("!=");
    case Operator::LessThan:
        return QStringLiteral("<");
    case Operator::LessThanOrEqualTo:
        return QStringLiteral("<=");
    case Operator::GreaterThan:
        return QStringLiteral(">");
    case Operator::GreaterThanOrEqualTo:
        return QStringLiteral(">=");
    case Operator::Like:
        return QStringLiteral("LIKE");
    case Operator::Contains:
        return QStringLiteral("CONTAINS");
    case Operator::BeginsWith:
        return QStringLiteral("BEGINSWITH");
    case Operator::EndsWith:
        return QStringLiteral("ENDSWITH");
    case Operator::Matches:
        return QStringLiteral("MATCHES");
    case Operator::In:
        return QStringLiteral("IN");
    }
    return {};
}

QString Predicate::format() const
{
    switch (type()) {
    case Type::Invalid:
        return {};
    case Type::True:
        return QStringLiteral("TRUEPREDICATE");
    case Type::False:
        return QStringLiteral("FALSEPREDICATE");
    case Type::Not:
        return QStringLiteral("NOT ") + formatNested(d->subpredicates.value(0));
    case Type::And:
    case Type::Or: {
        const Predicate e = collapsed(*this);
        if (e.d != d)
            return e.format();
        QStringList parts;
        for (const Predicate &p : d->subpredicates)
            parts << formatNested(p);
        return parts.join(type() == Type::And ? QLatin1String(" AND ") : QLatin1String(" OR "));
    }
    case Type::Comparison:
        break;
    }
    QString text;
    switch (d->quantifier) {
    case Quantifier::Direct:
        break;
    case Quantifier::Any:
        text = QStringLiteral("ANY ");
        break;
    case Quantifier::All:
        text = QStringLiteral("ALL ");
        break;
    case Quantifier::None:
        text = QStringLiteral("NONE ");
        break;
    }
    text += d->left.format() + QLatin1Char(' ') + operatorName(d->op);
    if (d->options & (CaseInsensitive | DiacriticInsensitive)) {
        text += QLatin1Char('[');
        if (d->options & CaseInsensitive)
            text += QLatin1Char('c');
        if (d->options & DiacriticInsensitive)
            text += QLatin1Char('d');
        text += QLatin1Char(']');
    }
    return text + QLatin1Char(' ') + d->right.format();
}

bool Predicate::evaluate(const QVariant &object) const
{
    return d && evaluateNode(*d, object);
}

bool Predicate::validateKeys(const std::function<bool(const QString &)> &isKnown, QString *error) const
{
    if (!isValid()) {
        if (error)
            *error = errorString();
        return false;
    }
    if (d->type == Type::Comparison) {
        for (const Expression &e : { d->left, d->right }) {
            const QString path = e.relativeKeyPath();
            if (e.isKeyPath() && !path.isEmpty() && !isKnown(path)) {
                if (error)
                    *error = QStringLiteral("unknown key path \"%1\"").arg(path);
                return false;
            }
        }
        return true;
    }
    for (const Predicate &p : d->subpredicates)
        if (!p.validateKeys(isKnown, error))
            return false;
    return true;
}

bool Predicate::readsEvaluatedObject() const
{
    if (!isValid())
        return false;
    if (d->type == Type::Comparison) {
        for (const Expression &e : { d->left, d->right })
            if (e.isKeyPath() && e.relativeKeyPath().isEmpty())
                return true;
        return false;
    }
    for (const Predicate &p : d->subpredicates)
        if (p.readsEvaluatedObject())
            return true;
    return false;
}

bool Predicate::validateKeys(const QVariant &sample, QString *error) const
{
    return validateKeys(
        [&sample](const QString &path) { return kvc::isKnownKey(sample, path.section(QLatin1Char('.'), 0, 0)); },
        error);
}
