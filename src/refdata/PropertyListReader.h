#pragma once

#include <QByteArray>
#include <QVariant>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Reads a property list (XML or binary) into Qt values: dictionaries become QVariantMap,
// arrays QVariantList, strings QString, integers qint64, reals double, Booleans bool, dates
// QDateTime (UTC) and data QByteArray.
class PropertyListReader
{
public:
    // The top-level value; none when the bytes are not a property list, a dictionary key holds
    // U+0000, values nest deeper than 64 below the root or the limits below are passed.
    static std::optional<QVariant> read(const QByteArray &data);
    // The file's top-level dictionary; none when the file cannot be read or does not hold one.
    static std::optional<QVariantMap> readDictionary(const QString &path);

    // The value of a libplist node (plist_t) that is neither an array nor a dictionary;
    // invalid for those.
    static QVariant scalar(void *node);
    // Calls `visit` with each key and value of a dictionary node, in order. Only for nodes
    // that keysWithNul() leads to no key holding U+0000.
    static void forEachEntry(void *dict, const std::function<void(const char *key, void *value)> &visit);

    // Dictionary keys holding U+0000, found in the bytes: libplist aborts when it hands out such
    // a key, and a binary property list can hold one (an ASCII or UTF-16 string may hold any
    // character). An XML property list never gives one.
    struct KeysWithNul
    {
        bool any = false; // a key that the root leads to holds U+0000
        // By position in a root array (or set): whether the item leads to such a key; empty
        // when none does.
        std::vector<bool> inItem;
    };
    static KeysWithNul keysWithNul(const char *data, size_t size);

    // What libplist would build of the bytes, measured on them before it builds anything:
    // libplist makes and frees its trees recursively (a deep one overflows the stack), and
    // makes a binary object, its text included, once for every reference to it (a small file
    // can hold billions of values). An XML property list's tags are scanned as libplist reads
    // them; a binary one's objects are walked from the root, in memory after the objects
    // reached (not the offset table). Nesting counts arrays and dictionaries, the root's
    // included; values count every node libplist makes, keys included; text counts the bytes
    // of strings, keys and data it copies (an XML list's are in the file, and not counted).
    enum class Shape { Within, TooDeep, TooManyValues, TooMuchText };
    static Shape shape(
        const char *data, size_t size, int maxNesting, uint64_t maxValues, uint64_t maxText = UINT64_MAX);

    // What read() lets libplist build, and the scan backups' reader too: several times what a
    // backup of 10,000 hosts with 100 pings each holds (5.3 million values). Bytes that make
    // many values make them from references: beyond kFreeValues, one value for every two bytes.
    static constexpr uint64_t kMaxValues = 16'000'000;
    static constexpr uint64_t kFreeValues = 2'000'000;
    static constexpr uint64_t kMaxTextBytes = uint64_t(512) << 20;
    static uint64_t maxValues(uint64_t size) { return std::min(kMaxValues, kFreeValues + size / 2); }
};
