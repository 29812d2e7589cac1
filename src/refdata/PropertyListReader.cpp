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
    enum Kind : uint8_t { Data = 0x4, Ascii = 0x5, Utf16 = 0x6, Array = 0xA, Set = 0xC, Dictionary = 0xD };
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
        const bool counted = o.kind == Data || o.kind == Ascii || o.kind == Utf16 || o.kind == Array || o.kind == Set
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

    // The bytes of text or data libplist copies out of a string or data object (a UTF-16
    // character takes up to three in UTF-8); none when they do not fit in the file.
    uint64_t textBytes(const Object &o) const
    {
        const size_t room = m_end - o.content;
        if (o.kind == Data || o.kind == Ascii)
            return o.count <= room ? o.count + 1 : 0;
        if (o.kind == Utf16)
            return o.count <= room / 2 ? 3 * o.count + 1 : 0;
        return 0;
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

// What a walk keeps of the objects it reached, by object number: as many entries as objects
// reached, however long the offset table (open addressing, grown at three quarters full).
template <typename Value> class ObjectMap
{
public:
    // The entry of `index`, value-initialised when new. Other entries may move.
    Value &at(uint64_t index)
    {
        if (4 * (m_size + 1) > 3 * m_keys.size())
            grow();
        size_t slot = place(index);
        if (m_keys[slot] == kEmpty) {
            m_keys[slot] = index;
            m_values[slot] = Value();
            ++m_size;
        }
        return m_values[slot];
    }
    const Value *find(uint64_t index) const
    {
        if (m_keys.empty())
            return nullptr;
        const size_t slot = place(index);
        return m_keys[slot] == kEmpty ? nullptr : &m_values[slot];
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t(0); // no object has this number
    size_t place(uint64_t index) const
    {
        const size_t mask = m_keys.size() - 1;
        size_t slot = size_t((index * 0x9e3779b97f4a7c15ull) >> 20) & mask;
        while (m_keys[slot] != kEmpty && m_keys[slot] != index)
            slot = (slot + 1) & mask;
        return slot;
    }
    void grow()
    {
        std::vector<uint64_t> keys(std::max<size_t>(64, 2 * m_keys.size()), kEmpty);
        std::vector<Value> values(keys.size());
        std::swap(keys, m_keys);
        std::swap(values, m_values);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == kEmpty)
                continue;
            const size_t slot = place(keys[i]);
            m_keys[slot] = keys[i];
            m_values[slot] = values[i];
        }
    }

    std::vector<uint64_t> m_keys;
    std::vector<Value> m_values;
    size_t m_size = 0;
};

} // namespace

PropertyListReader::KeysWithNul PropertyListReader::keysWithNul(const char *data, size_t size)
{
    const BinaryObjects objects(reinterpret_cast<const uchar *>(data), size);
    if (objects.root() >= objects.count())
        return {};
    // Whether an object leads to a key holding U+0000, each object reached followed once; and
    // of each object used as a key, whether it holds U+0000.
    enum State : uint8_t { New, Open, Clean, Leads };
    ObjectMap<State> state;
    enum Nul : uint8_t { Unknown, Without, With };
    ObjectMap<Nul> nul;
    const auto stateOf = [&state](uint64_t index) {
        const State *s = state.find(index);
        return s ? *s : New;
    };
    const auto keyHoldsNul = [&](uint64_t index) {
        Nul &n = nul.at(index);
        if (n == Unknown) {
            const std::optional<BinaryObjects::Object> o = objects.object(index);
            n = o && objects.holdsNul(*o) ? With : Without;
        }
        return n == With;
    };
    struct Frame
    {
        uint64_t index;
        BinaryObjects::Object object;
        uint64_t references, next;
    };
    std::vector<Frame> stack;
    const auto open = [&](uint64_t index) {
        const std::optional<BinaryObjects::Object> o = objects.object(index);
        state.at(index) = Open;
        stack.push_back({ index, o.value_or(BinaryObjects::Object()), o ? objects.references(*o) : 0, 0 });
    };
    const auto leads = [&](uint64_t start) {
        if (start >= objects.count() || stateOf(start) != New)
            return start < objects.count() && stateOf(start) == Leads;
        open(start);
        while (!stack.empty()) {
            Frame &top = stack.back();
            if (top.next == top.references) {
                state.at(top.index) = Clean;
                stack.pop_back();
                continue;
            }
            const uint64_t i = top.next++;
            const uint64_t child = objects.reference(top.object, i);
            if (child >= objects.count())
                continue;
            const bool key = top.object.kind == BinaryObjects::Dictionary && i < top.object.count;
            if ((key && keyHoldsNul(child)) || stateOf(child) == Leads) {
                for (const Frame &f : stack)
                    state.at(f.index) = Leads;
                stack.clear();
                return true;
            }
            if (stateOf(child) == New) // an Open one is a cycle, which libplist refuses
                open(child);
        }
        return false;
    };

    KeysWithNul found;
    const std::optional<BinaryObjects::Object> root = objects.object(objects.root());
    if (root && (root->kind == BinaryObjects::Array || root->kind == BinaryObjects::Set)) {
        const uint64_t n = objects.references(*root);
        std::vector<bool> inItem;
        inItem.reserve(size_t(n));
        state.at(objects.root()) = Open;
        for (uint64_t i = 0; i < n; ++i) {
            inItem.push_back(leads(objects.reference(*root, i)));
            found.any = found.any || inItem.back();
        }
        if (found.any) // in most files no key holds one: nothing to keep
            found.inItem = std::move(inItem);
    } else {
        found.any = leads(objects.root());
    }
    return found;
}

namespace {

// What libplist's XML reader makes of the list, read as it reads it: the deepest nesting of
// arrays and dictionaries, up to maxNesting + 1, and the values (keys included), up to
// maxValues + 1. Where libplist would stop at an error the count may go on: what follows only
// raises the figures.
struct XmlShape
{
    int nesting = 0;
    uint64_t values = 0;
};
XmlShape xmlShape(std::string_view xml, int maxNesting, uint64_t maxValues)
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
    static constexpr std::string_view kScalars[]
        = { "key", "string", "integer", "real", "true", "false", "date", "data" };
    int depth = 0;
    XmlShape shape;
    for (size_t at = xml.find('<'); at != npos && shape.nesting <= maxNesting && shape.values <= maxValues;
         at = xml.find('<', at)) {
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
            // A tag's name ends at white space as well as at its end.
            const size_t nameEnd = xml.find_first_of(" \r\n\t<>", at + 1);
            end = nameEnd != npos && xml[nameEnd] != '>' ? findOutsideQuotes(nameEnd, "<>", false) : nameEnd;
            if (end == npos || xml[end] != '>')
                break;
            std::string_view name = xml.substr(at + 1, nameEnd - at - 1);
            const bool empty = xml[end - 1] == '/';
            if (empty && end - 1 < nameEnd) // <array/>
                name = name.substr(0, end - 1 - (at + 1));
            if (name == "array" || name == "dict") {
                shape.nesting = std::max(shape.nesting, depth + 1), depth += empty ? 0 : 1;
                ++shape.values;
            } else if ((name == "/array" || name == "/dict") && depth > 0) {
                --depth;
            } else if (std::find(std::begin(kScalars), std::end(kScalars), name) != std::end(kScalars)) {
                ++shape.values;
            }
            ++end;
        }
        if (end == npos)
            break;
        at = end;
    }
    return shape;
}

} // namespace

PropertyListReader::Shape PropertyListReader::shape(
    const char *data, size_t size, int maxNesting, uint64_t maxValues, uint64_t maxText)
{
    if (size < 8 || std::memcmp(data, "bplist00", 8) != 0) {
        // Each value's text is in the file: it holds no more than the file.
        const XmlShape xml = xmlShape(std::string_view(data, size), maxNesting, maxValues);
        return xml.nesting > maxNesting ? Shape::TooDeep
            : xml.values > maxValues    ? Shape::TooManyValues
                                        : Shape::Within;
    }

    // Each object reached walked once, depth first. Of a walked one are kept how deep arrays
    // and dictionaries nest in it (itself included), how many values libplist makes of it and
    // how many bytes of text and data it copies for them.
    const BinaryObjects objects(reinterpret_cast<const uchar *>(data), size);
    if (objects.root() >= objects.count())
        return Shape::Within; // libplist makes nothing of it
    maxNesting = std::clamp(maxNesting, 0, 0xfff0);
    maxValues = std::min<uint64_t>(maxValues, std::numeric_limits<uint32_t>::max() - 1);
    maxText = std::min<uint64_t>(maxText, std::numeric_limits<uint32_t>::max() - 1);
    constexpr uint16_t kOpen = 0xffff;
    struct Walked
    {
        uint16_t nesting = 0;
        uint32_t values = 0, text = 0;
    };
    ObjectMap<Walked> walked;
    struct Frame
    {
        uint64_t index;
        BinaryObjects::Object object;
        uint64_t references, next;
        int nesting; // the deepest below it so far, itself included
        uint64_t values, text; // itself and what was walked below it so far
    };
    std::vector<Frame> stack;
    const auto exceeds = [&](const Frame &f) {
        return f.values > maxValues ? std::optional(Shape::TooManyValues)
            : f.text > maxText      ? std::optional(Shape::TooMuchText)
                                    : std::nullopt;
    };
    // Every frame below the top is a container: the stack's size is the nesting of its path.
    const auto open = [&](uint64_t index) -> std::optional<Shape> {
        const std::optional<BinaryObjects::Object> o = objects.object(index);
        const bool container = o
            && (o->kind == BinaryObjects::Array || o->kind == BinaryObjects::Set
                || o->kind == BinaryObjects::Dictionary);
        walked.at(index).nesting = kOpen;
        stack.push_back({ index, o.value_or(BinaryObjects::Object()), o ? objects.references(*o) : 0, 0,
            container ? 1 : 0, 1, o ? objects.textBytes(*o) : 0 });
        if (container && int(stack.size()) > maxNesting)
            return Shape::TooDeep;
        return exceeds(stack.back());
    };
    if (const std::optional<Shape> refused = open(objects.root()))
        return *refused;
    for (;;) {
        Frame &top = stack.back();
        if (top.next == top.references) {
            const Frame done = top;
            stack.pop_back();
            walked.at(done.index) = { uint16_t(done.nesting), uint32_t(done.values), uint32_t(done.text) };
            if (stack.empty())
                return Shape::Within;
            Frame &parent = stack.back();
            parent.nesting = std::max(parent.nesting, 1 + done.nesting);
            parent.values += done.values;
            parent.text += done.text;
            if (const std::optional<Shape> refused = exceeds(parent))
                return *refused;
            continue;
        }
        const uint64_t child = objects.reference(top.object, top.next++);
        const Walked *before = child < objects.count() ? walked.find(child) : nullptr;
        if (child >= objects.count() || (before && before->nesting == kOpen))
            continue; // libplist refuses the file: no such object, or a cycle
        if (!before) {
            if (const std::optional<Shape> refused = open(child))
                return *refused;
            continue;
        }
        // Walked before: libplist makes it again here.
        if (int(stack.size()) + before->nesting > maxNesting)
            return Shape::TooDeep;
        top.nesting = std::max(top.nesting, 1 + int(before->nesting));
        top.values += before->values;
        top.text += before->text;
        if (const std::optional<Shape> refused = exceeds(top))
            return *refused;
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
    // The root and 64 levels below it, as toVariant() reads them.
    if (shape(data.constData(), size_t(data.size()), 65, maxValues(uint64_t(data.size())), kMaxTextBytes)
        != Shape::Within)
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
