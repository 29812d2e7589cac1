// A host's SSH password in a real gnome-keyring, as the user meets it in the window: typed into
// the settings pane, found again when the keyring starts locked, unlocked through the keyring's
// prompt when Sleep needs it, and forgotten from the pane. The keyring's prompts are answered by
// gcr's mock prompter (keyring-prompter.py); the SSH server is OpenSSH's sshd on loopback.

#include "AppHarness.h"
#include "HXSettingsViewControllerTestAccess.h"
#include "HXStatusbarViewControllerTestAccess.h"
#include "KeychainTestAccess.h"
#include "SetupSkip.h"
#include "SshdFixture.h"
#include "Waits.h"
#include "app/commands/HXNetworkToolsCommandsController.h"
#include "app/commands/HostCommands.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "platform/Keychain.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <csignal>

namespace {

const QString kKeyringPassword = QStringLiteral("kr-pass");
const QString kFailure = QStringLiteral("Failed sending SSH command. ");

// gnome-keyring on the test's session bus, asking the test's prompter, with its keyrings in a
// folder of the test.
class Keyring
{
public:
    QString prompterOutput;

    QString start(const QString &dataHome)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed");
        m_prompter.setProcessChannelMode(QProcess::MergedChannels);
        m_prompter.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(HX_KEYRING_PROMPTER) });
        if (!m_prompter.waitForStarted(hx::test::waitMs(10000))
            || !m_prompter.waitForReadyRead(hx::test::waitMs(20000)))
            return QStringLiteral("the prompter did not start");
        m_prompterName = QString::fromUtf8(m_prompter.readLine()).trimmed();
        if (!m_prompterName.startsWith(QLatin1Char(':')))
            return QStringLiteral("the prompter said: ") + m_prompterName;
        return restart(dataHome, true);
    }
    // Stops the daemon and starts it again: unlocked with the keyring's password, or locked as
    // at the start of a desktop session that does not unlock it.
    QString restart(const QString &dataHome, bool unlocked)
    {
        stopDaemon();
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNOME_KEYRING_TEST_PROMPTER"), m_prompterName);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList arguments { QStringLiteral("--foreground"), QStringLiteral("--components=secrets") };
        if (unlocked)
            arguments << QStringLiteral("--unlock"); // the password comes on standard input
        m_daemon.start(QStringLiteral("gnome-keyring-daemon"), arguments);
        if (!m_daemon.waitForStarted(hx::test::waitMs(10000)))
            return QStringLiteral("gnome-keyring-daemon did not start");
        if (unlocked)
            m_daemon.write(kKeyringPassword.toUtf8());
        m_daemon.closeWriteChannel();
        QTest::qWaitFor([&] { return bus->isServiceRegistered(kServiceName); }, hx::test::waitMs(20000));
        return bus->isServiceRegistered(kServiceName) ? QString() : QStringLiteral("no Secret Service on the bus");
    }
    // The next prompt is answered with the keyring's password, or dismissed.
    void answerNextPrompt(bool unlock)
    {
        ask(unlock ? QStringLiteral("ok ") + kKeyringPassword : QStringLiteral("cancel"));
    }
    bool answerIsWaiting() { return ask(QStringLiteral("expecting")) == QLatin1String("yes"); }
    // Prompts shown from now on are answered only after ms (as by a user away from the screen).
    void delayAnswers(int ms) { ask(QStringLiteral("delay ") + QString::number(ms)); }
    bool isPrompting() { return ask(QStringLiteral("prompting")) == QLatin1String("yes"); }
    // The daemon stops answering (as a hung one), and goes on.
    bool pauseDaemon() { return ::kill(pid_t(m_daemon.processId()), SIGSTOP) == 0; }
    bool resumeDaemon() { return ::kill(pid_t(m_daemon.processId()), SIGCONT) == 0; }
    // The daemon ends at once (a crash), and leaves the bus.
    bool killDaemon()
    {
        if (::kill(pid_t(m_daemon.processId()), SIGKILL) != 0 || !m_daemon.waitForFinished(hx::test::waitMs(10000)))
            return false;
        return QTest::qWaitFor(
            [] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(kServiceName); },
            hx::test::waitMs(5000));
    }
    // gcr says so when a prompt came that no answer was queued for.
    bool promptedUnasked()
    {
        prompterOutput += QString::fromUtf8(m_prompter.readAll());
        return prompterOutput.contains(QStringLiteral("not expected"));
    }
    void stop()
    {
        stopDaemon();
        m_prompter.closeWriteChannel();
        if (!m_prompter.waitForFinished(hx::test::waitMs(10000)))
            m_prompter.kill();
        m_prompter.waitForFinished(hx::test::waitMs(10000));
    }

private:
    static inline const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
    void stopDaemon()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(hx::test::waitMs(10000)))
                m_daemon.kill();
            m_daemon.waitForFinished(hx::test::waitMs(10000));
        }
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QTest::qWaitFor([&] { return !bus->isServiceRegistered(kServiceName); }, hx::test::waitMs(10000));
    }
    QString ask(const QString &command)
    {
        m_prompter.write((command + QLatin1Char('\n')).toUtf8());
        QString reply;
        for (int i = 0; i < 200 && reply.isEmpty(); ++i) {
            if (!m_prompter.canReadLine())
                m_prompter.waitForReadyRead(hx::test::waitMs(100));
            while (m_prompter.canReadLine() && reply.isEmpty()) {
                const QString line = QString::fromUtf8(m_prompter.readLine()).trimmed();
                if (line == QLatin1String("queued") || line == QLatin1String("yes") || line == QLatin1String("no"))
                    reply = line;
                else
                    prompterOutput += line + QLatin1Char('\n');
            }
        }
        return reply;
    }

    QProcess m_prompter;
    QString m_prompterName;
    QProcess m_daemon;
};

} // namespace

class tst_LockedKeyringWindow : public QObject
{
    Q_OBJECT

    AppHarness h;
    SshdFixture sshd;
    Keyring keyring;
    QTemporaryDir m_keyrings;

    Device *host() const
    {
        return h.delegate->managedObjectContext()->fetch<Device>(FetchRequest(Device::entityName())).value(0);
    }
    QString key() const { return QStringLiteral("Halvexo SSH Password for %1 at 02:00:00:00:03:01").arg(sshd.user()); }

    // The window up with the one host selected and its settings pane shown; the host has an
    // SSH user and the server's port (set up in the pane on the first start).
    HXSettingsViewController *openPane()
    {
        HXMainWindowController *window = h.openMainWindow();
        if (!window)
            return nullptr;
        AppDelegate *d = h.delegate.get();
        d->scansTreeController()->selectScan(host()->scan());
        d->hostsArrayController()->setSelectedObjects({ host() });
        window->inspectorSegmentedControl()->button(2)->click();
        auto *inspector = HXViewControllerManager::sharedInstance()->slotAs<HXInspectorViewController>(
            HXViewControllerManager::InspectorViewController);
        auto *pane = inspector ? qobject_cast<HXSettingsViewController *>(inspector->childViewController(2)) : nullptr;
        if (pane && !QTest::qWaitFor([pane] { return pane->isVisible(); }, hx::test::waitMs(5000)))
            return nullptr;
        return pane;
    }
    // The Host menu's item, its update pass run.
    QAction *item(HostCommands::Tag tag) const
    {
        Q_EMIT h.delegate->hostCommands()->hostMenu()->aboutToShow();
        return h.delegate->hostCommands()->itemWithTag(tag);
    }
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The whole message (the window of the test is narrower than the message).
    HXElidedLabel *statusMessage() const
    {
        return HXViewControllerManager::sharedInstance()->statusbarViewController()->toolCommandStatusTextField();
    }
    // A new start of the application in a new desktop session: the keyring daemon starts
    // anew (locked, or unlocked), and the process knows nothing yet of what the keyring holds.
    void newSession(bool unlocked)
    {
        if (h.delegate)
            h.delegate->saveAction(); // what the pane set is kept, as the application's save does
        AppHarness::closeMainWindow();
        h.end();
        const QString error = keyring.restart(m_keyrings.path(), unlocked);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        KeychainTestAccess::setBackendForTesting(nullptr);
    }
    // A new session with the keyring unlocked, the server's password typed into the pane and kept.
    HXSettingsViewController *paneWithThePasswordTyped()
    {
        newSession(true);
        HXSettingsViewController *pane = openPane();
        if (!pane)
            return nullptr;
        type(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane), sshd.password());
        const bool kept = QTest::qWaitFor(
            [pane] {
                return HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText()
                    == QLatin1String("Stored in the keyring");
            },
            hx::test::waitMs(5000));
        return kept ? pane : nullptr;
    }
    void waitForTheCommand()
    {
        QVERIFY(HXNetworkToolsCommandsController::sharedInstance()->backgroundQueue().waitUntilAllOperationsAreFinished(
            hx::test::waitMs(30000)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            HX_SKIP_WITHOUT_SETUP("needs a private session bus (run through with-session-bus.sh)");
        if (!SshdFixture::canRun())
            HX_SKIP_PROCESS("the sshd tests need root to create their test user");
        QString error = sshd.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_keyrings.isValid());
        error = keyring.start(m_keyrings.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));

        h.resetAccount();
        h.withStore([](ManagedObjectContext &context) {
            AppHarness::insertLabHost(context, QStringLiteral("02:00:00:00:03:01"));
            QVERIFY(context.save());
        });
    }
    void cleanup()
    {
        if (h.delegate)
            h.delegate->saveAction();
        AppHarness::closeMainWindow();
        h.end();
    }
    void cleanupTestCase() { keyring.stop(); }

    // Typed into the pane, the password goes to the keyring; in a later session whose keyring
    // starts locked it still counts as kept, without a prompt, and Sleep unlocks the keyring
    // through its prompt and logs in with it.
    void aPasswordInALockedKeyringIsKept()
    {
        HXSettingsViewController *pane = openPane();
        QVERIFY(pane);
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText(),
            QStringLiteral("No password"), 5000);
        type(pane->sshUsernameComboBox()->lineEdit(), sshd.user());
        type(HXSettingsViewControllerTestAccess::sshPortTextField(pane), QString::number(sshd.port()));
        type(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane), sshd.password());
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText(),
            QStringLiteral("Stored in the keyring"), 5000);
        QVERIFY(item(HostCommands::SleepHost)->isEnabled());
        QCOMPARE(Keychain::password(key()).password, sshd.password());

        newSession(false);
        pane = openPane();
        QVERIFY(pane);
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText(),
            QStringLiteral("Stored in the keyring"), 20000);
        QAction *sleep = item(HostCommands::SleepHost);
        QVERIFY(sleep->isEnabled());
        QVERIFY2(!keyring.promptedUnasked(), qPrintable(keyring.prompterOutput)); // knowing asked for no unlock

        keyring.answerNextPrompt(true);
        sshd.clearLog();
        sleep->trigger();
        // The server has no "osascript": status 127 after a login with the kept password.
        HX_TRY_COMPARE(
            statusMessage()->text(), kFailure + QStringLiteral("127.0.0.1 does not have the command."), 30000);
        QVERIFY2(sshd.log().contains(QStringLiteral("Accepted password for ") + sshd.user()), qPrintable(sshd.log()));
        QVERIFY(!keyring.answerIsWaiting()); // the prompt came and was answered
        QVERIFY2(!keyring.promptedUnasked(), qPrintable(keyring.prompterOutput));
        waitForTheCommand();
    }

    // When the keyring does not give the kept password, the status bar says why, in the user's
    // words, and keeps saying it like the command's own failures.
    void whyTheKeyringGaveNoPassword()
    {
        newSession(false);
        QVERIFY(openPane());
        QAction *sleep = item(HostCommands::SleepHost);
        HX_TRY_VERIFY(item(HostCommands::SleepHost)->isEnabled(), 20000);
        keyring.answerNextPrompt(false);
        sleep->trigger();
        const QString login = sshd.user() + QStringLiteral(" at 127.0.0.1");
        const QString locked = kFailure + QStringLiteral("The keyring did not give the password for ") + login
            + QStringLiteral(": it stayed locked (its unlock prompt was dismissed or could not be shown).");
        HX_TRY_COMPARE(statusMessage()->text(), locked, 30000);
        h.clock.advance(60000);
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(
                           HXViewControllerManager::sharedInstance()->statusbarViewController()),
            1.0, 5000);
        QCOMPARE(statusMessage()->text(), locked);
        QVERIFY(item(HostCommands::SleepHost)->isEnabled()); // still kept

        // The item is removed behind the window's back.
        newSession(true);
        QVERIFY(openPane());
        HX_TRY_VERIFY(item(HostCommands::SleepHost)->isEnabled(), 20000);
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
            { QStringLiteral("clear"), QStringLiteral("service"), QStringLiteral("Halvexo"), QStringLiteral("account"),
                key() });
        QVERIFY(tool.waitForFinished(hx::test::waitMs(20000)) && tool.exitCode() == 0);
        item(HostCommands::SleepHost)->trigger();
        HX_TRY_COMPARE(statusMessage()->text(),
            kFailure + QStringLiteral("The keyring holds no password for ") + login + QLatin1Char('.'), 30000);
        HX_TRY_VERIFY(!item(HostCommands::SleepHost)->isEnabled(), 5000);
        QVERIFY2(!keyring.promptedUnasked(), qPrintable(keyring.prompterOutput));
    }

    // The forget button of the password field: the pane reads "No password" and the power
    // commands turn off, with no further step of the user.
    void forgettingThePasswordTurnsThePowerCommandsOff()
    {
        HXSettingsViewController *pane = paneWithThePasswordTyped();
        QVERIFY(pane);
        const QList<HostCommands::Tag> power { HostCommands::SleepHost, HostCommands::RestartHost,
            HostCommands::ShutDownHost };
        for (HostCommands::Tag tag : power)
            QVERIFY(item(tag)->isEnabled());

        pane->findChild<QAction *>(QStringLiteral("forgetPasswordAction"))->trigger();
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText(),
            QStringLiteral("No password"), 5000);
        // The keyring tells the items once it has forgotten it.
        for (HostCommands::Tag tag : power)
            HX_TRY_VERIFY2(
                !h.delegate->hostCommands()->itemWithTag(tag)->isEnabled(), qPrintable(QString::number(tag)), 5000);
        QCOMPARE(Keychain::password(key()).status, Keychain::Status::NotFound);
    }

    // A dismissed prompt to make the first keyring: the user is told so in words of their own.
    void aDismissedNewKeyringPromptInTheUsersWords()
    {
        QTemporaryDir empty;
        AppHarness::closeMainWindow();
        h.end();
        const QString error = keyring.restart(empty.path(), false);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        KeychainTestAccess::setBackendForTesting(nullptr);
        HXSettingsViewController *pane = openPane();
        QVERIFY(pane);
        keyring.answerNextPrompt(false);
        type(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane), sshd.password());
        HX_TRY_COMPARE(h.alerts.size(), 1, 30000);
        const QString text = h.alerts.first().informativeText;
        QVERIFY2(text.contains(
                     QStringLiteral(": there is no keyring to keep it in (the prompt to make one was dismissed).")),
            qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("/org/freedesktop")), qPrintable(text));
        HX_TRY_COMPARE(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText(),
            QStringLiteral("No password"), 5000);
        AppHarness::closeMainWindow();
        h.end();
        QVERIFY(keyring.restart(m_keyrings.path(), true).isEmpty());
    }

    // The keyring's unlock prompt, shown for Sleep, is left open (on another screen): Sleep ends
    // within the prompt's time limit and says why. The prompt stays for the user: answered later
    // (within the limit of the password typed into the pane meanwhile, which waits for the keyring
    // to unlock), it unlocks the keyring, which keeps that password.
    void aPromptNobodyAnswersEndsWithAReason()
    {
        h.alerts.clear();
        QVERIFY(paneWithThePasswordTyped());
        newSession(false);
        HXSettingsViewController *pane = openPane();
        QVERIFY(pane);
        HX_TRY_VERIFY(item(HostCommands::SleepHost)->isEnabled(), 20000);

        const std::chrono::milliseconds promptLimit = KeychainTestAccess::promptTimeLimit();
        KeychainTestAccess::setTimeLimits(KeychainTestAccess::answerTimeLimit(), std::chrono::seconds(8));
        auto restore = qScopeGuard([&] {
            KeychainTestAccess::setTimeLimits(KeychainTestAccess::answerTimeLimit(), promptLimit);
            keyring.delayAnswers(0);
        });
        keyring.delayAnswers(12000); // the user answers after Sleep's limit
        keyring.answerNextPrompt(true);
        sshd.clearLog();
        item(HostCommands::SleepHost)->trigger();
        HX_TRY_VERIFY(keyring.isPrompting(), 20000);
        type(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane), QStringLiteral("typed meanwhile"));

        const QString login = sshd.user() + QStringLiteral(" at 127.0.0.1");
        HX_TRY_COMPARE(statusMessage()->text(),
            kFailure + QStringLiteral("The keyring did not give the password for ") + login
                + QStringLiteral(": the keyring did not answer (its prompt was left open)."),
            30000);
        QVERIFY(keyring.isPrompting()); // left to the user
        QCOMPARE(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane)->placeholderText(),
            QStringLiteral("Stored in the keyring"));

        HX_TRY_VERIFY(!keyring.isPrompting(), 30000);
        QCOMPARE(Keychain::password(key()).password, QStringLiteral("typed meanwhile")); // runs after the store
        QVERIFY2(h.alerts.isEmpty(), qPrintable(h.alerts.value(0).informativeText));
        QVERIFY2(!sshd.log().contains(QStringLiteral("Accepted password")), qPrintable(sshd.log()));
        QVERIFY2(!keyring.promptedUnasked(), qPrintable(keyring.prompterOutput));
        QVERIFY(Keychain::setPassword(key(), sshd.password()).ok());
    }

    // A keyring daemon that does not answer at all (stopped, as a hung one): the pane leaves
    // "Checking the keyring…" within the time limit and says why under the field; once the
    // daemon answers again, the host selected anew shows its kept password.
    void aKeyringThatDoesNotAnswerIsToldInThePane()
    {
        newSession(true);
        const std::chrono::milliseconds answerLimit = KeychainTestAccess::answerTimeLimit();
        KeychainTestAccess::setTimeLimits(std::chrono::seconds(3), KeychainTestAccess::promptTimeLimit());
        QVERIFY(keyring.pauseDaemon());
        auto restore = qScopeGuard([&] {
            keyring.resumeDaemon();
            KeychainTestAccess::setTimeLimits(answerLimit, KeychainTestAccess::promptTimeLimit());
        });
        HXSettingsViewController *pane = openPane();
        QVERIFY(pane);
        QLineEdit *field = HXSettingsViewControllerTestAccess::sshPasswordTextField(pane);
        QCOMPARE(field->placeholderText(), QStringLiteral("Checking the keyring…"));
        HX_TRY_COMPARE(field->placeholderText(), QStringLiteral("Keyring unavailable"), 30000);
        auto *message = pane->findChild<QLabel *>(QStringLiteral("sshPasswordTextFieldMessage"));
        QVERIFY(message && message->isVisible());
        QCOMPARE(message->text(),
            QStringLiteral("Whether a password is kept is not known: the keyring did not answer."));
        QVERIFY(!item(HostCommands::SleepHost)->isEnabled());

        QVERIFY(keyring.resumeDaemon());
        KeychainTestAccess::setTimeLimits(answerLimit, KeychainTestAccess::promptTimeLimit());
        h.delegate->hostsArrayController()->setSelectedObjects({});
        h.delegate->hostsArrayController()->setSelectedObjects({ host() });
        HX_TRY_COMPARE(field->placeholderText(), QStringLiteral("Stored in the keyring"), 30000);
        QVERIFY(!message->isVisible());
        HX_TRY_VERIFY(item(HostCommands::SleepHost)->isEnabled(), 5000);
    }

    // The keyring daemon ends (a crash) while its unlock prompt, shown for Sleep, is open: Sleep
    // ends within seconds, long before the prompt's time limit, and says that no keyring service
    // answers. Last: the daemon stays gone.
    void aKeyringThatEndsUnderItsPromptIsToldAtOnce()
    {
        QVERIFY(paneWithThePasswordTyped());
        newSession(false);
        QVERIFY(openPane());
        HX_TRY_VERIFY(item(HostCommands::SleepHost)->isEnabled(), 20000);
        QVERIFY(KeychainTestAccess::promptTimeLimit() >= std::chrono::seconds(120));
        auto restore = qScopeGuard([&] { keyring.delayAnswers(0); });
        keyring.delayAnswers(300000); // nobody answers while the test runs
        keyring.answerNextPrompt(true);
        sshd.clearLog();
        item(HostCommands::SleepHost)->trigger();
        HX_TRY_VERIFY(keyring.isPrompting(), 20000);

        QVERIFY(keyring.killDaemon());
        QElapsedTimer sinceTheEnd;
        sinceTheEnd.start();
        const QString login = sshd.user() + QStringLiteral(" at 127.0.0.1");
        HX_TRY_COMPARE(statusMessage()->text(),
            kFailure + QStringLiteral("The keyring did not give the password for ") + login
                + QStringLiteral(": no keyring service answers."),
            30000);
        QVERIFY2(sinceTheEnd.elapsed() < 30000, qPrintable(QString::number(sinceTheEnd.elapsed())));
        QVERIFY2(!sshd.log().contains(QStringLiteral("Accepted password")), qPrintable(sshd.log()));
        waitForTheCommand();
    }
};

QTEST_MAIN(tst_LockedKeyringWindow)
#include "tst_LockedKeyringWindow.moc"
