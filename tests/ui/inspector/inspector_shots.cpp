// Manual tool: pictures of the inspector's panes, the popover and the sheet with a seeded
// host, and of the networks pane with its sheets, in the light and a dark palette.
// Usage: inspector_shots <folder> (under Xvfb).

#include "HXNewCustomHostViewControllerTestAccess.h"
#include "HXSettingsViewControllerTestAccess.h"
#include "InspectorFixture.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "model/entities/Port.h"
#include "ui/inspector/HXInspectorViewController.h"
#include "ui/inspector/HXModelIDInfoViewController.h"
#include "ui/inspector/HXNewCustomHostViewController.h"
#include "ui/inspector/HXPropertiesViewController.h"
#include "ui/inspector/HXSettingsViewController.h"
#include "ui/models/HXArrayController.h"
#include "ui/networks/HXAssignScanToNetworkViewController.h"
#include "ui/networks/HXNetworksEditViewController.h"
#include "ui/networks/HXNetworksViewController.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <tuple>

static void waitExposed(QWidget *widget)
{
    if (!QTest::qWaitForWindowExposed(widget))
        qWarning() << "not exposed:" << widget;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    HXItemViewStyle::install(QStringLiteral("Fusion"));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (const bool dark : { false, true }) {
        QApplication::setPalette(shotPalette(dark));
        InspectorFixture f;
        Scan *office = f.makeScan(ScanType::Custom, QStringLiteral("Office"));
        office->setIPFrom(QStringLiteral("198.18.0.1"));
        office->setIPTo(QStringLiteral("198.18.0.254"));
        Network *officeNetwork = Network::findOrCreateNetwork(ModelTestFixture::gatewayMAC, QStringLiteral("198.18.0.1"),
            QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"),
            QStringLiteral("Office"), f.context.get());
        officeNetwork->setPublicAddress(QStringLiteral("198.19.200.7"));
        officeNetwork->setComment(QStringLiteral("Second floor"));
        Network *homeNetwork = Network::findOrCreateNetwork(QStringLiteral("02:00:5e:00:00:02"),
            QStringLiteral("198.18.4.1"), QStringLiteral("198.18.4.0"), QStringLiteral("198.18.4.255"),
            QStringLiteral("255.255.255.0"), QStringLiteral("Home"), f.context.get());
        Network::findOrCreateNetwork(QStringLiteral("02:00:5e:00:00:03"), QStringLiteral("198.18.8.1"),
            QStringLiteral("198.18.8.0"), QStringLiteral("198.18.8.255"), QStringLiteral("255.255.255.0"),
            QStringLiteral("Lab"), f.context.get());
        office->addNetwork(officeNetwork);
        office->addNetwork(homeNetwork);
        Scan *networkScan = f.makeScan(ScanType::NetworkScan, QStringLiteral("Office network"));
        networkScan->setIPFrom(QStringLiteral("198.18.0.0"));
        networkScan->setIPTo(QStringLiteral("198.18.0.255"));
        networkScan->addNetwork(officeNetwork);
        Scan *printers = f.makeScan(ScanType::Custom, QStringLiteral("Printers"));
        Device *host = f.makeHost(office, QStringLiteral("198.18.0.20"), QStringLiteral("02:18:00:00:00:20"));
        host->setName(QStringLiteral("Office printer"));
        host->setType(QStringLiteral("Printer"));
        host->setVendor(QStringLiteral("Acme Imaging"));
        host->setModelID(QStringLiteral("AppleTV11,1"));
        host->setBonjourName(QStringLiteral("printer.local"));
        host->setSshUsername(QStringLiteral("admin"));
        host->setValueForKey(QStringLiteral("sshPort"), 2222);
        host->setValueForKey(QStringLiteral("wolPort"), 9);
        host->setSendViaIPOrDomain(true);
        office->setIpOrDomain(QStringLiteral("vpn.example.org"));
        host->setComment(QStringLiteral("Second floor, next to the kitchen."));
        f.addDNS(host, QStringLiteral("printer.office.lan"));
        f.addIPv6(host, QStringLiteral("fe80::18:20"));
        host->addOpenPort(22, 1.2);
        host->addOpenPort(80, 1.4);
        const QDateTime t0(QDate(2026, 12, 12), QTime(9, 30));
        f.addLog(host, QStringLiteral("New IP address:\n198.18.0.20."), t0);
        f.addLog(host, QStringLiteral("Host is online."), t0.addSecs(300));
        f.select(office);
        f.selectHosts({ host });
        UserDefaults::standard()->setBool(true, QStringLiteral("IsShowingHostNotes"));
        UserDefaults::standard()->setBool(true, QStringLiteral("IsShowingScansLog"));
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");

        HXInspectorViewController inspectorPane;
        f.attach(&inspectorPane);
        inspectorPane.loadViewIfNeeded();
        inspectorPane.resize(340, 760);
        inspectorPane.show();
        waitExposed(&inspectorPane);
        const struct
        {
            int tab;
            int segment;
            const char *name;
        } shots[] = { { 0, 0, "properties-host" }, { 0, 1, "properties-scan" }, { 2, 0, "settings-host" },
            { 2, 1, "settings-scan" } };
        // At a roomy width and at the inspector's minimum.
        for (const int width : { 340, inspectorPane.minimumWidth() }) {
            inspectorPane.resize(width, 760);
            const QString size = width == 340 ? QString() : QStringLiteral("-min");
            for (const auto &shot : shots) {
                UserDefaults::standard()->setInteger(shot.tab, QStringLiteral("selectedInspectorTab"));
                UserDefaults::standard()->setInteger(shot.segment, QStringLiteral("SelectedInfosSettingsTab"));
                QTest::qWait(hx::test::waitMs(300));
                inspectorPane.grab().save(folder + QLatin1Char('/') + QLatin1String(shot.name) + size + suffix);
            }
        }
        // A host found by a scan, without ports of its own, with a long image name.
        if (auto *settings = qobject_cast<HXSettingsViewController *>(inspectorPane.childViewController(2))) {
            Device *found = f.makeHost(office, QStringLiteral("198.18.0.21"), QStringLiteral("02:18:00:00:00:21"));
            QComboBox *images = settings->imagesPopUpButton();
            images->showPopup();
            images->hidePopup();
            const int ink = images->findText(QStringLiteral("Generic Ink Printer"));
            if (ink >= 0)
                found->setImageName(images->itemData(ink).toString());
            f.selectHosts({ found });
            UserDefaults::standard()->setInteger(2, QStringLiteral("selectedInspectorTab"));
            UserDefaults::standard()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
            QTest::qWait(hx::test::waitMs(300));
            inspectorPane.grab().save(folder + QStringLiteral("/settings-host-unset-min") + suffix);
            // No host selected, right after a start: no message under the port fields.
            f.selectHosts({});
            QTest::qWait(hx::test::waitMs(300));
            inspectorPane.grab().save(folder + QStringLiteral("/settings-no-host-min") + suffix);
            f.selectHosts({ host });
        }
        // The checks of the remote-access fields, at the minimum width.
        if (auto *settings = qobject_cast<HXSettingsViewController *>(inspectorPane.childViewController(2))) {
            UserDefaults::standard()->setInteger(2, QStringLiteral("selectedInspectorTab"));
            for (const auto &[segment, field, text, name] :
                { std::tuple { 0, HXSettingsViewControllerTestAccess::sshPortTextField(settings), "70000",
                      "settings-host-invalid" },
                    std::tuple { 1, HXSettingsViewControllerTestAccess::ipOrDomainTextField(settings),
                        "-oProxyCommand=sh", "settings-scan-invalid" } }) {
                UserDefaults::standard()->setInteger(segment, QStringLiteral("SelectedInfosSettingsTab"));
                QTest::qWait(hx::test::waitMs(200));
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, QString::fromLatin1(text));
                QTest::qWait(hx::test::waitMs(200));
                inspectorPane.grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("-min") + suffix);
            }
        }
        inspectorPane.hide();

        HXModelIDInfoViewController popover;
        f.attach(&popover);
        popover.popup(nullptr);
        QTest::qWait(hx::test::waitMs(200));
        popover.grab().save(folder + QStringLiteral("/model-popover") + suffix);
        popover.hide();

        HXNewCustomHostViewController sheet;
        f.attach(&sheet);
        sheet.loadViewIfNeeded();
        sheet.show();
        sheet.ipaddressTextField()->setText(QStringLiteral("nosuchhost.invalid"));
        HXNewCustomHostViewControllerTestAccess::setResolver(&sheet, [](const QString &) { return QStringList(); });
        sheet.addCustomHost();
        QTest::qWait(hx::test::waitMs(400));
        sheet.grab().save(folder + QStringLiteral("/custom-host") + suffix);
        sheet.hide();

        // The networks pane with a network and its custom scan selected, and its sheets.
        HXNetworksViewController networksPane;
        f.attach(&networksPane);
        networksPane.loadViewIfNeeded();
        networksPane.resize(900, 560);
        networksPane.show();
        waitExposed(&networksPane);
        networksPane.networksArrayController()->setSelectedObjects({ officeNetwork });
        networksPane.scansArrayController()->processPendingChanges();
        networksPane.scansArrayController()->setSelectedObjects({ office });
        QTest::qWait(hx::test::waitMs(200));
        networksPane.grab().save(folder + QStringLiteral("/networks-pane") + suffix);
        networksPane.addRemoveScan(1);
        HXAssignScanToNetworkViewController *assign = networksPane.assignScanToNetworkViewController();
        waitExposed(assign);
        assign->scansArrayController()->setSelectedObjects({ printers });
        QTest::qWait(hx::test::waitMs(200));
        assign->grab().save(folder + QStringLiteral("/assign-sheet") + suffix);
        assign->dismiss();

        HXNetworksEditViewController edit;
        f.attach(&edit);
        edit.presentAsSheet(nullptr);
        waitExposed(&edit);
        QTest::qWait(hx::test::waitMs(200));
        edit.grab().save(folder + QStringLiteral("/networks-edit-sheet") + suffix);
        HXHelpViewController *help = edit.showHelp();
        QTest::qWait(hx::test::waitMs(200));
        help->grab().save(folder + QStringLiteral("/networks-edit-help") + suffix);
        help->close();
        edit.dismiss();
        networksPane.hide();

        UserDefaults::standard()->setInteger(0, QStringLiteral("SelectedInfosSettingsTab"));
        UserDefaults::standard()->setInteger(0, QStringLiteral("selectedInspectorTab"));
    }
    return 0;
}
