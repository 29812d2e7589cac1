#include "SmtpClient.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>
#include <curl/curl.h>
#include <mutex>

namespace {

QString &defaultCaFile()
{
    static QString path;
    return path;
}

QString withoutLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// RFC 2047 encoded word when the text is not plain printable ASCII.
QByteArray headerText(const QString &text)
{
    const QString clean = withoutLineBreaks(text);
    bool plain = true;
    for (QChar c : clean)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            plain = false;
    if (plain)
        return clean.toLatin1();
    return "=?UTF-8?B?" + clean.toUtf8().toBase64() + "?=";
}

QByteArray mailbox(const QString &address)
{
    QString clean = withoutLineBreaks(address).trimmed();
    clean.remove(QLatin1Char('<'));
    clean.remove(QLatin1Char('>'));
    return clean.toUtf8();
}

struct Upload
{
    QByteArray data;
    qsizetype offset = 0;
};

size_t readChunk(char *buffer, size_t size, size_t count, void *userdata)
{
    auto *upload = static_cast<Upload *>(userdata);
    const qsizetype room = qsizetype(size * count);
    const qsizetype n = std::min(room, upload->data.size() - upload->offset);
    if (n <= 0)
        return 0;
    memcpy(buffer, upload->data.constData() + upload->offset, size_t(n));
    upload->offset += n;
    return size_t(n);
}

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

SmtpClient::SmtpClient(Settings settings)
    : m_settings(std::move(settings))
{
}

void SmtpClient::setDefaultCaFile(const QString &path) { defaultCaFile() = path; }

QByteArray SmtpClient::renderMessage(const Message &message, const QDateTime &date) const
{
    const QByteArray from = mailbox(m_settings.userName);
    QByteArray out;
    out += "From: " + headerText(message.fromName) + " <" + from + ">\r\n";
    out += "To: <" + mailbox(message.to) + ">\r\n";
    out += "Subject: " + headerText(message.subject) + "\r\n";
    out += "Date: " + QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")).toLatin1()
        + " +0000\r\n";
    const QByteArray domain = from.contains('@') ? from.mid(from.lastIndexOf('@') + 1) : QByteArray("localhost");
    out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + domain + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray body = message.htmlBody.toUtf8().toBase64();
    for (qsizetype i = 0; i < body.size(); i += 76)
        out += body.mid(i, 76) + "\r\n";
    return out;
}

QString SmtpClient::sendNow(const QByteArray &rendered, const QString &recipient) const
{
    if (m_settings.hostName.trimmed().isEmpty())
        return QStringLiteral("No SMTP server is set.");
    const QByteArray to = mailbox(recipient);
    if (to.isEmpty())
        return QStringLiteral("No recipient is set.");
    initCurl();
    CURL *curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("Couldn't set up the SMTP connection.");

    QString host = m_settings.hostName.trimmed();
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6 literal
    const QByteArray url = QStringLiteral("%1://%2:%3")
                               .arg(m_settings.useImplicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"), host)
                               .arg(m_settings.port)
                               .toUtf8();
    const QByteArray from = "<" + mailbox(m_settings.userName) + ">";
    const QByteArray user = m_settings.userName.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    const QByteArray caFile = (m_settings.caFile.isEmpty() ? defaultCaFile() : m_settings.caFile).toLocal8Bit();
    Upload upload { rendered, 0 };
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Encryption throughout: STARTTLS is required on a plain connection, certificates checked.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(rendered.size()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    // A server that stops answering is given up after a minute without progress.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (m_settings.timeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(m_settings.timeoutSeconds));

    const CURLcode code = curl_easy_perform(curl);
    QString error;
    if (code != CURLE_OK) {
        error = QString::fromUtf8(curl_easy_strerror(code));
        if (errorBuffer[0])
            error += QStringLiteral(" (") + QString::fromUtf8(errorBuffer).trimmed() + QLatin1Char(')');
    }
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return error;
}

void SmtpClient::send(const Message &message, QObject *context, Completion completion) const
{
    const QByteArray rendered = renderMessage(message);
    QPointer<QObject> receiver(context);
    const SmtpClient client(*this);
    const QString recipient = message.to;
    QThreadPool::globalInstance()->start([client, rendered, recipient, receiver, completion] {
        const QString error = client.sendNow(rendered, recipient);
        if (!completion)
            return;
        // The context is checked on the main thread, where it lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, completion, error] {
                if (receiver)
                    completion(error);
            },
            Qt::QueuedConnection);
    });
}
