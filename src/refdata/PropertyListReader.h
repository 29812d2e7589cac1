#pragma once

#include <QByteArray>
#include <QVariant>
#include <functional>
#include <optional>

// Reads a property list (XML or binary) into Qt values: dictionaries become QVariantMap,
// arrays QVariantList, strings QString, integers qint64, reals double, Booleans bool, dates
// QDateTime (UTC) and data QByteArray.
class PropertyListReader
{
public:
    // The top-level value; none when the bytes are not a property list.
    static std::optional<QVariant> read(const QByteArray &data);
    // The file's top-level dictionary; none when the file cannot be read or does not hold one.
    static std::optional<QVariantMap> readDictionary(const QString &path);

    // The value of a libplist node (plist_t) that is neither an array nor a dictionary;
    // invalid for those.
    static QVariant scalar(void *node);
    // Calls `visit` with each key and value of a dictionary node, in order.
    static void forEachEntry(void *dict, const std::function<void(const char *key, void *value)> &visit);
};
