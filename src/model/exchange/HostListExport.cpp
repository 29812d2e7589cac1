#include "model/exchange/HostListExport.h"

#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace hostlistexport {

// Appends the bytes of one line: written straight into the array, which is grown ahead of
// the fields and cut to what was written when the line is done.
class LineWriter
{
public:
    explicit LineWriter(QByteArray &out)
        : m_out(out)
        , m_size(out.size())
    {
        room(kLine);
    }
    ~LineWriter() { m_out.resize(m_size); }
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    // At least `extra` writable bytes at the end; advance() takes what was written.
    char *room(qsizetype extra)
    {
        if (m_out.size() - m_size < extra) {
            const qsizetype want = std::max(m_size + std::max(extra, kLine), m_out.capacity());
            if (want > m_out.capacity())
                m_out.reserve(std::max(want, 2 * m_out.capacity()));
            m_out.resize(want);
        }
        return m_out.data() + m_size;
    }
    void advance(const char *end) { m_size = end - m_out.constData(); }
    void append(char c) { *room(1) = c, ++m_size; }
    void append(QByteArrayView bytes)
    {
        char *p = room(bytes.size());
        std::copy(bytes.begin(), bytes.end(), p);
        advance(p + bytes.size());
    }

private:
    static constexpr qsizetype kLine = 1024;
    QByteArray &m_out;
    qsizetype m_size;
};

namespace {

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

    // Whether a UTF-16 unit makes a CSV field quoted: '"', ',', line feed, carriage return.
    constexpr quint64 kQuotedUnits = (quint64(1) << '"') | (quint64(1) << ',') | (quint64(1) << '\n') | (quint64(1) << '\r');
    inline bool quotes(char16_t u)
    {
        return u < 64 && ((kQuotedUnits >> u) & 1);
    }

    // Appends the text as it is, UTF-8.
    void appendText(LineWriter &out, QStringView text)
    {
        if (text.isEmpty())
            return;
        char *const start = out.room(text.size());
        char *p = start;
        char16_t all = 0;
        for (const QChar c : text) {
            all |= c.unicode();
            *p++ = char(c.unicode());
        }
        if (all < 0x80)
            return out.advance(p);
        out.advance(start);
        out.append(text.toUtf8());
    }

    // Appends the text as a CSV field, UTF-8: ASCII in one pass, anything else through csvField().
    void appendField(LineWriter &out, const QString &text)
    {
        if (text.isEmpty())
            return;
        char *const start = out.room(2 * text.size() + 3);
        char *p = start;
        const char16_t first = text.front().unicode();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@')
            *p++ = '\'';
        char16_t all = 0;
        bool quoted = false;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            all |= u;
            quoted |= quotes(u);
            *p++ = char(u);
        }
        if (all >= 0x80) {
            out.advance(start);
            return out.append(csvField(QVariant(text)).toUtf8());
        }
        if (quoted) { // rare: written again, quoted
            p = start;
            *p++ = '"';
            if (first == u'=' || first == u'+' || first == u'-' || first == u'@')
                *p++ = '\'';
            for (const QChar c : text) {
                if (c == u'"')
                    *p++ = '"';
                *p++ = char(c.unicode());
            }
            *p++ = '"';
        }
        out.advance(p);
    }

    void appendDate(LineWriter &out, const QDateTime &date, DateTexts &dates)
    {
        if (date.isValid())
            out.append(dates.utf8(date));
    }

    // As Ping::timeText(): a measured time's float digits, an imported one's own digits.
    void appendTime(LineWriter &out, const QVariant &time)
    {
        if (time.isNull() || !time.isValid())
            return;
        out.advance(Ping::writeTimeText(time.toDouble(), out.room(32)));
    }

    struct Column
    {
        QString title;
        QString key;
        CsvCell cell;
    };

    const QList<Column> &columns()
    {
        using D = const Device *;
        using B = LineWriter &;
        using T = DateTexts &;
        static const QList<Column> table {
            { QStringLiteral("Name"), QStringLiteral("name"), [](D h, B o, T) { appendField(o, h->name()); } },
            { QStringLiteral("IPv4 Address"), QStringLiteral("ip"), [](D h, B o, T) { appendField(o, h->ip()); } },
            { QStringLiteral("IPv6 Addresses"), QStringLiteral("ipv6ListText"),
                [](D h, B o, T) { appendField(o, h->ipv6ListText()); } },
            { QStringLiteral("MAC Address"), QStringLiteral("mac"), [](D h, B o, T) { appendField(o, h->mac()); } },
            { QStringLiteral("Last Refresh"), QStringLiteral("lastRefresh"),
                [](D h, B o, T d) { appendDate(o, h->lastRefresh(), d); } },
            { QStringLiteral("First Activity"), QStringLiteral("firstActivity"),
                [](D h, B o, T d) { appendDate(o, h->firstActivity(), d); } },
            { QStringLiteral("Last Activity"), QStringLiteral("lastActivity"),
                [](D h, B o, T d) { appendDate(o, h->lastActivity(), d); } },
            { QStringLiteral("Response Time"), QStringLiteral("pingTime"),
                [](D h, B o, T) { appendTime(o, h->pingTime()); } },
            { QStringLiteral("Status"), QStringLiteral("originalStatusText"),
                [](D h, B o, T) { appendField(o, h->originalStatusText()); } },
            { QStringLiteral("DNS Names"), QStringLiteral("dnsListText"),
                [](D h, B o, T) { appendField(o, h->dnsListText()); } },
            { QStringLiteral("mDNS Name"), QStringLiteral("bonjourName"),
                [](D h, B o, T) { appendField(o, h->bonjourName()); } },
            { QStringLiteral("NetBIOS Name"), QStringLiteral("netbiosName"),
                [](D h, B o, T) { appendField(o, h->netbiosName()); } },
            { QStringLiteral("NetBIOS Domain"), QStringLiteral("netBiosDomain"),
                [](D h, B o, T) { appendField(o, h->netBiosDomain()); } },
            { QStringLiteral("Vendor"), QStringLiteral("vendor"), [](D h, B o, T) { appendField(o, h->vendor()); } },
            { QStringLiteral("Type"), QStringLiteral("type"), [](D h, B o, T) { appendField(o, h->type()); } },
            { QStringLiteral("Model ID"), QStringLiteral("modelID"),
                [](D h, B o, T) { appendField(o, h->modelID()); } },
            { QStringLiteral("Port List"), QStringLiteral("portListText"),
                [](D h, B o, T) { appendField(o, h->portListText()); } },
            { QStringLiteral("Comment"), QStringLiteral("comment"),
                [](D h, B o, T) { appendField(o, h->comment()); } },
        };
        return table;
    }

} // namespace

QStringList csvTitles()
{
    QStringList titles;
    for (const Column &column : columns())
        titles << column.title;
    return titles;
}

QString nullText(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("(null)") : value.toString();
}

QByteArray DateTexts::utf8(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    if (date.timeSpec() != Qt::LocalTime)
        return utcText(date).toLatin1();
    // A local time's UTC second depends only on its local second and daylight-saving state.
    const qint64 second = date.date().toJulianDay() * 86400 + date.time().msecsSinceStartOfDay() / 1000;
    const qint64 key = second * 2 + (date.isDaylightTime() ? 1 : 0);
    if (const auto it = m_texts.constFind(key); it != m_texts.cend())
        return it.value();
    if (m_texts.size() >= 65536)
        m_texts.clear();
    return m_texts.insert(key, utcText(date).toLatin1()).value();
}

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
        const auto it = std::find_if(
            columns().cbegin(), columns().cend(), [&](const Column &c) { return c.title == title; });
        if (it == columns().cend()) {
            if (unknown)
                *unknown << title;
            continue;
        }
        layout.header << csvField(title);
        layout.keys << it->key;
        layout.cells << it->cell;
    }
    return layout;
}

QByteArray csvHeaderLine(const CsvLayout &layout)
{
    return (layout.header.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
}

void appendCsvLine(const Device *host, const CsvLayout &layout, QByteArray &bytes, DateTexts &dates)
{
    LineWriter out(bytes);
    for (qsizetype i = 0; i < layout.cells.size(); ++i) {
        if (i)
            out.append(',');
        if (host)
            layout.cells.at(i)(host, out, dates);
    }
    out.append('\n');
}

QByteArray csv(const QList<Device *> &hosts, const QStringList &titles, QStringList *unknown)
{
    const CsvLayout layout = csvLayout(titles, unknown);
    QByteArray out = csvHeaderLine(layout);
    DateTexts dates;
    for (const Device *host : hosts)
        appendCsvLine(host, layout, out, dates);
    return out;
}

QByteArray textHeading(const QString &scanName)
{
    return (scanName + QStringLiteral("\n----------------------\n\n")).toUtf8();
}

void appendTextLine(const Device *host, qsizetype position, QByteArray &bytes)
{
    LineWriter out(bytes);
    char *number = out.room(24);
    out.advance(std::to_chars(number, number + 24, position).ptr);
    out.append(". ");
    if (host) {
        const auto cell = [&out](const QString &text) { appendText(out, text.isNull() ? u"(null)" : QStringView(text)); };
        cell(host->ip());
        out.append(" | ");
        cell(host->name());
        out.append(" | ");
        cell(host->localizedOriginalStatusText());
    } else {
        out.append(" |  | ");
    }
    out.append('\n');
}

QString text(const QVariant &scanName, const QList<Device *> &hosts)
{
    QByteArray out = textHeading(nullText(scanName));
    for (qsizetype i = 0; i < hosts.size(); ++i)
        appendTextLine(hosts.at(i), i + 1, out);
    return QString::fromUtf8(out);
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return atomicfile::write(path, bytes, error);
}

} // namespace hostlistexport
