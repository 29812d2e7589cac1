#include "NetBiosStatus.h"

#include "platform/UntrustedText.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// NetBIOS names have 15 characters; nmblookup may print a few more for odd bytes.
constexpr int maxNameLength = 63;

} // namespace

NetBiosStatus NetBiosStatus::parse(QByteArrayView output)
{
    NetBiosStatus status;
    if (output.trimmed().isEmpty()) {
        status.kind = Kind::NoName;
        return status;
    }
    const QString text = QString::fromUtf8(output);
    if (!text.startsWith(QLatin1String("Looking up status of")))
        return status;

    status.kind = Kind::NoName;
    static const QRegularExpression entry(QStringLiteral("^\\s*(\\S.*?)\\s+<([0-9A-Fa-f]{2})>\\s+-\\s+(<GROUP>)?"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch() || m.capturedView(2).toInt(nullptr, 16) != 0)
            continue;
        const bool group = m.capturedLength(3) > 0;
        const QString name = UntrustedText::clean(m.captured(1), maxNameLength);
        if (name.isEmpty())
            continue;
        if (!group && status.serverName.isEmpty())
            status.serverName = name;
        else if (group && !status.workgroup)
            status.workgroup = name;
    }
    if (!status.serverName.isEmpty())
        status.kind = Kind::Found;
    else
        status.workgroup.reset();
    return status;
}
