#include "KeychainTestAccess.h"
#include "SetupSkip.h"
#include "Waits.h"
#include "platform/Keychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

using Status = Keychain::Status;

// The libsecret backend against a real Secret Service (gnome-keyring on a private session bus,
// see with-secret-service.sh).
class tst_KeychainSecretService : public QObject
{
    Q_OBJECT

private:
    const QString m_key = QStringLiteral("Halvexo SSH Password for admin at A4:83:E7:0A:1B:2C");
    const QString m_other = QStringLiteral("Halvexo SSH Password for root at A4:83:E7:0A:1B:2C");

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            HX_SKIP_WITHOUT_SETUP(
                "needs a private session bus with a Secret Service (run through with-secret-service.sh)");
    }

    void storeReadReplaceDelete()
    {
        QCOMPARE(Keychain::password(m_key).status, Status::NotFound);
        const QString pw = QStringLiteral("p\u00e4ss w\u00f6rd \"'$%d \U0001F511");
        const Keychain::Result stored = Keychain::setPassword(m_key, pw);
        QVERIFY2(stored.ok(), qPrintable(stored.errorMessage));
        QCOMPARE(Keychain::password(m_key).password, pw);
        // One item per key: a second write replaces the first.
        QVERIFY(Keychain::setPassword(m_key, QStringLiteral("second")).ok());
        QCOMPARE(Keychain::password(m_key).password, QStringLiteral("second"));
        QCOMPARE(Keychain::password(m_other).status, Status::NotFound);
        QCOMPARE(Keychain::deletePassword(m_key).status, Status::Ok);
        QCOMPARE(Keychain::password(m_key).status, Status::NotFound);
        QCOMPARE(Keychain::deletePassword(m_key).status, Status::NotFound);
    }

    void itemsCarryServiceAndAccount()
    {
        const QString secretTool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
        if (secretTool.isEmpty())
            HX_SKIP_WITHOUT_SETUP("secret-tool is not installed");
        QVERIFY(Keychain::setPassword(m_key, QStringLiteral("visible to other tools")).ok());
        QProcess tool;
        tool.start(secretTool,
            { QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("Halvexo"), QStringLiteral("account"),
                m_key });
        QVERIFY(tool.waitForFinished(hx::test::waitMs(20000)));
        QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()), QStringLiteral("visible to other tools"));
        QVERIFY(Keychain::deletePassword(m_key).ok());
    }

    void moveKeepsThePassword()
    {
        QVERIFY(Keychain::setPassword(m_key, QStringLiteral("moving")).ok());
        const Keychain::Result moved = Keychain::movePassword(m_key, m_other);
        QVERIFY2(moved.ok(), qPrintable(moved.errorMessage));
        QCOMPARE(Keychain::password(m_key).status, Status::NotFound);
        QCOMPARE(Keychain::password(m_other).password, QStringLiteral("moving"));
        QCOMPARE(Keychain::movePassword(m_key, m_other).status, Status::NotFound);
        QVERIFY(Keychain::deletePassword(m_other).ok());
    }

    // A keyring daemon that stops answering (stopped, as a hung one): each call ends within the
    // time limit with the reason, a check says so, and once it answers again so do the calls.
    void aServiceThatDoesNotAnswer()
    {
        QVERIFY(Keychain::setPassword(m_key, QStringLiteral("kept")).ok());
        const uint pid = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
        QVERIFY(pid > 0);
        const auto limits
            = std::make_pair(KeychainTestAccess::answerTimeLimit(), KeychainTestAccess::promptTimeLimit());
        KeychainTestAccess::setTimeLimits(std::chrono::seconds(2), limits.second);
        QVERIFY(::kill(pid_t(pid), SIGSTOP) == 0);
        auto resume = qScopeGuard([&] {
            ::kill(pid_t(pid), SIGCONT);
            KeychainTestAccess::setTimeLimits(limits.first, limits.second);
        });

        const Keychain::Result read = Keychain::password(m_key);
        QCOMPARE(read.status, Status::Unavailable);
        QCOMPARE(read.errorMessage, QStringLiteral("the keyring did not answer."));
        QVERIFY(read.password.isEmpty());
        const Keychain::Result written = Keychain::setPassword(m_other, QStringLiteral("new"));
        QCOMPARE(written.status, Status::Unavailable);
        QCOMPARE(written.errorMessage, QStringLiteral("the keyring did not answer."));
        const QString unasked = QStringLiteral("Halvexo Mail Password for ops");
        QString reason;
        QCOMPARE(Keychain::stored(unasked), Keychain::Stored::Unknown);
        HX_TRY_COMPARE(Keychain::stored(unasked, &reason), Keychain::Stored::Unavailable, 20000);
        QCOMPARE(reason, QStringLiteral("the keyring did not answer."));

        resume.dismiss();
        QVERIFY(::kill(pid_t(pid), SIGCONT) == 0);
        KeychainTestAccess::setTimeLimits(limits.first, limits.second);
        QCOMPARE(Keychain::password(m_key).password, QStringLiteral("kept"));
        HX_TRY_COMPARE(Keychain::stored(unasked), Keychain::Stored::No, 20000);
        QVERIFY(Keychain::deletePassword(m_key).ok());
        Keychain::deletePassword(m_other); // the write may have landed once the daemon went on
    }
};

QTEST_GUILESS_MAIN(tst_KeychainSecretService)
#include "tst_KeychainSecretService.moc"
