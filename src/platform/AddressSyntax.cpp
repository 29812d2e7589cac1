#include "AddressSyntax.h"

#include <QRegularExpression>
#include <algorithm>
#include <arpa/inet.h>

namespace AddressSyntax {

bool isHostName(const QString &name)
{
    QString text = name;
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text.isEmpty() || text.size() > 253)
        return false;
    static const QRegularExpression label(QStringLiteral(R"(\A[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?\z)"));
    const QStringList labels = text.split(QLatin1Char('.'));
    return std::all_of(labels.cbegin(), labels.cend(), [](const QString &l) { return label.match(l).hasMatch(); });
}

bool isPublicAddress(const QString &text)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')))
        return false;
    // inet_pton reads up to the first NUL: the text must have none, nor anything else that
    // is no part of an address or a name.
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0x20 || c.unicode() >= 0x7f; }))
        return false;
    const QByteArray latin = text.toLatin1();
    in_addr v4 {};
    in6_addr v6 {};
    if (inet_pton(AF_INET, latin.constData(), &v4) == 1 || inet_pton(AF_INET6, latin.constData(), &v6) == 1)
        return true;
    // "10.1" or "167772161" would be read as addresses by the resolver.
    static const QRegularExpression numericLast(QStringLiteral(R"((\A|\.)[0-9]+\.?\z)"));
    return isHostName(text) && !numericLast.match(text).hasMatch();
}

bool couldChangeACommand(const QString &text)
{
    const auto control = [](QChar c) { return c.category() == QChar::Other_Control; };
    const auto first = std::find_if_not(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
    return (first != text.cend() && *first == QLatin1Char('-')) || std::any_of(text.cbegin(), text.cend(), control);
}

} // namespace AddressSyntax
