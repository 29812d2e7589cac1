// Host keys per port against two OpenSSH servers with different keys on one address. The
// body runs in a network namespace of its own, so the plain-host case (port 22) is a real
// server on port 22 of its loopback.
#include "LabTestMain.h"
#include "SshdFixture.h"
#include "TestEnvironment.h"
#include "platform/ssh/DFSSHConnector.h"
#include "platform/ssh/DFSSHKnownHosts.h"
#include "platform/ssh/DFSSHServer.h"

#include <QFile>
#include <QTest>
#include <memory>

using Outcome = DFSSHHostKeyCheck::Outcome;
Q_DECLARE_METATYPE(DFSSHHostKeyCheck::Outcome)

class tst_DFSSHKnownHostsPorts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> environment;
    std::unique_ptr<SshdFixture> first, second;

    QString knownHosts() const { return environment->appDataDir() + QStringLiteral("/known_hosts"); }

    // Starts the session with the server on that port: the outcome of its host-key check.
    Outcome check(SshdFixture &sshd, int port)
    {
        if (const QString error = sshd.restartOnPort(port); !error.isEmpty()) {
            qWarning("%s", qPrintable(error));
            return Outcome::NotChecked;
        }
        DFSSHServer server;
        server.setSSHHost(QStringLiteral("127.0.0.1"), port, sshd.user(), QString(), QString(), sshd.password());
        DFSSHConnector connector(knownHosts());
        connector.connectInit(server);
        const Outcome outcome = server.hostKeyCheck().outcome;
        connector.closeSSH(server);
        sshd.stop();
        return outcome;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!SshdFixture::canRun())
            HX_SKIP_PROCESS("the sshd tests need root to create their test users");
        environment = std::make_unique<TestEnvironment>();
        first = std::make_unique<SshdFixture>();
        second = std::make_unique<SshdFixture>();
        for (SshdFixture *sshd : { first.get(), second.get() }) {
            const QString error = sshd->start();
            QVERIFY2(error.isEmpty(), qPrintable(error));
            sshd->stop();
        }
        QVERIFY(first->hostKeyFingerprint() != second->hostKeyFingerprint());
    }

    void cleanupTestCase()
    {
        first.reset();
        second.reset();
    }

    // A server on one port, then a server on a second port of the same address (another
    // server, or the same one again).
    void serversOnTwoPorts_data()
    {
        QTest::addColumn<int>("firstPort");
        QTest::addColumn<int>("secondPort");
        QTest::addColumn<bool>("sameServer");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("entries"); // the names in the file afterwards
        QTest::newRow("22 then 2222") << 22 << 2222 << false << Outcome::TrustedOnFirstUse
                                      << QStringList { "127.0.0.1", "[127.0.0.1]:2222" };
        QTest::newRow("2222 then 22") << 2222 << 22 << false << Outcome::TrustedOnFirstUse
                                      << QStringList { "[127.0.0.1]:2222", "127.0.0.1" };
        QTest::newRow("2222 then 2223") << 2222 << 2223 << false << Outcome::TrustedOnFirstUse
                                        << QStringList { "[127.0.0.1]:2222", "[127.0.0.1]:2223" };
        QTest::newRow("same server twice") << 2222 << 2222 << true << Outcome::Known
                                           << QStringList { "[127.0.0.1]:2222" };
        QTest::newRow("same server twice on 22") << 22 << 22 << true << Outcome::Known << QStringList { "127.0.0.1" };
        QTest::newRow("another key on 22") << 22 << 22 << false << Outcome::Changed << QStringList { "127.0.0.1" };
        QTest::newRow("another key on 2222") << 2222 << 2222 << false << Outcome::Changed
                                             << QStringList { "[127.0.0.1]:2222" };
    }

    void serversOnTwoPorts()
    {
        QFETCH(int, firstPort);
        QFETCH(int, secondPort);
        QFETCH(bool, sameServer);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, entries);
        QFile::remove(knownHosts());
        QCOMPARE(check(*first, firstPort), Outcome::TrustedOnFirstUse);
        QCOMPARE(check(sameServer ? *first : *second, secondPort), outcome);
        // The first server is still known on its port, whatever came second.
        QCOMPARE(check(*first, firstPort), Outcome::Known);

        QFile file(knownHosts());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList names;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                names << QString::fromUtf8(line.left(line.indexOf(' ')));
        QCOMPARE(names, entries);
    }
};

HALVEXO_LAB_TEST_MAIN(tst_DFSSHKnownHostsPorts, {})
#include "tst_DFSSHKnownHostsPorts.moc"
