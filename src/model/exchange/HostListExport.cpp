#include "model/exchange/HostListExport.h"

#include "model/entities/Device.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QTimeZone>
#include <utility>

namespace hostlistexport {

namespace {

    const QList<std::pair<QString, QString>> &columns()
    {
        static const QList<std::pair<QString, QString>> table {
            { QStringLiteral("Name"), QStringLiteral("name") },
            { QStringLiteral("IPv4 Address"), QStringLiteral("ip") },
            { QStringLiteral("IPv6 Addresses"), QStringLiteral("ipv6ListText") },
            { QStringLiteral("MAC Address"), QStringLiteral("mac") },
            { QStringLiteral("Last Refresh"), QStringLiteral("lastRefresh") },
            { QStringLiteral("First Activity"), QStringLiteral("firstActivity") },
            { QStringLiteral("Last Activity"), QStringLiteral("lastActivity") },
            { QStringLiteral("Response Time"), QStringLiteral("pingTime") },
            { QStringLiteral("Status"), QStringLiteral("originalStatusText") },
            { QStringLiteral("DNS Names"), QStringLiteral("dnsListText") },
            { QStringLiteral("mDNS Name"), QStringLiteral("bonjourName") },
            { QStringLiteral("NetBIOS Name"), QStringLiteral("netbiosName") },
            { QStringLiteral("NetBIOS Domain"), QStringLiteral("netBiosDomain") },
            { QStringLiteral("Vendor"), QStringLiteral("vendor") },
            { QStringLiteral("Type"), QStringLiteral("type") },
            { QStringLiteral("Model ID"), QStringLiteral("modelID") },
            { QStringLiteral("Port List"), QStringLiteral("portListText") },
            { QStringLiteral("Comment"), QStringLiteral("comment") },
        };
        return table;
    }

    QString nullText(const QVariant &v)
    {
        return v.isNull() ? QStringLiteral("(null)") : v.toString();
    }

} // namespace

QStringList csvTitles()
{
    QStringList titles;
    for (const auto &column : columns())
        titles << column.first;
    return titles;
}

QString csvField(const QVariant &value)
{
    if (value.isNull())
        return {};
    QString field;
    if (value.typeId() == QMetaType::QDateTime)
        field = value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    else if (value.typeId() == QMetaType::Double)
        field = QString::number(value.toDouble(), 'g', 15);
    else
        field = value.toString();
    if (value.typeId() == QMetaType::QString && !field.isEmpty() && QStringLiteral("=+-@").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char('"')) || field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r'))) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

QByteArray csv(const QList<Device *> &hosts, const QStringList &titles, QStringList *unknown)
{
    QStringList header, keys;
    for (const QString &title : titles) {
        const auto it = std::find_if(columns().cbegin(), columns().cend(),
            [&](const std::pair<QString, QString> &c) { return c.first == title; });
        if (it == columns().cend()) {
            if (unknown)
                *unknown << title;
            continue;
        }
        header << csvField(title);
        keys << it->second;
    }
    QString document = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const Device *host : hosts) {
        QStringList fields;
        for (const QString &key : std::as_const(keys))
            fields << csvField(host->value(key));
        document += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return document.toUtf8();
}

QString text(const QVariant &scanName, const QList<Device *> &hosts)
{
    QString result = nullText(scanName) + QStringLiteral("\n----------------------\n\n");
    int n = 0;
    for (const Device *host : hosts) {
        result += QStringLiteral("%1. %2 | %3 | %4\n")
                      .arg(QString::number(++n), nullText(host->value(QStringLiteral("ip"))),
                          nullText(host->value(QStringLiteral("name"))),
                          nullText(host->value(QStringLiteral("localizedOriginalStatusText"))));
    }
    return result;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return atomicfile::write(path, bytes, error);
}

} // namespace hostlistexport
