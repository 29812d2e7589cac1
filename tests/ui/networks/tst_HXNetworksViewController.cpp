// The networks pane and its assign sheet: order of the networks, the remove segment's
// state, unbinding, binding through the sheet, reveal and refresh.

#include "../scans/SheetFixture.h"
#include "HXAssignScanToNetworkViewControllerTestAccess.h"
#include "HXNetworksViewControllerTestAccess.h"
#include "ShotPalette.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXArrayController.h"
#include "ui/networks/HXAssignScanToNetworkViewController.h"
#include "ui/networks/HXNetworksViewController.h"
#include "ui/scans/HXNewCustomScanViewController.h"
#include "ui/scans/HXNewFolderViewController.h"
#include "ui/scans/HXNewSmartFolderViewController.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

class tst_HXNetworksViewController : public QObject
{
    Q_OBJECT

private:
    static QStringList names(HXArrayController *controller)
    {
        QStringList out;
        for (ManagedObject *object : controller->arrangedObjects())
            out << object->valueForKey(QStringLiteral("name")).toString();
        return out;
    }

private Q_SLOTS:
    void bindAndUnbind()
    {
        SheetFixture f;
        Network *active = Network::findOrCreateNetwork(ModelTestFixture::gatewayMAC, QStringLiteral("198.18.0.1"),
            QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"),
            QStringLiteral("Alpha"), f.context.get());
        Network *b = Network::findOrCreateNetwork(QStringLiteral("02:00:5e:00:00:02"), QStringLiteral("198.18.1.1"),
            std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Beta"), f.context.get());
        Network *z = Network::findOrCreateNetwork(QStringLiteral("02:00:5e:00:00:03"), QStringLiteral("198.18.2.1"),
            std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Zeta"), f.context.get());
        Q_UNUSED(b);
        Q_UNUSED(z);
        Scan *networkScan = f.makeScan(ScanType::NetworkScan, QStringLiteral("Home"));
        networkScan->addNetwork(active);
        Scan *bound = f.makeScan(ScanType::Custom, QStringLiteral("Bound"));
        bound->addNetwork(active);
        Scan *free1 = f.makeScan(ScanType::Custom, QStringLiteral("Free one"));
        Scan *free2 = f.makeScan(ScanType::Custom, QStringLiteral("Free two"));
        f.makeScan(ScanType::Folder, QStringLiteral("Folder"));

        HXNetworksViewController pane;
        f.attach(&pane);
        pane.loadViewIfNeeded();
        pane.show();
        QCOMPARE(HXViewControllerManager::sharedInstance()->slot(HXViewControllerManager::NetworksViewController),
            &pane);
        QAbstractItemModelTester tester(pane.networksArrayController(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The active network first, then names from Z to A.
        QCOMPARE(names(pane.networksArrayController()),
            QStringList({ QStringLiteral("Alpha"), QStringLiteral("Zeta"), QStringLiteral("Beta") }));

        pane.networksArrayController()->setSelectedObjects({ active });
        pane.scansArrayController()->processPendingChanges();
        QCOMPARE(names(pane.scansArrayController()), QStringList({ QStringLiteral("Home"), QStringLiteral("Bound") }));
        QVERIFY(!HXNetworksViewControllerTestAccess::removeSegment(&pane)->isEnabled());
        QVERIFY(!pane.revealButton()->isEnabled());

        // The network scan cannot be removed; a custom scan can.
        pane.scansArrayController()->setSelectedObjects({ networkScan });
        QVERIFY(!HXNetworksViewControllerTestAccess::removeSegment(&pane)->isEnabled());
        QVERIFY(pane.revealButton()->isEnabled());
        pane.scansArrayController()->setSelectedObjects({ bound });
        QVERIFY(HXNetworksViewControllerTestAccess::removeSegment(&pane)->isEnabled());
        HXNetworksViewControllerTestAccess::removeSegment(&pane)->click();
        pane.scansArrayController()->processPendingChanges();
        QVERIFY(!bound->networks().contains(active));
        QCOMPARE(names(pane.scansArrayController()), QStringList({ QStringLiteral("Home") }));

        // Nothing selected: a beep, no change.
        pane.scansArrayController()->setSelectedObjects({});
        pane.addRemoveScan(0);
        QCOMPARE(active->scans().size(), 1);

        // The assign sheet offers the unbound custom scans only, and binds the chosen two.
        HXNetworksViewControllerTestAccess::addSegment(&pane)->click();
        HXAssignScanToNetworkViewController *sheet = pane.assignScanToNetworkViewController();
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->network(), active);
        QCOMPARE(names(sheet->scansArrayController()),
            QStringList({ QStringLiteral("Free two"), QStringLiteral("Free one"), QStringLiteral("Bound") }));
        sheet->scansArrayController()->setSelectedObjects({ free1, free2 });
        HXAssignScanToNetworkViewControllerTestAccess::assignButton(sheet)->click();
        QVERIFY(!sheet->isVisible());
        QVERIFY(free1->networks().contains(active));
        QVERIFY(free2->networks().contains(active));
        pane.scansArrayController()->processPendingChanges();
        QCOMPARE(names(pane.scansArrayController()),
            QStringList({ QStringLiteral("Home"), QStringLiteral("Free two"), QStringLiteral("Free one") }));

        // Shown again, the sheet leaves out the scans bound now.
        pane.addRemoveScan(1);
        QCOMPARE(names(sheet->scansArrayController()), QStringList({ QStringLiteral("Bound") }));
        sheet->dismiss();

        // Reveal selects in the sidebar's tree; refresh prepares and queues a run.
        pane.scansArrayController()->setSelectedObjects({ free1 });
        pane.revealButton()->click();
        QCOMPARE(f.selectedScan(), free1);
        free1->setIPFrom(QStringLiteral("198.18.0.1"));
        free1->setIPTo(QStringLiteral("198.18.0.3"));
        pane.scanButton()->click();
        QCOMPARE(f.engine.queued, QList<int>({ 3 }));
        pane.scanButton()->click(); // refreshing already: nothing
        QCOMPARE(f.engine.queued, QList<int>({ 3 }));
    }

    // With HALVEXO_SCREENSHOT_DIR set: the pane and the sheets of scan creation in a light and
    // a dark palette, as PNG files.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("HALVEXO_SCREENSHOT_DIR not set");
        HXItemViewStyle::install(QStringLiteral("Fusion"));
        const QPalette light = shotPalette(false);
        const QPalette dark = shotPalette(true);
        for (const auto &[palette, suffix] : { std::pair { light, "light" }, std::pair { dark, "dark" } }) {
            QApplication::setPalette(palette);
            SheetFixture f;
            Network *active = Network::findOrCreateNetwork(ModelTestFixture::gatewayMAC, QStringLiteral("198.18.0.1"),
                QStringLiteral("198.18.0.0"), QStringLiteral("198.18.0.255"), QStringLiteral("255.255.255.0"),
                QStringLiteral("Office"), f.context.get());
            Network::findOrCreateNetwork(QStringLiteral("02:00:5e:00:00:02"), QStringLiteral("198.18.4.1"),
                QStringLiteral("198.18.4.0"), QStringLiteral("198.18.4.255"), QStringLiteral("255.255.255.0"),
                QStringLiteral("Home"), f.context.get());
            Scan *home = f.makeScan(ScanType::NetworkScan, QStringLiteral("Office"));
            home->setIPFrom(QStringLiteral("198.18.0.0"));
            home->setIPTo(QStringLiteral("198.18.0.255"));
            home->addNetwork(active);
            Scan *lab = f.makeScan(ScanType::Custom, QStringLiteral("Lab servers"));
            lab->setIPFrom(QStringLiteral("198.18.0.10"));
            lab->setIPTo(QStringLiteral("198.18.0.60"));
            lab->addNetwork(active);
            f.makeScan(ScanType::Custom, QStringLiteral("Printers"));
            const auto save = [&](QWidget *w, const QString &name) {
                w->show();
                QApplication::processEvents();
                QVERIFY(w->grab().save(dir + QLatin1Char('/') + name + QLatin1Char('-') + QLatin1String(suffix)
                    + QStringLiteral(".png")));
            };
            HXNetworksViewController pane;
            f.attach(&pane);
            pane.loadViewIfNeeded();
            pane.resize(900, 560);
            pane.networksArrayController()->setSelectedObjects({ active });
            pane.scansArrayController()->processPendingChanges();
            pane.scansArrayController()->setSelectedObjects({ lab });
            save(&pane, QStringLiteral("networks-pane"));
            pane.addRemoveScan(1);
            save(pane.assignScanToNetworkViewController(), QStringLiteral("assign-sheet"));
            pane.assignScanToNetworkViewController()->dismiss();

            HXNewCustomScanViewController custom;
            f.attach(&custom);
            custom.presentAsSheet(nullptr);
            custom.nameTextField()->setText(QStringLiteral("Lab servers"));
            custom.setIpTo(QStringLiteral("198.18.0.300"));
            custom.adjustScanSettingsCheckBox()->setChecked(true);
            save(&custom, QStringLiteral("custom-scan-sheet"));
            HXNewFolderViewController folder;
            f.attach(&folder);
            folder.presentAsSheet(nullptr);
            save(&folder, QStringLiteral("folder-sheet"));
            HXNewSmartFolderViewController smart;
            f.attach(&smart);
            Scan *folderScan = f.makeScan(ScanType::SmartFolder, QStringLiteral("Apple devices"));
            folderScan->setFolderPredicateString(QStringLiteral(
                "vendor CONTAINS[c] \"Apple\" AND (isFavorite == 1 OR statusText == \"online\") AND NOT (name BEGINSWITH \"iPhone\")"));
            smart.setSmartFolder(folderScan);
            smart.presentAsSheet(nullptr);
            smart.resize(760, 380);
            save(&smart, QStringLiteral("smart-folder-sheet"));
        }
    }
};

QTEST_MAIN(tst_HXNetworksViewController)
#include "tst_HXNetworksViewController.moc"
