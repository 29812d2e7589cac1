#pragma once

#include "BinaryPropertyList.h"
#include "platform/PropertyListWriter.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

// Backup files no writer makes, made small in code: nesting far deeper than a backup has it
// and texts far longer than it holds.
namespace HostileBackups {

// An XML backup of one custom scan "Deep" whose host's comment is an array nested `levels`
// deep, closed or cut off there.
inline QByteArray nestedXml(int levels, bool closed = true)
{
    const QVariantMap host { { QStringLiteral("ip"), QStringLiteral("198.18.0.9") },
        { QStringLiteral("comment"), QStringLiteral("@") } };
    const QByteArray xml
        = PropertyListWriter::toXml(QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("Deep") },
            { QStringLiteral("type"), qint64(5) }, { QStringLiteral("hosts"), QVariantList { host } } } });
    return QByteArray(xml).replace("<string>@</string>",
        QByteArray("<array>").repeated(levels) + (closed ? QByteArray("</array>").repeated(levels) : QByteArray()));
}

// A binary property list of arrays each holding the next, `levels` deep.
inline QByteArray nestedBinary(quint32 levels)
{
    QList<QList<quint32>> chain;
    chain.reserve(levels);
    for (quint32 i = 0; i < levels; ++i)
        chain << QList<quint32> { i + 1 };
    return BinaryPropertyList::arrays(chain);
}

// A binary backup whose first custom scan is named with `length` "A"s, then `more` records.
inline QByteArray longScanName(qsizetype length, const QVariantList &more = {})
{
    const QVariantMap scan { { QStringLiteral("name"), QString(length, QLatin1Char('A')) },
        { QStringLiteral("type"), qint64(5) }, { QStringLiteral("hosts"), QVariantList() },
        { QStringLiteral("networks"), QVariantList() } };
    return BinaryPropertyList::write(QVariantList { scan } + more);
}

// A binary backup of one sound custom scan "Sound" followed by `copies` references to one
// small object (an empty dictionary: a record of no kind; an integer; or that scan's record):
// `referenceWidth`
// bytes per record, as libplist makes the object again for each reference. The file makes
// copies + 6 values and is copies x referenceWidth + 94 + 5 x referenceWidth bytes long (one
// more with an integer).
enum class Shared { EmptyDictionary, Integer, Scan };
inline QByteArray manyReferences(quint32 copies, Shared shared, int referenceWidth = 1)
{
    QByteArray out("bplist00");
    QList<quint32> offsets;
    const auto reference = [referenceWidth](quint32 object) {
        QByteArray bytes;
        BinaryPropertyList::appendBigEndian(bytes, object, referenceWidth);
        return bytes;
    };
    // 0: the root array, of the record (1) and the copies of 2.
    offsets << quint32(out.size());
    out.append(QByteArray::fromHex("af12"));
    BinaryPropertyList::appendBigEndian(out, quint64(copies) + 1, 4);
    out.append(reference(1));
    out.append(reference(shared == Shared::Scan ? 1 : 2).repeated(qsizetype(copies)));
    // 1: {name: "Sound", type: 5}; 2: the shared object; 3, 4: the keys; 5, 6: the values.
    for (const QByteArray &object :
        { QByteArray::fromHex("d2") + reference(3) + reference(4) + reference(5) + reference(6),
            shared == Shared::Integer ? QByteArray::fromHex("1007") : QByteArray::fromHex("d0"),
            QByteArray("\x54name"), QByteArray("\x54type"), QByteArray("\x55Sound"), QByteArray::fromHex("1005") }) {
        offsets << quint32(out.size());
        out.append(object);
    }
    return BinaryPropertyList::finish(out, offsets, referenceWidth);
}

// An XML list of `records` empty dictionaries (records of no kind): records + 1 values, 7 bytes
// each.
inline QByteArray emptyRecordsXml(quint32 records)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>")
        + QByteArray("<dict/>").repeated(qsizetype(records)) + QByteArray("</array>\n</plist>\n");
}

// An XML list of `bytes` bytes in all, of one string (a record that is no scan), or of one custom
// scan with that string for its name.
inline QByteArray longStringXml(qsizetype bytes, bool asScanName = false)
{
    const QByteArray head = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>")
        + (asScanName ? "<dict><key>type</key><integer>5</integer><key>name</key><string>" : "<string>");
    const QByteArray tail = QByteArray(asScanName ? "</string></dict>" : "</string>") + "</array>\n</plist>\n";
    return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
}

// A binary list of `copies` references to one ASCII string of `length` bytes (libplist copies
// the text for each).
inline QByteArray sharedText(quint32 length, quint32 copies)
{
    QByteArray out("bplist00");
    out.append(QByteArray::fromHex("af12"));
    BinaryPropertyList::appendBigEndian(out, copies, 4);
    out.append(QByteArray(qsizetype(copies), char(1)));
    const quint32 text = quint32(out.size());
    out.append(QByteArray::fromHex("5f12"));
    BinaryPropertyList::appendBigEndian(out, length, 4);
    out.append(QByteArray(qsizetype(length), 'x'));
    return BinaryPropertyList::finish(out, { 8, text }, 1);
}

} // namespace HostileBackups
