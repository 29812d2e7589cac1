// Host menu commands of the running application against real services: the desktop's Secret
// Service (gnome-keyring on a private bus, see with-secret-service.sh) and OpenSSH's sshd on
// loopback.

#include "AppHarness.h"
#include "SetupSkip.h"
#include "SshdFixture.h"
#include "Waits.h"
#include "app/commands/HostCommands.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "platform/Keychain.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXStatusbarViewController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using Registry = HXViewControllerManager;

class tst_HostMenuServices : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> h;

    static HXMainWindowController *controller() { return Registry::sharedInstance()->existingMainWindowController(); }

    AppDelegate *launch()
    {
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return true; };
        AppDelegate *d = h->launch(options);
        h->clock.advance(1100);
        QCoreApplication::processEvents();
        controller()->window()->activateWindow();
        QApplication::setActiveWindow(controller()->window());
        return d;
    }
    // The Host menu of the menu bar, opened with these hosts selected.
    QMenu *openHostMenu(const QList<Device *> &hosts)
    {
        QList<ManagedObject *> objects(hosts.cbegin(), hosts.cend());
        h->delegate->hostsArrayController()->setSelectedObjects(objects);
        for (QAction *item : controller()->window()->menuBar()->actions())
            if (item->text().remove(QLatin1Char('&')) == QLatin1String("Host")) {
                Q_EMIT item->menu()->aboutToShow();
                return item->menu();
            }
        return nullptr;
    }
    Device *hostNamed(const QString &name) const
    {
        for (Device *host : h->delegate->managedObjectContext()->fetch<Device>(FetchRequest(Device::entityName())))
            if (host->name() == name)
                return host;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            HX_SKIP_WITHOUT_SETUP(
                "needs a private session bus with a Secret Service (run through with-secret-service.sh)");
    }
    void init()
    {
        h = std::make_unique<AppHarness>();
        h->resetAccount();
    }
    void cleanup()
    {
        if (controller()) {
            QVERIFY(controller()->window()->close());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        h.reset();
    }

    // Hosts of one device (one MAC) in three scans share the SSH password's keychain item:
    // deleting two of them keeps it, deleting the last one removes it.
    void deleteHostsSharingAKeychainItem()
    {
        QString shared;
        QString own;
        h->withStore([&](ManagedObjectContext &context) {
            int n = 0;
            for (const char *name : { "A", "B", "C" }) {
                auto *scan = context.insert<Scan>();
                scan->setType(ScanType::Custom);
                scan->setName(QString::fromLatin1(name));
                auto *host = context.insert<Device>();
                host->setName(QStringLiteral("host ") + QLatin1String(name));
                host->setIp(QStringLiteral("127.0.0.%1").arg(++n));
                host->setMac(QStringLiteral("02:00:00:00:00:01"));
                host->setScan(scan);
                host->setSshUsername(QStringLiteral("lab"));
                host->setValueForKey(QStringLiteral("sshPort"), 22);
                host->setSshPassword(QStringLiteral("pw"));
                shared = host->sshPasswordKeychainKey();
                if (n == 1) {
                    auto *other = context.insert<Device>();
                    other->setName(QStringLiteral("host D"));
                    other->setIp(QStringLiteral("127.0.0.9"));
                    other->setMac(QStringLiteral("02:00:00:00:00:02"));
                    other->setScan(scan);
                    other->setSshUsername(QStringLiteral("lab"));
                    other->setValueForKey(QStringLiteral("sshPort"), 22);
                    other->setSshPassword(QStringLiteral("pw2"));
                    own = other->sshPasswordKeychainKey();
                }
            }
            QVERIFY(context.save());
        });
        QVERIFY(!shared.isEmpty() && shared != own);
        const Keychain::Result stored = Keychain::password(shared);
        QVERIFY2(stored.ok(), qPrintable(stored.errorMessage));
        QVERIFY(Keychain::password(own).ok());

        AppDelegate *d = launch();
        d->scansTreeController()->selectScan(d->allHostsScan());
        HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 4, 5000);
        HostCommands *commands = d->hostCommands();
        h->answers = { 0, 0 }; // "Delete Host"
        QVERIFY(openHostMenu({ hostNamed(QStringLiteral("host A")), hostNamed(QStringLiteral("host B")) }));
        commands->itemWithTag(HostCommands::AlwaysAvailable)->trigger();
        QCOMPARE(h->alerts.size(), 1);
        HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 2, 5000);
        // Deleted once their log lines are gone.
        HX_TRY_COMPARE(d->managedObjectContext()->countForFetch(FetchRequest(Device::entityName())), 2, 5000);
        QCOMPARE(Keychain::password(shared).password, QStringLiteral("pw"));

        QVERIFY(openHostMenu({ hostNamed(QStringLiteral("host C")), hostNamed(QStringLiteral("host D")) }));
        commands->itemWithTag(HostCommands::AlwaysAvailable)->trigger();
        HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 0, 5000);
        HX_TRY_COMPARE(d->managedObjectContext()->countForFetch(FetchRequest(Device::entityName())), 0, 5000);
        HX_TRY_COMPARE(Keychain::password(shared).status, Keychain::Status::NotFound, 5000);
        HX_TRY_COMPARE(Keychain::password(own).status, Keychain::Status::NotFound, 5000);
    }

    // Sleep from the Host menu, enabled for a host set up for SSH, logs in to the host and runs
    // the command there; the status bar tells the outcome. The loopback server has no
    // "osascript", so the command ends with status 127 and the outcome is a failure.
    void sleepItemRunsTheRemoteCommand()
    {
        if (!SshdFixture::canRun())
            HX_SKIP_WITHOUT_SETUP("the sshd fixture needs root to create its test user");
        SshdFixture sshd;
        const QString error = sshd.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        h->withStore([&](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            scan->setIpOrDomain(QStringLiteral("127.0.0.1"));
            auto *host = context.insert<Device>();
            host->setName(QStringLiteral("lab host"));
            host->setIp(QStringLiteral("127.0.0.1"));
            host->setMac(QStringLiteral("02:00:00:00:02:01"));
            host->setScan(scan);
            host->setSshUsername(sshd.user());
            host->setValueForKey(QStringLiteral("sshPort"), sshd.port());
            host->setSshPassword(sshd.password());
            host->setSendViaIPOrDomain(true);
            QVERIFY(context.save());
        });
        AppDelegate *d = launch();
        Device *host = hostNamed(QStringLiteral("lab host"));
        d->scansTreeController()->selectScan(host->scan());
        HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 1, 5000);
        QVERIFY(openHostMenu({ host }));
        QAction *sleep = d->hostCommands()->itemWithTag(HostCommands::SleepHost);
        HX_TRY_VERIFY(sleep->isEnabled(), 5000); // the keyring answers off the main thread
        sshd.clearLog();
        sleep->trigger();
        auto *message = Registry::sharedInstance()->statusbarViewController()->toolCommandStatusTextField();
        HX_TRY_COMPARE(
            message->text(), QStringLiteral("Failed sending SSH command. 127.0.0.1 does not have the command."), 15000);
        QCOMPARE(h->logged(QStringLiteral("The SSH command on 127.0.0.1 ended with status 127")), 1);
        QVERIFY2(sshd.log().contains(QStringLiteral("Accepted password for ") + sshd.user()), qPrintable(sshd.log()));
        QVERIFY(h->alerts.isEmpty());
    }
};

QTEST_MAIN(tst_HostMenuServices)
#include "tst_HostMenuServices.moc"
