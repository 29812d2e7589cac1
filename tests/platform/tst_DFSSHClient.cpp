// The SSH client against OpenSSH's sshd on loopback: the three login methods, refused
// logins, host keys on first use and after a change, exit statuses, output limits and
// deadlines (a command that runs long, a listener that never speaks).

#include "DFSSHServerTestAccess.h"
#include "HXLogTestAccess.h"
#include "SshdFixture.h"
#include "TestEnvironment.h"
#include "Waits.h"
#include "platform/HXLog.h"
#include "platform/ssh/DFSSHConnector.h"
#include "platform/ssh/DFSSHKnownHosts.h"
#include "platform/ssh/DFSSHOperator.h"
#include "platform/ssh/DFSSHServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <memory>

using Outcome = DFSSHHostKeyCheck::Outcome;

class tst_DFSSHClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> environment;
    std::unique_ptr<SshdFixture> sshd;
    QStringList log;

    QString knownHosts() const { return environment->appDataDir() + QStringLiteral("/known_hosts"); }

    void configure(DFSSHServer &server, const QString &password)
    {
        server.setSSHHost(QStringLiteral("127.0.0.1"), sshd->port(), sshd->user(), QString(), QString(), password);
    }

    enum Method { Password, KeyboardInteractive, PublicKey, Automatic };

    static DFSSHConnectionType typeFor(Method method)
    {
        DFSSHConnectionType type;
        type.password = method == Password;
        type.keyboard_interactive = method == KeyboardInteractive;
        type.publicKey = method == PublicKey;
        type.autoDetect = method == Automatic;
        return type;
    }

    bool logContains(const QString &text) const
    {
        for (const QString &line : log) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!SshdFixture::canRun())
            HX_SKIP_PROCESS("the sshd tests need root to create their test user");
        environment = std::make_unique<TestEnvironment>();
        sshd = std::make_unique<SshdFixture>();
        const QString error = sshd->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        HXLogTestAccess::setObserver([this](const QString &line) { log << line; });
    }

    void cleanupTestCase()
    {
        HXLogTestAccess::setObserver(nullptr);
        sshd.reset();
    }

    void init() { log.clear(); }

    void logins_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("rightSecret");
        QTest::addColumn<QString>("refusal"); // the log line of a refusal; sshd's line on success
        QTest::newRow("password") << int(Password) << true << "Accepted password for ";
        QTest::newRow("keyboard-interactive")
            << int(KeyboardInteractive) << true << "Accepted keyboard-interactive/pam for ";
        QTest::newRow("public key with pass phrase") << int(PublicKey) << true << "Accepted publickey for ";
        QTest::newRow("offered methods: password first") << int(Automatic) << true << "Accepted password for ";
        QTest::newRow("wrong password") << int(Password) << false
                                        << QStringLiteral("Authentication by password failed for user ");
        QTest::newRow("wrong password, keyboard-interactive") << int(KeyboardInteractive) << false << QString();
        QTest::newRow("wrong pass phrase")
            << int(PublicKey) << false << QStringLiteral("Authentication by public key failed");
    }

    void logins()
    {
        QFETCH(int, method);
        QFETCH(bool, rightSecret);
        QFETCH(QString, refusal);
        sshd->clearLog();
        DFSSHServer server;
        configure(server, rightSecret ? sshd->password() : QStringLiteral("not-the-password"));
        if (method == PublicKey) {
            DFSSHServerTestAccess::setKey(&server, sshd->clientKey());
            DFSSHServerTestAccess::setKeypub(&server, sshd->clientPublicKey());
        }
        DFSSHConnector connector(knownHosts());
        QCOMPARE(connector.connect(server, typeFor(Method(method))), false); // a session was started
        QCOMPARE(server.connectionStatus(), rightSecret);
        if (rightSecret) {
            const DFSSHCommandResult result = DFSSHOperator::runCommand(QStringLiteral("id -un"), server, 5.0);
            QCOMPARE(result.output, sshd->user() + QLatin1Char('\n'));
            QVERIFY(result.succeeded());
            HX_TRY_VERIFY2(sshd->log().contains(refusal + sshd->user()), qPrintable(sshd->log()), 5000);
            QVERIFY(connector.closeSSH(server));
            QCOMPARE(server.connectionStatus(), false);
            QCOMPARE(server.session(), nullptr);
            QCOMPARE(server.sock(), -1);
        } else {
            QCOMPARE(DFSSHOperator::execCommand(QStringLiteral("id -un"), server), QStringLiteral("No Connection"));
            QCOMPARE(connector.closeSSH(server), false);
            if (!refusal.isEmpty())
                QVERIFY2(logContains(refusal), qPrintable(log.join(QLatin1Char('\n'))));
        }
        // The password is never written to the log.
        QVERIFY(!logContains(sshd->password()));
    }

    void methodsOutsideTheOffer()
    {
        // An empty password is not sent; public key without a key file is refused.
        DFSSHServer server;
        configure(server, QString());
        DFSSHConnector connector(knownHosts());
        QCOMPARE(connector.connect(server, typeFor(Password)), false);
        QVERIFY(!server.connectionStatus());
        QVERIFY(!sshd->log().contains(QStringLiteral("Failed password")));

        DFSSHServer keyless;
        configure(keyless, sshd->password());
        QCOMPARE(connector.connect(keyless, typeFor(PublicKey)), false);
        QVERIFY(!keyless.connectionStatus());
        QCOMPARE(DFSSHOperator::execCommand(QStringLiteral("true"), keyless), QStringLiteral("No Connection"));
    }

    void commands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("exited");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("outputLength"); // -1: a null text
        QTest::addColumn<QString>("outputStart");
        QTest::newRow("success, no output") << "true" << true << 0 << 0 << QString();
        QTest::newRow("non-zero exit") << "echo partial; exit 3" << true << 3 << 8 << "partial";
        QTest::newRow("error output only") << "echo oops >&2; exit 1" << true << 1 << 0 << QString();
        QTest::newRow("20 KiB kept to 16383 bytes")
            << "head -c 20480 /dev/zero | tr '\\0' a" << true << 0 << 16383 << "aaaa";
        // 2-byte characters: the byte limit falls inside one, which is dropped whole.
        QTest::newRow("20 KiB of accented letters cut at a character")
            << "i=0; while [ $i -lt 10000 ]; do printf '\303\251'; i=$((i+1)); done" << true << 0 << 8191
            << QStringLiteral("éé");
        QTest::newRow("invalid UTF-8") << "printf '\\377\\376'" << true << 0 << -1 << QString();
        QTest::newRow("killed by a signal") << "kill -9 $$" << false << -1 << 0 << QString();
    }

    void commands()
    {
        QFETCH(QString, command);
        QFETCH(bool, exited);
        QFETCH(int, status);
        QFETCH(int, outputLength);
        QFETCH(QString, outputStart);
        DFSSHServer server;
        configure(server, sshd->password());
        DFSSHConnector connector(knownHosts());
        connector.connect(server, DFSSHConnectionType::automatic());
        QVERIFY(server.connectionStatus());
        const DFSSHCommandResult result = DFSSHOperator::runCommand(command, server, 5.0);
        QCOMPARE(result.exited, exited);
        if (exited)
            QCOMPARE(result.exitStatus, status);
        QCOMPARE(result.succeeded(), exited && status == 0);
        if (outputLength < 0) {
            QVERIFY(result.output.isNull());
        } else {
            QCOMPARE(result.output.size(), outputLength);
            QVERIFY(result.output.startsWith(outputStart));
        }
        QVERIFY(connector.closeSSH(server));
    }

    void commandOutlivingItsTimeout()
    {
        DFSSHServer server;
        configure(server, sshd->password());
        DFSSHConnector connector(knownHosts());
        connector.connect(server, DFSSHConnectionType::automatic());
        QVERIFY(server.connectionStatus());
        // The first line comes at once, the command outlives its 8 s limit by 22 s: margins a
        // loaded machine keeps. What came before the limit is kept, the rest is not waited for.
        QElapsedTimer elapsed;
        elapsed.start();
        const DFSSHCommandResult result
            = DFSSHOperator::runCommand(QStringLiteral("echo first; sleep 30; echo late"), server, 8.0);
        QVERIFY2(elapsed.elapsed() < 25000, QByteArray::number(elapsed.elapsed()).constData());
        QCOMPARE(result.output, QStringLiteral("first\n"));
        QVERIFY(!result.exited);
        QVERIFY(!result.succeeded());
        QVERIFY(connector.closeSSH(server));
    }

    void hostKeys()
    {
        // First use: the key is recorded with its fingerprint and then known.
        QFile::remove(knownHosts());
        const QString spec = QStringLiteral("[127.0.0.1]:%1").arg(sshd->port());
        DFSSHConnector connector(knownHosts());
        {
            DFSSHServer server;
            configure(server, sshd->password());
            connector.connectInit(server);
            QVERIFY(server.session());
            QCOMPARE(server.hostKeyCheck().outcome, Outcome::TrustedOnFirstUse);
            QCOMPARE(server.hostKeyCheck().fingerprint, sshd->hostKeyFingerprint());
            QVERIFY(server.hostKeyCheck().message.contains(sshd->hostKeyFingerprint()));
            QVERIFY(logContains(sshd->hostKeyFingerprint()));
        }
        QFile file(knownHosts());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray recorded = file.readAll();
        file.close();
        QVERIFY2(recorded.startsWith(spec.toUtf8() + " ssh-ed25519 "), recorded.constData());
        QCOMPARE(recorded.count('\n'), 1);
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), QFileDevice::Permissions());
        {
            DFSSHServer server;
            configure(server, sshd->password());
            QCOMPARE(connector.connect(server, DFSSHConnectionType::automatic()), false);
            QCOMPARE(server.hostKeyCheck().outcome, Outcome::Known);
            QVERIFY(server.connectionStatus());
            connector.closeSSH(server);
        }

        // A new key of the same type, then one of another type: both refused before any
        // password is sent, naming both fingerprints; the file keeps the first key.
        const QString firstFingerprint = sshd->hostKeyFingerprint();
        for (const QString &type : { QStringLiteral("ed25519"), QStringLiteral("ecdsa") }) {
            const QString error = sshd->restartWithNewHostKey(type);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            log.clear();
            DFSSHServer server;
            configure(server, sshd->password());
            QCOMPARE(connector.connect(server, DFSSHConnectionType::automatic()), true);
            const DFSSHHostKeyCheck &check = server.hostKeyCheck();
            QCOMPARE(check.outcome, Outcome::Changed);
            QCOMPARE(check.knownFingerprint, firstFingerprint);
            QCOMPARE(check.fingerprint, sshd->hostKeyFingerprint());
            QVERIFY(check.message.contains(firstFingerprint));
            QVERIFY(check.message.contains(sshd->hostKeyFingerprint()));
            QVERIFY(logContains(check.message));
            QVERIFY(!server.connectionStatus());
            QCOMPARE(server.session(), nullptr);
            QCOMPARE(server.sock(), -1);
            QVERIFY(!sshd->log().contains(QStringLiteral("Accepted ")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), recorded);
            file.close();
        }

        // Forgetting the key (the user's way to accept a change) trusts the new one.
        QFile::remove(knownHosts());
        DFSSHServer server;
        configure(server, sshd->password());
        QCOMPARE(connector.connect(server, DFSSHConnectionType::automatic()), false);
        QCOMPARE(server.hostKeyCheck().outcome, Outcome::TrustedOnFirstUse);
        QVERIFY(server.connectionStatus());
        connector.closeSSH(server);
    }

    void unreachableServers()
    {
        // A closed port: no session at once.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const int closedPort = closed.serverPort();
        closed.close();

        // A listener that takes the connection and never says a word.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));

        DFSSHConnector connector(knownHosts());
        DFSSHConnector::Deadlines deadlines;
        deadlines.handshake = 1.0;
        connector.setDeadlines(deadlines);
        for (int port : { closedPort, int(silent.serverPort()) }) {
            DFSSHServer server;
            server.setSSHHost(
                QStringLiteral("127.0.0.1"), port, QStringLiteral("nobody"), QString(), QString(), QStringLiteral("x"));
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(connector.connect(server, DFSSHConnectionType::automatic()), true);
            // Well short of the 10 s default, with room for a loaded machine.
            QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
            QVERIFY(!server.connectionStatus());
            QCOMPARE(server.sock(), -1);
        }
        QVERIFY(logContains(QStringLiteral("timed out")));
    }
};

QTEST_GUILESS_MAIN(tst_DFSSHClient)
#include "tst_DFSSHClient.moc"
