#include "AddressRangeExpansion.h"

#include "platform/HXLog.h"

bool AddressRangeExpansion::parsePart(const QString &text, int *value)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size())
        return false;
    qint64 magnitude = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        magnitude = magnitude * 10 + (c.unicode() - '0');
        if (magnitude > 32768)
            return false;
    }
    const qint64 result = negative ? -magnitude : magnitude;
    if (result < -32768 || result > 32767)
        return false;
    *value = int(result);
    return true;
}

AddressRangeExpansion::Result AddressRangeExpansion::expand(
    const QVariant &from, const QVariant &to, const QString &scanIdentifier, bool dropEnds)
{
    Result result;
    if (from.typeId() != QMetaType::QString || to.typeId() != QMetaType::QString)
        return result;
    const QString ipFrom = from.toString();
    const QString ipTo = to.toString();

    const QStringList fromParts = ipFrom.split(QLatin1Char('.'));
    const QStringList toParts = ipTo.split(QLatin1Char('.'));
    if (fromParts.size() != 4 || toParts.size() != 4) {
        hxLog(QStringLiteral("WARNING: #344fd88) ") + ipFrom + QStringLiteral("\u00A0 and / or ") + ipTo
            + QStringLiteral(" are not valid IP addresses"));
        return result;
    }

    int a = 0, b = 0, c = 0, d = 0;
    if (!parsePart(fromParts[0], &a) || !parsePart(fromParts[1], &b) || !parsePart(fromParts[2], &c)
        || !parsePart(fromParts[3], &d))
        return result;

    // From here on the list is remembered, whatever it holds.
    result.remember = true;
    int toA = 0, toB = 0;
    const bool sameBlock = parsePart(toParts[0], &toA) && parsePart(toParts[1], &toB) && toA == a && toB == b;
    // A second number above 255 carries straight out of the block before listing anything.
    if (!sameBlock || a > 255 || b > 255 || ipFrom == ipTo)
        return result;

    // The walk stays inside the block a.b: it counts the last two numbers up to 255 each and
    // ends after the entry whose text equals IPTo. When it reaches the end of the block
    // without meeting IPTo (IPTo before IPFrom, out of range or written differently), or
    // would list more than one block, the list is empty.
    const QString prefix = QString::number(a) + QLatin1Char('.') + QString::number(b) + QLatin1Char('.');
    QString current = ipFrom;
    PingTargetList targets;
    for (int C = c; C <= 255 && current != ipTo; ++C) {
        for (int D = (C == c ? d : 0); D <= 255 && current != ipTo; ++D) {
            current = prefix + QString::number(C) + QLatin1Char('.') + QString::number(D);
            targets.append(PingTarget { current, scanIdentifier });
            if (targets.size() > MaximumEntries)
                return result;
        }
    }
    if (current != ipTo)
        return result;

    if (dropEnds && targets.size() >= 2) {
        targets.removeFirst();
        targets.removeLast();
    }
    result.targets = std::move(targets);
    return result;
}
