// SSH connections on a desktop where no application handles ssh: URLs: both ways to open one
// (the Host menu's item and Connect via > ssh) say so and how to get one, and log it.

#include "AppHarness.h"
#include "Waits.h"
#include "app/commands/HostCommands.h"
#include "model/entities/Device.h"
#include "model/entities/Scan.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"

#include <QMenu>
#include <QMenuBar>
#include <QTest>

class tst_NoSSHApplication : public QObject
{
    Q_OBJECT

    AppHarness h;
    QByteArray m_savedDataDirs;

    QAction *item(int tag) const { return h.delegate->hostCommands()->itemWithTag(tag); }

private Q_SLOTS:
    void initTestCase()
    {
        // GIO reads the application folders once: none but an empty private one.
        m_savedDataDirs = qgetenv("XDG_DATA_DIRS");
        QDir().mkpath(h.env.root() + QStringLiteral("/share/applications"));
        qputenv("XDG_DATA_DIRS", (h.env.root() + QStringLiteral("/share")).toLocal8Bit());
    }
    void cleanupTestCase() { qputenv("XDG_DATA_DIRS", m_savedDataDirs); }

    void sshWithoutAnApplicationSaysSo_data()
    {
        QTest::addColumn<bool>("viaMenu");
        QTest::newRow("Open SSH Connection") << false;
        QTest::newRow("Connect via > ssh") << true;
    }
    void sshWithoutAnApplicationSaysSo()
    {
        QFETCH(bool, viaMenu);
        h.resetAccount();
        h.withStore([](ManagedObjectContext &context) {
            auto *scan = context.insert<Scan>();
            scan->setType(ScanType::Custom);
            scan->setName(QStringLiteral("Lab"));
            scan->setIPFrom(QStringLiteral("127.0.0.1"));
            scan->setIPTo(QStringLiteral("127.0.0.9"));
            auto *host = context.insert<Device>();
            host->setIp(QStringLiteral("127.0.0.1"));
            host->setScan(scan);
            host->addOpenPort(22, 1.0);
            QVERIFY(context.save());
        });
        HXMainWindowController *window = h.openMainWindow();
        QVERIFY(window);
        AppDelegate *d = h.delegate.get();
        for (Scan *scan : d->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == QLatin1String("Lab"))
                d->scansTreeController()->selectScan(scan);
        HX_TRY_COMPARE(d->hostsArrayController()->arrangedObjects().size(), 1, 5000);
        d->hostsArrayController()->setSelectionIndexes({ 0 });
        // The Host menu opened: its update pass runs.
        for (QAction *menu : window->window()->menuBar()->actions())
            if (menu->text().remove(QLatin1Char('&')) == QLatin1String("Host"))
                Q_EMIT menu->menu()->aboutToShow();

        if (viaMenu) {
            QMenu *services = item(HostCommands::ConnectViaSubmenu)->menu();
            Q_EMIT services->aboutToShow();
            QAction *ssh = services->findChild<QAction *>(QStringLiteral("connectVia:ssh"));
            QVERIFY(ssh);
            ssh->trigger();
        } else {
            QVERIFY(item(HostCommands::OpenSSHConnection)->isEnabled());
            item(HostCommands::OpenSSHConnection)->trigger();
        }
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().message, QStringLiteral("No application on this computer opens SSH connections."));
        QVERIFY(h.alerts.first().informativeText.contains(QStringLiteral("ssh:")));
        QVERIFY(h.alerts.first().informativeText.contains(QStringLiteral("\"remmina\"")));
        QVERIFY(!h.alerts.first().informativeText.contains(QStringLiteral("Host Settings")));
        QCOMPARE(h.logged(QStringLiteral("WARNING: No application on this computer handles ssh: URLs")), 1);
        window->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        h.delegate.reset();
    }
};

QTEST_MAIN(tst_NoSSHApplication)
#include "tst_NoSSHApplication.moc"
