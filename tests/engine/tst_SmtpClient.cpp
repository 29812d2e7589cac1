#include "SetupSkip.h"
#include "SmtpSink.h"
#include "TestEnvironment.h"
#include "Waits.h"
#include "platform/SmtpClient.h"

#include <QSignalSpy>
#include <QTest>

// Mail through a real SMTP server on loopback: implicit TLS and STARTTLS with certificate
// checks, no password over a plain connection (a relay without a login may take mail over
// one), and the message's headers and body.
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
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("error");
        QTest::newRow("implicit TLS") << "tls" << true << true << true << true << true << "";
        QTest::newRow("STARTTLS") << "starttls" << false << true << true << true << true << "";
        QTest::newRow("plain port without STARTTLS") << "plain" << false << true << true << false << false << "SSL";
        QTest::newRow("implicit TLS, certificate of an unknown CA")
            << "tls" << true << false << true << false << false << "certificate";
        QTest::newRow("STARTTLS, certificate of an unknown CA")
            << "starttls" << false << false << true << false << false << "certificate";
        QTest::newRow("no password, plain port") << "plain" << false << true << false << true << false << "";
        QTest::newRow("no password, STARTTLS offered") << "starttls" << false << true << false << true << true << "";
        QTest::newRow("no password, STARTTLS with a certificate of an unknown CA")
            << "starttls" << false << false << false << false << false << "certificate";
        QTest::newRow("no password, implicit TLS") << "tls" << true << true << false << true << true << "";
    }
    void sends()
    {
        QFETCH(QString, server);
        QFETCH(bool, implicitTls);
        QFETCH(bool, trustedCa);
        QFETCH(bool, withPassword);
        QFETCH(bool, delivered);
        QFETCH(bool, encrypted);
        QFETCH(QString, error);
        SmtpClient::Settings s = settings(server);
        s.useImplicitTls = implicitTls;
        if (!trustedCa)
            s.caFile = m_sink.otherCaFile();
        if (!withPassword)
            s.password.clear();
        const SmtpClient client(s);
        const int mailsBefore = int(m_sink.mails().size());
        const int loginsBefore = int(m_sink.logins().size());

        SmtpClient::Message message { QStringLiteral("Halvexo"), QStringLiteral("ops@example.test"),
            QStringLiteral("Printer is offline"), QStringLiteral("<b>Printer</b> is offline") };
        QString result = QStringLiteral("pending");
        client.send(message, this, [&result](const QString &e) { result = e; });
        HX_TRY_VERIFY(result != QLatin1String("pending"), 30000);

        if (!delivered) {
            QVERIFY2(result.contains(error, Qt::CaseInsensitive), qPrintable(result));
            QTest::qWait(hx::test::waitMs(100));
            QCOMPARE(m_sink.mails().size(), mailsBefore);
            // The password never went to a server it could not be protected from.
            QCOMPARE(m_sink.logins().size(), loginsBefore);
            return;
        }
        QVERIFY2(result.isEmpty(), qPrintable(result));
        QVERIFY(m_sink.waitForMails(mailsBefore + 1));
        const QJsonObject mail = m_sink.mails().last();
        QCOMPARE(mail.value(QStringLiteral("server")).toString(), server);
        QCOMPARE(mail.value(QStringLiteral("tls")).toBool(), encrypted);
        QCOMPARE(mail.value(QStringLiteral("from")).toString(), QStringLiteral("alerts@example.test"));
        QCOMPARE(mail.value(QStringLiteral("to")).toArray().first().toString(), QStringLiteral("ops@example.test"));
        if (withPassword) {
            QCOMPARE(mail.value(QStringLiteral("user")).toString(), QStringLiteral("alerts@example.test"));
            QCOMPARE(mail.value(QStringLiteral("password")).toString(), QStringLiteral("s3cret pw"));
            QCOMPARE(m_sink.logins().last(), QStringLiteral("AUTH server=%1 tls=True").arg(server));
        } else {
            QVERIFY(mail.value(QStringLiteral("user")).isNull());
            QCOMPARE(m_sink.logins().size(), loginsBefore);
        }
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

    // Long values (host names of 255 characters, non-ASCII, spaces) make folded headers that a
    // mail reader parses back to the same text.
    void longHeadersFoldAndParseBack_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("fromName");
        const QString longName = QString(255, QLatin1Char('h'));
        const QString spaced = QStringList(20, QStringLiteral("printer-room-3")).join(QLatin1Char(' '));
        QTest::newRow("four long host values") << QStringList(4, longName).join(QStringLiteral(" is ")) << "Halvexo";
        QTest::newRow("many short words") << spaced + QStringLiteral("  two  spaces") << "Halvexo";
        QTest::newRow("non-ASCII") << QStringList(40, QStringLiteral("Drucker “Büro” 🖨")).join(QLatin1Char(' '))
                                   << "Halvexo";
        QTest::newRow("one word of 1,200 characters") << QString(1200, QLatin1Char('x')) << "Halvexo";
        QTest::newRow("looks like an encoded word") << "=?UTF-8?B?QmNjOg==?= host" << "Halvexo";
        QTest::newRow("long sender name") << "up" << spaced;
    }
    void longHeadersFoldAndParseBack()
    {
        QFETCH(QString, subject);
        QFETCH(QString, fromName);
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            HX_SKIP_WITHOUT_SETUP("python3 is missing");
        const SmtpClient client(settings(QStringLiteral("tls")));
        const QByteArray rendered = client.renderMessage({ fromName, QStringLiteral("ops@example.test"), subject,
            QStringLiteral("<p>x</p>") });
        const QByteArray headers = rendered.left(rendered.indexOf("\r\n\r\n") + 2);
        QList<QByteArray> lines = headers.split('\n');
        QVERIFY(lines.takeLast().isEmpty());
        for (const QByteArray &line : std::as_const(lines)) {
            QVERIFY2(line.endsWith('\r'), line.constData());
            QVERIFY2(line.size() - 1 <= 998, line.constData());
            QVERIFY2(!line.trimmed().isEmpty(), headers.constData());
        }
        static const QRegularExpression encodedWord(QStringLiteral("=\\?[^?]+\\?[BbQq]\\?[^?]*\\?="));
        for (auto it = encodedWord.globalMatch(QString::fromLatin1(headers)); it.hasNext();) {
            const QString word = it.next().captured();
            QVERIFY2(word.size() <= 75, qPrintable(word));
        }
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import sys, email, email.policy, json\n"
                               "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
                               "print(json.dumps({'subject': str(m['subject']), 'from': m['from'].addresses[0].display_name, "
                               "'address': m['from'].addresses[0].addr_spec, 'defects': len(m['subject'].defects)}))") });
        QVERIFY(python.waitForStarted(hx::test::waitMs(30000)));
        python.write(rendered);
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(hx::test::waitMs(30000)));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonObject parsed = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        QCOMPARE(parsed.value(QStringLiteral("subject")).toString(), subject);
        QCOMPARE(parsed.value(QStringLiteral("from")).toString(), fromName);
        QCOMPARE(parsed.value(QStringLiteral("address")).toString(), QStringLiteral("alerts@example.test"));
        QCOMPARE(parsed.value(QStringLiteral("defects")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_SmtpClient)
#include "tst_SmtpClient.moc"
