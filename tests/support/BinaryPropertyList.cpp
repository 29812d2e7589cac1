#include "BinaryPropertyList.h"

#include <QDateTime>
#include <QtEndian>
#include <cstring>

using BinaryPropertyList::Entries;

namespace {

constexpr qint64 kPlistEpoch = 978307200; // 2001-01-01 00:00:00 UTC

int objectCount(const QVariant &value)
{
    int n = 1;
    if (value.userType() == qMetaTypeId<Entries>()) {
        for (const auto &[key, v] : value.value<Entries>().items)
            n += 1 + objectCount(v);
    } else if (value.typeId() == QMetaType::QVariantMap) {
        for (const QVariant &v : value.toMap())
            n += 1 + objectCount(v);
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : value.toList())
            n += objectCount(v);
    }
    return n;
}

class Writer
{
public:
    explicit Writer(int objects)
        : m_refSize(objects < 0x100 ? 1
                : objects < 0x10000 ? 2
                                    : 4)
    {
    }

    quint64 add(const QVariant &value)
    {
        const quint64 index = quint64(m_objects.size());
        m_objects.append(QByteArray());
        QByteArray bytes;
        if (value.userType() == qMetaTypeId<Entries>()) {
            dictionary(bytes, value.value<Entries>().items);
        } else if (value.typeId() == QMetaType::QVariantMap) {
            dictionary(bytes, BinaryPropertyList::entries(value.toMap()).items);
        } else if (value.typeId() == QMetaType::QVariantList) {
            QList<quint64> refs;
            for (const QVariant &v : value.toList())
                refs << add(v);
            marker(bytes, 0xA, quint64(refs.size()));
            for (quint64 r : refs)
                bytes += number(r, m_refSize);
        } else if (value.typeId() == QMetaType::QString) {
            string(bytes, value.toString());
        } else if (value.typeId() == QMetaType::Bool) {
            bytes += char(value.toBool() ? 0x09 : 0x08);
        } else if (value.typeId() == QMetaType::Double) {
            bytes += char(0x23);
            quint64 bits = 0;
            const double d = value.toDouble();
            std::memcpy(&bits, &d, sizeof bits);
            bytes += number(bits, 8);
        } else if (value.typeId() == QMetaType::QDateTime) {
            bytes += char(0x33);
            const double seconds = double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0 - double(kPlistEpoch);
            quint64 bits = 0;
            std::memcpy(&bits, &seconds, sizeof bits);
            bytes += number(bits, 8);
        } else if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray data = value.toByteArray();
            marker(bytes, 0x4, quint64(data.size()));
            bytes += data;
        } else {
            const qint64 v = value.toLongLong();
            const int width = v < 0 ? 8 : v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x100000000LL ? 4 : 8;
            bytes += char(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
            bytes += number(quint64(v), width);
        }
        m_objects[qsizetype(index)] = bytes;
        return index;
    }

    QByteArray finish() const
    {
        QByteArray out("bplist00");
        QList<quint64> offsets;
        for (const QByteArray &object : m_objects) {
            offsets << quint64(out.size());
            out += object;
        }
        const quint64 table = quint64(out.size());
        const int offsetSize = table < 0x100 ? 1 : table < 0x10000 ? 2 : table < 0x100000000ULL ? 4 : 8;
        for (quint64 offset : offsets)
            out += number(offset, offsetSize);
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(m_refSize);
        out += number(quint64(m_objects.size()), 8);
        out += number(0, 8); // the root is the first object
        out += number(table, 8);
        return out;
    }

private:
    static QByteArray number(quint64 v, int width)
    {
        QByteArray bytes(width, '\0');
        for (int i = width - 1; i >= 0; --i, v >>= 8)
            bytes[i] = char(v & 0xff);
        return bytes;
    }

    static void marker(QByteArray &bytes, int kind, quint64 count)
    {
        if (count < 15) {
            bytes += char((kind << 4) | int(count));
            return;
        }
        bytes += char((kind << 4) | 0xf);
        const int width = count < 0x100 ? 1 : count < 0x10000 ? 2 : count < 0x100000000ULL ? 4 : 8;
        bytes += char(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
        bytes += number(count, width);
    }

    static void string(QByteArray &bytes, const QString &text)
    {
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            marker(bytes, 0x5, quint64(text.size()));
            bytes += text.toLatin1();
            return;
        }
        marker(bytes, 0x6, quint64(text.size()));
        for (QChar c : text)
            bytes += number(c.unicode(), 2);
    }

    void dictionary(QByteArray &bytes, const QList<std::pair<QString, QVariant>> &items)
    {
        QList<quint64> keys, values;
        for (const auto &[key, value] : items) {
            keys << add(key);
            values << add(value);
        }
        marker(bytes, 0xD, quint64(items.size()));
        for (quint64 r : keys)
            bytes += number(r, m_refSize);
        for (quint64 r : values)
            bytes += number(r, m_refSize);
    }

    const int m_refSize;
    QList<QByteArray> m_objects;
};

} // namespace

QByteArray BinaryPropertyList::write(const QVariant &root)
{
    Writer writer(objectCount(root));
    writer.add(root);
    return writer.finish();
}

Entries BinaryPropertyList::entries(const QVariantMap &map, const QList<std::pair<QString, QVariant>> &extra)
{
    Entries result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.items.append({ it.key(), it.value() });
    result.items += extra;
    return result;
}

void BinaryPropertyList::appendBigEndian(QByteArray &out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

QByteArray BinaryPropertyList::finish(QByteArray objects, const QList<quint32> &offsets, int referenceWidth)
{
    const quint64 table = quint64(objects.size());
    for (const quint32 offset : offsets)
        appendBigEndian(objects, offset, 4);
    objects.append(QByteArray(6, 0));
    objects.append(char(4)); // offset width
    objects.append(char(referenceWidth));
    appendBigEndian(objects, quint64(offsets.size()), 8);
    appendBigEndian(objects, 0, 8); // the root
    appendBigEndian(objects, table, 8);
    return objects;
}

QByteArray BinaryPropertyList::arrays(const QList<QList<quint32>> &arrays, const QList<bool> &sets)
{
    QByteArray out("bplist00");
    QList<quint32> offsets;
    for (qsizetype i = 0; i < arrays.size(); ++i) {
        const QList<quint32> &refs = arrays.at(i);
        const char kind = sets.value(i) ? char(0xc0) : char(0xa0);
        offsets << quint32(out.size());
        if (refs.size() < 15) {
            out.append(char(kind | refs.size()));
        } else {
            out.append(char(kind | 0xf));
            out.append(char(0x12));
            appendBigEndian(out, quint64(refs.size()), 4);
        }
        for (const quint32 ref : refs)
            appendBigEndian(out, ref, 4);
    }
    offsets << quint32(out.size());
    out.append(char(0x50));
    return finish(out, offsets, 4);
}
