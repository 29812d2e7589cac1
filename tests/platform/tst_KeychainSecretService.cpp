#include "SetupSkip.h"
#include "platform/Keychain.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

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
        QVERIFY(tool.waitForFinished(20000));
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
};

QTEST_GUILESS_MAIN(tst_KeychainSecretService)
#include "tst_KeychainSecretService.moc"
