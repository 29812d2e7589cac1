// The network tools pane in the application's own window: it is the inspector's second tab,
// follows the host list's selection, and its keys and buttons act on the selected hosts.

#include "../../app/AppHarness.h"
#include "HXNetworkToolsViewControllerTestAccess.h"
#include "HXPingChartViewTestAccess.h"
#include "HXWhoisToolControllerTestAccess.h"
#include "SetupSkip.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "model/entities/Device.h"
#include "model/entities/Ping.h"
#include "model/entities/Scan.h"
#include "ui/hostlist/HXHostsListViewController.h"
#include "ui/mainwindow/HXInspectorSwitch.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/models/HXTreeController.h"
#include "ui/tools/HXNetworkToolsViewController.h"
#include "ui/tools/HXPingChartView.h"
#include "ui/widgets/HXHelpViewController.h"
#include "ui/widgets/HXHostTableView.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cmath>
#include <limits>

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

    // The running application with the tools tab shown and the lab scan selected.
    HXNetworkToolsViewController *showPane()
    {
        if (!h->openMainWindow())
            return nullptr;
        controller()->inspectorSegmentedControl()->button(1)->click();
        auto *pane
            = Registry::sharedInstance()->slotAs<HXNetworkToolsViewController>(Registry::NetworkToolsViewController);
        if (!pane || !QTest::qWaitFor([pane] { return pane->isVisible(); }, hx::test::waitMs(5000)))
            return nullptr;
        h->delegate->scansTreeController()->selectScan(lab());
        QCoreApplication::processEvents();
        return pane;
    }
    HXArrayController *hosts() const { return h->delegate->hostsArrayController(); }

    // A host of the lab scan at this machine's loopback address, saved in the store.
    void addLoopbackHost()
    {
        h->withStore([](ManagedObjectContext &context) {
            FetchRequest request(Scan::entityName());
            auto *host = context.insert<Device>();
            host->setIp(QStringLiteral("127.0.0.1"));
            host->setName(QStringLiteral("loopback"));
            host->setScan(context.fetch<Scan>(request).value(0));
            QVERIFY(context.save());
        });
    }
    Device *hostAt(const QString &address) const
    {
        for (ManagedObject *object : hosts()->arrangedObjects())
            if (static_cast<Device *>(object)->ip() == address)
                return static_cast<Device *>(object);
        return nullptr;
    }
    void chooseTool(HXNetworkToolsViewController *pane, NetworkToolType tool)
    {
        QComboBox *chooser = HXNetworkToolsViewControllerTestAccess::toolChooser(pane);
        chooser->setCurrentIndex(chooser->findData(int(tool)));
        Q_EMIT chooser->activated(chooser->currentIndex());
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
        AppHarness::closeMainWindow();
        h.reset();
    }

    void paneInTheInspectorActsOnTheSelectedHosts()
    {
        // The toolbar's chooser shows the tools tab.
        HXNetworkToolsViewController *pane = showPane();
        QVERIFY(pane);
        QCOMPARE(pane->window(), controller()->window());
        HXArrayController *hosts = h->delegate->hostsArrayController();
        QCOMPARE(hosts->arrangedObjects().size(), 2);
        hosts->setSelectedObjects(hosts->arrangedObjects());
        QCoreApplication::processEvents();
        QCOMPARE(pane->pingsArrayController()->rowCount(), 8);

        // Select all and copy by their keys, on the ping tool.
        auto *chooser = HXNetworkToolsViewControllerTestAccess::toolChooser(pane);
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
        QCOMPARE(HXNetworkToolsViewControllerTestAccess::toolPages(pane)->currentIndex(), 2);
        host->setPortScanToolIsLimited(true);
        host->setPortScanToolFirstPort(9);
        host->setPortScanToolLastPort(9);
        host->setIsRunningANetworkTool(true);
        // Started as the host menu does; a stand-in client that echoes its arguments (no
        // query leaves the machine).
        HXWhoisToolControllerTestAccess::setWhoisProgram(QStringLiteral("/bin/echo"));
        pane->startNetworkTool(host, NetworkToolType::Whois);
        QCOMPARE(HXNetworkToolsViewControllerTestAccess::toolPages(pane)->currentIndex(), 3);
        QCOMPARE(chooser->currentData().toInt(), int(NetworkToolType::Whois));
        HX_TRY_VERIFY(!host->isRunningANetworkTool(), 5000);
        HXWhoisToolControllerTestAccess::setWhoisProgram(QString());
        QCOMPARE(pane->whoIsOutputTextField()->toPlainText(), QStringLiteral("-- 198.18.0.11\n"));

        // Hiding the tab stops the selected host's tool.
        host->setIsRunningANetworkTool(true);
        controller()->inspectorSegmentedControl()->button(2)->click();
        HX_TRY_VERIFY(!pane->isVisible(), 5000);
        QVERIFY(!host->isRunningANetworkTool());
    }

    // The ping tool pings at the interval its field shows, default or typed, until it is
    // stopped, and draws the run. The host is this machine's loopback address; the time passes
    // on the fake clock. The next ping waits the interval plus the time the last one took from
    // its send to its answer, so pings go out the interval plus twice that time apart.
    void pingToolPingsAtTheShownIntervalUntilStopped()
    {
        addLoopbackHost();
        HXNetworkToolsViewController *pane = showPane();
        QVERIFY(pane);
        Device *host = hostAt(QStringLiteral("127.0.0.1"));
        QVERIFY(host);
        hosts()->setSelectedObjects({ host });
        QCoreApplication::processEvents();
        chooseTool(pane, NetworkToolType::Ping);
        auto *every = pane->findChild<QDoubleSpinBox *>(QStringLiteral("pingIntervalField"));
        QVERIFY(every && every->isEnabled());
        QCOMPARE(every->value(), 1.0);
        QVERIFY(host->primitiveValue(QStringLiteral("pingToolIntervalSeconds")).isNull());

        // Pings until stopped. Each answer is taken in 300 ms after its send (the run reports to
        // the main thread, which advances the clock first).
        const qint64 answerMs = 300;
        const auto run = [&](double interval, int cycles) {
            const qsizetype before = host->pings().size();
            pane->startStopButton()->click();
            QVERIFY(host->isRunningANetworkTool());
            QCOMPARE(host->value(QStringLiteral("pingToolIntervalSeconds")).toDouble(), interval);
            h->clock.advance(answerMs);
            HX_TRY_COMPARE(host->pings().size(), before + 1, 10000);
            for (int n = 2; n <= cycles; ++n) {
                // Not before the interval and twice the answer's time have passed since the
                // last send, one answer's time of which passed before its report.
                h->clock.advance(qint64(interval * 1000) + answerMs - 100);
                QTest::qWait(hx::test::waitMs(200));
                QCOMPARE(host->pings().size(), before + n - 1);
                QCOMPARE(host->pingToolLastPingDate().msecsTo(h->clock.now()),
                    qint64(interval * 1000) + 2 * answerMs - 100);
                h->clock.advance(100);
                QCOMPARE(host->pingToolLastPingDate(), h->clock.now());
                h->clock.advance(answerMs);
                HX_TRY_COMPARE(host->pings().size(), before + n, 10000);
            }
            QVERIFY(host->isRunningANetworkTool());
            QCOMPARE(pane->pingChartView()->points().size(), cycles);
            QVERIFY(!pane->pingChartView()->isHidden());
            pane->startStopButton()->click();
            QVERIFY(!host->isRunningANetworkTool());
            h->clock.advance(qint64(interval * 3000));
            QTest::qWait(hx::test::waitMs(200));
            QCOMPARE(host->pings().size(), before + cycles);
        };
        run(1.0, 3);
        if (QTest::currentTestFailed())
            return;

        every->setFocus();
        every->selectAll();
        QTest::keyClicks(every, QStringLiteral("2") + every->locale().decimalPoint() + QStringLiteral("5"));
        QTest::keyClick(every, Qt::Key_Return);
        QCOMPARE(host->value(QStringLiteral("pingToolIntervalSeconds")).toDouble(), 2.5);
        run(2.5, 2);
        // The sweeps end on the fake clock too.
        for (int i = 0; i < 3; ++i) {
            h->clock.advance(5000);
            QTest::qWait(hx::test::waitMs(100));
        }
        QVERIFY(pane->toolsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(10000)));
        h->clock.advance(5000);
        QCoreApplication::processEvents();
    }

    // The answer of a ping cycle is the host's the cycle was started for, though the user has
    // selected another host in the list before it came.
    void aPingAnswerGoesToTheHostItsCycleWasFor()
    {
        addLoopbackHost();
        HXNetworkToolsViewController *pane = showPane();
        QVERIFY(pane);
        QVERIFY(QTest::qWaitForWindowActive(controller()->window()));
        Device *pinged = hostAt(QStringLiteral("127.0.0.1"));
        Device *printer = hostAt(QStringLiteral("198.18.0.11"));
        QVERIFY(pinged && printer);
        auto *list
            = Registry::sharedInstance()->slotAs<HXHostsListViewController>(Registry::HostsListForScansViewController);
        QVERIFY(list && list->isVisible());
        HXHostTableView *table = list->tableView();
        const auto clickRow = [this, table](Device *host) {
            const int row = int(hosts()->arrangedObjects().indexOf(host));
            QTest::mouseClick(
                table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 1)).center());
        };
        clickRow(pinged);
        HX_TRY_COMPARE(pane->selectedDevice(), pinged, 5000);
        chooseTool(pane, NetworkToolType::Ping);
        pane->startStopButton()->click();
        QVERIFY(pinged->isRunningANetworkTool());
        // The answer is reported on this thread: it cannot come before this click.
        clickRow(printer);
        HX_TRY_COMPARE(pane->selectedDevice(), printer, 5000);
        HX_TRY_COMPARE(pinged->pings().size() + printer->pings().size(), 5, 10000);
        QCOMPARE(pinged->pings().size(), 1);
        QCOMPARE(pane->pingsArrayController()->rowCount(), 4);
        // The next cycle finds its host no longer selected and ends the run.
        h->clock.advance(5000);
        HX_TRY_VERIFY(!pinged->isRunningANetworkTool(), 5000);
        QVERIFY(pane->toolsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(10000)));
        QCOMPARE(pinged->pings().size(), 1);
    }

    // After a ping run the run's rows are selected for the chart, but do not read as selected
    // until the user works in the table. The keyboard moves on: Tab leaves the pings table at
    // once (the arrow keys move in it) and comes back to it round the window. No table of the
    // window keeps Tab.
    void tabLeavesThePingsTableAfterARun()
    {
        addLoopbackHost();
        HXNetworkToolsViewController *pane = showPane();
        QVERIFY(pane);
        QWidget *window = controller()->window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        Device *host = hostAt(QStringLiteral("127.0.0.1"));
        QVERIFY(host);
        hosts()->setSelectedObjects({ host });
        QCoreApplication::processEvents();
        chooseTool(pane, NetworkToolType::Ping);
        pane->startStopButton()->click();
        HX_TRY_COMPARE(host->pings().size(), 1, 10000);
        h->clock.advance(1000);
        HX_TRY_COMPARE(host->pings().size(), 2, 10000);
        pane->startStopButton()->click();
        QVERIFY(!host->isRunningANetworkTool());

        QTableView *table = pane->pingsTableView();
        HX_TRY_COMPARE(table->model()->rowCount(), 2, 5000);
        const QString shots = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(window->grab().save(shots + QStringLiteral("/tools-after-ping-run.png")));
        // The colour behind the end of the first row's date.
        const auto firstRow = [table] {
            const QRect cell = table->visualRect(table->model()->index(0, 0));
            return table->viewport()->grab().toImage().pixelColor(cell.right() - 2, cell.center().y());
        };
        // The style may shade the highlight a little.
        const auto highlighted = [table](const QColor &c) {
            const QColor highlight = table->palette().color(QPalette::Active, QPalette::Highlight);
            return std::max({ std::abs(c.red() - highlight.red()), std::abs(c.green() - highlight.green()),
                       std::abs(c.blue() - highlight.blue()) })
                < 16;
        };
        QCOMPARE(pane->pingsArrayController()->selectedObjects().size(), 2);
        QVERIFY2(!highlighted(firstRow()), qPrintable(firstRow().name()));
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
        HX_TRY_COMPARE(QApplication::focusWidget(), table, 5000);
        QVERIFY2(highlighted(firstRow()), qPrintable(firstRow().name()));
        QTest::keyClick(table, Qt::Key_Tab);
        QWidget *next = QApplication::focusWidget();
        QVERIFY2(next != table, "Tab stayed in the pings table");
        if (!shots.isEmpty())
            QVERIFY(window->grab().save(shots + QStringLiteral("/tools-after-tab.png")));
        QCOMPARE(next, pane->findChild<QPushButton *>(QStringLiteral("pingsClearButton")));
        bool round = false;
        for (int press = 0; press < 60 && !round; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            round = QApplication::focusWidget() == table;
        }
        QVERIFY(round);
        QTest::keyClick(table, Qt::Key_Backtab);
        QVERIFY(QApplication::focusWidget() != table);

        QStringList trapping;
        for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>())
            if (view->tabKeyNavigation())
                trapping << view->objectName() + QLatin1Char(' ')
                        + QString::fromLatin1(view->metaObject()->className());
        QVERIFY2(trapping.isEmpty(), qPrintable(trapping.join(QStringLiteral(", "))));
        QVERIFY(pane->toolsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(10000)));
    }

    // A ping time that is no finite number, kept in the store, draws at 0 when its pings are
    // selected in the table; the axis keeps its few finite labels. A very large time is
    // drawn with steps of its size.
    void extremePingTimesInTheChart_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("drawn");
        QTest::addColumn<QString>("topLabel");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0.0 << "4.0 ms";
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity() << 0.0 << "4.0 ms";
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << std::numeric_limits<double>::max()
                                        << "";
    }
    void extremePingTimesInTheChart()
    {
        QFETCH(double, time);
        QFETCH(double, drawn);
        QFETCH(QString, topLabel);
        h->withStore([time](ManagedObjectContext &context) {
            for (Device *host : context.fetch<Device>(FetchRequest(Device::entityName())))
                if (host->name() == QLatin1String("printer")) {
                    auto *ping = context.insert<Ping>();
                    ping->setDate(QDateTime(QDate(2026, 3, 1), QTime(10, 5), Qt::UTC));
                    ping->setTime(time);
                    ping->setHost(host);
                }
            QVERIFY(context.save());
        });
        HXNetworkToolsViewController *pane = showPane();
        QVERIFY(pane);
        hosts()->setSelectedObjects({ hostAt(QStringLiteral("198.18.0.11")) });
        QCoreApplication::processEvents();
        chooseTool(pane, NetworkToolType::Ping);
        QTableView *table = pane->pingsTableView();
        HX_TRY_COMPARE(table->model()->rowCount(), 5, 5000);
        table->setFocus();
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        HXPingChartView *chart = pane->pingChartView();
        HX_TRY_COMPARE(chart->points().size(), 5, 5000);
        QVERIFY(!chart->isHidden());
        QCOMPARE(chart->points().last().y(), drawn);
        const QList<double> ticks = HXPingChartViewTestAccess::valueAxisTicks(chart);
        QVERIFY(!ticks.isEmpty() && ticks.size() <= 5);
        for (const double tick : ticks)
            QVERIFY(std::isfinite(tick));
        if (!topLabel.isEmpty())
            QCOMPARE(HXPingChartViewTestAccess::valueAxisLabels(chart).last(), topLabel);
        QVERIFY(chart->grab().width() > 0); // drawn, too
    }

    // The help button opens the popover on sending commands over the internet.
    void helpButtonOpensThePopover()
    {
        HXNetworkToolsViewController *pane = showPane();
        QVERIFY(pane);
        pane->helpButton()->click();
        auto *help = pane->findChild<HXHelpViewController *>();
        QVERIFY(help);
        HX_TRY_VERIFY(help->isVisible(), 5000);
        QVERIFY(help->textArray());
        QStringList headers;
        for (const HelpTextEntry &entry : *help->textArray())
            headers << entry.value(QStringLiteral("header"));
        QCOMPARE(headers, (QStringList { "Send via Internet", "Sleep, Restart and Shutdown" }));
        QVERIFY(help->textArray()->first().value(QStringLiteral("paragraph")).startsWith("Enter an external IP"));
        // It names the fields of the settings pane.
        QVERIFY(help->textArray()->first().value(QStringLiteral("paragraph")).contains("\"Public address\""));
        help->close();

        // Another segue is logged and leaves its destination alone; one without a name is ignored.
        HXHelpViewController other;
        pane->prepareForSegue(QStringLiteral("showStatusHelp"), &other);
        pane->prepareForSegue(QString(), &other);
        QVERIFY(!other.textArray());
        QCOMPARE(h->logged(QStringLiteral("WARNING: #fsdO98Gn")), 1);
    }

    // The tables' context menus look the selected hosts' models up through the application.
    void modelLookupFromTheTables()
    {
        HXNetworkToolsViewController *pane = showPane();
        QVERIFY(pane);
        QAction *lookup = pane->modelLookupAction();
        hosts()->setSelectedObjects({});
        QCoreApplication::processEvents();
        QVERIFY(!lookup->isEnabled());
        QVERIFY(pane->pingsTableView()->actions().contains(lookup));
        QVERIFY(pane->portsMenu()->actions().contains(lookup));
        QVERIFY(pane->hopsMenu()->actions().contains(lookup));

        // The application is not installed here: its download alert, once, answered "Cancel".
        h->delegate->defaults()->setString(
            QStringLiteral("absent.desktop"), QStringLiteral("ModelLookupApplicationID"));
        hosts()->setSelectedObjects(hosts()->arrangedObjects());
        QCoreApplication::processEvents();
        QVERIFY(lookup->isEnabled());
        h->answers = { 1 };
        lookup->trigger();
        QCOMPARE(h->alerts.size(), 1);
        QCOMPARE(h->alerts.first().message, QStringLiteral("Mactracker is not installed on this computer."));
    }

    // A whois run that gets no answer shows the client's own error (its first lines, cleaned)
    // in the result field and the log; the field's prompt names the button as it reads.
    void whoisWithoutAnAnswerShowsTheError_data()
    {
        QTest::addColumn<bool>("realClient");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Debian's client, server refuses") << true << "Whois failed (exit status 2).\nconnect: Connection refused\n";
        // A stand-in client: escape sequences and more lines than are shown.
        QTest::newRow("many lines with escapes") << false << "Whois failed (exit status 1).\n[31mline 1[0m\nline 2\nline 3\nline 4\nline 5\n";
        QTest::newRow("no answer, no word") << false << "Whois gave no answer.\n";
    }
    void whoisWithoutAnAnswerShowsTheError()
    {
        QFETCH(bool, realClient);
        QFETCH(QString, shown);
        HXNetworkToolsViewController *pane = showPane();
        QVERIFY(pane);
        QTemporaryDir dir;
        if (realClient) {
            if (!QFile::exists(QStringLiteral("/usr/bin/whois")))
                HX_SKIP_WITHOUT_SETUP("Debian's whois client is not installed (scripts/install-deps)");
            // A port nothing listens on: no query leaves the machine.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const QString port = QString::number(closed.serverPort());
            closed.close();
            HXWhoisToolControllerTestAccess::setWhoisProgram(QStringLiteral("/usr/bin/whois"),
                { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), port,
                    QStringLiteral("--no-recursion") });
        } else {
            QFile script(dir.filePath(QStringLiteral("whois")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(shown.startsWith(QLatin1String("Whois failed"))
                    ? "#!/bin/sh\nprintf '\\033[31mline 1\\033[0m\\nline 2\\nline 3\\nline 4\\nline 5\\nline 6\\nline 7\\n' >&2\nexit 1\n"
                    : "#!/bin/sh\nexit 0\n");
            script.close();
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
            HXWhoisToolControllerTestAccess::setWhoisProgram(script.fileName());
        }
        hosts()->setSelectedObjects({ hosts()->arrangedObjects().first() });
        auto *host = static_cast<Device *>(hosts()->selectedObject());
        QComboBox *chooser = HXNetworkToolsViewControllerTestAccess::toolChooser(pane);
        chooser->setCurrentIndex(chooser->findData(int(NetworkToolType::Whois)));
        Q_EMIT chooser->activated(chooser->currentIndex());
        QPlainTextEdit *field = pane->whoIsOutputTextField();
        QVERIFY(field->placeholderText().contains(QLatin1Char('"') + pane->startStopButton()->text() + QLatin1Char('"')));
        QTest::mouseClick(pane->startStopButton(), Qt::LeftButton);
        HX_TRY_VERIFY(!host->isRunningANetworkTool(), 10000);
        HXWhoisToolControllerTestAccess::setWhoisProgram(QString());
        QCOMPARE(field->toPlainText(), shown);
        // Wrapped to the pane: nothing behind a sideways scroll bar.
        QCOMPARE(field->horizontalScrollBar()->maximum(), 0);
        QVERIFY(pane->whoisClearButton()->isEnabled());
        QCOMPARE(h->logged(QStringLiteral("WARNING: whois for 198.18.0.11: ") + shown.trimmed().replace('\n', ' ')), 1);

        if (realClient) {
            const QString shots = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
            if (!shots.isEmpty()) {
                HXItemViewStyle::install(QStringLiteral("Fusion"));
                controller()->window()->resize(1200, 720);
                for (const bool dark : { false, true }) {
                    QApplication::setPalette(shotPalette(dark));
                    QTest::qWait(hx::test::waitMs(300));
                    QVERIFY(controller()->window()->grab().save(
                        shots + (dark ? QStringLiteral("/whois-failed-dark.png") : QStringLiteral("/whois-failed-light.png"))));
                }
                QApplication::setPalette(shotPalette(false));
            }
        }
    }

    // The pane follows the host list only while the window is on screen and the pane shown.
    void paneFollowsTheSelectionOnlyWhileShown()
    {
        HXNetworkToolsViewController *pane = showPane();
        QVERIFY(pane);
        QWidget *window = controller()->window();
        const QList<ManagedObject *> both = hosts()->arrangedObjects();
        hosts()->setSelectedObjects({ both.first() });
        HX_TRY_COMPARE(pane->pingsArrayController()->rowCount(), 4, 5000);

        window->showMinimized();
        HX_TRY_VERIFY(!pane->observersHaveBeenAdded, 5000);
        hosts()->setSelectedObjects(both);
        QCoreApplication::processEvents();
        QCOMPARE(pane->pingsArrayController()->rowCount(), 4);

        window->showNormal();
        HX_TRY_VERIFY(pane->observersHaveBeenAdded, 5000);
        HX_TRY_COMPARE(pane->pingsArrayController()->rowCount(), 8, 5000);

        // Uncovered while another tab is shown: it stays unbound.
        controller()->inspectorSegmentedControl()->button(2)->click();
        HX_TRY_VERIFY(!pane->isVisible(), 5000);
        window->showMinimized();
        QCoreApplication::processEvents();
        window->showNormal();
        QCoreApplication::processEvents();
        QVERIFY(!pane->observersHaveBeenAdded);
    }
};

QTEST_MAIN(tst_NetworkToolsWindow)
#include "tst_NetworkToolsWindow.moc"
