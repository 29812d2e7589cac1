#pragma once

// An SMTP sink on 127.0.0.1 (python3-aiosmtpd, smtp_sink.py) with three servers: "plain"
// (no STARTTLS), "starttls" and "tls" (implicit TLS), all with a certificate for 127.0.0.1
// signed by a CA made for the run. One sink per test executable.

#include "FixtureProcess.h"
#include "Waits.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class SmtpSink
{
public:
    // Empty on success, else why the sink could not start (the test skips).
    QString start()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")) || !QFile::exists(QStringLiteral("/usr/bin/openssl")))
            return QStringLiteral("/usr/bin/python3 or openssl is missing");
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QStringLiteral("import aiosmtpd") })
            != 0)
            return QStringLiteral("python3-aiosmtpd is missing");
        // A CA for the run, the server's certificate signed by it, and a stranger's CA.
        const QString d = m_dir.path() + QLatin1Char('/');
        const auto openssl = [&](const QStringList &args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("/usr/bin/openssl"), args);
            return p.waitForFinished(hx::test::waitMs(30000)) && p.exitCode() == 0;
        };
        const QStringList ca { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2") };
        QFile ext(d + QStringLiteral("ext.cnf"));
        if (!ext.open(QIODevice::WriteOnly)
            || ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0)
            return QStringLiteral("cannot write the certificate extension");
        ext.close();
        if (!openssl(ca + QStringList { QStringLiteral("-keyout"), d + QStringLiteral("ca.key"), QStringLiteral("-out"),
                              caFile(), QStringLiteral("-subj"), QStringLiteral("/CN=Test CA") })
            || !openssl(ca + QStringList { QStringLiteral("-keyout"), d + QStringLiteral("other.key"),
                QStringLiteral("-out"), otherCaFile(), QStringLiteral("-subj"), QStringLiteral("/CN=Other CA") })
            || !openssl({ QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                QStringLiteral("-nodes"), QStringLiteral("-keyout"), d + QStringLiteral("key.pem"),
                QStringLiteral("-out"), d + QStringLiteral("server.csr"), QStringLiteral("-subj"),
                QStringLiteral("/CN=localhost") })
            || !openssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                d + QStringLiteral("server.csr"), QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                d + QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), ext.fileName(), QStringLiteral("-out"),
                d + QStringLiteral("cert.pem") }))
            return QStringLiteral("openssl could not make the certificates");
        const QString script = qEnvironmentVariable("HALVEXO_SOURCE_DIR") + QStringLiteral("/tests/engine/smtp_sink.py");
        if (!m_process.start(QStringLiteral("/usr/bin/python3"),
                { QStringLiteral("-W"), QStringLiteral("ignore"), script, d + QStringLiteral("cert.pem"),
                    d + QStringLiteral("key.pem") },
                QStringLiteral("READY "), 20000))
            return QStringLiteral("the sink did not start: ") + m_process.output();
        const QRegularExpression ready(QStringLiteral("READY plain=(\\d+) starttls=(\\d+) tls=(\\d+)"));
        const QRegularExpressionMatch m = ready.match(m_process.output());
        if (!m.hasMatch())
            return QStringLiteral("no ports from the sink");
        m_ports = { { QStringLiteral("plain"), m.captured(1).toUShort() },
            { QStringLiteral("starttls"), m.captured(2).toUShort() }, { QStringLiteral("tls"), m.captured(3).toUShort() } };
        return QString();
    }

    quint16 port(const QString &server) const { return m_ports.value(server); }
    QString caFile() const { return m_dir.path() + QStringLiteral("/ca.pem"); }
    QString otherCaFile() const { return m_dir.path() + QStringLiteral("/other-ca.pem"); }

    // The mails taken so far, oldest first.
    QList<QJsonObject> mails() const
    {
        QList<QJsonObject> out;
        for (const QString &line : m_process.output().split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1Char('{')))
                out << QJsonDocument::fromJson(line.toUtf8()).object();
        return out;
    }
    // The servers that were sent a login, as "AUTH server=<name> tls=<True|False>" lines.
    QStringList logins() const
    {
        QStringList out;
        for (const QString &line : m_process.output().split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("AUTH ")))
                out << line.trimmed();
        return out;
    }
    bool waitForMails(int count, int timeoutMs = 10000) const
    {
        QDeadlineTimer deadline(hx::test::waitMs(timeoutMs));
        while (mails().size() < count && !deadline.hasExpired())
            QTest::qWait(hx::test::waitMs(20));
        return mails().size() >= count;
    }

private:
    QTemporaryDir m_dir;
    FixtureProcess m_process;
    QHash<QString, quint16> m_ports;
};
