#pragma once

#include <QString>
#include <QVariant>

// The application's own backup: one custom scan of `hostCount` hosts with every host's satellites
// and `pingsPerHost` pings, as the writer emits them.
inline QVariantList ownBackupDocument(int hostCount, int pingsPerHost)
{
    QVariantList hosts;
    hosts.reserve(hostCount);
    for (int h = 0; h < hostCount; ++h) {
        QVariantList pings;
        pings.reserve(pingsPerHost);
        for (int p = 0; p < pingsPerHost; ++p)
            pings << QVariantMap { { QStringLiteral("time"), 0.5 + (p % 40) * 0.25 },
                { QStringLiteral("date"),
                    QStringLiteral("2026-11-%1 %2:%3")
                        .arg(1 + p / 24, 2, 10, QLatin1Char('0'))
                        .arg(p % 24, 2, 10, QLatin1Char('0'))
                        .arg(h % 60, 2, 10, QLatin1Char('0')) } };
        hosts << QVariantMap {
            { QStringLiteral("ip"), QStringLiteral("198.18.%1.%2").arg(h / 250).arg(h % 250 + 1) },
            { QStringLiteral("mac"),
                QStringLiteral("02:00:00:00:%1:%2")
                    .arg(h / 256, 2, 16, QLatin1Char('0'))
                    .arg(h % 256, 2, 16, QLatin1Char('0')) },
            { QStringLiteral("bonjourName"), QStringLiteral("host-%1.local").arg(h) },
            { QStringLiteral("firstActivity"), QStringLiteral("2026-11-01 08:00") },
            { QStringLiteral("willBeMonitored"), false },
            { QStringLiteral("sshPort"), qint64(22) },
            { QStringLiteral("dnsNames"),
                QVariantList { QVariantMap { { QStringLiteral("name"), QStringLiteral("h%1.lab").arg(h) } } } },
            { QStringLiteral("ipv6Addresses"), QVariantList() },
            { QStringLiteral("logs"),
                QVariantList { QVariantMap { { QStringLiteral("message"), QStringLiteral("Host found") },
                    { QStringLiteral("date"), QStringLiteral("2026-11-01 08:00") } } } },
            { QStringLiteral("pings"), pings },
            { QStringLiteral("ports"), QVariantList { QVariantMap { { QStringLiteral("number"), qint64(22) } } } },
        };
    }
    return { QVariantMap { { QStringLiteral("name"), QStringLiteral("Bench") }, { QStringLiteral("type"), qint64(5) },
        { QStringLiteral("IPFrom"), QStringLiteral("198.18.0.1") },
        { QStringLiteral("IPTo"), QStringLiteral("198.18.40.250") }, { QStringLiteral("networks"), QVariantList() },
        { QStringLiteral("hosts"), hosts } } };
}
