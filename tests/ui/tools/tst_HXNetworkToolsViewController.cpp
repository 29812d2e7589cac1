// The network tools pane over a real store: the tables of several selected hosts, copying and
// clearing results, the tool flag on every way a tool ends, the chart and its image, and whois
// through Debian's client against a responder on loopback.

#include "HXNetworkToolsViewControllerTestAccess.h"
#include "HXPingChartViewTestAccess.h"
#include "HXWhoisToolControllerTestAccess.h"
#include "InspectorFixture.h"
#include "SavePanelDriver.h"
#include "SetupSkip.h"
#include "Waits.h"
#include "model/entities/Hop.h"
#include "model/entities/Ping.h"
#include "model/entities/PortResponse.h"
#include "ui/tools/HXNetworkToolsViewController.h"
#include "ui/tools/HXPingChartView.h"
#include "ui/tools/PingValueFormatter.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct ToolsFixture : InspectorFixture
{
    Scan *scan = nullptr;
    Device *printer = nullptr;
    Device *nas = nullptr;
    std::unique_ptr<HXNetworkToolsViewController> pane;
    QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

    ToolsFixture()
    {
        scan = makeScan(ScanType::Custom, QStringLiteral("Lab"));
        printer = host(scan, QStringLiteral("198.18.0.11"), QStringLiteral("printer"));
        nas = host(scan, QStringLiteral("198.18.0.12"), QStringLiteral("nas"));
        select(scan);
        pane = std::make_unique<HXNetworkToolsViewController>();
        attach(pane.get());
        pane->resize(420, 600);
        pane->loadViewIfNeeded();
        pane->show();
    }
    ~ToolsFixture() { pane.reset(); }

    Ping *ping(Device *d, int secondsAfterStart, double ms)
    {
        auto *p = context->insert<Ping>();
        p->setDate(start.addSecs(secondsAfterStart));
        p->setTime(ms);
        p->setHost(d);
        return p;
    }
    Hop *hop(Device *d, int ttl, const QString &address, double ms, const QString &name = QString())
    {
        auto *h = context->insert<Hop>();
        h->setSequenceNumber(ttl);
        if (!address.isNull())
            h->setIpAddress(address);
        if (!name.isNull())
            h->setHostname(name);
        h->setResponseTime(ms);
        h->setHost(d);
        return h;
    }
    PortResponse *openPort(Device *d, int number, double ms)
    {
        d->addOpenPort(number, ms);
        for (PortResponse *r : d->portResponses())
            if (r->port() && r->port()->number().toInt() == number)
                return r;
        return nullptr;
    }
    void chooseTool(NetworkToolType tool)
    {
        QComboBox *chooser = HXNetworkToolsViewControllerTestAccess::toolChooser(pane.get());
        const int index = chooser->findData(int(tool));
        chooser->setCurrentIndex(index);
        Q_EMIT chooser->activated(index);
        processEvents();
    }
    void pressCopy()
    {
        QApplication::clipboard()->clear();
        pane->activateWindow();
        pane->setFocus();
        QTest::keyClick(pane.get(), Qt::Key_C, Qt::ControlModifier);
    }
    QStringList ipsOf(HXArrayController *controller, const char *key)
    {
        QStringList out;
        for (ManagedObject *o : controller->arrangedObjects())
            out << o->value(QString::fromLatin1(key)).toString();
        return out;
    }
};

} // namespace

class tst_HXNetworkToolsViewController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tablesShowTheUnionOfTheSelectedHosts()
    {
        ToolsFixture f;
        f.ping(f.printer, 0, 3);
        f.ping(f.nas, 1, 4);
        f.ping(f.printer, 2, 5);
        f.hop(f.printer, 1, QStringLiteral("198.18.0.1"), 1);
        f.hop(f.nas, 2, QStringLiteral("198.18.2.2"), 2);
        f.openPort(f.printer, 22, 1);
        f.openPort(f.nas, 80, 1);
        QAbstractItemModelTester pingsTester(f.pane->pingsArrayController());
        QAbstractItemModelTester portsTester(f.pane->portsArrayController());
        QAbstractItemModelTester hopsTester(f.pane->hopsArrayController());
        f.selectHosts({ f.printer });
        QCOMPARE(f.pane->pingsArrayController()->rowCount(), 2);
        QCOMPARE(f.pane->portsArrayController()->rowCount(), 1);
        f.selectHosts({ f.printer, f.nas });
        // Newest ping first, ports ascending, hops by descending sequence.
        QCOMPARE(f.ipsOf(f.pane->pingsArrayController(), "time"), (QStringList { "5", "4", "3" }));
        QCOMPARE(f.ipsOf(f.pane->portsArrayController(), "port.number"), (QStringList { "22", "80" }));
        QCOMPARE(f.ipsOf(f.pane->hopsArrayController(), "sequenceNumber"), (QStringList { "2", "1" }));
        // A ping recorded while selected shows up.
        f.ping(f.nas, 3, 6);
        f.processEvents();
        HX_TRY_COMPARE(f.pane->pingsArrayController()->rowCount(), 4, 5000);
        f.selectHosts({});
        QCOMPARE(f.pane->pingsArrayController()->rowCount(), 0);
        QCOMPARE(f.pane->hopsArrayController()->rowCount(), 0);
    }

    void copyPingsWritesHeaderLinesOldestFirstAndStatistics()
    {
        ToolsFixture f;
        f.ping(f.printer, 0, 2.2);
        f.ping(f.printer, 1, 7.5);
        f.ping(f.printer, 2, -1);
        f.ping(f.nas, 3, 9);
        f.selectHosts({ f.printer });
        f.chooseTool(NetworkToolType::Ping);
        f.pane->selectAllAction()->trigger();
        QCOMPARE(f.pane->pingsArrayController()->selectedObjects().size(), 3);
        f.pressCopy();
        const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("printer:"));
        QVERIFY2(lines.at(1).endsWith(QLatin1String(": 3 ms")), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).endsWith(QLatin1String(": 8 ms")), qPrintable(lines.at(2)));
        QVERIFY2(lines.at(3).endsWith(QLatin1String(": n/a")), qPrintable(lines.at(3)));
        const QString bar = QStringLiteral("|") + QChar(0x00A0);
        QCOMPARE(lines.at(4),
            QStringLiteral("Min: n/a  ") + bar + QStringLiteral("Avg: 4 ms ") + bar + QStringLiteral("Max: 8 ms"));
    }

    void copyHopsAndPorts_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("addresses") << 0
                                   << QStringList { "nas:", "#1 198.18.0.1: 1 ms", "#2 *: n/a", "#3 198.18.2.6: 3 ms" };
        QTest::newRow("names") << 1
                               << QStringList { "nas:", "#1 gateway.lab: 1 ms", "#2 *: n/a", "#3 198.18.2.6: 3 ms" };
    }
    void copyHopsAndPorts()
    {
        QFETCH(int, style);
        QFETCH(QStringList, lines);
        ToolsFixture f;
        f.hop(f.nas, 1, QStringLiteral("198.18.0.1"), 0.4, QStringLiteral("gateway.lab"));
        f.hop(f.nas, 2, QString(), -1);
        f.hop(f.nas, 3, QStringLiteral("198.18.2.6"), 2.5);
        PortResponse *ssh = f.openPort(f.nas, 22, 1);
        QVERIFY(ssh);
        f.selectHosts({ f.nas });
        f.chooseTool(NetworkToolType::Traceroute);
        QComboBox *display = f.pane->tracerouteDisplayControl();
        display->setCurrentIndex(style);
        Q_EMIT display->activated(style);
        QCOMPARE(UserDefaults::standard()->integerForKey(QStringLiteral("SelectedTracerouteViewOption")), style);
        f.pane->hopsTableView()->selectAll();
        f.pressCopy();
        QCOMPARE(QApplication::clipboard()->text().split(QLatin1Char('\n')), lines);
        // The ports tool copies the service's URL of the selected host.
        f.chooseTool(NetworkToolType::Portscan);
        f.pane->portsTableView()->selectRow(0);
        f.pressCopy();
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QCOMPARE(mime->urls(), QList<QUrl> { QUrl(QStringLiteral("ssh://198.18.0.12")) });
        // Whois has nothing to copy: the clipboard stays empty.
        f.chooseTool(NetworkToolType::Whois);
        f.pressCopy();
        QVERIFY(QApplication::clipboard()->text().isEmpty());
    }

    void clearingPingsKeepsEachHostsNewest_data()
    {
        QTest::addColumn<int>("printerPings");
        QTest::addColumn<int>("nasPings");
        QTest::addColumn<int>("printerLeft");
        QTest::addColumn<int>("nasLeft");
        QTest::newRow("one host, two pings stay") << 2 << 0 << 2 << 0;
        QTest::newRow("one host, three pings") << 3 << 0 << 1 << 0;
        QTest::newRow("two hosts, ten and four") << 10 << 4 << 1 << 1;
        QTest::newRow("two hosts, ten and one") << 10 << 1 << 1 << 1;
    }
    void clearingPingsKeepsEachHostsNewest()
    {
        QFETCH(int, printerPings);
        QFETCH(int, nasPings);
        QFETCH(int, printerLeft);
        QFETCH(int, nasLeft);
        ToolsFixture f;
        for (int i = 0; i < printerPings; ++i)
            f.ping(f.printer, i * 2, 1 + i);
        for (int i = 0; i < nasPings; ++i)
            f.ping(f.nas, i * 2 + 1, 1 + i);
        QVERIFY(f.context->save());
        QList<Device *> selection { f.printer };
        if (nasPings)
            selection << f.nas;
        f.selectHosts(selection);
        Ping *printerNewest = f.printer->lastPing();
        f.chooseTool(NetworkToolType::Ping);
        f.pane->findChild<QPushButton *>(QStringLiteral("pingsClearButton"))->click();
        f.processEvents();
        QCOMPARE(f.printer->pings().size(), printerLeft);
        QCOMPARE(f.nas->pings().size(), nasLeft);
        QVERIFY(f.printer->pings().contains(printerNewest));
        QCOMPARE(f.printer->lastPing(), printerNewest);
        QCOMPARE(f.pane->pingsArrayController()->rowCount(), printerLeft + nasLeft);
        QVERIFY(f.printer->isLogging());
    }

    void clearingPortsAndHopsAndWhois()
    {
        ToolsFixture f;
        f.openPort(f.printer, 22, 1);
        f.openPort(f.printer, 80, 1);
        f.openPort(f.nas, 443, 1);
        Device *other = f.host(f.scan, QStringLiteral("198.18.0.13"), QStringLiteral("other"));
        f.openPort(other, 22, 1);
        f.hop(f.printer, 1, QStringLiteral("198.18.0.1"), 1);
        f.hop(f.nas, 1, QStringLiteral("198.18.0.1"), 1);
        f.printer->setWhoIsToolResult(QStringLiteral("NetRange: 198.18.0.0 - 198.19.255.255"));
        f.selectHosts({ f.printer, f.nas });
        f.chooseTool(NetworkToolType::Portscan);
        f.pane->findChild<QPushButton *>(QStringLiteral("portsClearButton"))->click();
        f.processEvents();
        QVERIFY(f.printer->ports().isEmpty());
        QVERIFY(f.nas->ports().isEmpty());
        QVERIFY(f.printer->portResponses().isEmpty());
        QCOMPARE(other->ports().size(), 1);
        QCOMPARE(other->portResponses().size(), 1);
        // Hops and whois belong to the host the list shows first.
        f.selectHosts({ f.printer });
        f.chooseTool(NetworkToolType::Traceroute);
        f.pane->findChild<QPushButton *>(QStringLiteral("hopsClearButton"))->click();
        QVERIFY(f.printer->hops().isEmpty());
        QCOMPARE(f.nas->hops().size(), 1);
        f.chooseTool(NetworkToolType::Whois);
        QVERIFY(f.pane->whoisClearButton()->isEnabled());
        QVERIFY(f.pane->whoIsOutputTextField()->toPlainText().startsWith(QLatin1String("NetRange:")));
        f.pane->whoisClearButton()->click();
        QVERIFY(f.printer->value(QStringLiteral("whoIsToolResult")).isNull());
        QVERIFY(!f.pane->whoisClearButton()->isEnabled());
        QVERIFY(f.pane->whoIsOutputTextField()->toPlainText().isEmpty());
    }

    void hostsFromHops()
    {
        ToolsFixture f;
        Scan *sandbox = f.makeScan(ScanType::Sandbox, QStringLiteral("Sandbox"));
        Device *known = f.host(sandbox, QStringLiteral("198.18.2.2"), QStringLiteral("router"));
        f.hop(f.printer, 1, QStringLiteral("198.18.0.1"), 1);
        f.hop(f.printer, 2, QStringLiteral("198.18.2.2"), 2);
        f.hop(f.printer, 3, QString(), -1);
        QVERIFY(f.context->save());
        QList<QStringList> refreshed;
        HXNetworkToolsServices services;
        services.startScanAfterDelay = [&](const QList<Device *> &hosts, Scan *scan, double delay) {
            refreshed << QStringList { hosts.first()->ip(), scan->value(QStringLiteral("name")).toString(),
                QString::number(delay) };
        };
        HXNetworkToolsViewController::setServices(services);
        f.selectHosts({ f.printer });
        f.chooseTool(NetworkToolType::Traceroute);
        f.pane->hopsTableView()->selectAll();
        f.pane->findChild<QAction *>(QStringLiteral("createHostObjectFromSelectedHop"))->trigger();
        HXNetworkToolsViewController::setServices({});
        f.processEvents();
        // One new host, the known one refreshed, the silent step skipped; the last one selected.
        QCOMPARE(sandbox->devices().size(), 2);
        QCOMPARE(refreshed.size(), 2);
        QCOMPARE(refreshed.last(), (QStringList { "198.18.0.1", "Sandbox", "0.6" }));
        QCOMPARE(f.tree->selectedScan(), sandbox);
        auto *made = qobject_cast<Device *>(f.hosts->selectedObject());
        QVERIFY(made && made != known);
        QCOMPARE(made->ip(), QStringLiteral("198.18.0.1"));
        QVERIFY(!f.context->hasChanges());
        bool logged = false;
        for (Log *entry : made->logs())
            logged |= entry->message() == QLatin1String("Host has been created from Traceroute Hop.");
        QVERIFY(logged);
    }

    void toolFlagIsClearedOnEveryEnd()
    {
        ToolsFixture f;
        f.selectHosts({ f.printer });
        // An inverted port range: the sheet, and nothing runs.
        f.printer->setPortScanToolIsLimited(true);
        f.printer->setPortScanToolFirstPort(100);
        f.printer->setPortScanToolLastPort(10);
        f.chooseTool(NetworkToolType::Portscan);
        f.pane->startStopButton()->click();
        QVERIFY(!f.printer->isRunningANetworkTool());
        QVERIFY(!f.pane->startStopButton()->isChecked());
        auto *alert = f.pane->window()->findChild<QMessageBox *>(QStringLiteral("portRangeAlert"));
        QVERIFY(alert);
        QCOMPARE(alert->informativeText(), QStringLiteral("The first port has to be be smaller than the last port."));
        alert->close();
        // A tool value no tool has: logged, and the flag does not stay set.
        for (int value : { 4, 5, 6, -1 }) {
            UserDefaults::standard()->setInteger(value, QStringLiteral("SelectedNetworkToolTab"));
            f.printer->setIsRunningANetworkTool(true);
            f.pane->startOrStopNetworkTool(f.printer);
            QVERIFY(!f.printer->isRunningANetworkTool());
            QVERIFY(f.log.contains(QStringLiteral("WARNING: #j389Hhfä - %1").arg(value)));
        }
        // Choosing another tool, hiding the pane and deleting the host each stop a running tool.
        f.chooseTool(NetworkToolType::Ping);
        f.printer->setIsRunningANetworkTool(true);
        f.chooseTool(NetworkToolType::Traceroute);
        QVERIFY(!f.printer->isRunningANetworkTool());
        f.printer->setIsRunningANetworkTool(true);
        f.pane->hide();
        QVERIFY(!f.printer->isRunningANetworkTool());
        f.pane->show();
        f.nas->setIsRunningANetworkTool(true);
        f.context->deleteObject(f.nas);
        QVERIFY(!f.nas->isRunningANetworkTool());
        // A host that is not selected has its ping run end at once.
        f.chooseTool(NetworkToolType::Ping);
        f.selectHosts({ f.printer });
        Device *other = f.host(f.scan, QStringLiteral("198.18.0.13"));
        f.pane->startNetworkTool(other, NetworkToolType::Ping);
        QVERIFY(!other->isRunningANetworkTool());
    }

    void chartFollowsTheSelectedPings()
    {
        ToolsFixture f;
        Ping *a = f.ping(f.printer, 0, 3);
        Ping *b = f.ping(f.printer, 2, -1);
        Ping *c = f.ping(f.printer, 5, 1.5);
        f.selectHosts({ f.printer });
        HXPingChartView *chart = f.pane->pingChartView();
        f.pane->pingsArrayController()->setSelectedObjects({ a });
        QVERIFY(chart->isHidden());
        f.pane->pingsArrayController()->setSelectedObjects({ b, a });
        QVERIFY(!chart->isHidden());
        QCOMPARE(chart->points(), (QList<QPointF> { { 0.001, 3 }, { 2.001, 0 } }));
        QCOMPARE(HXPingChartViewTestAccess::valueAxisMaximum(chart), 4.0);
        f.pane->pingsArrayController()->setSelectedObjects({ a, b, c });
        QCOMPARE(chart->points().size(), 3);
        QCOMPARE(HXPingChartViewTestAccess::timeAxisMaximum(chart), 5.001);
        QCOMPARE(HXPingChartViewTestAccess::valueAxisLabels(chart),
            (QStringList { QStringLiteral("0.0 ms"), QStringLiteral("1.0 ms"), QStringLiteral("2.0 ms"),
                QStringLiteral("3.0 ms"), QStringLiteral("4.0 ms") }));
        // The chart as JPEG, framed by 5 pixels of grey.
        chart->setMinimumSize(0, 0);
        chart->resize(300, 120);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Ping.jpg"));
        QVERIFY(f.pane->exportPingChart(file));
        QImage image(file);
        QCOMPARE(image.size(), QSize(310, 130) * chart->devicePixelRatio());
        QCOMPARE(QColor(image.pixel(1, 1)).lightness() / 16, QColor(Qt::gray).lightness() / 16);
        QVERIFY(!f.pane->exportPingChart(dir.filePath(QStringLiteral("missing/Ping.jpg"))));
        QVERIFY(f.log.last().startsWith(QLatin1String("ERRROR: #3fniepos -")));
    }

    // Save Chart as Image: the panel opens where the other save panels do, says what it
    // saves, and asks before it replaces the file that will be written ("Ping 1.2.jpg").
    void chartImageSavePanelAsksBeforeReplacing()
    {
        ToolsFixture f;
        Ping *a = f.ping(f.printer, 0, 3);
        Ping *b = f.ping(f.printer, 2, 1);
        f.selectHosts({ f.printer });
        f.pane->pingsArrayController()->setSelectedObjects({ b, a });
        QVERIFY(!f.pane->pingChartView()->isHidden());
        const QString documents = QDir::homePath() + QStringLiteral("/Documents"); // the fixture's home
        QVERIFY(QDir().mkpath(documents));
        const QString target = documents + QStringLiteral("/Ping 1.2.jpg");
        const auto contents = [&] {
            QFile file(target);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        QAction *save = nullptr;
        for (QAction *item : f.pane->findChild<QMenu *>(QStringLiteral("pingImageMenu"))->actions())
            if (item->objectName() == QLatin1String("exportPingImage"))
                save = item;
        QVERIFY(save);

        savepanel::Run run;
        QByteArray afterNo;
        run.afterNo = [&] { afterNo = contents(); };
        savepanel::typeNameThenNoThenYes(this, QStringLiteral("Ping 1.2"), &run);
        save->trigger();
        QVERIFY(run.accepted);
        QCOMPARE(run.title, QStringLiteral("Save Ping Chart as Image"));
        QCOMPARE(run.directory, documents);
        const QString question = QStringLiteral("Ping 1.2.jpg already exists.\nDo you want to replace it?");
        QCOMPARE(run.questions, (QStringList { question, question }));
        QCOMPARE(afterNo, QByteArray("old"));
        QVERIFY(!QImage::fromData(contents(), "JPEG").isNull());
    }

    // The response-time axis: every label stands at the value it names, in equal round steps
    // from 0 up to the largest time, with less than one step left above the last.
    void valueAxisLabelsStandAtTheirValues_data()
    {
        QTest::addColumn<double>("slowest");
        QTest::addColumn<double>("step");
        QTest::newRow("fast, axis at 4 ms") << 0.3 << 1.0;
        QTest::newRow("4 ms") << 4.0 << 1.0;
        QTest::newRow("5.5 ms") << 5.5 << 2.0;
        QTest::newRow("9 ms") << 9.0 << 2.0;
        QTest::newRow("37.3 ms") << 37.3 << 10.0;
        QTest::newRow("100 ms") << 100.0 << 50.0;
        QTest::newRow("1234 ms") << 1234.0 << 500.0;
    }
    void valueAxisLabelsStandAtTheirValues()
    {
        QFETCH(double, slowest);
        QFETCH(double, step);
        ToolsFixture f;
        Ping *a = f.ping(f.printer, 0, 0.2);
        Ping *b = f.ping(f.printer, 1, slowest);
        f.selectHosts({ f.printer });
        f.pane->pingsArrayController()->setSelectedObjects({ b, a });
        HXPingChartView *chart = f.pane->pingChartView();
        QVERIFY(!chart->isHidden());
        const QStringList labels = HXPingChartViewTestAccess::valueAxisLabels(chart);
        const QList<double> ticks = HXPingChartViewTestAccess::valueAxisTicks(chart);
        QCOMPARE(labels.size(), ticks.size());
        QVERIFY2(labels.size() >= 3 && labels.size() <= 5, qPrintable(labels.join(QLatin1String(", "))));
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(ticks.at(i), i * step);
            QCOMPARE(labels.at(i), PingValueFormatter::stringForValue(ticks.at(i)));
            QCOMPARE(labels.at(i), QString::number(i * step, 'f', 1) + QStringLiteral(" ms"));
        }
        QVERIFY(ticks.last() <= HXPingChartViewTestAccess::valueAxisMaximum(chart));
        QVERIFY(HXPingChartViewTestAccess::valueAxisMaximum(chart) - ticks.last() < step);
    }

    void valueAxisLabels_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("12.4") << 12.4 << "12.0 ms";
        QTest::newRow("12.5") << 12.5 << "13.0 ms";
        QTest::newRow("0") << 0.0 << "0.0 ms";
        QTest::newRow("-2.5") << -2.5 << "-3.0 ms";
    }
    void valueAxisLabels()
    {
        QFETCH(double, value);
        QFETCH(QString, label);
        QCOMPARE(PingValueFormatter::stringForValue(value), label);
    }

    // ---- whois through Debian's client ------------------------------------------------------

    void whois_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("latin1"); // the answer is not UTF-8
        const QByteArray registry = "% comment\n% more\nNetRange:       198.18.0.0 - 198.19.255.255\nOrgName: Lab\n";
        QTest::newRow("range onwards") << registry << 1
                                       << QString::fromLatin1(registry.mid(registry.indexOf("NetRange:"))) << false;
        QTest::newRow("no range, whole text")
            << QByteArray("inetnum: 198.18.0.0\nnetname: LAB\n") << 1 << "inetnum: 198.18.0.0\nnetname: LAB\n" << false;
        QTest::newRow("in several pieces, read to the end")
            << registry << 4 << QString::fromLatin1(registry.mid(registry.indexOf("NetRange:"))) << false;
        // The client ends the last line itself.
        QTest::newRow("no newline") << QByteArray("NetRange: x") << 1 << "NetRange: x\n" << false;
        // An answer that is not UTF-8 is Latin-1, as registries send it; one that is stays UTF-8,
        // also where a letter's bytes arrive in two pieces. (The client ends its output at a NUL byte.)
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01NetRange:", 13) << 1 << QStringLiteral("\u00FF\u00FE\n")
                                << true;
        QTest::newRow("Latin-1")
            << QByteArray("NetRange: 198.18.0.0\nOrgName: Soci\xe9t\xe9 G\xe9n\xe9rale M\xfcller\n") << 1
            << QStringLiteral("NetRange: 198.18.0.0\nOrgName: Soci\u00E9t\u00E9 G\u00E9n\u00E9rale M\u00FCller\n") << true;
        QTest::newRow("UTF-8 in pieces")
            << QByteArray("NetRange: 198.18.0.0\nOrgName: Soci\xc3\xa9t\xc3\xa9 G\xc3\xa9n\xc3\xa9rale \xe6\x9d\xb1\n") << 7
            << QStringLiteral("NetRange: 198.18.0.0\nOrgName: Soci\u00E9t\u00E9 G\u00E9n\u00E9rale \u6771\n") << false;
        // Controls other than line breaks and tabs go, and so do the marks that reorder or hide text.
        QTest::newRow("control characters") << QByteArray("a\x1b[31mb\tc\r\n") << 1 << QStringLiteral("a[31mb\tc\n") << false;
        QTest::newRow("direction overrides")
            << QByteArray("NetRange: 198.18.0.0\nOrgName: \xe2\x80\xaeLab\xe2\x80\xac \xe2\x81\xa7x\xe2\x81\xa9\xe2\x80\x8f\n") << 1
            << QStringLiteral("NetRange: 198.18.0.0\nOrgName: Lab x\n") << false;
    }
    void whois()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, chunks);
        QFETCH(QString, stored);
        QFETCH(bool, latin1);
        if (!QFile::exists(QStringLiteral("/usr/bin/whois")))
            HX_SKIP_WITHOUT_SETUP("Debian's whois client is not installed (scripts/install-deps)");
        ToolsFixture f;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray query;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                query += socket->readAll();
                if (!query.endsWith("\r\n"))
                    return;
                const int size = int((answer.size() + chunks - 1) / chunks);
                for (int i = 0; i < chunks; ++i) {
                    socket->write(answer.mid(i * size, size));
                    socket->flush();
                    socket->waitForBytesWritten(hx::test::waitMs(1000));
                    QThread::msleep(30);
                }
                socket->disconnectFromHost();
            });
        });
        HXWhoisToolControllerTestAccess::setWhoisProgram(QStringLiteral("/usr/bin/whois"),
            { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                QString::number(server.serverPort()), QStringLiteral("--no-recursion") });
        f.printer->setWhoIsToolResult(QStringLiteral("old"));
        f.selectHosts({ f.printer });
        f.chooseTool(NetworkToolType::Whois);
        f.pane->startStopButton()->click();
        // The old result goes at once.
        QVERIFY(f.printer->value(QStringLiteral("whoIsToolResult")).isNull());
        HX_TRY_VERIFY(!f.printer->isRunningANetworkTool(), 10000);
        HXWhoisToolControllerTestAccess::setWhoisProgram(QString());
        QCOMPARE(query, QByteArray("198.18.0.11\r\n"));
        QCOMPARE(f.printer->value(QStringLiteral("whoIsToolResult")).toString(), stored);
        QCOMPARE(f.pane->whoIsOutputTextField()->toPlainText(), stored);
        QCOMPARE(f.log.contains(QStringLiteral("WARNING: #3nnfGj")), latin1);
        QVERIFY(!f.printer->whoIsTask());
    }

    void whoisOutputIsBoundedAndOnlyForIPv4Literals()
    {
        ToolsFixture f;
        QTemporaryDir dir;
        // A client that writes 3 MiB of text without a break.
        const QString script = dir.filePath(QStringLiteral("whois"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nhead -c 3145728 /dev/zero | tr '\\0' 'x'\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        HXWhoisToolControllerTestAccess::setWhoisProgram(script);
        f.selectHosts({ f.printer });
        f.chooseTool(NetworkToolType::Whois);
        f.pane->startStopButton()->click();
        HX_TRY_VERIFY(!f.printer->isRunningANetworkTool(), 10000);
        QCOMPARE(f.printer->value(QStringLiteral("whoIsToolResult")).toString().size(), 1024 * 1024);
        // A megabyte without a blank is wrapped anywhere (at word boundaries its layout takes minutes);
        // the next host's text is wrapped at words again.
        QCOMPARE(f.pane->whoIsOutputTextField()->wordWrapMode(), QTextOption::WrapAnywhere);
        // An address that is no IPv4 literal never reaches the client.
        Device *odd = f.host(f.scan, QStringLiteral("-h evil.example"));
        f.selectHosts({ odd });
        QCOMPARE(f.pane->whoIsOutputTextField()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        f.pane->startStopButton()->click();
        QVERIFY(!odd->isRunningANetworkTool());
        QVERIFY(!odd->whoIsTask());
        // Stopping a run drops it and ends the client.
        QFile slow(dir.filePath(QStringLiteral("slow")));
        QVERIFY(slow.open(QIODevice::WriteOnly));
        slow.write("#!/bin/sh\nsleep 30\necho late\n");
        slow.close();
        slow.setPermissions(slow.permissions() | QFileDevice::ExeOwner);
        HXWhoisToolControllerTestAccess::setWhoisProgram(slow.fileName());
        f.selectHosts({ f.nas });
        f.pane->startStopButton()->click();
        QVERIFY(f.nas->isRunningANetworkTool());
        QPointer<QProcess> process = f.nas->whoIsTask();
        QVERIFY(process);
        HX_TRY_VERIFY(process->state() == QProcess::Running, 5000);
        f.pane->startStopButton()->click();
        QVERIFY(!f.nas->isRunningANetworkTool());
        HX_TRY_VERIFY(!process || process->state() == QProcess::NotRunning, 5000);
        QVERIFY(f.nas->value(QStringLiteral("whoIsToolResult")).isNull());
        HXWhoisToolControllerTestAccess::setWhoisProgram(QString());
    }
};

QTEST_MAIN(tst_HXNetworkToolsViewController)
#include "tst_HXNetworkToolsViewController.moc"
