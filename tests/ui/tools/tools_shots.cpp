// Manual tool: pictures of the network tools pane (ping chart, hops, ports, whois) with seeded
// hosts, in the light and a dark palette. Usage: tools_shots <folder> (under Xvfb).

#include "HXNetworkToolsViewControllerTestAccess.h"
#include "InspectorFixture.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "model/entities/Hop.h"
#include "model/entities/Ping.h"
#include "ui/tools/HXNetworkToolsViewController.h"
#include "ui/widgets/HXHelpViewController.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <cmath>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    HXItemViewStyle::install(QStringLiteral("Fusion"));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (const bool dark : { false, true }) {
        QApplication::setPalette(dark ? shotDarkPalette() : QApplication::style()->standardPalette());
        InspectorFixture f;
        Scan *office = f.makeScan(ScanType::Custom, QStringLiteral("Office"));
        Device *printer = f.host(office, QStringLiteral("198.18.0.11"), QStringLiteral("printer"));
        const QDateTime start = QDateTime::currentDateTime().addSecs(-120);
        for (int i = 0; i < 40; ++i) {
            auto *ping = f.context->insert<Ping>();
            ping->setDate(start.addSecs(i * 3));
            ping->setTime(i == 17 || i == 18 ? -1.0 : 4.0 + 3.0 * std::sin(i / 4.0) + (i % 7) * 0.6);
            ping->setHost(printer);
        }
        const QStringList route = { "198.18.0.1", "198.18.2.2", "", "198.18.1.11" };
        const QStringList names = { "gateway.lab", "router1.lab", "", "far1.lab" };
        for (int i = 0; i < route.size(); ++i) {
            auto *hop = f.context->insert<Hop>();
            hop->setSequenceNumber(i + 1);
            if (!route.at(i).isEmpty()) {
                hop->setIpAddress(route.at(i));
                hop->setHostname(names.at(i));
            }
            hop->setResponseTime(route.at(i).isEmpty() ? -1.0 : 0.4 + i);
            hop->setHost(printer);
        }
        for (int port : { 22, 80, 443, 631, 9100 })
            printer->addOpenPort(port, 0.3 + port % 5);
        printer->setWhoIsToolResult(QStringLiteral("NetRange:       198.18.0.0 - 198.19.255.255\nCIDR:           "
                                                   "198.18.0.0/15\nNetName:        SPECIAL-IPV4-BENCHMARK-TESTING\n"
                                                   "OrgName:        Internet Assigned Numbers Authority\n"));
        f.select(office);
        HXNetworkToolsViewController pane;
        f.attach(&pane);
        pane.resize(380, 720);
        pane.setWindowTitle(QStringLiteral("Network Tools"));
        pane.loadViewIfNeeded();
        pane.show();
        if (!QTest::qWaitForWindowExposed(&pane))
            qWarning("the tools pane was not shown");
        f.selectHosts({ printer });
        const char *shots[] = { "ping", "traceroute", "ports", "whois" };
        for (int tool = 0; tool < 4; ++tool) {
            QComboBox *chooser = HXNetworkToolsViewControllerTestAccess::toolChooser(&pane);
            chooser->setCurrentIndex(tool);
            Q_EMIT chooser->activated(tool);
            if (tool == 0)
                pane.pingsArrayController()->setSelectedObjects(pane.pingsArrayController()->arrangedObjects());
            if (tool == 2)
                pane.portsTableView()->selectRow(0);
            QTest::qWait(hx::test::waitMs(300));
            pane.grab().save(folder
                + QStringLiteral("/tools-%1%2.png")
                      .arg(QLatin1String(shots[tool]), dark ? QStringLiteral("-dark") : QString()));
        }
        // The help popover is a window of its own: the screen around the pane and it.
        HXNetworkToolsViewControllerTestAccess::toolChooser(&pane)->setCurrentIndex(0);
        Q_EMIT HXNetworkToolsViewControllerTestAccess::toolChooser(&pane)->activated(0);
        HXHelpViewController *help = pane.showIPorDomainHelp();
        QTest::qWait(hx::test::waitMs(400));
        const QRect area = pane.frameGeometry().united(help->frameGeometry()).adjusted(-12, -12, 12, 12);
        pane.screen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .save(folder + QStringLiteral("/tools-help%1.png").arg(dark ? QStringLiteral("-dark") : QString()));
        help->close();
        if (argc > 2 && !dark) {
            HXNetworkToolsViewControllerTestAccess::toolChooser(&pane)->setCurrentIndex(0);
            Q_EMIT HXNetworkToolsViewControllerTestAccess::toolChooser(&pane)->activated(0);
            QTest::qWait(int(QString::fromLocal8Bit(argv[2]).toInt()));
        }
    }
    return 0;
}
