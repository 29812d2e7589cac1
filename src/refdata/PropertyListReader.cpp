#include "refdata/PropertyListReader.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Seconds between the Unix epoch and the property-list epoch, 2001-01-01 00:00:00 UTC.
constexpr qint64 kPlistEpoch = 978307200;

// Dictionary keys repeat in every entry of a list: each distinct key is decoded once and its
// QString shared by every map that holds it.
struct KeyHash
{
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
};
using KeyCache = std::unordered_map<std::string, QString, KeyHash, std::equal_to<>>;

QString cachedKey(KeyCache &keys, const char *key)
{
    const std::string_view view(key);
    if (const auto it = keys.find(view); it != keys.end())
        return it->second;
    return keys.emplace(std::string(view), QString::fromUtf8(key, qsizetype(view.size()))).first->second;
}

QVariant toVariant(plist_t node, int depth, KeyCache &keys)
{
    if (depth > 64) // deeper than any table we ship: treat as malformed rather than recurse on
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        PropertyListReader::forEachEntry(node, [&](const char *key, plist_t value) {
            // Keys come sorted from every writer we know: the end is the usual place.
            map.insert(map.cend(), cachedKey(keys, key), toVariant(value, depth + 1, keys));
        });
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            list.append(toVariant(plist_array_get_item(node, i), depth + 1, keys));
        return list;
    }
    default:
        return PropertyListReader::scalar(node);
    }
}

} // namespace

QVariant PropertyListReader::scalar(void *node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, qsizetype(length));
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Negative integers come back as their two's complement.
        return qint64(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return bool(v);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return QDateTime::fromMSecsSinceEpoch((kPlistEpoch + sec) * 1000 + usec / 1000, QTimeZone::utc());
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return QByteArray(bytes, qsizetype(length));
    }
    default:
        return {};
    }
}

void PropertyListReader::forEachEntry(void *dict, const std::function<void(const char *key, void *value)> &visit)
{
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!value) {
            free(key);
            break;
        }
        visit(key, value);
        free(key);
    }
    free(it);
}

std::optional<QVariant> PropertyListReader::read(const QByteArray &data)
{
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root)
        return std::nullopt;
    std::unique_ptr<void, decltype(&plist_free)> guard(root, &plist_free);
    KeyCache keys;
    QVariant value = toVariant(root, 0, keys);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

std::optional<QVariantMap> PropertyListReader::readDictionary(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QVariant> value = read(file.readAll());
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}
