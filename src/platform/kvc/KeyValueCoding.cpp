#include "KeyValueCoding.h"

#include "platform/MetaTypes.h"

#include <QDateTime>

#include <cmath>

namespace kvc {

QVariant objectValue(QObject *object) { return object ? QVariant::fromValue<QObject *>(object) : QVariant(); }

QObject *objectFrom(const QVariant &value)
{
    if (value.metaType().flags() & QMetaType::PointerToQObject)
        return value.value<QObject *>();
    return nullptr;
}

KeyValueCoding *kvcFrom(const QVariant &value) { return dynamic_cast<KeyValueCoding *>(objectFrom(value)); }

bool isNumber(const QVariant &v) { return metatypes::isNumber(v.typeId()); }

bool isCollection(const QVariant &v) { return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList; }

static QVariantList toList(const QVariant &v)
{
    if (v.typeId() == QMetaType::QStringList) {
        QVariantList out;
        for (const QString &s : v.toStringList())
            out << s;
        return out;
    }
    return v.toList();
}

QVariant valueForKey(const QVariant &object, const QString &key)
{
    if (key == QLatin1String("SELF"))
        return object;
    if (isCollection(object)) {
        const QVariantList list = toList(object);
        if (key == QLatin1String("@count"))
            return qlonglong(list.size());
        QVariantList out;
        out.reserve(list.size());
        for (const QVariant &e : list)
            out << valueForKey(e, key);
        return out;
    }
    if (KeyValueCoding *k = kvcFrom(object))
        return k->valueForKey(key);
    if (object.typeId() == QMetaType::QVariantMap)
        return object.toMap().value(key);
    if (object.typeId() == QMetaType::QVariantHash)
        return object.toHash().value(key);
    return {};
}

static QVariant aggregate(const QString &op, const QVariantList &values)
{
    if (op == QLatin1String("@count"))
        return qlonglong(values.size());
    QVariant best;
    double sum = 0;
    int n = 0;
    for (const QVariant &v : values) {
        if (v.isNull() || !v.isValid())
            continue;
        if (op == QLatin1String("@min") || op == QLatin1String("@max")) {
            bool ok = true;
            if (!best.isValid()) {
                best = v;
                continue;
            }
            const int c = compareValues(v, best, &ok);
            if (ok && ((op == QLatin1String("@min") && c < 0) || (op == QLatin1String("@max") && c > 0)))
                best = v;
        } else {
            bool ok = false;
            const double d = v.toDouble(&ok);
            if (ok) {
                sum += d;
                ++n;
            }
        }
    }
    if (op == QLatin1String("@min") || op == QLatin1String("@max"))
        return best;
    if (op == QLatin1String("@sum"))
        return sum;
    if (op == QLatin1String("@avg"))
        return n ? QVariant(sum / n) : QVariant();
    return {};
}

QVariant valueForKeyPath(const QVariant &object, const QString &keyPath)
{
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    QVariant current = object;
    for (int i = 0; i < keys.size(); ++i) {
        const QString &key = keys.at(i);
        if (key.startsWith(QLatin1Char('@'))) {
            const QVariantList list = isCollection(current) ? toList(current) : QVariantList{current};
            if (key == QLatin1String("@count"))
                return qlonglong(list.size());
            // "@max.rest.of.path": apply the rest to each element, then aggregate.
            const QString rest = keys.mid(i + 1).join(QLatin1Char('.'));
            QVariantList values;
            values.reserve(list.size());
            for (const QVariant &e : list)
                values << (rest.isEmpty() ? e : valueForKeyPath(e, rest));
            return aggregate(key, values);
        }
        current = valueForKey(current, key);
        if (!current.isValid())
            return {};
    }
    return current;
}

bool isKnownKey(const QVariant &sample, const QString &key)
{
    if (key == QLatin1String("SELF") || key.startsWith(QLatin1Char('@')))
        return true;
    if (KeyValueCoding *k = kvcFrom(sample))
        return k->hasKey(key);
    return true;
}

int compareValues(const QVariant &a, const QVariant &b, bool *comparable)
{
    if (comparable)
        *comparable = true;
    const bool an = a.isNull() || !a.isValid();
    const bool bn = b.isNull() || !b.isValid();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        if (std::isnan(x) || std::isnan(y)) {
            if (comparable)
                *comparable = false;
            return 0;
        }
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseSensitive);
    if (objectFrom(a) || objectFrom(b)) {
        QObject *x = objectFrom(a), *y = objectFrom(b);
        if (x == y)
            return 0;
        if (comparable)
            *comparable = false;
        return x < y ? -1 : 1;
    }
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    if (comparable)
        *comparable = false;
    return 0;
}

} // namespace kvc
