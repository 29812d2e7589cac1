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

QString withoutLineBreaks(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

constexpr int kFoldWidth = 78; // recommended line length (RFC 5322 2.1.1)
constexpr int kMaxLineLength = 998; // the hard limit, without CRLF
constexpr int kEncodedChunkBytes = 45; // 60 base64 characters: encoded words of 72

bool isPlainHeaderText(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    // Text that looks like an encoded word would be decoded by the reader.
    return !text.contains(QLatin1String("=?"));
}

// Encoded words (RFC 2047) of at most 75 characters, one per line; a character's bytes never
// span two words.
QByteArray encodedWords(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    while (start < utf8.size()) {
        qsizetype end = qMin(start + kEncodedChunkBytes, utf8.size());
        while (end < utf8.size() && end > start && (uchar(utf8.at(end)) & 0xc0) == 0x80)
            --end; // back to the first byte of a character
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return out;
}

// A header field, folded (RFC 5322): plain text is broken at its spaces, other text becomes
// encoded words.
QByteArray headerField(const QByteArray &name, const QString &value, const QByteArray &suffix = QByteArray())
{
    const QString text = withoutLineBreaks(value);
    QByteArray field = name + ": ";
    if (!isPlainHeaderText(text))
        return field + encodedWords(text) + suffix + "\r\n";
    const QList<QByteArray> words = text.toLatin1().split(' ');
    for (const QByteArray &word : words)
        if (name.size() + 2 + word.size() + suffix.size() > kMaxLineLength)
            return field + encodedWords(text) + suffix + "\r\n"; // a word too long for one line
    qsizetype lineLength = field.size();
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QByteArray &word = words.at(i);
        if (i > 0) {
            // A fold goes before a space; never before an empty word, which would leave a line
            // of nothing but white space.
            if (!word.isEmpty() && lineLength + 1 + word.size() > kFoldWidth && lineLength > name.size() + 2) {
                field += "\r\n";
                lineLength = 0;
            }
            field += ' ';
            ++lineLength;
        }
        field += word;
        lineLength += word.size();
    }
    if (!suffix.isEmpty() && lineLength + suffix.size() > kFoldWidth)
        field += "\r\n";
    return field + suffix + "\r\n";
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

QString SmtpClient::s_defaultCaFile;

QByteArray SmtpClient::renderMessage(const Message &message, const QDateTime &date) const
{
    const QByteArray from = mailbox(m_settings.userName);
    QByteArray out;
    out += headerField("From", message.fromName, " <" + from + ">");
    out += "To: <" + mailbox(message.to) + ">\r\n";
    out += headerField("Subject", message.subject);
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
    const QByteArray caFile = (m_settings.caFile.isEmpty() ? s_defaultCaFile : m_settings.caFile).toLocal8Bit();
    Upload upload { rendered, 0 };
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Certificates are always checked. A password needs encryption throughout: STARTTLS is
    // required on a plain connection. Without one (a relay that takes mail without a login)
    // STARTTLS is used when the server offers it, and the mail goes unencrypted otherwise.
    const bool authenticates = !password.isEmpty();
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(authenticates ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (authenticates && !user.isEmpty()) {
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
