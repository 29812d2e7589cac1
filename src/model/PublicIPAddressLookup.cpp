#include "PublicIPAddressLookup.h"

#include "net/IPv4Address.h"
#include "platform/HXLog.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

namespace {

void fail(const PublicIPAddressLookup::Completion &completion, const QString &reason)
{
    hxLog(QStringLiteral("ERROR: #we4qf0ßDC - ") + reason);
    completion(std::nullopt);
}
} // namespace

QUrl PublicIPAddressLookup::s_endpoint;
int PublicIPAddressLookup::s_timeoutMs = 10000;

QUrl PublicIPAddressLookup::endpoint()
{
    if (!s_endpoint.isEmpty())
        return s_endpoint;
    const QByteArray fromEnvironment = qgetenv("HALVEXO_PUBLIC_IP_URL");
    if (!fromEnvironment.isEmpty())
        return QUrl(QString::fromUtf8(fromEnvironment));
    return QUrl(QStringLiteral("https://api.ipify.org"));
}

int PublicIPAddressLookup::timeoutMs()
{
    return s_timeoutMs;
}

std::optional<QString> PublicIPAddressLookup::addressFromAnswer(const QByteArray &body)
{
    if (body.size() > MaximumAnswerSize)
        return std::nullopt;
    const QString text = QString::fromUtf8(body).trimmed();
    if (!ipv4::fromText(text))
        return std::nullopt;
    return text;
}

QNetworkAccessManager *PublicIPAddressLookup::manager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

void PublicIPAddressLookup::fetchPublicIPAddress(QObject *context, Completion completion)
{
    QNetworkRequest request(endpoint());
    request.setTransferTimeout(s_timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager()->get(request);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
        body->append(reply->read(MaximumAnswerSize + 1 - body->size()));
        if (body->size() > MaximumAnswerSize) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, tooLarge, guard, hadContext, completion] {
        reply->deleteLater();
        if (hadContext && !guard)
            return;
        if (*tooLarge) {
            fail(completion, QStringLiteral("The answer of the public address service is too long."));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            fail(completion, reply->errorString());
            return;
        }
        body->append(reply->read(MaximumAnswerSize + 1 - body->size()));
        const std::optional<QString> address = addressFromAnswer(*body);
        if (!address) {
            fail(completion, QStringLiteral("The answer of the public address service is not an IPv4 address."));
            return;
        }
        completion(address);
    });
}
