#include "platform/PropertyListXml.h"

#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace plistxml {

namespace {

    // Seconds between the Unix epoch and the property-list epoch, 2001-01-01 00:00:00 UTC.
    constexpr qint64 kPlistEpoch = 978307200;

    void indent(QByteArray &out, int depth)
    {
        for (int i = 0; i < depth; ++i)
            out += '\t';
    }

    // `before`, the tag and `after`, indented.
    void tag(QByteArray &out, int depth, const char *before, QByteArrayView name, const char *after)
    {
        indent(out, depth);
        out += before;
        out.append(name);
        out += after;
    }

    void element(QByteArray &out, int depth, QByteArrayView name, QByteArrayView text)
    {
        tag(out, depth, "<", name, ">");
        out.append(text);
        tag(out, 0, "</", name, ">\n");
    }

    void escaped(QByteArray &out, int depth, QByteArrayView name, QByteArrayView text)
    {
        tag(out, depth, "<", name, ">");
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const char *entity = c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : nullptr;
            if (!entity)
                continue;
            out.append(text.sliced(start, i - start));
            out += entity;
            start = i + 1;
        }
        out.append(text.sliced(start));
        tag(out, 0, "</", name, ">\n");
    }

} // namespace

void open(QByteArray &out, int depth, QByteArrayView name)
{
    tag(out, depth, "<", name, ">\n");
}

void close(QByteArray &out, int depth, QByteArrayView name)
{
    tag(out, depth, "</", name, ">\n");
}

void empty(QByteArray &out, int depth, QByteArrayView name)
{
    tag(out, depth, "<", name, "/>\n");
}

void key(QByteArray &out, int depth, QByteArrayView utf8)
{
    escaped(out, depth, "key", utf8);
}

void string(QByteArray &out, int depth, QByteArrayView utf8)
{
    escaped(out, depth, "string", utf8);
}

void integer(QByteArray &out, int depth, qint64 value)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    element(out, depth, "integer", QByteArrayView(text, end - text));
}

void real(QByteArray &out, int depth, double value)
{
    char text[40];
    QByteArrayView view;
    if (std::isnan(value))
        view = "nan";
    else if (std::isinf(value))
        view = value > 0 ? "+infinity" : "-infinity";
    else if (value == 0)
        view = "0.0";
    else // %.17g in the C locale
        view = QByteArrayView(
            text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17).ptr - text);
    element(out, depth, "real", view);
}

void boolean(QByteArray &out, int depth, bool value)
{
    indent(out, depth);
    out += value ? "<true/>\n" : "<false/>\n";
}

void date(QByteArray &out, int depth, const QDateTime &value)
{
    // Seconds and microseconds from the property-list epoch, made one real and cut towards zero.
    const qint64 ms = value.toMSecsSinceEpoch() - kPlistEpoch * 1000;
    qint64 seconds = ms / 1000, rest = ms % 1000;
    if (rest < 0) {
        --seconds;
        rest += 1000;
    }
    const qint64 whole = qint64(double(seconds) + double(rest * 1000) / 1e6) + kPlistEpoch;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(whole, QTimeZone::utc());
    const QDate day = utc.date();
    const QTime time = utc.time();
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(),
        day.day(), time.hour(), time.minute(), time.second());
    element(out, depth, "date", QByteArrayView(text, length));
}

void data(QByteArray &out, int depth, QByteArrayView bytes)
{
    indent(out, depth);
    out += "<data>\n";
    const int lineIndent = std::min(depth, 8);
    const qsizetype perLine = ((76 - (lineIndent << 3)) >> 2) * 3;
    for (qsizetype at = 0; at < bytes.size(); at += perLine) {
        indent(out, lineIndent);
        out += bytes.sliced(at, std::min(perLine, bytes.size() - at)).toByteArray().toBase64();
        out += '\n';
    }
    indent(out, depth);
    out += "</data>\n";
}

bool value(QByteArray &out, int depth, const QVariant &value)
{
    const qsizetype mark = out.size();
    const auto refuse = [&] {
        out.truncate(mark);
        return false;
    };
    // An array or dictionary: <tag/> without members, else `members` between <tag> and </tag>.
    const auto container = [&](QByteArrayView name, qsizetype count, const auto &members) {
        if (count == 0) {
            empty(out, depth, name);
            return true;
        }
        open(out, depth, name);
        if (!members())
            return refuse();
        close(out, depth, name);
        return true;
    };
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return container("dict", map.size(), [&] {
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const QByteArray name = it.key().toUtf8();
                key(out, depth + 1, QByteArrayView(name.constData()));
                if (!plistxml::value(out, depth + 1, it.value()))
                    return false;
            }
            return true;
        });
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return container("array", list.size(), [&] {
            for (const QVariant &item : list)
                if (!plistxml::value(out, depth + 1, item))
                    return false;
            return true;
        });
    }
    case QMetaType::QString: {
        const QByteArray text = value.toString().toUtf8();
        string(out, depth, QByteArrayView(text.constData()));
        return true;
    }
    case QMetaType::Bool:
        boolean(out, depth, value.toBool());
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        integer(out, depth, value.toLongLong());
        return true;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        integer(out, depth, qint64(value.toULongLong()));
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        if (!std::isfinite(v))
            return refuse();
        real(out, depth, v);
        return true;
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return refuse();
        plistxml::date(out, depth, date);
        return true;
    }
    case QMetaType::QByteArray:
        data(out, depth, value.toByteArray());
        return true;
    default:
        return refuse();
    }
}

} // namespace plistxml
