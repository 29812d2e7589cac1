#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// Key-value coding: reading values by key and key path, the way predicates, sort
// descriptors, exports and item models read entities and plain records.
//
// A value is a QVariant holding one of:
//  - a plain value (QString, number, bool, QDateTime, QByteArray, ...), or null for none;
//  - an object: a QObject* that implements KeyValueCoding (entities do);
//  - a record: QVariantMap (dictionary with fixed string keys);
//  - a collection: QVariantList (to-many relationships, arrays).
class KeyValueCoding
{
public:
    virtual ~KeyValueCoding() = default;
    // The value of one key; an invalid QVariant when the key is unknown.
    virtual QVariant valueForKey(const QString &key) const = 0;
    // Whether the key names a property of this object (stored, derived or relationship).
    virtual bool hasKey(const QString &key) const = 0;
};

namespace kvc {

// Wraps an object for use as a value.
QVariant objectValue(QObject *object);
// The object a value holds, or nullptr.
QObject *objectFrom(const QVariant &value);
KeyValueCoding *kvcFrom(const QVariant &value);

// One key of a value: an object's property, a record's entry, or for a collection the
// list of each element's value ("@count" gives the element count).
QVariant valueForKey(const QVariant &object, const QString &key);

// A dotted key path. Collection operators "@count", "@min.k", "@max.k", "@avg.k" and
// "@sum.k" apply to the collection reached so far; "SELF" is the value itself.
QVariant valueForKeyPath(const QVariant &object, const QString &keyPath);

// Whether a key path can be resolved on objects of which `sample` is one (used to reject
// unknown key paths in untrusted predicate text). Checks only the first key of the path
// against objects; records and nulls accept any key.
bool isKnownKey(const QVariant &sample, const QString &key);

// Total order used by sort descriptors and predicate comparisons: null sorts first;
// numbers (including Booleans) numerically; dates by time; strings by code points.
// Returns <0, 0, >0. `comparable` is set false when the two values cannot be ordered.
int compareValues(const QVariant &a, const QVariant &b, bool *comparable = nullptr);

bool isNumber(const QVariant &v);
bool isCollection(const QVariant &v);

} // namespace kvc
