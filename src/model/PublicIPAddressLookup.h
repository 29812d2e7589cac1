#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

// The look-up of the public (Internet-side) IPv4 address of the current network: one HTTP GET
// of a plain-text public-IP service. The answer is accepted only when it is a dotted IPv4
// address once surrounding whitespace is trimmed; it is read up to a small size and within
// a time-out. Failures are logged ("ERROR: #we4qf0ßDC - <reason>") and give no address.
class PublicIPAddressLookup
{
public:
    using Completion = std::function<void(const std::optional<QString> &address)>;

    // Starts a look-up; the completion runs later on the calling (main) thread, unless
    // `context` is destroyed first.
    static void fetchPublicIPAddress(QObject *context, Completion completion);

    // The service: "https://api.ipify.org", or the URL in the environment variable
    // HALVEXO_PUBLIC_IP_URL, or s_endpoint when set.
    static QUrl endpoint();
    static int timeoutMs();
    static constexpr int MaximumAnswerSize = 64;

    // The address of an answer body, or none when it is not one IPv4 literal.
    static std::optional<QString> addressFromAnswer(const QByteArray &body);

private:
    friend struct PublicIPAddressLookupTestAccess;
    static QNetworkAccessManager *manager();
    static QUrl s_endpoint;
    static int s_timeoutMs;
};
