// The remote power commands in the running application: the outcome reaches the main
// window's status bar and a changed host key reaches the user as an alert. The server is
// OpenSSH's sshd on loopback.

#include "AppHarness.h"
#include "FakeKeychain.h"
#include "HXSettingsViewControllerTestAccess.h"
#include "HXStatusbarViewControllerTestAccess.h"
#include "PanelsTestAccess.h"
#include "ShotPalette.h"
#include "SshdFixture.h"
#include "Waits.h"
#include "app/commands/HXNetworkToolsCommandsController.h"
#include "app/commands/HostCommands.h"
#include "app/commands/RemotePowerCommands.h"
#include "model/entities/Device.h"
#include "model/entities/Network.h"
#include "model/entities/Scan.h"
#include "model/store/FetchRequest.h"
#include "platform/OperationQueue.h"
#include "ui/exchange/HXExportController.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStyle>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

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
        HXItemViewStyle::install(QStringLiteral("Fusion"));
        const QPalette light = QApplication::style()->standardPalette();
        const QPalette dark = shotPalette(true);
        d->mainWindow()->resize(1200, 700);
        for (const auto &[palette, suffix] : { std::pair { light, "light" }, std::pair { dark, "dark" } }) {
            QApplication::setPalette(palette);
            QTest::qWait(hx::test::waitMs(400)); // the message fades in
            QVERIFY(d->mainWindow()->grab().save(
                dir + QLatin1Char('/') + name + QLatin1Char('-') + QLatin1String(suffix) + QStringLiteral(".png")));
        }
        QApplication::setPalette(light);
    }

    // The longest an IPv4 address can be.
    static inline const QString address = QStringLiteral("127.100.200.254");

    // A new account with the custom scan "Lab" of one host at `address` whose SSH log-in is
    // set up, with a port that nothing listens on, which it returns (0 when none was found).
    // With `elsewhere` also the custom scan "Elsewhere" of a network whose gateway is not the
    // current one.
    int seedHostWithoutServer(bool elsewhere)
    {
        int port = 0;
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress(address), 0))
                return 0;
            port = probe.serverPort();
        }
        h.resetAccount();
        h.withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            scan->setIpOrDomain(address);
            if (elsewhere) {
                auto *other = context.insert<Scan>();
                other->setType(ScanType::Custom);
                other->setName(QStringLiteral("Elsewhere"));
                other->setIPFrom(QStringLiteral("127.18.0.20"));
                other->setIPTo(QStringLiteral("127.18.0.29"));
                Network *network = Network::findOrCreateNetwork(QStringLiteral("02:18:00:00:00:99"),
                    AppHarness::ethernet.gateway, QStringLiteral("127.18.0.0"), QStringLiteral("127.18.0.255"),
                    QStringLiteral("255.255.255.0"), QStringLiteral("Elsewhere"), &context);
                if (network)
                    other->addNetwork(network);
                else
                    port = 0;
            }
            auto *host = context.insert<Device>();
            host->setIp(address);
            host->setMac(QStringLiteral("02:00:00:00:02:03"));
            host->setScan(scan);
            host->setSshUsername(QStringLiteral("admin"));
            host->setSshPassword(QStringLiteral("secret"));
            host->setPrimitiveValue(QStringLiteral("sshPort"), port);
            host->setSendViaIPOrDomain(true);
            if (!context.save())
                port = 0;
        });
        return port;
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
        HX_TRY_COMPARE(message->text(), QStringLiteral("SSH command has been sent successfully"), 15000);
        QVERIFY(windowAlerts.isEmpty());
        QVERIFY(h.alerts.isEmpty());
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        screenshots(d, dir, QStringLiteral("ssh-sent"));

        // After its 2 s the message goes, and the new host key's fingerprint follows.
        h.clock.advance(2000);
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 0.0, 5000);
        h.clock.advance(500);
        QCOMPARE(message->text(), QStringLiteral("New host key %1").arg(sshd.hostKeyFingerprint()));
        screenshots(d, dir, QStringLiteral("ssh-host-key"));
        h.clock.advance(5000);
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 0.0, 5000);

        // The server's key changes.
        const QString known = sshd.hostKeyFingerprint();
        const QString error = sshd.restartWithNewHostKey();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        commands.sendSSHCommand(QStringLiteral("true"), { host });
        HX_TRY_COMPARE(h.alerts.size(), 1, 15000);
        QCOMPARE(message->text(),
            QStringLiteral("Failed sending SSH command. The host key of [127.0.0.1]:%1 has changed.").arg(sshd.port()));
        const AlertRequest &alert = h.alerts.first();
        QCOMPARE(alert.message, QStringLiteral("The host key of [127.0.0.1]:%1 has changed.").arg(sshd.port()));
        QVERIFY(alert.informativeText.contains(known));
        QVERIFY(alert.informativeText.contains(sshd.hostKeyFingerprint()));
        QVERIFY(queue.waitUntilAllOperationsAreFinished(hx::test::waitMs(10000)));
    }

    // A failure's reason in the window at its default width, also while a backup shows its
    // progress: the whole text shows between the status line and the summary, nothing is cut,
    // and the summary keeps the right edge. The host's address is the longest an IPv4 address
    // can be; nothing listens on its port.
    void failureReasonFitsTheDefaultWidth()
    {
        const int port = seedHostWithoutServer(false);
        QVERIFY(port > 0);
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
        HX_TRY_VERIFY(sleepItem()->isEnabled(), 5000);
        sleepItem()->trigger();

        HXStatusbarViewController *statusbar = HXViewControllerManager::sharedInstance()->statusbarViewController();
        HXElidedLabel *message = statusbar->toolCommandStatusTextField();
        const QString failure
            = QStringLiteral("Failed sending SSH command. Could not connect to %1 on port %2.").arg(address).arg(port);
        HX_TRY_COMPARE(message->text(), failure, 15000);
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 1.0, 5000);
        // Empty when the label shows its whole text inside the strip, apart from the summary at
        // the right edge.
        const auto unfit = [statusbar](const HXElidedLabel *label) {
            QWidget *strip = statusbar->statusTextButton()->parentWidget();
            const QRect summary = statusbar->statusTextButton()->geometry();
            const QRect text(label->mapTo(strip, QPoint(0, 0)), label->size());
            const QRect inWindow(label->mapTo(label->window(), QPoint(0, 0)), label->size());
            if (label->shownText() == label->text() && label->isVisible() && text.width() >= label->sizeHint().width()
                && strip->rect().contains(text) && label->window()->rect().contains(inWindow)
                && !text.intersects(summary) && summary.right() < strip->width()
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
        HX_TRY_VERIFY2(unfit(message).isEmpty(), qPrintable(unfit(message)), 5000);
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        screenshots(d, dir, QStringLiteral("ssh-failure-default-width"));
        if (!dir.isEmpty()) // the screen, with the window manager's frame
            QProcess::execute(QStringLiteral("import"),
                { QStringLiteral("-window"), QStringLiteral("root"), dir + QStringLiteral("/ssh-failure-screen.png") });

        // Back Up All Scans from the File menu: the reason goes as the backup starts. Sleep fails
        // at once meanwhile (the keyring does not answer): its progress shows beside that reason,
        // both whole with the name the panel proposes. A long name gives way in its middle; the
        // reason stays whole.
        QTemporaryDir folder;
        QString name;
        FilePanelTestAccess::setHandler([&](const FilePanelRequest &request) {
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
        HXElidedLabel *progress = HXStatusbarViewControllerTestAccess::progressTextField(statusbar);
        qsizetype runs = 0;
        QAction *sleep = sleepItem();
        const auto backUp = [&] {
            runs = finished.count();
            QCoreApplication::processEvents(); // the reason has been on screen
            backup->trigger();
            QCOMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 0.0);
            keychain.setUnavailable(true);
            sleep->trigger();
            keychain.setUnavailable(false);
            // The backup's end comes through the event loop: only the layout's work is done meanwhile.
            for (int round = 0; round < 5; ++round)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCOMPARE(progress->text(), QStringLiteral("Backing up all scans to “%1”…").arg(name));
            QVERIFY(message->text().startsWith(QStringLiteral("Failed sending SSH command. The keyring did not give")));
            QVERIFY2(unfit(message).isEmpty(), qPrintable(unfit(message)));
            QWidget *strip = statusbar->statusTextButton()->parentWidget();
            QVERIFY(progress->isVisible()
                && !QRect(progress->mapTo(strip, QPoint(0, 0)), progress->size())
                        .intersects(QRect(message->mapTo(strip, QPoint(0, 0)), message->size())));
        };
        // With screenshots: once in the light palette and once in the dark one.
        // The window once the reason has faded in (the backup may have ended meanwhile).
        const auto shoot = [&](const QString &file) {
            if (dir.isEmpty())
                return;
            auto *fade = qobject_cast<QGraphicsOpacityEffect *>(message->parentWidget()->graphicsEffect());
            HX_TRY_VERIFY(fade && fade->opacity() == 1.0, 5000);
            QVERIFY(window->grab().save(dir + QLatin1Char('/') + file + QStringLiteral(".png")));
        };
        const QPalette light = QApplication::palette();
        for (const bool dark : dir.isEmpty() ? QList<bool> { false } : QList<bool> { false, true }) {
            QApplication::setPalette(dark ? shotPalette(true) : light);
            QTest::qWait(hx::test::waitMs(300)); // the palette reaches every widget
            backUp();
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(unfit(progress).isEmpty(), qPrintable(unfit(progress)));
            shoot(dark ? QStringLiteral("ssh-failure-during-backup-dark") : QStringLiteral("ssh-failure-during-backup-light"));
            HX_TRY_COMPARE(finished.count(), runs + 1, 5000);
            QCOMPARE(finished.last(), (QVariantList { folder.filePath(name), true }));
        }
        QApplication::setPalette(light);
        QTest::qWait(hx::test::waitMs(300));
        name = QStringLiteral("Halvexo backup of all the scans of the office, the lab, the branch offices in the north, "
                              "the south, the east and the west, and of the home offices of everyone, 2026-12-12.halvexo");
        backUp();
        if (QTest::currentTestFailed())
            return;
        const QString shown = progress->shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("Backing up all scans to “Halvexo")) && shown.contains(QChar(0x2026))
                && shown.endsWith(QStringLiteral(".halvexo”…")),
            qPrintable(shown));
        QCOMPARE(progress->toolTip(), progress->text());
        shoot(QStringLiteral("ssh-failure-during-backup-long-name"));
        HX_TRY_COMPARE(finished.count(), runs + 1, 5000);
        FilePanelTestAccess::setHandler({});
        QVERIFY(HXNetworkToolsCommandsController::sharedInstance()->backgroundQueue().waitUntilAllOperationsAreFinished(
            hx::test::waitMs(10000)));
    }

    // A failure while the selected scan waits for its network, at the window's default width:
    // the scan's status line and the failure's reason both read in full (the reason on a line
    // of its own), the summary keeps the right edge, and the failure shows that it can be
    // dismissed. It stays while the user looks at other scans, and goes by its button or when
    // the user starts another command; a command that fails at once keeps its own reason, a long
    // one in full.
    void failureBesideAWaitingScan()
    {
        const int port = seedHostWithoutServer(true);
        QVERIFY(port > 0);
        HXMainWindowController *controller = h.openMainWindow();
        QVERIFY(controller);
        AppDelegate *d = h.delegate.get();
        QMainWindow *window = d->mainWindow();
        QCOMPARE(window->width(), 1200);
        Device *host = d->managedObjectContext()->fetch<Device>(FetchRequest(Device::entityName())).value(0);
        Scan *elsewhere = nullptr;
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == QLatin1String("Elsewhere"))
                elsewhere = scan;
        QVERIFY(elsewhere);
        const auto press = [d, window](QKeyCombination key) {
            window->activateWindow();
            QApplication::setActiveWindow(window);
            d->updateMainMenuState();
            QTest::keyClick(window, key.key(), key.keyboardModifiers());
        };
        const auto selectHost = [d, host] {
            d->scansTreeController()->selectScan(host->scan());
            d->hostsArrayController()->setSelectedObjects({ host });
        };
        // Scan > Start Monitoring on "Elsewhere": it waits for its network and says when it
        // tries again.
        d->scansTreeController()->selectScan(elsewhere);
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(elsewhere->isMonitoringSwitchedOn());
        HXStatusbarViewController *statusbar = HXViewControllerManager::sharedInstance()->statusbarViewController();
        HXElidedLabel *status = statusbar->leftStatusTextField();
        const QString notOnline
            = QStringLiteral("The Scan can not be refreshed because none of its attached Networks is online.");
        HX_TRY_VERIFY2(status->text().contains(notOnline) && status->text().contains(QLatin1String(" Next try in ")),
            qPrintable(status->text()), 5000);

        const auto sleepItem = [d] {
            Q_EMIT d->hostCommands()->hostMenu()->aboutToShow();
            return d->hostCommands()->itemWithTag(HostCommands::SleepHost);
        };
        HXElidedLabel *message = statusbar->toolCommandStatusTextField();
        QToolButton *dismiss = HXStatusbarViewControllerTestAccess::dismissButton(statusbar);
        QWidget *strip = statusbar->statusTextButton()->parentWidget();
        const QString failure
            = QStringLiteral("Failed sending SSH command. Could not connect to %1 on port %2.").arg(address).arg(port);
        // Empty when the status line, the message and the summary show their whole texts inside
        // the strip, apart from each other, the summary at the right edge, the message with its
        // dismiss button.
        const auto unfit = [&] {
            QStringList faults;
            const QRect summary = statusbar->statusTextButton()->geometry();
            const QRect line = status->isVisible() ? QRect(status->mapTo(strip, QPoint(0, 0)), status->size()) : QRect();
            const QRect reason(message->mapTo(strip, QPoint(0, 0)), message->size());
            const QRect button(dismiss->mapTo(strip, QPoint(0, 0)), dismiss->size());
            for (const auto &[label, rect] : { std::pair { status, line }, std::pair { message, reason } }) {
                if (label->text().isEmpty())
                    continue;
                if (label->shownText() != label->text() || rect.width() < label->sizeHint().width())
                    faults << QStringLiteral("“%1” shown as “%2”").arg(label->text(), label->shownText());
                if (!label->isVisible() || !strip->rect().contains(rect)
                    || !window->rect().contains(QRect(label->mapTo(window, QPoint(0, 0)), label->size())))
                    faults << QStringLiteral("“%1” at %2,%3 %4x%5 outside the strip %6x%7")
                                  .arg(label->text())
                                  .arg(rect.x())
                                  .arg(rect.y())
                                  .arg(rect.width())
                                  .arg(rect.height())
                                  .arg(strip->width())
                                  .arg(strip->height());
            }
            if (line.intersects(reason) || line.intersects(button) || summary.intersects(reason)
                || summary.intersects(button))
                faults << QStringLiteral("texts overlap");
            if (!dismiss->isVisible() || !strip->rect().contains(button))
                faults << QStringLiteral("no dismiss button");
            if (summary.right() >= strip->width() || summary.right() < strip->width() - 12)
                faults << QStringLiteral("summary at %1..%2 of %3").arg(summary.left()).arg(summary.right()).arg(strip->width());
            return faults.join(QStringLiteral("; "));
        };

        // Host > Sleep in "Lab", then back to the waiting scan.
        selectHost();
        HX_TRY_VERIFY(sleepItem()->isEnabled(), 5000);
        sleepItem()->trigger();
        HX_TRY_COMPARE(message->text(), failure, 15000);
        d->scansTreeController()->selectScan(elsewhere);
        HX_TRY_VERIFY(status->text().contains(notOnline), 5000);
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 1.0, 5000);
        HX_TRY_VERIFY2(unfit().isEmpty(), qPrintable(unfit()), 5000);
        QCOMPARE(dismiss->toolTip(), QStringLiteral("Dismiss this message"));
        QCOMPARE(dismiss->accessibleName(), QStringLiteral("Dismiss message"));
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        screenshots(d, dir, QStringLiteral("failure-beside-waiting-scan"));
        // It stays while nothing happens.
        h.clock.advance(60000);
        QCOMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 1.0);
        // The button dismisses it; the strip is one line again.
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QCOMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 0.0);
        QVERIFY(!message->isVisible());
        HX_TRY_COMPARE(statusbar->height(), 26, 5000);

        // Sleep again: the earlier reason goes as the command starts, and the new one comes.
        selectHost();
        sleepItem()->trigger();
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 1.0, 15000);
        QCoreApplication::processEvents(); // the reason has been on screen
        sleepItem()->trigger();
        QCOMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 0.0);
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 1.0, 15000);
        QCOMPARE(message->text(), failure);
        // Another command from the keyboard: Scan > Stop Monitoring of the waiting scan.
        d->scansTreeController()->selectScan(elsewhere);
        QCoreApplication::processEvents();
        QCOMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 1.0);
        press(QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_M));
        QVERIFY(!elsewhere->isMonitoringSwitchedOn());
        QCOMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 0.0);
        QVERIFY(!message->isVisible());

        // The keyring gives no password: Sleep fails as it starts and keeps its long reason,
        // whole at this width.
        selectHost();
        QAction *sleep = sleepItem();
        QVERIFY(sleep->isEnabled());
        keychain.setUnavailable(true);
        sleep->trigger();
        keychain.setUnavailable(false);
        QCOMPARE(message->text(),
            QStringLiteral("Failed sending SSH command. The keyring did not give the password for admin at %1: The "
                           "name org.freedesktop.secrets was not provided by any .service files")
                .arg(address));
        QCoreApplication::processEvents();
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 1.0, 5000);
        HX_TRY_VERIFY2(unfit().isEmpty(), qPrintable(unfit()), 5000);
        screenshots(d, dir, QStringLiteral("keyring-failure"));
        QVERIFY(HXNetworkToolsCommandsController::sharedInstance()->backgroundQueue().waitUntilAllOperationsAreFinished(
            hx::test::waitMs(10000)));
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
        HX_TRY_VERIFY(pane->isVisible(), 5000);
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
        QLineEdit *port = HXSettingsViewControllerTestAccess::sshPortTextField(pane);
        QCOMPARE(port->text(), QString());
        QCOMPARE(port->placeholderText(), QStringLiteral("22"));
        QVERIFY(HXSettingsViewControllerTestAccess::validationMessage(pane, port)->isHidden());
        // The user name sets SSH up with the port shown beside it; with the password the
        // commands are offered.
        type(pane->sshUsernameComboBox()->lineEdit(), sshd.user());
        QCOMPARE(host->primitiveValue(QStringLiteral("sshPort")).toInt(), 22);
        HX_TRY_COMPARE(port->text(), QStringLiteral("22"), 5000);
        QVERIFY(!sleepItem()->isEnabled());
        type(HXSettingsViewControllerTestAccess::sshPasswordTextField(pane), sshd.password());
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
        HX_TRY_COMPARE(message->text(), failure, 15000);
        QCOMPARE(h.logged(QStringLiteral("The SSH command on 127.0.0.1 ended with status 127")), 1);
        QVERIFY2(sshd.log().contains(QStringLiteral("Accepted password for ") + sshd.user()), qPrintable(sshd.log()));
        // The reason stays where the user reads it until a click on it.
        h.clock.advance(60000);
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 1.0, 5000);
        QCOMPARE(message->text(), failure);
        QTest::mouseClick(message, Qt::LeftButton);
        HX_TRY_COMPARE(HXStatusbarViewControllerTestAccess::toolCommandStatusAlpha(statusbar), 0.0, 5000);
        QVERIFY(h.alerts.isEmpty());
        QVERIFY(HXNetworkToolsCommandsController::sharedInstance()->backgroundQueue().waitUntilAllOperationsAreFinished(
            hx::test::waitMs(10000)));
    }
};

QTEST_MAIN(tst_RemotePowerCommandsWindow)
#include "tst_RemotePowerCommandsWindow.moc"
