// The network tools against hosts of a lab: ping runs against a live and a silent host, a trace
// route through the gateway and two routers, and a port scan over open, closed and filtered
// ports.

#include "HXNetworkToolsViewControllerTestAccess.h"
#include "InspectorFixture.h"
#include "LabPorts.h"
#include "LabTestMain.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "model/entities/Hop.h"
#include "model/entities/Ping.h"
#include "model/entities/PortResponse.h"
#include "net/DDNetworkInterface.h"
#include "ui/tools/HXNetworkToolsViewController.h"
#include "ui/tools/HXPingChartView.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <unistd.h>

namespace {

constexpr int openPort = 8081;
constexpr int closedPort = 8082;
constexpr int filteredPort = 8083;

struct LabToolsFixture : InspectorFixture
{
    Scan *scan = nullptr;
    std::unique_ptr<HXNetworkToolsViewController> pane;

    LabToolsFixture()
    {
        scan = makeScan(ScanType::Custom, QStringLiteral("Lab"));
        scan->setTimeout(600);
        select(scan);
        pane = std::make_unique<HXNetworkToolsViewController>();
        attach(pane.get());
        pane->loadViewIfNeeded();
        pane->show();
    }
    ~LabToolsFixture()
    {
        pane->toolsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(10000));
        pane.reset();
    }
    void start(Device *host, NetworkToolType tool)
    {
        selectHosts({ host });
        QComboBox *chooser = HXNetworkToolsViewControllerTestAccess::toolChooser(pane.get());
        const int index = chooser->findData(int(tool));
        chooser->setCurrentIndex(index);
        Q_EMIT chooser->activated(index);
        pane->startStopButton()->click();
    }
    // Lets the fake clock run (100 ms per 50 ms of real time) until the condition holds or
    // the real time (a quiet machine's, scaled for this run) is up; the delays between cycles
    // pass on the fake clock.
    bool runClockUntil(const std::function<bool()> &condition, int realMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > hx::test::waitMs(realMs))
                return false;
            QTest::qWait(hx::test::waitMs(50));
            clock.advance(100);
        }
        return true;
    }
    void hop(Device *d, int ttl, const QString &address)
    {
        auto *h = context->insert<Hop>();
        h->setSequenceNumber(ttl);
        h->setIpAddress(address);
        h->setResponseTime(1.0);
        h->setHost(d);
    }
    QStringList hopLines(Device *host)
    {
        QList<Hop *> hops = host->hops();
        std::sort(hops.begin(), hops.end(),
            [](Hop *a, Hop *b) { return a->sequenceNumber().toInt() < b->sequenceNumber().toInt(); });
        QStringList out;
        for (Hop *hop : hops)
            out << QStringLiteral("%1 %2 %3")
                       .arg(hop->sequenceNumber().toInt())
                       .arg(hop->ipAddress().toString(), hop->responseTime().toDouble() > 0 ? "answered" : "silent");
        return out;
    }
};

} // namespace

class tst_HXNetworkToolsLab : public QObject
{
    Q_OBJECT

    int m_listener = -1;

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab);
        QString error;
        m_listener = labports::listenInNamespace(lab->hostNamespace(1), openPort, &error);
        QVERIFY2(m_listener >= 0, qPrintable(error));
        QString output;
        QVERIFY2(labports::dropPortInNamespace(lab->hostNamespace(1), filteredPort, &output), qPrintable(output));
    }
    void cleanupTestCase()
    {
        if (m_listener >= 0)
            ::close(m_listener);
    }

    void pingRuns_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("answeredBefore");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("times"); // "answer", "cache" (0) or "none" (-1)
        QTest::addColumn<QString>("status");
        QTest::newRow("live host") << "198.18.0.11" << false << 3 << "answer" << "online";
        QTest::newRow("silent host, neighbour entry only") << "198.18.0.201" << false << 2 << "cache" << "cached";
        QTest::newRow("silent host that answered before") << "198.18.0.201" << true << 2 << "none" << "offline";
        QTest::newRow("no host at the address, never answered") << "198.18.0.98" << false << 2 << "cache" << "cached";
        QTest::newRow("no host at the address, answered before") << "198.18.0.98" << true << 2 << "none" << "offline";
    }
    void pingRuns()
    {
        QFETCH(QString, address);
        QFETCH(bool, answeredBefore);
        QFETCH(int, count);
        QFETCH(QString, times);
        QFETCH(QString, status);
        LabToolsFixture f;
        Device *host = f.host(f.scan, address, QStringLiteral("target"));
        if (answeredBefore)
            host->addPing(2.0);
        const int before = host->pings().size();
        host->setPingToolIsLimited(true);
        host->setValueForKey(QStringLiteral("pingToolNumberOfPings"), count);
        host->setValueForKey(QStringLiteral("pingToolIntervalSeconds"), 0.2);
        QVERIFY(f.context->save());
        f.start(host, NetworkToolType::Ping);
        QVERIFY(host->isRunningANetworkTool());
        QVERIFY(f.runClockUntil([&] { return host->pings().size() == before + count; }));
        QVERIFY(f.runClockUntil([&] { return !host->isRunningANetworkTool(); }));
        QCOMPARE(host->pingToolCompletedNumberOfPings(), 0);
        QVERIFY(!f.pane->startStopButton()->isChecked());
        // No further cycle after the limit.
        f.runClockUntil([] { return false; }, 1000);
        QCOMPARE(host->pings().size(), before + count);
        const QList<Ping *> returned = f.pane->returnedPings();
        QCOMPARE(returned.size(), count);
        for (Ping *ping : returned) {
            const double t = ping->time().toDouble();
            if (times == QLatin1String("answer"))
                QVERIFY2(t > 0, qPrintable(QString::number(t)));
            else
                QCOMPARE(t, times == QLatin1String("cache") ? 0.0 : -1.0);
        }
        QCOMPARE(host->statusText(), status);
        // The run's pings are selected as they come and drawn.
        QCOMPARE(f.pane->pingsArrayController()->selectedObjects().size(), count);
        QCOMPARE(f.pane->pingChartView()->points().size(), count);
        QVERIFY(!f.pane->pingChartView()->isHidden());
    }

    // An entry another LAN left behind a link that stayed up (its MAC held stale, nobody here
    // behind it) is no answer: the kernel's probe of it fails after the request, and the ping
    // records that no answer came (a failure, for a host that answered before; an answer from
    // the neighbour table would be 0), in the first cycle as in the next.
    void pingAfterAnotherLan()
    {
        const QString address = QStringLiteral("198.18.0.97"); // no host there: only the entry
        const QString scanner = NetworkLab::current()->scannerNamespace();
        LabToolsFixture f;
        Device *host = f.host(f.scan, address);
        host->addPing(4.0);
        host->setPingToolIsLimited(true);
        host->setValueForKey(QStringLiteral("pingToolNumberOfPings"), 2);
        host->setValueForKey(QStringLiteral("pingToolIntervalSeconds"), 0.2);
        QString output;
        QVERIFY2(
            NetworkLab::ip(scanner,
                { "neigh", "replace", address, "lladdr", "02:18:00:00:00:61", "dev", "br0", "nud", "stale" }, &output)
                == 0,
            qPrintable(output));
        const auto dropEntry = qScopeGuard([&] { NetworkLab::ip(scanner, { "neigh", "del", address, "dev", "br0" }); });

        f.start(host, NetworkToolType::Ping);
        // The kernel's probe takes some 8 s.
        QVERIFY(f.runClockUntil([&] { return !host->isRunningANetworkTool(); }, 40000));
        f.pane->toolsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(5000));
        f.runClockUntil([] { return false; }, 1000); // the last cycle's report
        QList<double> times;
        for (Ping *ping : host->pings())
            times << ping->time().toDouble();
        QCOMPARE(times, (QList<double> { 4.0, -1.0, -1.0 }));
        QCOMPARE(f.pane->returnedPings().size(), 2);
    }

    void pingRunStopsWhenStopped()
    {
        LabToolsFixture f;
        Device *host = f.host(f.scan, QStringLiteral("198.18.0.12"));
        host->setValueForKey(QStringLiteral("pingToolIntervalSeconds"), 0.2);
        f.start(host, NetworkToolType::Ping);
        QVERIFY(f.runClockUntil([&] { return host->pings().size() >= 2; }));
        f.pane->startStopButton()->click();
        QVERIFY(!host->isRunningANetworkTool());
        f.pane->toolsOperationQueue()->waitUntilAllOperationsAreFinished(hx::test::waitMs(5000));
        const int after = host->pings().size();
        f.runClockUntil([] { return false; }, 1000);
        QCOMPARE(host->pings().size(), after);
    }

    void traceRoute()
    {
        LabToolsFixture f;
        Device *far = f.host(f.scan, QStringLiteral("198.18.1.11"), QStringLiteral("far"));
        f.hop(far, 9, QStringLiteral("198.18.9.9"));
        f.start(far, NetworkToolType::Traceroute);
        HX_TRY_VERIFY(!far->isRunningANetworkTool(), 15000);
        QVERIFY(!far->traceRoute());
        // Every step as a hop, numbered by its TTL; the earlier trace's hops are gone.
        QCOMPARE(f.hopLines(far),
            (QStringList {
                "1 198.18.0.1 answered", "2 198.18.2.2 answered", "3 198.18.2.6 answered", "4 198.18.1.11 answered" }));
        // The table takes the last hop on the next turn of the event loop.
        HX_TRY_COMPARE(f.pane->hopsArrayController()->rowCount(), 4, 5000);
        // Names come from the resolver in the background.
        HX_TRY_COMPARE(f.pane->hopsArrayController()->arrangedObjects().last()->value("hostname").toString(),
            QStringLiteral("gateway.lab"), 5000);
        // Silent steps, and a trace stopped by the user.
        Device *silent = f.host(f.scan, QStringLiteral("198.18.0.201"));
        silent->setValueForKey(QStringLiteral("traceToolMaxHops"), 4);
        f.start(silent, NetworkToolType::Traceroute);
        HX_TRY_VERIFY(silent->hops().size() == 1, 8000);
        QCOMPARE(f.hopLines(silent), QStringList { "1  silent" });
        QCOMPARE(silent->hops().first()->responseTime().toDouble(), -1.0);
        // Stopped, the trace reports its end after what it had queued and is gone: no probe
        // timer or socket of it is left to add a hop.
        QPointer<QObject> trace = silent->traceRoute();
        QVERIFY(trace);
        f.pane->startStopButton()->click();
        QVERIFY(!silent->isRunningANetworkTool());
        HX_TRY_VERIFY(!trace, 5000);
        QCoreApplication::processEvents();
        QCOMPARE(silent->hops().size(), 1);
    }

    void portScan()
    {
        LabToolsFixture f;
        Device *host = f.host(f.scan, QStringLiteral("198.18.0.11"));
        host->addPing(20.7);
        // Open from an earlier scan: the closed one goes, the filtered one stays.
        host->addOpenPort(closedPort, 1);
        host->addOpenPort(filteredPort, 1);
        host->setPortScanToolIsLimited(true);
        host->setPortScanToolFirstPort(openPort);
        host->setPortScanToolLastPort(filteredPort);
        f.log.clear();
        f.start(host, NetworkToolType::Portscan);
        QVERIFY(host->isRunningANetworkTool());
        HX_TRY_VERIFY(!host->isRunningANetworkTool(), 10000);
        QCOMPARE(host->portScanToolCompletedNumberOfScans(), 0);
        QStringList ports;
        for (Port *port : host->ports())
            ports << port->number().toString();
        ports.sort();
        QCOMPARE(ports, (QStringList { QString::number(openPort), QString::number(filteredPort) }));
        bool removedLogged = false;
        for (Log *entry : host->logs())
            removedLogged |= entry->message().contains(QStringLiteral("Removed Port:\n%1.").arg(closedPort));
        QVERIFY(removedLogged);
        QCOMPARE(f.pane->portsArrayController()->rowCount(), host->portResponses().size());
        HX_TRY_VERIFY(!host->networkToolsPortScanner(), 5000);
        auto *status = f.pane->findChild<QLabel *>(QStringLiteral("toolStatusLabel"));
        QVERIFY(status->isHidden());

        // A range without an open port, set in the pane's fields: the pane says so.
        Device *other = f.host(f.scan, QStringLiteral("198.18.0.12"));
        f.selectHosts({ other });
        f.pane->findChild<QCheckBox *>(QStringLiteral("portsLimitedCheckBox"))->setChecked(true);
        f.pane->findChild<QSpinBox *>(QStringLiteral("lastPortField"))->setValue(closedPort + 2);
        f.pane->findChild<QSpinBox *>(QStringLiteral("firstPortField"))->setValue(closedPort);
        f.start(other, NetworkToolType::Portscan);
        HX_TRY_VERIFY(!other->isRunningANetworkTool(), 10000);
        QVERIFY(other->ports().isEmpty());
        QCOMPARE(status->text(), QStringLiteral("No open ports found between %1 and %2.").arg(closedPort).arg(closedPort + 2));
        QVERIFY(!status->isHidden());
        // Narrower than its text, it wraps: every number is shown whole.
        f.pane->resize(180, f.pane->height());
        HX_TRY_VERIFY(status->width() < status->fontMetrics().horizontalAdvance(status->text()), 5000);
        QVERIFY(status->wordWrap());
        HX_TRY_VERIFY(status->height() >= status->heightForWidth(status->width()), 5000);
        // With HALVEXO_SCREENSHOT_DIR set (under Xvfb): the pane at the inspector's minimum width.
        if (const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            HXItemViewStyle::install(QStringLiteral("Fusion"));
            f.pane->resize(244, 560);
            for (const bool dark : { false, true }) {
                QApplication::setPalette(shotPalette(dark));
                QTest::qWait(hx::test::waitMs(300));
                QVERIFY(f.pane->grab().save(
                    dir + QStringLiteral("/portscan-status-min-%1.png").arg(QLatin1String(dark ? "dark" : "light"))));
            }
            QApplication::setPalette(shotPalette(false));
        }
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(
    QApplication, tst_HXNetworkToolsLab, { .hosts = 2, .silentHosts = 1, .routers = 2, .farHosts = 1 })
#include "tst_HXNetworkToolsLab.moc"
