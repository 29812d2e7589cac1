#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

class QObject;

// Sends one mail through an SMTP server with libcurl; the server's certificate is always
// verified. With a password the connection is encrypted throughout: TLS from the first byte
// (implicit TLS, usually port 465), or on a plain connection STARTTLS before anything else is
// sent; a server that does not offer STARTTLS is refused before the password could go out.
// Authentication is SASL PLAIN with the user name. Without a password nothing logs in, and a
// plain connection uses STARTTLS when the server offers it and stays unencrypted otherwise.
class SmtpClient
{
public:
    struct Settings
    {
        QString hostName;
        quint32 port = 465;
        QString userName;
        QString password;
        bool useImplicitTls = true; // false: a plain connection upgraded with STARTTLS
        int timeoutSeconds = 0; // whole send; 0: only the connect and stall limits below
        QString caFile; // certificates to trust; empty: the system's (or the test override)
    };

    struct Message
    {
        QString fromName; // display name of the sender; the mailbox is the user name
        QString to;
        QString subject;
        QString htmlBody;
    };

    // The outcome of a send: an empty error on success.
    using Completion = std::function<void(const QString &error)>;

    explicit SmtpClient(Settings settings);

    const Settings &settings() const { return m_settings; }

    // The message as sent: headers (From, To, Subject, Date, Message-ID, MIME) and the HTML
    // body in base64. Line breaks are taken out of header values; long values are folded.
    QByteArray renderMessage(const Message &message, const QDateTime &date = QDateTime::currentDateTimeUtc()) const;

    // Sends on a worker thread; `completion` runs on the main thread, while `context` (a
    // main-thread object) exists, once the server has taken the mail or the send failed.
    void send(const Message &message, QObject *context, Completion completion) const;
    // The same, blocking; returns the error, empty on success.
    QString sendNow(const QByteArray &rendered, const QString &recipient) const;

private:
    friend struct SmtpClientTestAccess;
    // Certificates trusted by every client without a CA file of its own.
    static QString s_defaultCaFile;

    Settings m_settings;
};
