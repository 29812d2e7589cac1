#include "model/exchange/HostListExport.h"

#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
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

    // "yyyy-MM-dd HH:mm:ss +0000" worked out from the epoch time: formatting through QDateTime
    // costs more than all the other fields of a row together.
    QString utcText(const QDateTime &date)
    {
        if (!date.isValid())
            return {};
        const qint64 milliseconds = date.toMSecsSinceEpoch();
        const qint64 seconds = milliseconds / 1000 - (milliseconds % 1000 < 0 ? 1 : 0);
        qint64 days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
        const qint64 ofDay = seconds - days * 86400;
        // Civil date from days since 1970-01-01 (proleptic Gregorian).
        days += 719468;
        const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
        const qint64 dayOfEra = days - era * 146097;
        const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const qint64 mp = (5 * dayOfYear + 2) / 153;
        const qint64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
        const qint64 month = mp < 10 ? mp + 3 : mp - 9;
        const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        char text[40];
        const int length = std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld +0000",
            static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
            static_cast<long long>(ofDay / 3600), static_cast<long long>(ofDay / 60 % 60),
            static_cast<long long>(ofDay % 60));
        return QString::fromLatin1(text, length);
    }

} // namespace

QStringList csvTitles()
{
    QStringList titles;
    for (const auto &column : columns())
        titles << column.first;
    return titles;
}

QString nullText(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("(null)") : value.toString();
}

QString DateTexts::text(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    if (date.timeSpec() != Qt::LocalTime)
        return utcText(date);
    // A local time's UTC second depends only on its local second and daylight-saving state.
    const qint64 second = date.date().toJulianDay() * 86400 + date.time().msecsSinceStartOfDay() / 1000;
    const qint64 key = second * 2 + (date.isDaylightTime() ? 1 : 0);
    if (const auto it = m_texts.constFind(key); it != m_texts.cend())
        return it.value();
    if (m_texts.size() >= 65536)
        m_texts.clear();
    return m_texts.insert(key, utcText(date)).value();
}

namespace {

    QString csvField(const QVariant &value, DateTexts *dates)
    {
        if (value.isNull())
            return {};
        if (value.typeId() == QMetaType::QDateTime)
            return dates ? dates->text(value.toDateTime()) : utcText(value.toDateTime());
        return hostlistexport::csvField(value);
    }

} // namespace

QString csvField(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return utcText(value.toDateTime());
    QString field;
    if (value.typeId() == QMetaType::Double)
        field = QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    else
        field = value.toString();
    if (value.typeId() == QMetaType::QString && !field.isEmpty() && QStringLiteral("=+-@").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    const bool quoted = std::any_of(field.cbegin(), field.cend(), [](QChar c) {
        return c == QLatin1Char('"') || c == QLatin1Char(',') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    });
    if (quoted) {
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

CsvLayout csvLayout(const QStringList &titles, QStringList *unknown)
{
    CsvLayout layout;
    for (const QString &title : titles) {
        const auto it = std::find_if(columns().cbegin(), columns().cend(),
            [&](const std::pair<QString, QString> &c) { return c.first == title; });
        if (it == columns().cend()) {
            if (unknown)
                *unknown << title;
            continue;
        }
        layout.header << csvField(title);
        layout.keys << it->second;
    }
    return layout;
}

void appendCsvFields(const Device *host, const QStringList &keys, QList<QString> &fields, DateTexts *dates)
{
    for (const QString &key : keys) {
        // The sweep measures in single precision: what it measured, not the double's noise.
        if (key == QLatin1String("pingTime"))
            fields << Ping::timeText(host->pingTime());
        else
            fields << csvField(host->valueForKey(key), dates);
    }
}

QByteArray csvDocument(const QStringList &header, const QList<QString> &fields, qsizetype rows)
{
    const qsizetype width = header.size();
    qsizetype length = 0;
    for (const QString &field : fields)
        length += field.size() + 1;
    QString document;
    document.reserve(length + rows + 256);
    document += header.join(QLatin1Char(','));
    document += QLatin1Char('\n');
    for (qsizetype row = 0; row < rows; ++row) {
        for (qsizetype column = 0; column < width; ++column) {
            if (column)
                document += QLatin1Char(',');
            document += fields.at(row * width + column);
        }
        document += QLatin1Char('\n');
    }
    return document.toUtf8();
}

QByteArray csv(const QList<Device *> &hosts, const QStringList &titles, QStringList *unknown)
{
    const CsvLayout layout = csvLayout(titles, unknown);
    QList<QString> fields;
    for (const Device *host : hosts)
        appendCsvFields(host, layout.keys, fields);
    return csvDocument(layout.header, fields, hosts.size());
}

void appendTextCells(const Device *host, QList<QString> &cells)
{
    cells << nullText(host->valueForKey(QStringLiteral("ip"))) << nullText(host->valueForKey(QStringLiteral("name")))
          << nullText(host->valueForKey(QStringLiteral("localizedOriginalStatusText")));
}

QString textDocument(const QString &scanName, const QList<QString> &cells)
{
    QString result = scanName + QStringLiteral("\n----------------------\n\n");
    qsizetype length = result.size();
    for (const QString &cell : cells)
        length += cell.size() + 4;
    result.reserve(length + cells.size() * 2);
    for (qsizetype i = 0; i + 2 < cells.size(); i += 3) {
        result += QString::number(i / 3 + 1);
        result += QStringLiteral(". ");
        result += cells.at(i);
        result += QStringLiteral(" | ");
        result += cells.at(i + 1);
        result += QStringLiteral(" | ");
        result += cells.at(i + 2);
        result += QLatin1Char('\n');
    }
    return result;
}

QString text(const QVariant &scanName, const QList<Device *> &hosts)
{
    QList<QString> cells;
    for (const Device *host : hosts)
        appendTextCells(host, cells);
    return textDocument(nullText(scanName), cells);
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return atomicfile::write(path, bytes, error);
}

} // namespace hostlistexport
