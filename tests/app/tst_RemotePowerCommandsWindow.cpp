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
#include "ui/exchange/HXExportController.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/FilePanel.h"

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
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

    // A failure's reason in the window at its default width, also while a backup shows its
    // progress: the whole text shows between the status line and the summary, nothing is cut,
    // and the summary keeps the right edge. The host's address is the longest an IPv4 address
    // can be; nothing listens on its port.
    void failureReasonFitsTheDefaultWidth()
    {
        const QString address = QStringLiteral("127.100.200.254");
        int port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress(address), 0));
            port = probe.serverPort();
        }
        h.resetAccount();
        h.withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            scan->setIpOrDomain(address);
            auto *host = context.insert<Device>();
            host->setIp(address);
            host->setMac(QStringLiteral("02:00:00:00:02:03"));
            host->setScan(scan);
            host->setSshUsername(QStringLiteral("admin"));
            host->setSshPassword(QStringLiteral("secret"));
            host->setPrimitiveValue(QStringLiteral("sshPort"), port);
            host->setSendViaIPOrDomain(true);
            QVERIFY(context.save());
        });
        AppDelegate *d = h.launch();
        h.clock.advance(1100);
        QWidget *window = d->mainWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->width(), 1200);
        Device *host = d->managedObjectContext()->fetch<Device>(FetchRequest(Device::entityName())).value(0);
        d->scansTreeController()->selectScan(host->scan());
        d->hostsArrayController()->setSelectedObjects({ host });
        // Offered once the keyring has said that it keeps the password.
        const auto sleepItem = [d] {
            Q_EMIT d->hostCommands()->hostMenu()->aboutToShow();
            return d->hostCommands()->itemWithTag(HostCommands::SleepHost);
        };
        QTRY_VERIFY(sleepItem()->isEnabled());
        sleepItem()->trigger();

        HXStatusbarViewController *statusbar = HXViewControllerManager::sharedInstance()->statusbarViewController();
        HXElidedLabel *message = statusbar->toolCommandStatusTextField();
        const QString failure
            = QStringLiteral("Failed sending SSH command. Could not connect to %1 on port %2.").arg(address).arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(message->text(), failure, 15000);
        QTRY_COMPARE(statusbar->toolCommandStatusAlpha(), 1.0);
        // Empty when the label shows its whole text, on screen, left of the summary at the right edge.
        const auto unfit = [statusbar](const HXElidedLabel *label) {
            QWidget *strip = statusbar->statusTextButton()->parentWidget();
            const QRect summary = statusbar->statusTextButton()->geometry();
            const QRect text = label->geometry();
            if (label->shownText() == label->text() && label->isVisible() && text.width() >= label->sizeHint().width()
                && text.left() >= 0 && text.right() < summary.left() && summary.right() < strip->width()
                && summary.right() >= strip->width() - 12)
                return QString();
            return QStringLiteral("“%1” at %2..%3 (needs %4), summary at %5..%6 of %7")
                .arg(label->shownText())
                .arg(text.left())
                .arg(text.right())
                .arg(label->sizeHint().width())
                .arg(summary.left())
                .arg(summary.right())
                .arg(strip->width());
        };
        QTRY_VERIFY2(unfit(message).isEmpty(), qPrintable(unfit(message)));
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        screenshots(d, dir, QStringLiteral("ssh-failure-default-width"));
        if (!dir.isEmpty()) // the screen, with the window manager's frame
            QProcess::execute(QStringLiteral("import"),
                { QStringLiteral("-window"), QStringLiteral("root"), dir + QStringLiteral("/ssh-failure-screen.png") });

        // Back Up All Scans from the File menu: its progress shows beside the reason, both whole
        // with the name the panel proposes. A long name gives way in its middle; the reason stays whole.
        QTemporaryDir folder;
        QString name;
        FilePanel::setHandler([&](const FilePanelRequest &request) {
            if (name.isEmpty())
                name = request.proposedName;
            return folder.filePath(name);
        });
        QAction *backup = nullptr;
        QMenu *file = d->mainMenus().first();
        Q_EMIT file->aboutToShow();
        for (QAction *item : file->actions())
            if (QMenu *sub = item->menu()) {
                Q_EMIT sub->aboutToShow();
                for (QAction *entry : sub->actions())
                    if (entry->objectName() == QLatin1String("exportAsHALVEXO"))
                        backup = entry;
            }
        QVERIFY(backup && backup->isEnabled());
        QSignalSpy finished(HXExportController::sharedInstance(), &HXExportController::exportFinished);
        HXElidedLabel *progress = statusbar->progressTextField();
        qsizetype runs = 0;
        const auto backUp = [&] {
            runs = finished.count();
            backup->trigger();
            // The backup's end comes through the event loop: only the layout's work is done meanwhile.
            for (int round = 0; round < 5; ++round)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCOMPARE(progress->text(), QStringLiteral("Backing up all scans to “%1”…").arg(name));
            QVERIFY2(unfit(message).isEmpty(), qPrintable(unfit(message)));
            QVERIFY(progress->isVisible() && progress->geometry().right() < message->geometry().left());
        };
        // With screenshots: once in the light palette and once in the dark one.
        const QPalette light = QApplication::palette();
        for (const bool dark : dir.isEmpty() ? QList<bool> { false } : QList<bool> { false, true }) {
            QApplication::setPalette(dark ? shotPalette(true) : light);
            QTest::qWait(300); // the palette reaches every widget
            backUp();
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(unfit(progress).isEmpty(), qPrintable(unfit(progress)));
            if (!dir.isEmpty())
                QVERIFY(window->grab().save(dir + QStringLiteral("/ssh-failure-during-backup-")
                    + (dark ? QStringLiteral("dark.png") : QStringLiteral("light.png"))));
            QTRY_COMPARE(finished.count(), runs + 1);
            QCOMPARE(finished.last(), (QVariantList { folder.filePath(name), true }));
        }
        QApplication::setPalette(light);
        QTest::qWait(300);
        name = QStringLiteral("Halvexo backup of all the scans of the office, 2026-12-12.halvexo");
        backUp();
        if (QTest::currentTestFailed())
            return;
        const QString shown = progress->shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("Backing up all scans to “Halvexo")) && shown.contains(QChar(0x2026))
                && shown.endsWith(QStringLiteral(".halvexo”…")),
            qPrintable(shown));
        QCOMPARE(progress->toolTip(), progress->text());
        if (!dir.isEmpty())
            QVERIFY(window->grab().save(dir + QStringLiteral("/ssh-failure-during-backup-long-name.png")));
        QTRY_COMPARE(finished.count(), runs + 1);
        FilePanel::setHandler({});
        QVERIFY(HXNetworkToolsCommandsController::sharedInstance()->backgroundQueue().waitUntilAllOperationsAreFinished(
            10000));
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
