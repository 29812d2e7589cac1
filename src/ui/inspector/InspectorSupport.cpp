#include "InspectorSupport.h"

#include "model/entities/Device.h"
#include "platform/AddressSyntax.h"

#include <QApplication>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocument>

namespace inspector {

bool isTypingIn(const QWidget *page)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !page || !page->isAncestorOf(focus))
        return false;
    // An editable box keeps the focus itself and types into its line edit.
    if (const auto *box = qobject_cast<const QComboBox *>(focus); box && box->lineEdit())
        focus = box->lineEdit();
    if (const auto *field = qobject_cast<const QLineEdit *>(focus))
        return !field->isReadOnly() && field->isModified();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(focus))
        return !text->isReadOnly() && text->document()->isModified();
    return false;
}

QList<Device *> hostsOf(const QList<ManagedObject *> &objects)
{
    QList<Device *> hosts;
    for (ManagedObject *object : objects)
        if (auto *host = qobject_cast<Device *>(object); host && !host->isDeleted())
            hosts << host;
    return hosts;
}

bool isIPv4Address(const QString &text)
{
    static const QRegularExpression expression(
        QStringLiteral(R"(\A((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\z)"));
    return expression.match(text).hasMatch();
}

std::optional<int> portNumber(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral(R"(\A[0-9]{1,5}\z)"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int port = text.toInt();
    return port >= 1 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

std::optional<QUrl> serviceLink(const QString &service, const QString &address)
{
    static const QRegularExpression scheme(QStringLiteral(R"(\A[A-Za-z][A-Za-z0-9+.-]{0,31}\z)"));
    if (!scheme.match(service).hasMatch())
        return std::nullopt;
    QUrl url;
    url.setScheme(service.toLower());
    QHostAddress literal;
    if (literal.setAddress(address) && !address.contains(QLatin1Char('%'))) {
        // Canonical form; QUrl puts IPv6 addresses into brackets itself.
        url.setHost(literal.toString(), QUrl::StrictMode);
    } else if (AddressSyntax::isHostName(address)) {
        url.setHost(address, QUrl::StrictMode);
    } else {
        return std::nullopt;
    }
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

int numericCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Leading zeros do not count; then the longer run is the larger number.
            QStringView ra = QStringView(a).mid(i, ei - i), rb = QStringView(b).mid(j, ej - j);
            while (ra.size() > 1 && ra.front() == QLatin1Char('0'))
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == QLatin1Char('0'))
                rb = rb.mid(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            if (const int c = ra.compare(rb); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace inspector
