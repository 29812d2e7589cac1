#include "FakeNotificationServer.h"
#include "KeychainTestAccess.h"
#include "PlatformTestAccess.h"
#include "RulesFixture.h"
#include "SmtpSink.h"
#include "Waits.h"
#include "platform/SmtpClient.h"
#include "platform/UserNotificationCenter.h"

#include <QSignalSpy>
#include <QTest>

// The rule actions that reach other programs, run for real: mail through an SMTP server on
// loopback with the password from the Secret Service, and user notifications through a
// notification server on the private session bus.
class tst_HXRulesControllerServices : public QObject
{
    Q_OBJECT

    SmtpSink m_sink;

    static QString decodedBody(const QString &data)
    {
        const qsizetype start = data.indexOf(QStringLiteral("\r\n\r\n"));
        return QString::fromUtf8(QByteArray::fromBase64(data.mid(start + 4).toLatin1()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            HX_SKIP_PROCESS("no private session bus (run under with-secret-service.sh)");
        if (const QString why = m_sink.start(); !why.isEmpty())
            HX_SKIP_PROCESS(qPrintable(why));
        SmtpClientTestAccess::setDefaultCaFile(m_sink.caFile());
    }
    void cleanupTestCase() { SmtpClientTestAccess::setDefaultCaFile(QString()); }

    void mailAction_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("useSsl");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<bool>("withPassword");
        QTest::newRow("implicit TLS") << "tls" << true << true << true;
        QTest::newRow("STARTTLS on a plain port") << "starttls" << false << true << true;
        QTest::newRow("plain port without STARTTLS") << "plain" << false << false << true;
        // A relay that takes mail without a login: nothing secret to protect.
        QTest::newRow("plain relay, no password") << "plain" << false << true << false;
    }
    void mailAction()
    {
        QFETCH(QString, server);
        QFETCH(bool, useSsl);
        QFETCH(bool, delivered);
        QFETCH(bool, withPassword);
        RulesFixture f;
        const QString user = withPassword ? QStringLiteral("alerts@example.test") : QStringLiteral("relay@example.test");
        KeychainTestAccess::setBackendForTesting(nullptr); // the Secret Service of the private session
        UserDefaults *defaults = UserDefaults::standard();
        defaults->setString(QStringLiteral("127.0.0.1"), QStringLiteral("MailServer"));
        defaults->setInteger(m_sink.port(server), QStringLiteral("MailPort"));
        defaults->setString(user, QStringLiteral("MailUser"));
        defaults->setBool(useSsl, QStringLiteral("MailUseSSL"));
        if (withPassword) {
            const Keychain::Result stored = Keychain::setPassword(
                HXRulesController::mailPasswordKeychainItem(user), QStringLiteral("kc-pw"));
            QVERIFY2(stored.ok(), qPrintable(stored.errorMessage));
        }

        Device *host = f.namedHost(f.newScan(), QStringLiteral("198.18.0.2"), QStringLiteral("Office printer"));
        host->setComment(QStringLiteral("<script>alert(1)</script>"));
        host->addPing(12.5);
        Rule *rule = f.makeRule(QStringLiteral("mail"), QStringLiteral("name CONTAINS[c] \"printer\""), 1);
        Action *mail = f.addAction(rule, Action::actionTypeSendEmail, true, QStringLiteral("ops@example.test"));
        mail->setValueString2(QStringLiteral("<h1>*Name*</h1><p>*Comment*</p><p>*Response Time*</p>"));
        mail->setValueString3(QStringLiteral("*Name* is *Status*\r\nBcc: x@example.test"));
        QSignalSpy sent(f.rules, &HXRulesController::mailSent);
        const int before = int(m_sink.mails().size());
        const int loginsBefore = int(m_sink.logins().size());
        f.rules->checkRulesForEventTrigger(0, host, 0);
        QVERIFY(sent.wait(hx::test::waitMs(30000)));
        const QString error = sent.first().at(1).toString();

        if (!delivered) {
            QVERIFY(!error.isEmpty());
            QVERIFY(f.log.contains(mail->objectID().uriRepresentation() + QStringLiteral(" Error sending email:") + error));
            QCOMPARE(m_sink.mails().size(), before);
            QCOMPARE(m_sink.logins().size(), loginsBefore); // the password never went out
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(f.log.contains(QStringLiteral("ops@example.test Successfully sent email!")));
        QVERIFY(m_sink.waitForMails(before + 1));
        const QJsonObject received = m_sink.mails().last();
        QCOMPARE(received.value(QStringLiteral("server")).toString(), server);
        if (withPassword) {
            QCOMPARE(received.value(QStringLiteral("password")).toString(), QStringLiteral("kc-pw"));
        } else {
            QVERIFY(received.value(QStringLiteral("password")).isNull());
            QCOMPARE(m_sink.logins().size(), loginsBefore);
        }
        const QString data = received.value(QStringLiteral("data")).toString();
        QVERIFY2(data.contains(QStringLiteral("\r\nSubject: Office printer is online Bcc: x@example.test\r\n")),
            qPrintable(data));
        QVERIFY(data.contains(QStringLiteral("From: Halvexo <%1>\r\n").arg(user)));
        QCOMPARE(decodedBody(data),
            QStringLiteral("<h1>Office printer</h1><p>&lt;script&gt;alert(1)&lt;/script&gt;</p><p>12.5 ms</p>"));
    }

    void notificationAction()
    {
        RulesFixture f;
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        Scan *scan = f.newScan(ScanType::Custom, QStringLiteral("Office"));
        Device *host = f.namedHost(scan, QStringLiteral("198.18.0.2"), QStringLiteral("Office printer"));
        Device *loose = f.namedHost(nullptr, QStringLiteral("198.18.0.3"), QStringLiteral("loose printer"));
        Rule *rule = f.makeRule(QStringLiteral("note"), QStringLiteral("name CONTAINS[c] \"printer\""), 1);
        Action *note = f.addAction(rule, Action::actionTypeUserNotification, true, QStringLiteral("Printer seen"));
        note->setValueString2(QStringLiteral("on the office network"));
        note->setValueBoolean(true); // with the host's image
        host->setImageName(QStringLiteral("Generic Ink Printer"));
        QSignalSpy delivered(UserNotificationCenter::shared(), &UserNotificationCenter::delivered);
        QSignalSpy activated(UserNotificationCenter::shared(), &UserNotificationCenter::activated);
        f.rules->checkRulesForEventTrigger(0, host, 0);
        f.rules->checkRulesForEventTrigger(0, loose, 0);
        HX_TRY_COMPARE(delivered.size(), 2, 10000);
        QCOMPARE(server.notifications.size(), 2);
        const FakeNotificationServer::Received &shown = server.notifications.first();
        QCOMPARE(shown.summary, QStringLiteral("Printer seen"));
        QCOMPARE(shown.body, QStringLiteral("on the office network"));
        QVERIFY(shown.actions.contains(QStringLiteral("default")));
        // With the host's image as a file when there is artwork for it, else the application's icon.
        if (host->image().isNull())
            QCOMPARE(shown.appIcon, QStringLiteral("halvexo"));
        else
            QCOMPARE(QImage(shown.appIcon).size(), QSize(64, 64));

        // A click hands back the payload of the status notifications.
        server.invokeAction(server.notifications.at(0).id);
        server.invokeAction(server.notifications.at(1).id);
        HX_TRY_COMPARE(activated.size(), 2, 10000);
        const QVariantMap payload = activated.at(0).at(0).toMap();
        QCOMPARE(payload.value(QStringLiteral("hostIP")).toString(), QStringLiteral("198.18.0.2"));
        QCOMPARE(payload.value(QStringLiteral("scanIdentifier")).toString(), scan->identifier());
        const QVariantMap loosePayload = activated.at(1).at(0).toMap();
        QVERIFY(loosePayload.contains(QStringLiteral("scanIdentifier")));
        QVERIFY(loosePayload.value(QStringLiteral("scanIdentifier")).isNull());
        UserNotificationCenter::shared()->removeAllDeliveredNotifications();
    }
};

QTEST_MAIN(tst_HXRulesControllerServices)
#include "tst_HXRulesControllerServices.moc"
