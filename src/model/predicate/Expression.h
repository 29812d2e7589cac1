#pragma once

#include <QString>
#include <QVariant>

// One side of a comparison: a constant value or a key path. Constants hold plain values,
// objects, nil (an invalid QVariant) or lists of constants (aggregates such as {1, 2}).
// Arguments bound to %@ / %d / %i placeholders become constants.
class Expression
{
public:
    enum class Type { Constant, KeyPath };

    Expression() = default; // the constant nil
    static Expression constant(const QVariant &value);
    // A dotted key path ("name", "scan.identifier", "scans.@count"); "SELF" is the evaluated
    // value itself, and "SELF.x" is the same as "x".
    static Expression keyPath(const QString &path);
    static Expression self() { return keyPath(QStringLiteral("SELF")); }

    Type type() const { return m_type; }
    bool isConstant() const { return m_type == Type::Constant; }
    bool isKeyPath() const { return m_type == Type::KeyPath; }
    QVariant constantValue() const { return m_value; }
    QString keyPath() const { return m_keyPath; }
    // The key path relative to the evaluated value: "SELF.name" -> "name", "SELF" -> "".
    QString relativeKeyPath() const;

    QVariant evaluate(const QVariant &object) const;
    // Canonical text: key paths as written, strings in double quotes with escapes, numbers
    // in decimal, Booleans as 1/0, nil, {a, b} for lists.
    QString format() const;

    static QString formatValue(const QVariant &value);
    static QString quotedString(const QString &text);
    // nil for predicates: an invalid or null QVariant (also a null object pointer).
    static bool isNil(const QVariant &value);
    // The elements of a collection value (QVariantList, or QStringList as strings).
    static QVariantList elements(const QVariant &collection);

private:
    Type m_type = Type::Constant;
    QVariant m_value;
    QString m_keyPath;
};
