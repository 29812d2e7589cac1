// The network tools pane in the application's own window: it is the inspector's second tab,
// follows the host list's selection, and its keys and buttons act on the selected hosts.

#include "../../app/AppHarness.h"
#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/tools/HXNetworkToolsViewController.h"
#include "ui/tools/HXPingChartView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using Registry = HXViewControllerManager;

class tst_NetworkToolsWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> h;

    static HXMainWindowController *controller() { return Registry::sharedInstance()->existingMainWindowController(); }

    // Two hosts of a custom scan with four pings each, a minute apart.
    void seed()
    {
        h->withStore([](ManagedObjectContext &context) {
            auto *lab = context.insert<Scan>();
            lab->setType(ScanType::Custom);
            lab->setName(QStringLiteral("Lab"));
            const QDateTime start(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
            const QStringList names = { QStringLiteral("printer"), QStringLiteral("nas") };
            for (int i = 0; i < names.size(); ++i) {
                auto *host = context.insert<Device>();
                host->setIp(QStringLiteral("198.18.0.%1").arg(11 + i));
                host->setName(names.at(i));
                host->setScan(lab);
                for (int p = 0; p < 4; ++p) {
                    auto *ping = context.insert<Ping>();
                    ping->setDate(start.addSecs(60 * p + i));
                    ping->setTime(1.0 + p);
                    ping->setHost(host);
                }
            }
            QVERIFY(context.save());
        });
    }
    Scan *lab() const
    {
        for (Scan *scan : h->delegate->managedObjectContext()->fetch<Scan>(FetchRequest(Scan::entityName())))
            if (scan->name() == QLatin1String("Lab"))
                return scan;
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        h = std::make_unique<AppHarness>();
        h->resetAccount();
        seed();
    }
    void cleanup()
    {
        if (controller()) {
            controller()->window()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        h.reset();
    }

    void paneInTheInspectorActsOnTheSelectedHosts()
    {
        AppDelegate::Options options;
        options.systemTrayAvailable = [] { return true; };
        AppDelegate *d = h->launch(options);
        h->clock.advance(1100);
        QCoreApplication::processEvents();
        QVERIFY(controller());
        // The toolbar's chooser shows the tools tab.
        controller()->inspectorSegmentedControl()->button(1)->click();
        auto *pane
            = Registry::sharedInstance()->slotAs<HXNetworkToolsViewController>(Registry::NetworkToolsViewController);
        QVERIFY(pane);
        QTRY_VERIFY(pane->isVisible());
        QCOMPARE(pane->window(), controller()->window());

        d->scansTreeController()->selectScan(lab());
        QCoreApplication::processEvents();
        HXArrayController *hosts = d->hostsArrayController();
        QCOMPARE(hosts->arrangedObjects().size(), 2);
        hosts->setSelectedObjects(hosts->arrangedObjects());
        QCoreApplication::processEvents();
        QCOMPARE(pane->pingsArrayController()->rowCount(), 8);

        // Select all and copy by their keys, on the ping tool.
        auto *chooser = pane->toolChooser();
        chooser->setCurrentIndex(chooser->findData(int(NetworkToolType::Ping)));
        Q_EMIT chooser->activated(chooser->currentIndex());
        pane->pingsTableView()->setFocus();
        QTest::keyClick(pane->pingsTableView(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(pane->pingsArrayController()->selectedObjects().size(), 8);
        QVERIFY(!pane->pingChartView()->isHidden());
        QApplication::clipboard()->clear();
        QTest::keyClick(pane->pingsTableView(), Qt::Key_C, Qt::ControlModifier);
        // The first selected ping's host heads the text; eight lines and the statistics follow.
        QCOMPARE(QApplication::clipboard()->text().split(QLatin1Char('\n')).size(), 10);

        // Clear: each host keeps its newest ping.
        pane->findChild<QPushButton *>(QStringLiteral("pingsClearButton"))->click();
        QCoreApplication::processEvents();
        QCOMPARE(pane->pingsArrayController()->rowCount(), 2);
        for (ManagedObject *object : hosts->selectedObjects())
            QCOMPARE(static_cast<Device *>(object)->pings().size(), 1);

        // The start button switches the host's tool flag; the chooser's other tool stops it.
        hosts->setSelectedObjects({ hosts->arrangedObjects().first() });
        auto *host = static_cast<Device *>(hosts->selectedObject());
        chooser->setCurrentIndex(chooser->findData(int(NetworkToolType::Portscan)));
        Q_EMIT chooser->activated(chooser->currentIndex());
        QCOMPARE(pane->toolPages()->currentIndex(), 2);
        host->setPortScanToolIsLimited(true);
        host->setPortScanToolFirstPort(9);
        host->setPortScanToolLastPort(9);
        host->setIsRunningANetworkTool(true);
        // Started as the host menu does; a stand-in client that echoes its arguments (no
        // query leaves the machine).
        HXNetworkToolsViewController::setWhoisProgram(QStringLiteral("/bin/echo"));
        pane->startNetworkTool(host, NetworkToolType::Whois);
        QCOMPARE(pane->toolPages()->currentIndex(), 3);
        QCOMPARE(chooser->currentData().toInt(), int(NetworkToolType::Whois));
        QTRY_VERIFY(!host->isRunningANetworkTool());
        HXNetworkToolsViewController::setWhoisProgram(QString());
        QCOMPARE(pane->whoIsOutputTextField()->toPlainText(), QStringLiteral("-- 198.18.0.11\n"));

        // Hiding the tab stops the selected host's tool.
        host->setIsRunningANetworkTool(true);
        controller()->inspectorSegmentedControl()->button(2)->click();
        QTRY_VERIFY(!pane->isVisible());
        QVERIFY(!host->isRunningANetworkTool());
    }
};

QTEST_MAIN(tst_NetworkToolsWindow)
#include "tst_NetworkToolsWindow.moc"
