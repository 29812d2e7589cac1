// The remote power commands in the running application: the outcome reaches the main
// window's status bar and a changed host key reaches the user as an alert. The server is
// OpenSSH's sshd on loopback.

#include "AppHarness.h"
#include "FakeKeychain.h"
#include "ShotPalette.h"
#include "SshdFixture.h"
#include "app/commands/HXNetworkToolsCommandsController.h"
#include "app/commands/HostCommands.h"
#include "app/commands/RemotePowerCommands.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "platform/OperationQueue.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QLabel>
#include <QMainWindow>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

class tst_RemotePowerCommandsWindow : public QObject
{
    Q_OBJECT

    AppHarness h;
    FakeKeychain keychain;
    SshdFixture sshd;

    // With HALVEXO_SCREENSHOT_DIR set (under Xvfb): the window in a light and a dark palette.
    static void screenshots(AppDelegate *d, const QString &dir, const QString &name)
    {
        if (dir.isEmpty())
            return;
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        const QPalette light = QApplication::style()->standardPalette();
        const QPalette dark = shotPalette(true);
        d->mainWindow()->resize(1200, 700);
        for (const auto &[palette, suffix] : { std::pair { light, "light" }, std::pair { dark, "dark" } }) {
            QApplication::setPalette(palette);
            QTest::qWait(400); // the message fades in
            QVERIFY(d->mainWindow()->grab().save(
                dir + QLatin1Char('/') + name + QLatin1Char('-') + QLatin1String(suffix) + QStringLiteral(".png")));
        }
        QApplication::setPalette(light);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!SshdFixture::canRun())
            HX_SKIP_PROCESS("the sshd tests need root to create their test user");
        const QString error = sshd.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanup() { AppHarness::closeMainWindow(); }

    void statusBarAndHostKeyAlert()
    {
        h.resetAccount();
        h.withStore([this](ManagedObjectContext &context) {
            Device *host = AppHarness::insertLabHost(context, QStringLiteral("02:00:00:00:02:01"));
            host->setSshUsername(sshd.user());
            host->setSshPassword(sshd.password());
            host->setPrimitiveValue(QStringLiteral("sshPort"), sshd.port());
            host->setSendViaIPOrDomain(true);
            host->scan()->setIpOrDomain(QStringLiteral("127.0.0.1"));
            QVERIFY(context.save());
        });
        AppDelegate *d = h.launch();
        h.clock.advance(1100);
        QVERIFY(d->mainWindow() && d->mainWindow()->isVisible());
        Device *host = d->managedObjectContext()->fetch<Device>(FetchRequest(Device::entityName())).value(0);
        QVERIFY(host);
        d->scansTreeController()->selectScan(host->scan());

        OperationQueue queue(3);
        QStringList windowAlerts;
        RemotePowerCommands::Collaborators window;
        window.showConnectionSetupAlert = [&](const QString &service, HostSettingField) { windowAlerts << service; };
        window.showNotInCurrentNetworkAlert = [&](const QString &service, HostSettingField) { windowAlerts << service; };
        window.selectedScanObjectId = [d] {
            auto *scan = qobject_cast<Scan *>(d->scansTreeController()->selectedObject());
            return scan ? scan->objectID() : ObjectID();
        };
        RemotePowerCommands commands(&queue, window);

        HXStatusbarViewController *statusbar = HXViewControllerManager::sharedInstance()->statusbarViewController();
        auto *message = statusbar->toolCommandStatusTextField();
        commands.sendSSHCommand(QStringLiteral("true"), { host });
        QTRY_COMPARE_WITH_TIMEOUT(message->text(), QStringLiteral("SSH command has been sent successfully"), 15000);
        QVERIFY(windowAlerts.isEmpty());
        QVERIFY(h.alerts.isEmpty());
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        screenshots(d, dir, QStringLiteral("ssh-sent"));

        // After its 2 s the message goes, and the new host key's fingerprint follows.
        h.clock.advance(2000);
        QTRY_COMPARE(statusbar->toolCommandStatusAlpha(), 0.0);
        h.clock.advance(500);
        QCOMPARE(message->text(), QStringLiteral("New host key %1").arg(sshd.hostKeyFingerprint()));
        screenshots(d, dir, QStringLiteral("ssh-host-key"));
        h.clock.advance(5000);
        QTRY_COMPARE(statusbar->toolCommandStatusAlpha(), 0.0);

        // The server's key changes.
        const QString known = sshd.hostKeyFingerprint();
        const QString error = sshd.restartWithNewHostKey();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        commands.sendSSHCommand(QStringLiteral("true"), { host });
        QTRY_COMPARE_WITH_TIMEOUT(h.alerts.size(), 1, 15000);
        QCOMPARE(message->text(),
            QStringLiteral("Failed sending SSH command. The host key of [127.0.0.1]:%1 has changed.").arg(sshd.port()));
        const AlertRequest &alert = h.alerts.first();
        QCOMPARE(alert.message, QStringLiteral("The host key of [127.0.0.1]:%1 has changed.").arg(sshd.port()));
        QVERIFY(alert.informativeText.contains(known));
        QVERIFY(alert.informativeText.contains(sshd.hostKeyFingerprint()));
        QVERIFY(queue.waitUntilAllOperationsAreFinished(10000));
    }

    // Sleep from the Host menu for a host set up in the window's settings pane as a user
    // does: the user, port and password typed there log in to the loopback server, and the
    // command's exit status decides the outcome (the server has no "osascript": 127).
    void sleepSetUpInTheSettingsPane()
    {
        h.resetAccount();
        h.withStore([](ManagedObjectContext &context) {
            AppHarness::insertLabHost(context, QStringLiteral("02:00:00:00:02:02"));
            QVERIFY(context.save());
        });
        HXMainWindowController *window = h.openMainWindow();
        QVERIFY(window);
        AppDelegate *d = h.delegate.get();
        Device *host = d->managedObjectContext()->fetch<Device>(FetchRequest(Device::entityName())).value(0);
        d->scansTreeController()->selectScan(host->scan());
        d->hostsArrayController()->setSelectedObjects({ host });
        window->inspectorSegmentedControl()->button(2)->click();
        auto *inspectorPane = HXViewControllerManager::sharedInstance()->slotAs<HXInspectorViewController>(
            HXViewControllerManager::InspectorViewController);
        auto *pane = qobject_cast<HXSettingsViewController *>(inspectorPane->childViewController(2));
        QVERIFY(pane);
        QTRY_VERIFY(pane->isVisible());
        const auto sleepItem = [d] {
            Q_EMIT d->hostCommands()->hostMenu()->aboutToShow();
            return d->hostCommands()->itemWithTag(HostCommands::SleepHost);
        };
        QVERIFY(!sleepItem()->isEnabled());

        const auto type = [](QLineEdit *edit, const QString &text) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        };
        // A port the host does not have shows as a placeholder, and no message before the user acts.
        QLineEdit *port = pane->sshPortTextField();
        QCOMPARE(port->text(), QString());
        QCOMPARE(port->placeholderText(), QStringLiteral("22"));
        QVERIFY(pane->validationMessage(port)->isHidden());
        // The user name sets SSH up with the port shown beside it; with the password the
        // commands are offered.
        type(pane->sshUsernameComboBox()->lineEdit(), sshd.user());
        QCOMPARE(host->primitiveValue(QStringLiteral("sshPort")).toInt(), 22);
        QTRY_COMPARE(port->text(), QStringLiteral("22"));
        QVERIFY(!sleepItem()->isEnabled());
        type(pane->sshPasswordTextField(), sshd.password());
        QVERIFY(host->isSSHScriptReady());
        QVERIFY(sleepItem()->isEnabled());
        type(port, QString::number(sshd.port()));
        QCOMPARE(host->primitiveValue(QStringLiteral("sshPort")).toInt(), sshd.port());
        QAction *sleep = sleepItem();
        QVERIFY(sleep->isEnabled());
        sshd.clearLog();
        sleep->trigger();
        HXStatusbarViewController *statusbar = HXViewControllerManager::sharedInstance()->statusbarViewController();
        auto *message = statusbar->toolCommandStatusTextField();
        const QString failure = QStringLiteral("Failed sending SSH command. 127.0.0.1 does not have the command.");
        QTRY_COMPARE_WITH_TIMEOUT(message->text(), failure, 15000);
        QCOMPARE(h.logged(QStringLiteral("The SSH command on 127.0.0.1 ended with status 127")), 1);
        QVERIFY2(sshd.log().contains(QStringLiteral("Accepted password for ") + sshd.user()), qPrintable(sshd.log()));
        // The reason stays where the user reads it until a click on it.
        h.clock.advance(60000);
        QTRY_COMPARE(statusbar->toolCommandStatusAlpha(), 1.0);
        QCOMPARE(message->text(), failure);
        QTest::mouseClick(message, Qt::LeftButton);
        QTRY_COMPARE(statusbar->toolCommandStatusAlpha(), 0.0);
        QVERIFY(h.alerts.isEmpty());
        QVERIFY(HXNetworkToolsCommandsController::sharedInstance()->backgroundQueue().waitUntilAllOperationsAreFinished(
            10000));
    }
};

QTEST_MAIN(tst_RemotePowerCommandsWindow)
#include "tst_RemotePowerCommandsWindow.moc"
