#include "HXLogTestAccess.h"
#include "TestEnvironment.h"
#include "UserDefaultsTestAccess.h"
#include "Waits.h"
#include "app/UpdateChecker.h"
#include "app/UpdaterDelegate.h"
#include "platform/HXLog.h"
#include "platform/RegisteredDefaults.h"
#include "platform/UserDefaults.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

QByteArray feed(const QList<UpdateItem> &items)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Halvexo</title>\n";
    for (const UpdateItem &item : items) {
        xml += "<item><title>" + item.title.toHtmlEscaped().toUtf8() + "</title>";
        if (!item.version.isEmpty())
            xml += "<version>" + item.version.toUtf8() + "</version>";
        xml += "<link>https://halvexo.example/download/" + item.version.toUtf8() + "</link></item>\n";
    }
    return xml + "</channel></rss>\n";
}

// Answers every request on loopback with one fixed HTTP response and counts the requests.
class FeedServer : public QObject
{
public:
    explicit FeedServer(QByteArray body, int status = 200)
        : m_body(std::move(body))
        , m_status(status)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    ++m_requests;
                    const QByteArray reason = m_status == 200 ? "OK" : "Not Found";
                    socket->write("HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reason
                        + "\r\nContent-Type: application/rss+xml\r\nContent-Length: "
                        + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(m_server.serverPort())); }
    int requests() const { return m_requests; }
    QByteArray lastRequest() const { return m_request; }

private:
    QTcpServer m_server;
    QByteArray m_body;
    int m_status;
    QByteArray m_request;
    int m_requests = 0;
};

} // namespace

class tst_UpdateChecker : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;
    QStringList m_log;

    UpdateChecker::Result check(UpdateChecker &checker, bool userInitiated)
    {
        QSignalSpy spy(&checker, &UpdateChecker::checkFinished);
        if (userInitiated)
            checker.checkForUpdates();
        else
            checker.checkForUpdatesInBackground();
        if (spy.isEmpty() && !spy.wait(hx::test::waitMs(10000)))
            return {};
        return spy.first().first().value<UpdateChecker::Result>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<UpdateChecker::Result>("UpdateChecker::Result");
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
    }
    void init()
    {
        m_log.clear();
        UserDefaultsTestAccess::resetStandard();
        RegisteredDefaults::install(UserDefaults::standard(), QSizeF(1920, 1080), QStringLiteral("Test User"));
    }
    void cleanupTestCase() { HXLogTestAccess::setObserver(nullptr); }

    void delegateChoosesFirstRelease_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("betas");
        QTest::addColumn<int>("expected");
        QTest::newRow("first is beta") << QStringList { "Halvexo 2.0 BETA", "Halvexo 1.9" } << false << 1;
        QTest::newRow("lower-case beta is a release")
            << QStringList { "Halvexo 2.0 beta", "Halvexo 1.9" } << false << 0;
        QTest::newRow("only betas") << QStringList { "A BETA", "B BETA" } << false << -1;
        QTest::newRow("betas wanted") << QStringList { "Halvexo 2.0 BETA", "Halvexo 1.9" } << true << -1;
        QTest::newRow("empty feed") << QStringList {} << false << -1;
    }
    void delegateChoosesFirstRelease()
    {
        QFETCH(QStringList, titles);
        QFETCH(bool, betas);
        QFETCH(int, expected);
        UserDefaults::standard()->setBool(betas, QStringLiteral("DownloadBetaVersions"));
        QList<UpdateItem> items;
        for (int i = 0; i < titles.size(); ++i)
            items << UpdateItem { titles.at(i), QStringLiteral("1.%1").arg(i), QUrl() };
        UpdaterDelegate delegate(UserDefaults::standard());
        const std::optional<int> chosen = delegate.bestValidUpdate(items);
        QCOMPARE(chosen.value_or(-1), expected);
        if (betas)
            QCOMPARE(m_log, QStringList { QStringLiteral("Use Beta Version if available...") });
        else if (expected >= 0)
            QCOMPARE(m_log, QStringList { QStringLiteral("Found %1 (1.%2)").arg(titles.at(expected)).arg(expected) });
        else
            QVERIFY(m_log.isEmpty());
    }

    void versionsCompareByNumbers()
    {
        QCOMPARE(UpdateChecker::compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 1);
        QCOMPARE(UpdateChecker::compareVersions(QStringLiteral("1.0"), QStringLiteral("1")), 0);
        QCOMPARE(UpdateChecker::compareVersions(QStringLiteral("0.1.0"), QStringLiteral("0.2")), -1);
        QCOMPARE(UpdateChecker::compareVersions(QStringLiteral("2.0 (123)"), QStringLiteral("2.0.0")), 1);
    }

    void feedParsing()
    {
        QString error;
        const QList<UpdateItem> items = UpdateChecker::parseFeed(
            feed({ { QStringLiteral("Halvexo 1 & more"), QStringLiteral("1.0"), {} } }), &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().title, QStringLiteral("Halvexo 1 & more"));
        QCOMPARE(items.first().link, QUrl(QStringLiteral("https://halvexo.example/download/1.0")));
        // A link of another scheme is not offered.
        const QList<UpdateItem> file = UpdateChecker::parseFeed(
            "<rss><channel><item><title>x</title><link>file:///etc/passwd</link></item></channel></rss>", &error);
        QVERIFY(file.first().link.isEmpty());
        UpdateChecker::parseFeed("<html><body/></html>", &error);
        QVERIFY(!error.isEmpty());
        UpdateChecker::parseFeed("<rss><channel><item>", &error);
        QVERIFY(!error.isEmpty());
    }

    void checksAgainstALoopbackFeed_data()
    {
        QTest::addColumn<bool>("betas");
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("version");
        // Feed: 9.0 BETA first, then 5.0, then 0.0.1 (older than the running version).
        QTest::newRow("release offered") << false << false << int(UpdateChecker::Outcome::UpdateAvailable) << "5.0";
        QTest::newRow("betas wanted: highest version")
            << true << true << int(UpdateChecker::Outcome::UpdateAvailable) << "9.0";
    }
    void checksAgainstALoopbackFeed()
    {
        QFETCH(bool, betas);
        QFETCH(bool, userInitiated);
        QFETCH(int, outcome);
        QFETCH(QString, version);
        UserDefaults::standard()->setBool(betas, QStringLiteral("DownloadBetaVersions"));
        FeedServer server(feed({ { QStringLiteral("Halvexo 9.0 BETA"), QStringLiteral("9.0"), {} },
            { QStringLiteral("Halvexo 5.0"), QStringLiteral("5.0"), {} },
            { QStringLiteral("Halvexo 0.0.1"), QStringLiteral("0.0.1"), {} } }));
        UpdaterDelegate delegate(UserDefaults::standard());
        UpdateChecker checker(server.url(), QStringLiteral("0.1.0"), &delegate);
        const UpdateChecker::Result result = check(checker, userInitiated);
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.item.version, version);
        QCOMPARE(result.userInitiated, userInitiated);
        QCOMPARE(server.requests(), 1);
        // Nothing about the user travels with the request.
        QVERIFY(server.lastRequest().startsWith("GET /appcast.xml HTTP/1.1\r\n"));
        QVERIFY(!server.lastRequest().contains("Cookie"));
    }

    void upToDateAndFailures()
    {
        FeedServer current(feed({ { QStringLiteral("Halvexo 0.1"), QStringLiteral("0.1.0"), {} } }));
        UpdaterDelegate delegate(UserDefaults::standard());
        UpdateChecker upToDate(current.url(), QStringLiteral("0.1.0"), &delegate);
        QCOMPARE(check(upToDate, true).outcome, UpdateChecker::Outcome::UpToDate);

        FeedServer missing("not here", 404);
        UpdateChecker failing(missing.url(), QStringLiteral("0.1.0"), &delegate);
        const UpdateChecker::Result failed = check(failing, true);
        QCOMPARE(failed.outcome, UpdateChecker::Outcome::Failed);
        QVERIFY(!failed.error.isEmpty());

        FeedServer garbage("<html>no feed</html>");
        UpdateChecker unreadable(garbage.url(), QStringLiteral("0.1.0"), &delegate);
        QCOMPARE(check(unreadable, false).outcome, UpdateChecker::Outcome::Failed);

        UpdateChecker unconfigured(QUrl(), QStringLiteral("0.1.0"), &delegate);
        QCOMPARE(check(unconfigured, true).outcome, UpdateChecker::Outcome::NotConfigured);
        UpdateChecker fileFeed(QUrl(QStringLiteral("file:///etc/hostname")), QStringLiteral("0.1.0"), &delegate);
        QCOMPARE(check(fileFeed, true).outcome, UpdateChecker::Outcome::NotConfigured);
    }
};

QTEST_GUILESS_MAIN(tst_UpdateChecker)
#include "tst_UpdateChecker.moc"
