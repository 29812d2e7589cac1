#include "FakeNotificationServer.h"
#include "SetupSkip.h"
#include "SignalRecorder.h"
#include "UserNotificationCenterTestAccess.h"
#include "Waits.h"
#include "platform/UserNotificationCenter.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

class tst_UserNotificationCenter : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<UserNotificationCenter> center;

    // False without a session bus to register the server on: the caller skips.
    [[nodiscard]] bool start(const QStringList &capabilities)
    {
        server = std::make_unique<FakeNotificationServer>(capabilities);
        if (!server->isRegistered())
            return false;
        center = std::make_unique<UserNotificationCenter>(QDBusConnection::sessionBus());
        return true;
    }
    static constexpr const char *kNoBus = "no private session bus (run under with-session-bus.sh)";

    uint deliver(const QString &title, const QVariantMap &userInfo)
    {
        QSignalSpy delivered(center.get(), &UserNotificationCenter::delivered);
        center->deliver({ title, QString(), QStringLiteral("is now online"), userInfo, QString(), QString() });
        if (!delivered.wait(hx::test::waitMs(5000)))
            return 0;
        return delivered.first().first().toUInt();
    }

private Q_SLOTS:
    void cleanup()
    {
        center.reset();
        server.reset();
    }

    void notifyCarriesDefaultActionAndPayloadComesBackOnClick()
    {
        if (!start({ QStringLiteral("actions"), QStringLiteral("body") }))
            HX_SKIP_WITHOUT_SETUP(kNoBus);
        const QVariantMap payload { { QStringLiteral("hostIP"), QStringLiteral("198.18.0.20") },
            { QStringLiteral("scanIdentifier"), QStringLiteral("scan-1") } };
        const uint first = deliver(QStringLiteral("printer"), payload);
        const uint second = deliver(QStringLiteral("nas"), { { QStringLiteral("hostIP"), QStringLiteral("x") } });
        QVERIFY(first != 0 && second != 0 && first != second);

        QCOMPARE(server->notifications.size(), 2);
        const FakeNotificationServer::Received &sent = server->notifications.first();
        QCOMPARE(sent.summary, QStringLiteral("printer"));
        QCOMPARE(sent.body, QStringLiteral("is now online"));
        QCOMPARE(sent.actions.value(0), QStringLiteral("default"));
        QCOMPARE(sent.actions.size(), 2);
        QCOMPARE(sent.replacesId, 0u);
        QCOMPARE(sent.expireTimeout, -1);
        QVERIFY(!sent.hints.contains(QStringLiteral("sound-name")));
        QCOMPARE(UserNotificationCenterTestAccess::deliveredNotificationIds(center.get()).size(), 2);

        QSignalSpy activated(center.get(), &UserNotificationCenter::activated);
        server->invokeAction(first, QStringLiteral("other"));
        server->invokeAction(4242);
        server->invokeAction(first);
        QVERIFY(activated.wait(hx::test::waitMs(5000)));
        QTest::qWait(hx::test::waitMs(50));
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toMap(), payload);
    }

    void bodyEscapedOnlyForMarkupServers_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("body");
        const QString info = QStringLiteral("<b>Tom & Jerry</b>");
        QTest::newRow("markup") << QStringList { QStringLiteral("actions"), QStringLiteral("body-markup") }
                                << QString() << QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;");
        QTest::newRow("plain") << QStringList { QStringLiteral("actions") } << QString() << info;
        QTest::newRow("subtitle first") << QStringList {} << QStringLiteral("Office") << QStringLiteral("Office\n") + info;
    }

    void bodyEscapedOnlyForMarkupServers()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, subtitle);
        QFETCH(QString, body);
        if (!start(capabilities))
            HX_SKIP_WITHOUT_SETUP(kNoBus);
        QSignalSpy delivered(center.get(), &UserNotificationCenter::delivered);
        center->deliver({ QStringLiteral("t"), subtitle, QStringLiteral("<b>Tom & Jerry</b>"), {},
            QStringLiteral("bell"), QString() });
        QVERIFY(delivered.wait(hx::test::waitMs(5000)));
        QCOMPARE(server->notifications.size(), 1);
        QCOMPARE(server->notifications.first().body, body);
        QCOMPARE(server->notifications.first().hints.value(QStringLiteral("sound-name")).toString(),
            QStringLiteral("bell"));
    }

    void removeAllClosesEveryDeliveredOneStillShown()
    {
        if (!start({ QStringLiteral("actions") }))
            HX_SKIP_WITHOUT_SETUP(kNoBus);
        const uint a = deliver(QStringLiteral("a"), { { QStringLiteral("hostIP"), QStringLiteral("1") } });
        const uint b = deliver(QStringLiteral("b"), {});
        const uint c = deliver(QStringLiteral("c"), {});
        QVERIFY(a && b && c);
        server->closeByUser(b, 2); // dismissed: gone from the server
        server->closeByUser(c, 1); // expired: a server history may still show it
        QVERIFY(waitUntil(
            [&] { return UserNotificationCenterTestAccess::deliveredNotificationIds(center.get()).size() == 2; }));

        center->removeAllDeliveredNotifications();
        QVERIFY(UserNotificationCenterTestAccess::deliveredNotificationIds(center.get()).isEmpty());
        QVERIFY(waitUntil([&] { return server->closed.size() == 2; }));
        std::sort(server->closed.begin(), server->closed.end());
        QCOMPARE(server->closed, (QList<uint> { a, c }));

        // A click on a removed one is no longer ours.
        QSignalSpy activated(center.get(), &UserNotificationCenter::activated);
        server->invokeAction(a);
        QTest::qWait(hx::test::waitMs(100));
        QCOMPARE(activated.size(), 0);
    }

    void withoutServerNothingIsKept()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            HX_SKIP_WITHOUT_SETUP("no session bus");
        UserNotificationCenter lonely(QDBusConnection::sessionBus());
        QSignalSpy delivered(&lonely, &UserNotificationCenter::delivered);
        lonely.deliver({ QStringLiteral("t"), {}, QStringLiteral("x"), {}, {}, {} });
        QVERIFY(delivered.wait(hx::test::waitMs(5000)));
        QCOMPARE(delivered.first().first().toUInt(), 0u);
        QVERIFY(UserNotificationCenterTestAccess::deliveredNotificationIds(&lonely).isEmpty());
        QCOMPARE(UserNotificationCenterTestAccess::pendingCount(&lonely), 0);
    }
};

QTEST_GUILESS_MAIN(tst_UserNotificationCenter)
#include "tst_UserNotificationCenter.moc"
