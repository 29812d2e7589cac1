#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <utility>

// Writes binary property lists (bplist00) of Qt values, also with dictionaries no QVariantMap
// can hold: a key given twice, or holding U+0000. A string of ASCII characters only (U+0000
// included) is written as ASCII, any other in UTF-16, as the platform's writers do; every
// value is an object of its own.
namespace BinaryPropertyList {

// A dictionary with its entries in the order given; put in a QVariant with fromValue().
struct Entries
{
    QList<std::pair<QString, QVariant>> items;
};

// Maps, Entries, lists, strings, integers, doubles, Booleans, dates and data.
QByteArray write(const QVariant &root);

// A list of arrays only, each object written once however often it is referred to: object i
// holds references to the objects listed for it, the root is object 0, and the object after
// the last array is an empty string. Shapes the writer above cannot make: objects shared
// across levels, cycles, references to no object, nesting deeper than a recursion takes.
// Object i is a set instead where `sets` holds true for it.
QByteArray arrays(const QList<QList<quint32>> &arrays, const QList<bool> &sets = {});

// Object bytes ("bplist00" first) made whole: the offset table (four-byte offsets) and the
// trailer, with object 0 as the root and references `referenceWidth` bytes wide.
QByteArray finish(QByteArray objects, const QList<quint32> &offsets, int referenceWidth);
void appendBigEndian(QByteArray &out, quint64 value, int width);

// The entries of a map in its order, with `extra` after them.
Entries entries(const QVariantMap &map, const QList<std::pair<QString, QVariant>> &extra = {});

} // namespace BinaryPropertyList

Q_DECLARE_METATYPE(BinaryPropertyList::Entries)
