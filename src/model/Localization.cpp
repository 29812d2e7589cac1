#include "Localization.h"

QString hxFormat(const QString &format, const QStringList &arguments)
{
    QString out;
    out.reserve(format.size() + 16 * arguments.size());
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QStringView rest = QStringView(format).mid(i + 1);
        int length = 0;
        if (rest.startsWith(QLatin1Char('%'))) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        for (const char *spec : { "@", "ld", "lu", "d", "i", "u" }) {
            if (rest.startsWith(QLatin1String(spec))) {
                length = int(qstrlen(spec));
                break;
            }
        }
        if (!length) {
            out += c;
            continue;
        }
        if (next < arguments.size())
            out += arguments.at(next);
        ++next;
        i += length;
    }
    return out;
}

QString hxEnglishTextOfKey(const char *key)
{
    if (!key || key[0] != '_')
        return {};
    static const struct
    {
        const char *key;
        const char *english;
    } table[] = {
        { "__AUTO_TYPE_DEFAULT_GATEWAY", "Default Gateway" },
        { "__AUTO_TYPE_HOST_CREATED_SCAN", "This Host" },
    };
    for (const auto &entry : table) {
        if (qstrcmp(entry.key, key) == 0)
            return QString::fromUtf8(entry.english);
    }
    return {};
}
