#include "SmtpSink.h"
#include "TestEnvironment.h"
#include "platform/SmtpClient.h"

#include <QSignalSpy>
#include <QTest>

// Mail through a real SMTP server on loopback: implicit TLS and STARTTLS with certificate
// checks, no password over a plain connection, and the message's headers and body.
class tst_SmtpClient : public QObject
{
    Q_OBJECT

    SmtpSink m_sink;

    SmtpClient::Settings settings(const QString &server) const
    {
        SmtpClient::Settings s;
        s.hostName = QStringLiteral("127.0.0.1");
        s.port = m_sink.port(server);
        s.userName = QStringLiteral("alerts@example.test");
        s.password = QStringLiteral("s3cret pw");
        s.useImplicitTls = server == QLatin1String("tls");
        s.caFile = m_sink.caFile();
        s.timeoutSeconds = 20;
        return s;
    }

    static QString decodedBody(const QString &data)
    {
        const qsizetype start = data.indexOf(QStringLiteral("\r\n\r\n"));
        return QString::fromUtf8(QByteArray::fromBase64(data.mid(start + 4).toLatin1()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = m_sink.start(); !why.isEmpty())
            HX_SKIP_PROCESS(qPrintable(why));
    }

    void sends_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("implicitTls");
        QTest::addColumn<bool>("trustedCa");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<QString>("error");
        QTest::newRow("implicit TLS") << "tls" << true << true << true << "";
        QTest::newRow("STARTTLS") << "starttls" << false << true << true << "";
        QTest::newRow("plain port without STARTTLS") << "plain" << false << true << false << "SSL";
        QTest::newRow("implicit TLS, certificate of an unknown CA") << "tls" << true << false << false << "certificate";
        QTest::newRow("STARTTLS, certificate of an unknown CA") << "starttls" << false << false << false
                                                                << "certificate";
    }
    void sends()
    {
        QFETCH(QString, server);
        QFETCH(bool, implicitTls);
        QFETCH(bool, trustedCa);
        QFETCH(bool, delivered);
        QFETCH(QString, error);
        SmtpClient::Settings s = settings(server);
        s.useImplicitTls = implicitTls;
        if (!trustedCa)
            s.caFile = m_sink.otherCaFile();
        const SmtpClient client(s);
        const int mailsBefore = int(m_sink.mails().size());
        const int loginsBefore = int(m_sink.logins().size());

        SmtpClient::Message message { QStringLiteral("Halvexo"), QStringLiteral("ops@example.test"),
            QStringLiteral("Printer is offline"), QStringLiteral("<b>Printer</b> is offline") };
        QString result = QStringLiteral("pending");
        client.send(message, this, [&result](const QString &e) { result = e; });
        QTRY_VERIFY_WITH_TIMEOUT(result != QLatin1String("pending"), 30000);

        if (!delivered) {
            QVERIFY2(result.contains(error, Qt::CaseInsensitive), qPrintable(result));
            QTest::qWait(100);
            QCOMPARE(m_sink.mails().size(), mailsBefore);
            // The password never went to a server it could not be protected from.
            QCOMPARE(m_sink.logins().size(), loginsBefore);
            return;
        }
        QVERIFY2(result.isEmpty(), qPrintable(result));
        QVERIFY(m_sink.waitForMails(mailsBefore + 1));
        const QJsonObject mail = m_sink.mails().last();
        QCOMPARE(mail.value(QStringLiteral("server")).toString(), server);
        QCOMPARE(mail.value(QStringLiteral("tls")).toBool(), true);
        QCOMPARE(mail.value(QStringLiteral("user")).toString(), QStringLiteral("alerts@example.test"));
        QCOMPARE(mail.value(QStringLiteral("password")).toString(), QStringLiteral("s3cret pw"));
        QCOMPARE(mail.value(QStringLiteral("from")).toString(), QStringLiteral("alerts@example.test"));
        QCOMPARE(mail.value(QStringLiteral("to")).toArray().first().toString(), QStringLiteral("ops@example.test"));
        QCOMPARE(m_sink.logins().last(), QStringLiteral("AUTH server=%1 tls=True").arg(server));
        const QString data = mail.value(QStringLiteral("data")).toString();
        QVERIFY(data.contains(QStringLiteral("From: Halvexo <alerts@example.test>\r\n")));
        QVERIFY(data.contains(QStringLiteral("Subject: Printer is offline\r\n")));
        QCOMPARE(decodedBody(data), QStringLiteral("<b>Printer</b> is offline"));
    }

    void missingServerOrRecipient()
    {
        SmtpClient::Settings s = settings(QStringLiteral("tls"));
        s.hostName = QString();
        QCOMPARE(SmtpClient(s).sendNow("x", QStringLiteral("ops@example.test")), QStringLiteral("No SMTP server is set."));
        QCOMPARE(SmtpClient(settings(QStringLiteral("tls"))).sendNow("x", QStringLiteral("\r\n")),
            QStringLiteral("No recipient is set."));
    }

    void headersKeepToOneLine_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subjectLine");
        QTest::addColumn<QString>("toLine");
        QTest::newRow("plain") << "Host up" << "ops@example.test" << "Subject: Host up" << "To: <ops@example.test>";
        QTest::newRow("line breaks") << "Host up\r\nBcc: victim@example.test" << "ops@example.test\r\nBcc: x@y.z"
                                     << "Subject: Host up Bcc: victim@example.test" << "To: <ops@example.test Bcc: x@y.z>";
        QTest::newRow("non-ASCII") << "Drucker “Büro”" << "<ops@example.test>"
                                   << "Subject: =?UTF-8?B?" + QString::fromLatin1(QStringLiteral("Drucker “Büro”").toUtf8().toBase64())
                + "?="
                                   << "To: <ops@example.test>";
    }
    void headersKeepToOneLine()
    {
        QFETCH(QString, subject);
        QFETCH(QString, to);
        QFETCH(QString, subjectLine);
        QFETCH(QString, toLine);
        const SmtpClient client(settings(QStringLiteral("tls")));
        const QByteArray rendered = client.renderMessage(
            { QStringLiteral("Halvexo"), to, subject, QStringLiteral("<p>é</p>") }, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        const QStringList lines = QString::fromUtf8(rendered).split(QStringLiteral("\r\n"));
        QVERIFY2(lines.contains(subjectLine), rendered.constData());
        QVERIFY2(lines.contains(toLine), rendered.constData());
        QVERIFY(lines.contains(QStringLiteral("Date: Thu, 01 Jan 1970 00:00:00 +0000")));
        QVERIFY(!lines.contains(QStringLiteral("Bcc: victim@example.test")));
        for (const QString &line : lines)
            QVERIFY(!line.startsWith(QLatin1String("Bcc:")));
        QCOMPARE(decodedBody(QString::fromUtf8(rendered)), QStringLiteral("<p>é</p>"));
    }
};

QTEST_GUILESS_MAIN(tst_SmtpClient)
#include "tst_SmtpClient.moc"
