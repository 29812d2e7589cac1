// The remote power commands against OpenSSH's sshd on loopback, with a real store and the
// window's side (alerts, status bar, sidebar selection, follow-up pings) recorded by fakes.

#include "AppTestAccess.h"
#include "FakeKeychain.h"
#include "ModelTestFixture.h"
#include "SshdFixture.h"
#include "Waits.h"
#include "app/commands/RemotePowerCommands.h"
#include "platform/OperationQueue.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <memory>

namespace {

const QString kSuccess = QStringLiteral("SSH command has been sent successfully");
const QString kFailure = QStringLiteral("Failed sending SSH command.");
const QString kSetupAlert = QStringLiteral("setup SSH");
const QString kNetworkAlert = QStringLiteral("not in current network SSH");

// The field an alert's "Show Settings" leads to.
QString fieldName(HostSettingField field)
{
    switch (field) {
    case HostSettingField::SSHUsername:
        return QStringLiteral("user");
    case HostSettingField::SSHPassword:
        return QStringLiteral("password");
    case HostSettingField::SSHPort:
        return QStringLiteral("port");
    case HostSettingField::SendViaIPOrDomain:
        return QStringLiteral("send via Internet");
    case HostSettingField::ScanIPOrDomain:
        return QStringLiteral("public address");
    default:
        return QStringLiteral("none");
    }
}

struct FollowUpPing
{
    PingTargetList hosts;
    ObjectID scan;
    double delay;
};

} // namespace

class tst_RemotePowerCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<ModelTestFixture> f;
    std::unique_ptr<FakeKeychain> keychain;
    std::unique_ptr<OperationQueue> queue;
    std::unique_ptr<RemotePowerCommands> commands;

    // The window's side.
    QStringList alerts;
    QStringList statuses;
    QList<double> statusDurations;
    QList<FollowUpPing> pings;
    QList<DFSSHHostKeyCheck> refusedKeys;
    ObjectID selectedScan;

    Scan *scan = nullptr;

    Device *makeReadyHost(const QString &password = QString())
    {
        Device *host = f->makeHost(scan, QStringLiteral("127.0.0.1"),
            QStringLiteral("02:00:00:00:01:%1").arg(scan->devices().size(), 2, 10, QLatin1Char('0')));
        host->setSshUsername(sshd->user());
        host->setSshPassword(password.isNull() ? sshd->password() : password);
        host->setPrimitiveValue(QStringLiteral("sshPort"), sshd->port());
        return host;
    }

    void waitForStatuses(int count, int timeoutMs = 20000)
    {
        HX_TRY_VERIFY(statuses.size() >= count, timeoutMs);
        QVERIFY(queue->waitUntilAllOperationsAreFinished(hx::test::waitMs(timeoutMs)));
        QCoreApplication::processEvents();
        QCOMPARE(statuses.size(), count);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!SshdFixture::canRun())
            HX_SKIP_PROCESS("the sshd tests need root to create their test user");
        sshd = std::make_unique<SshdFixture>();
        const QString error = sshd->start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase() { sshd.reset(); }

    void init()
    {
        f = std::make_unique<ModelTestFixture>();
        keychain = std::make_unique<FakeKeychain>();
        queue = std::make_unique<OperationQueue>(3);
        alerts.clear();
        statuses.clear();
        statusDurations.clear();
        pings.clear();
        refusedKeys.clear();
        scan = f->makeScan(ScanType::Custom, QStringLiteral("Office"));
        selectedScan = scan->objectID();

        RemotePowerCommands::Collaborators window;
        window.showConnectionSetupAlert = [this](const QString &service, HostSettingField missing) {
            alerts << QStringLiteral("setup ") + service + QStringLiteral(": ") + fieldName(missing);
        };
        window.showNotInCurrentNetworkAlert = [this](const QString &service, HostSettingField missing) {
            alerts << QStringLiteral("not in current network ") + service + QStringLiteral(": ") + fieldName(missing);
        };
        window.showToolCommandStatus = [this](const QString &message, double duration) {
            statuses << message;
            statusDurations << duration;
        };
        window.startScanAfterDelay = [this](const PingTargetList &hosts, const ObjectID &id, double delay) {
            pings << FollowUpPing { hosts, id, delay };
        };
        window.selectedScanObjectId = [this] { return selectedScan; };
        window.showHostKeyRefused = [this](const DFSSHHostKeyCheck &check) { refusedKeys << check; };
        commands = std::make_unique<RemotePowerCommands>(queue.get(), window);
        RemotePowerCommandsTestAccess::setKnownHostsFile(
            commands.get(), f->environment.appDataDir() + QStringLiteral("/known_hosts"));
    }

    void cleanup()
    {
        queue->waitUntilAllOperationsAreFinished(hx::test::waitMs(30000));
        QCoreApplication::processEvents();
        commands.reset();
        queue.reset();
        keychain.reset();
        f.reset();
    }

    void commandLines()
    {
        QCOMPARE(RemotePowerCommands::commandLineForTag(21),
            QStringLiteral("osascript -e 'tell application \"System Events\" to sleep'"));
        QCOMPARE(RemotePowerCommands::commandLineForTag(22),
            QStringLiteral("osascript -e 'tell application \"System Events\" to restart'"));
        QCOMPARE(RemotePowerCommands::commandLineForTag(23),
            QStringLiteral("osascript -e 'tell application \"System Events\" to shut down'"));
        QVERIFY(RemotePowerCommands::commandLineForTag(20).isNull());
    }

    // Three hosts; the second is changed by the row. The first is always sent, the third
    // only when the second can be.
    void hostChecks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("alert");
        QTest::newRow("all ready") << ""
                                   << "";
        QTest::newRow("no user name") << "no user" << kSetupAlert + ": user";
        QTest::newRow("no password in the keychain") << "no password" << kSetupAlert + ": password";
        QTest::newRow("no port") << "no port" << kSetupAlert + ": port";
        QTest::newRow("no address") << "no ip" << kSetupAlert + ": none";
        QTest::newRow("no choice of sending via Internet") << "no choice" << kSetupAlert + ": send via Internet";
        QTest::newRow("no scan selected in the sidebar") << "no selection" << kNetworkAlert + ": public address";
        QTest::newRow("its scan cannot be scanned now") << "unscannable" << kNetworkAlert + ": public address";
        QTest::newRow("unscannable, its scan has a public address")
            << "unscannable, public address" << kNetworkAlert + ": send via Internet";
        // A backup may bring a value the scan's field would not take: it never reaches ssh.
        QTest::newRow("via Internet, the public address is no address")
            << "public address with a port" << kSetupAlert + ": public address";
    }

    void hostChecks()
    {
        QFETCH(QString, change);
        QFETCH(QString, alert);
        Device *first = makeReadyHost();
        Device *second = makeReadyHost();
        Device *third = makeReadyHost();
        if (change == QLatin1String("no user"))
            second->setSshUsername(QString());
        else if (change == QLatin1String("no password"))
            keychain->remove(second->sshPasswordKeychainKey(), nullptr);
        else if (change == QLatin1String("no port"))
            second->setPrimitiveValue(QStringLiteral("sshPort"), QVariant());
        else if (change == QLatin1String("no ip"))
            second->setIp(QString());
        else if (change == QLatin1String("no selection"))
            selectedScan = ObjectID();
        else if (change == QLatin1String("no choice")) {
            // A public address, and the host has never been told whether to use it.
            Scan *remote = f->makeScan(ScanType::Custom, QStringLiteral("Remote office"));
            remote->setIpOrDomain(QStringLiteral("localhost"));
            second->setScan(remote);
        } else if (change == QLatin1String("public address with a port")) {
            Scan *remote = f->makeScan(ScanType::Custom, QStringLiteral("Remote office"));
            remote->setIpOrDomain(QStringLiteral("localhost:22"));
            second->setScan(remote);
            second->setSendViaIPOrDomain(true);
        } else if (change.startsWith(QLatin1String("unscannable"))) {
            // Its scan is bound to a network the computer is not on.
            Scan *elsewhere = f->makeScan(ScanType::Custom, QStringLiteral("Branch office"));
            elsewhere->addNetwork(f->makeNetwork(QStringLiteral("02:00:5e:00:00:99")));
            if (change.endsWith(QLatin1String("public address"))) {
                elsewhere->setIpOrDomain(QStringLiteral("localhost"));
                second->setSendViaIPOrDomain(false);
            }
            second->setScan(elsewhere);
            QVERIFY(!second->isScannable());
        }

        commands->sendSSHCommand(QStringLiteral("true"), { first, second, third });
        const bool allSent = alert.isEmpty();
        // Sent before the alert, in order.
        const int sent = allSent ? 3 : (change == QLatin1String("no selection") ? 0 : 1);
        QCOMPARE(alerts, allSent ? QStringList() : QStringList { alert });
        QCOMPARE(pings.size(), sent);
        for (int i = 0; i < sent; ++i) {
            Device *host = QList<Device *> { first, second, third }.at(i);
            QCOMPARE(pings.at(i).hosts, host->pingDictionary());
            QCOMPARE(pings.at(i).scan, scan->objectID());
            QCOMPARE(pings.at(i).delay, 8.0);
        }
        waitForStatuses(sent);
        for (int i = 0; i < sent; ++i) {
            QCOMPARE(statuses.at(i), kSuccess);
            QCOMPARE(statusDurations.at(i), 2.0);
        }
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        QTest::newRow("exit status 0, no output") << "true" << QString() << kSuccess;
        QTest::newRow("exit status 0 with output") << "echo done" << QString() << kSuccess;
        QTest::newRow("non-zero exit status")
            << "echo done; exit 1" << QString() << kFailure + " The command on 127.0.0.1 ended with status 1.";
        QTest::newRow("command not found") << "osascript -e 'tell application \"System Events\" to sleep'" << QString()
                                           << kFailure + " 127.0.0.1 does not have the command.";
        QTest::newRow("wrong password") << "true"
                                        << "wrong-password"
                                        << kFailure + " 127.0.0.1 refused the user name or password.";
    }

    void outcomes()
    {
        QFETCH(QString, command);
        QFETCH(QString, password);
        QFETCH(QString, status);
        commands->sendSSHCommand(command, { makeReadyHost(password) });
        waitForStatuses(1);
        QCOMPARE(statuses.first(), status);
        // A failure stays with its reason until the user dismisses it.
        QCOMPARE(statusDurations.first(), status == kSuccess ? 2.0 : 0.0);
        QCOMPARE(pings.size(), 1); // the follow-up ping does not wait for the outcome
    }

    // A keyring that cannot give the password: nothing is sent and the reason stays shown.
    void keyringGivesNoPassword()
    {
        Device *host = makeReadyHost();
        keychain->setUnavailable(true);
        commands->sendSSHCommand(QStringLiteral("true"), { host });
        waitForStatuses(1);
        const QString reason = kFailure + QStringLiteral(" The keyring did not give the password for ") + sshd->user()
            + QStringLiteral(" at 127.0.0.1: ");
        QVERIFY2(statuses.first().startsWith(reason), qPrintable(statuses.first()));
        QCOMPARE(statusDurations.first(), 0.0);
        QVERIFY(alerts.isEmpty());
    }

    void publicAddressOfTheScan()
    {
        // Reached through the scan's domain: the command goes there and no ping follows.
        scan->setIpOrDomain(QStringLiteral("localhost"));
        Device *host = makeReadyHost();
        host->setIp(QStringLiteral("198.18.0.99")); // not used
        host->setSendViaIPOrDomain(true);
        commands->sendSSHCommand(QStringLiteral("true"), { host });
        waitForStatuses(1);
        QCOMPARE(statuses.first(), kSuccess);
        QVERIFY(pings.isEmpty());
        QVERIFY(alerts.isEmpty());
        QFile file(f->environment.appDataDir() + QStringLiteral("/known_hosts"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith(QStringLiteral("[localhost]:%1 ").arg(sshd->port()).toUtf8()));
    }

    // Three commands run at once and the fourth waits in the queue until one of them ends. Each
    // command records its start, holds until the test lets it go by a file named after its
    // shell (or lets all go), and records its end.
    void threeAtOnceTheFourthQueued()
    {
        const QString dir = sshd->sharedDirectory();
        for (const QString &name : QDir(dir).entryList({ QStringLiteral("events"), QStringLiteral("release.*") }))
            QFile::remove(dir + QLatin1Char('/') + name);
        const auto release = [dir](const QString &which) {
            QFile file(dir + QStringLiteral("/release.") + which);
            return file.open(QIODevice::WriteOnly);
        };
        const auto releaseAll = qScopeGuard([&release] { release(QStringLiteral("all")); });
        const auto events = [dir] {
            QFile file(dir + QStringLiteral("/events"));
            return file.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                : QStringList();
        };
        const QString command
            = QStringLiteral("echo start $$ >> %1/events; i=0; "
                             "while [ ! -e %1/release.$$ ] && [ ! -e %1/release.all ] && [ $i -lt 1200 ]; "
                             "do sleep 0.1; i=$((i+1)); done; echo end $$ >> %1/events")
                  .arg(dir);
        RemotePowerCommandsTestAccess::setCommandTimeout(commands.get(), 180.0);
        QList<Device *> hosts;
        for (int i = 0; i < 4; ++i)
            hosts << makeReadyHost();
        commands->sendSSHCommand(command, hosts);
        QCOMPARE(pings.size(), 4);

        // Three run; the fourth is queued, not started.
        HX_TRY_COMPARE(events().size(), 3, 60000);
        const QStringList running = events();
        for (const QString &event : running)
            QVERIFY2(event.startsWith(QLatin1String("start ")), qPrintable(event));
        QCOMPARE(queue->operationCount(), 4);
        QVERIFY(statuses.isEmpty());

        // One of them ends: its outcome is shown and the fourth starts.
        const QString first = running.first().section(QLatin1Char(' '), 1);
        QVERIFY(release(first));
        HX_TRY_COMPARE(events().size(), 5, 60000);
        QCOMPARE(events().at(3), QStringLiteral("end ") + first);
        QVERIFY2(events().at(4).startsWith(QLatin1String("start ")), qPrintable(events().at(4)));
        HX_TRY_COMPARE(statuses, QStringList { kSuccess }, 60000);

        QVERIFY(release(QStringLiteral("all")));
        waitForStatuses(4, 60000);
        for (const QString &status : std::as_const(statuses))
            QCOMPARE(status, kSuccess);
        QCOMPARE(events().filter(QStringLiteral("end ")).size(), 4);
    }

    // Last: it changes the server's host key.
    void changedHostKey()
    {
        commands->sendSSHCommand(QStringLiteral("true"), { makeReadyHost() });
        waitForStatuses(1);
        QCOMPARE(statuses.first(), kSuccess);
        // The key trusted on first use is told once the outcome has had its time.
        f->clock.advance(2499);
        QCOMPARE(statuses.size(), 1);
        f->clock.advance(1);
        QCOMPARE(
            statuses, (QStringList { kSuccess, QStringLiteral("New host key %1").arg(sshd->hostKeyFingerprint()) }));
        QCOMPARE(statusDurations, (QList<double> { 2.0, 5.0 }));
        const QString known = sshd->hostKeyFingerprint();

        const QString error = sshd->restartWithNewHostKey();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        statuses.clear();
        commands->sendSSHCommand(QStringLiteral("true"), { makeReadyHost() });
        waitForStatuses(1);
        QCOMPARE(statuses.first(),
            kFailure + QStringLiteral(" The host key of [127.0.0.1]:%1 has changed.").arg(sshd->port()));
        QCOMPARE(refusedKeys.size(), 1);
        QCOMPARE(refusedKeys.first().knownFingerprint, known);
        QCOMPARE(refusedKeys.first().fingerprint, sshd->hostKeyFingerprint());
    }
};

QTEST_MAIN(tst_RemotePowerCommands)
#include "tst_RemotePowerCommands.moc"
