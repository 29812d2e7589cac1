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

} // namespace HostileBackups
