#include "refdata/PropertyListReader.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// A binary property list (bplist00) as libplist follows it from its root: the offset table
// gives each object's place; an object is a marker byte (kind in the high four bits, a count
// in the low four, or 15 and an integer object holding the count) and its content; arrays,
// sets and dictionaries hold references (object numbers), a dictionary its keys' and then its
// values'. Nothing is read outside the bytes; where libplist would refuse the file, the
// reference or object is passed over (libplist then gives no document at all).
class BinaryObjects
{
public:
    enum Kind : uint8_t { Ascii = 0x5, Utf16 = 0x6, Array = 0xA, Set = 0xC, Dictionary = 0xD };
    struct Object
    {
        uint8_t kind = 0;
        uint64_t count = 0; // bytes, characters or entries
        size_t content = 0; // offset of what follows the marker and its count
    };

    BinaryObjects(const uchar *data, size_t size)
        : m_data(data)
    {
        constexpr size_t kHeader = 8, kTrailer = 32;
        if (size < kHeader + kTrailer || std::memcmp(data, "bplist00", kHeader) != 0)
            return;
        m_end = size - kTrailer;
        const uchar *trailer = data + m_end;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const uint64_t objects = number(trailer + 8, 8);
        m_root = number(trailer + 16, 8);
        m_table = number(trailer + 24, 8);
        if (m_offsetSize == 0 || m_refSize == 0 || m_table >= m_end)
            return;
        // Only objects whose place is within the bytes.
        m_count = std::min<uint64_t>(objects, (m_end - m_table) / m_offsetSize);
    }

    uint64_t count() const { return m_count; }
    uint64_t root() const { return m_root; }

    std::optional<Object> object(uint64_t index) const
    {
        if (index >= m_count)
            return std::nullopt;
        const uint64_t at = number(m_data + m_table + index * m_offsetSize, m_offsetSize);
        if (at >= m_end)
            return std::nullopt;
        Object o { uint8_t(m_data[at] >> 4), uint64_t(m_data[at] & 0xf), size_t(at) + 1 };
        const bool counted = o.kind == 0x4 || o.kind == Ascii || o.kind == Utf16 || o.kind == Array || o.kind == Set
            || o.kind == Dictionary;
        if (counted && o.count == 0xf) {
            if (o.content >= m_end || m_data[o.content] >> 4 != 0x1)
                return std::nullopt;
            const size_t width = size_t(1) << (m_data[o.content] & 0xf);
            if (width > m_end - o.content - 1)
                return std::nullopt;
            o.count = number(m_data + o.content + 1, width);
            o.content += 1 + width;
        }
        return o;
    }

    // Whether a string object holds U+0000.
    bool holdsNul(const Object &o) const
    {
        const size_t room = m_end - o.content;
        if (o.kind == Ascii)
            return o.count <= room && std::memchr(m_data + o.content, 0, size_t(o.count));
        if (o.kind != Utf16 || o.count > room / 2)
            return false;
        for (const uchar *c = m_data + o.content, *end = c + 2 * o.count; c != end; c += 2)
            if (c[0] == 0 && c[1] == 0)
                return true;
        return false;
    }

    // The references an object holds (none for other kinds or when they do not fit).
    uint64_t references(const Object &o) const
    {
        if (o.kind != Array && o.kind != Set && o.kind != Dictionary)
            return 0;
        const uint64_t fit = (m_end - o.content) / m_refSize;
        const uint64_t n = o.kind == Dictionary ? (o.count <= fit / 2 ? 2 * o.count : fit + 1) : o.count;
        return n <= fit ? n : 0;
    }
    uint64_t reference(const Object &o, uint64_t i) const
    {
        return number(m_data + o.content + i * m_refSize, m_refSize);
    }

private:
    // A big-endian number of `width` bytes; of a wider one the last eight, as libplist reads it.
    static uint64_t number(const uchar *p, size_t width)
    {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    const uchar *m_data;
    size_t m_end = 0; // where the trailer begins
    uint64_t m_table = 0, m_count = 0, m_root = 0;
    size_t m_offsetSize = 0, m_refSize = 0;
};

} // namespace

PropertyListReader::KeysWithNul PropertyListReader::keysWithNul(const char *data, size_t size)
{
    const BinaryObjects objects(reinterpret_cast<const uchar *>(data), size);
    // The strings that hold U+0000: in most files none, and nothing more to do.
    std::vector<bool> nul(objects.count());
    bool someNul = false;
    for (uint64_t i = 0; i < objects.count(); ++i) {
        const std::optional<BinaryObjects::Object> o = objects.object(i);
        if (o && objects.holdsNul(*o))
            nul[i] = someNul = true;
    }
    if (!someNul)
        return {};

    // Whether an object leads to a key that is such a string, each object followed once.
    enum State : uint8_t { New, Open, Clean, Leads };
    std::vector<State> state(objects.count(), New);
    struct Frame
    {
        uint64_t index;
        BinaryObjects::Object object;
        uint64_t references, next;
    };
    std::vector<Frame> stack;
    const auto open = [&](uint64_t index) {
        const std::optional<BinaryObjects::Object> o = objects.object(index);
        state[index] = Open;
        stack.push_back({ index, o.value_or(BinaryObjects::Object()), o ? objects.references(*o) : 0, 0 });
    };
    const auto leads = [&](uint64_t start) {
        if (start >= objects.count() || state[start] != New)
            return start < objects.count() && state[start] == Leads;
        open(start);
        while (!stack.empty()) {
            Frame &top = stack.back();
            if (top.next == top.references) {
                state[top.index] = Clean;
                stack.pop_back();
                continue;
            }
            const uint64_t i = top.next++;
            const uint64_t child = objects.reference(top.object, i);
            if (child >= objects.count())
                continue;
            const bool key = top.object.kind == BinaryObjects::Dictionary && i < top.object.count;
            if ((key && nul[child]) || state[child] == Leads) {
                for (const Frame &f : stack)
                    state[f.index] = Leads;
                stack.clear();
                return true;
            }
            if (state[child] == New) // an Open one is a cycle, which libplist refuses
                open(child);
        }
        return false;
    };

    KeysWithNul found;
    const std::optional<BinaryObjects::Object> root = objects.object(objects.root());
    if (root && (root->kind == BinaryObjects::Array || root->kind == BinaryObjects::Set)) {
        const uint64_t n = objects.references(*root);
        found.inItem.reserve(size_t(n));
        state[objects.root()] = Open;
        for (uint64_t i = 0; i < n; ++i) {
            found.inItem.push_back(leads(objects.reference(*root, i)));
            found.any = found.any || found.inItem.back();
        }
    } else {
        found.any = leads(objects.root());
    }
    return found;
}

namespace {

// The deepest nesting of arrays and dictionaries in an XML property list, read as libplist's
// reader reads it, up to maxNesting + 1. Where libplist would stop at an error the count may
// go on: what follows only raises the maximum.
int xmlNesting(std::string_view xml, int maxNesting)
{
    constexpr size_t npos = std::string_view::npos;
    // The first of `stops` (or the sequence, when `sequence`) from `from` outside "…" runs.
    const auto findOutsideQuotes = [xml](size_t from, std::string_view stops, bool sequence) {
        for (size_t at = from; at < xml.size(); ++at) {
            if (sequence ? xml.substr(at, stops.size()) == stops : stops.find(xml[at]) != npos)
                return at;
            if (xml[at] == '"' && (at = xml.find('"', at + 1)) == npos)
                return npos;
        }
        return npos;
    };
    int depth = 0, deepest = 0;
    for (size_t at = xml.find('<'); at != npos && deepest <= maxNesting; at = xml.find('<', at)) {
        const std::string_view rest = xml.substr(at + 1);
        size_t end = npos;
        if (rest.starts_with('?')) {
            if ((end = findOutsideQuotes(at + 2, "?>", true)) != npos)
                end += 2;
        } else if (rest.starts_with("!--")) {
            if ((end = xml.find("-->", at + 4)) != npos)
                end += 3;
        } else if (rest.starts_with("![CDATA[")) {
            if ((end = xml.find("]]>", at + 9)) != npos)
                end += 3;
        } else if (rest.starts_with("!DOCTYPE")) {
            end = findOutsideQuotes(at + 9, "[>", false);
            if (end != npos && xml[end] == '[' && (end = findOutsideQuotes(end, "]>", true)) != npos)
                ++end;
            if (end != npos)
                ++end;
        } else if (!rest.starts_with('!')) {
            const size_t nameEnd = xml.find_first_of(" \r\n\t<>", at + 1);
            end = nameEnd != npos && xml[nameEnd] != '>' ? findOutsideQuotes(nameEnd, "<>", false) : nameEnd;
            if (end == npos || xml[end] != '>')
                break;
            std::string_view name = xml.substr(at + 1, nameEnd - at - 1);
            const bool empty = xml[end - 1] == '/';
            if (empty && end - 1 < nameEnd) // <array/>
                name = name.substr(0, end - 1 - (at + 1));
            if (name == "array" || name == "dict")
                deepest = std::max(deepest, depth + 1), depth += empty ? 0 : 1;
            else if ((name == "/array" || name == "/dict") && depth > 0)
                --depth;
            ++end;
        }
        if (end == npos)
            break;
        at = end;
    }
    return deepest;
}

} // namespace

PropertyListReader::Shape PropertyListReader::shape(const char *data, size_t size, int maxNesting, uint64_t maxValues)
{
    if (size < 8 || std::memcmp(data, "bplist00", 8) != 0)
        return xmlNesting(std::string_view(data, size), maxNesting) > maxNesting ? Shape::TooDeep : Shape::Within;

    // Each object walked once, depth first. Of a walked one are kept how deep arrays and
    // dictionaries nest in it (itself included) and how many values libplist makes of it.
    const BinaryObjects objects(reinterpret_cast<const uchar *>(data), size);
    if (objects.root() >= objects.count())
        return Shape::Within; // libplist makes nothing of it
    maxNesting = std::clamp(maxNesting, 0, 0xfff0);
    maxValues = std::min<uint64_t>(maxValues, std::numeric_limits<uint32_t>::max() - 1);
    constexpr uint16_t kNew = 0xffff, kOpen = 0xfffe;
    std::vector<uint16_t> nesting(objects.count(), kNew);
    std::vector<uint32_t> values(objects.count());
    struct Frame
    {
        uint64_t index;
        BinaryObjects::Object object;
        uint64_t references, next;
        int nesting; // the deepest below it so far, itself included
        uint64_t values; // itself and what was walked below it so far
    };
    std::vector<Frame> stack;
    // Every frame below the top is a container: the stack's size is the nesting of its path.
    const auto open = [&](uint64_t index) {
        const std::optional<BinaryObjects::Object> o = objects.object(index);
        const bool container = o
            && (o->kind == BinaryObjects::Array || o->kind == BinaryObjects::Set
                || o->kind == BinaryObjects::Dictionary);
        nesting[index] = kOpen;
        stack.push_back(
            { index, o.value_or(BinaryObjects::Object()), o ? objects.references(*o) : 0, 0, container ? 1 : 0, 1 });
        return !container || int(stack.size()) <= maxNesting;
    };
    if (!open(objects.root()))
        return Shape::TooDeep;
    for (;;) {
        Frame &top = stack.back();
        if (top.next == top.references) {
            const Frame done = top;
            stack.pop_back();
            nesting[done.index] = uint16_t(done.nesting);
            values[done.index] = uint32_t(done.values);
            if (stack.empty())
                return Shape::Within;
            Frame &parent = stack.back();
            parent.nesting = std::max(parent.nesting, 1 + done.nesting);
            if ((parent.values += done.values) > maxValues)
                return Shape::TooManyValues;
            continue;
        }
        const uint64_t child = objects.reference(top.object, top.next++);
        if (child >= objects.count() || nesting[child] == kOpen)
            continue; // libplist refuses the file: no such object, or a cycle
        if (nesting[child] == kNew) {
            if (!open(child))
                return Shape::TooDeep;
            continue;
        }
        // Walked before: libplist makes it again here.
        if (int(stack.size()) + nesting[child] > maxNesting)
            return Shape::TooDeep;
        top.nesting = std::max(top.nesting, 1 + int(nesting[child]));
        if ((top.values += values[child]) > maxValues)
            return Shape::TooManyValues;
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

std::optional<QVariant> PropertyListReader::read(const QByteArray &data)
{
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    if (keysWithNul(data.constData(), size_t(data.size())).any)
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
