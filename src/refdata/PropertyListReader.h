#pragma once

#include <QByteArray>
#include <QVariant>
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
};
