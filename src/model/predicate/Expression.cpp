#include "Expression.h"

#include "platform/QuotedString.h"

#include "platform/kvc/KeyValueCoding.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaObject>
#include <cmath>

namespace {
// Seconds between the Unix epoch and 2001-01-01T00:00:00Z, the reference date that
// printed date constants count from.
constexpr qint64 ReferenceDateMSecs = 978307200000LL;
} // namespace

Expression Expression::constant(const QVariant &value)
{
    Expression e;
    e.m_type = Type::Constant;
    e.m_value = value;
    return e;
}

Expression Expression::keyPath(const QString &path)
{
    Expression e;
    e.m_type = Type::KeyPath;
    e.m_keyPath = path;
    return e;
}

QString Expression::relativeKeyPath() const
{
    if (m_type != Type::KeyPath || m_keyPath == QLatin1String("SELF"))
        return {};
    if (m_keyPath.startsWith(QLatin1String("SELF.")))
        return m_keyPath.mid(5);
    return m_keyPath;
}

QVariant Expression::evaluate(const QVariant &object) const
{
    if (m_type == Type::Constant)
        return m_value;
    if (m_keyPath == QLatin1String("SELF"))
        return object;
    return kvc::valueForKeyPath(object, relativeKeyPath());
}

QString Expression::format() const
{
    return m_type == Type::KeyPath ? m_keyPath : formatValue(m_value);
}

bool Expression::isNil(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    return (value.metaType().flags() & QMetaType::PointerToQObject) && !kvc::objectFrom(value);
}

QVariantList Expression::elements(const QVariant &collection)
{
    return collection.toList();
}

QString Expression::quotedString(const QString &text) { return ::quotedString(text); }

static QString formatNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (d == 0)
            return QStringLiteral("0"); // also -0, which would not read back as a double
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    default:
        return QString::number(value.toLongLong());
    }
}

QString Expression::formatValue(const QVariant &value)
{
    if (isNil(value))
        return QStringLiteral("nil");
    if (kvc::isNumber(value))
        return formatNumber(value);
    if (kvc::isCollection(value)) {
        QStringList parts;
        for (const QVariant &e : elements(value))
            parts << formatValue(e);
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    if (QObject *o = kvc::objectFrom(value))
        return QStringLiteral("<%1 0x%2>").arg(QLatin1String(o->metaObject()->className())).arg(quintptr(o), 0, 16);
    switch (value.typeId()) {
    case QMetaType::QString:
        return quotedString(value.toString());
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - ReferenceDateMSecs;
        return QStringLiteral("CAST(%1, \"NSDate\")").arg(double(ms) / 1000.0, 0, 'f', 6);
    }
    default:
        return quotedString(value.toString());
    }
}
