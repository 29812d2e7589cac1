#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// One target of a ping run: the text to ping (a dotted IPv4 address, or a host name that the
// sweep resolves) and the identifier of the scan the answer belongs to. Lists of them are
// plain ordered lists; the sweep and the scan controller take them by value.
//
// Where a record crosses into key-value code (exports, predicates, item models) it is the
// dictionary {"ipAddress": ..., "scanIdentifier": ...} that toVariantMap() makes.
struct PingTarget
{
    QString ipAddress;
    QString scanIdentifier;

    static constexpr const char *IpAddressKey = "ipAddress";
    static constexpr const char *ScanIdentifierKey = "scanIdentifier";

    QVariantMap toVariantMap() const
    {
        return { { QString::fromLatin1(IpAddressKey), ipAddress },
            { QString::fromLatin1(ScanIdentifierKey), scanIdentifier } };
    }

    friend bool operator==(const PingTarget &a, const PingTarget &b)
    {
        return a.ipAddress == b.ipAddress && a.scanIdentifier == b.scanIdentifier;
    }
    friend bool operator!=(const PingTarget &a, const PingTarget &b) { return !(a == b); }
};

using PingTargetList = QList<PingTarget>;

namespace pingtarget {

inline QVariantList toVariantList(const PingTargetList &targets)
{
    QVariantList out;
    out.reserve(targets.size());
    for (const PingTarget &t : targets)
        out << t.toVariantMap();
    return out;
}

} // namespace pingtarget

Q_DECLARE_METATYPE(PingTarget)
