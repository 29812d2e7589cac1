#pragma once

#include "Expression.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

// An immutable predicate: a tree of comparisons joined by AND, OR and NOT, parsed from the
// predicate format text (name CONTAINS[c] "iPhone", (type == %@) OR (type = %@), ...),
// printed back in one canonical form, and evaluated against values through key-value
// coding. Copies share the tree.
//
// Arguments of %@, %d and %i are bound as constant values in the tree; they are never
// spliced into text. A default-constructed or failed predicate is invalid: it matches
// nothing and prints as "".
class Predicate
{
public:
    enum class Type { Invalid, True, False, Comparison, And, Or, Not };

    enum class Operator {
        EqualTo, // ==  =
        NotEqualTo, // !=  <>
        LessThan, // <
        LessThanOrEqualTo, // <=  =<
        GreaterThan, // >
        GreaterThanOrEqualTo, // >=  =>
        Like, // LIKE: * any run of characters, ? one character, whole string
        Contains, // CONTAINS: substring, or element of a collection
        BeginsWith, // BEGINSWITH
        EndsWith, // ENDSWITH
        Matches, // MATCHES: regular expression over the whole string
        In, // IN: element of a collection, or substring of a string
    };

    // How a comparison treats a collection on its left.
    enum class Quantifier {
        Direct, // compares the value as it is
        Any, // ANY / SOME: true when one element matches
        All, // ALL: true when every element matches
        None, // NONE: true when no element matches
    };

    enum Option { NoOptions = 0, CaseInsensitive = 1, DiacriticInsensitive = 2 };
    Q_DECLARE_FLAGS(Options, Option)

    // Limits for untrusted text: longer texts and deeper nesting are rejected.
    static constexpr int MaximumLength = 16 * 1024;
    static constexpr int MaximumDepth = 64;

    Predicate() = default;

    // Parses a predicate format text; on failure returns an invalid predicate and sets
    // `error` (also available as errorString()). Extra arguments are ignored. A collection
    // argument is a QVariantList (objects as kvc::objectValue) or a QStringList.
    static Predicate parse(const QString &format, const QVariantList &arguments = {}, QString *error = nullptr);
    // For stored or imported texts (rules, smart folders, backup files): parses without
    // arguments, optionally checks every key path with `isKnownKey` (see validateKeys), and
    // on failure writes "WARNING: #<logTag>; ..." to standard error and returns the invalid
    // predicate, which matches nothing.
    static Predicate parseUntrusted(
        const QString &text, const QString &logTag, const std::function<bool(const QString &)> &isKnownKey = {});

    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate comparison(const Expression &left, Operator op, const Expression &right,
        Quantifier quantifier = Quantifier::Direct, Options options = NoOptions);
    static Predicate andPredicate(const QList<Predicate> &subpredicates);
    static Predicate orPredicate(const QList<Predicate> &subpredicates);
    static Predicate notPredicate(const Predicate &subpredicate);

    bool isValid() const;
    QString errorString() const;
    Type type() const;

    // And, Or: the joined predicates; Not: the one negated predicate.
    QList<Predicate> subpredicates() const;
    // Comparison parts (defaults for other types).
    Expression leftExpression() const;
    Expression rightExpression() const;
    Operator operatorType() const;
    Quantifier quantifier() const;
    Options options() const;

    // The canonical text: e.g. name CONTAINS[c] "abc" AND type == 4; keywords upper case,
    // == for equality, Booleans as 1/0, nested AND/OR in parentheses. parse(format()) gives
    // a predicate that prints the same text (objects and dates, which come only as
    // arguments, print in a descriptive form that does not parse back).
    QString format() const;

    // Evaluates against a value: an object (kvc::objectValue), a record, or a plain value
    // for SELF. Strings compare case- and diacritic-sensitively unless [c]/[d]; numbers and
    // Booleans by value across their types; a string never equals a number; objects by
    // identity; dates by time; nil equals only nil and is ordered with nothing (a null
    // QString is the empty text, not nil). CONTAINS and IN test membership in collections and
    // substrings in strings; ANY, ALL and NONE look through nested to-many values. An invalid
    // predicate matches nothing.
    bool evaluate(const QVariant &object) const;

    // Calls `isKnown` with every key path the predicate reads, relative to the evaluated
    // value ("SELF.name" gives "name"; a bare SELF is not reported). Returns false with
    // `error` set at the first unknown one.
    bool validateKeys(const std::function<bool(const QString &keyPath)> &isKnown, QString *error = nullptr) const;
    // The same, checking the first key of each path against objects like `sample`
    // (kvc::isKnownKey).
    bool validateKeys(const QVariant &sample, QString *error = nullptr) const;
    // Whether a comparison reads the evaluated value itself (a bare SELF), so that the
    // predicate cannot be evaluated against a record of key values.
    bool readsEvaluatedObject() const;

    static QString operatorName(Operator op);
    // The predicate as printed: an AND/OR of one predicate is that predicate, an empty AND
    // is TRUEPREDICATE and an empty OR FALSEPREDICATE.
    static Predicate collapsed(Predicate p);

    struct Node;

private:
    explicit Predicate(std::shared_ptr<const Node> node)
        : d(std::move(node))
    {
    }
    static Predicate invalid(const QString &error);
    // An AND, OR or NOT node; invalid when a part is.
    static Predicate compound(Type type, const QList<Predicate> &subpredicates);
    friend class PredicateParser;

    std::shared_ptr<const Node> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Predicate::Options)
