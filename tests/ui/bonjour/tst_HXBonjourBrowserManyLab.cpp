// The Bonjour pane of the real application with 500 services of one type, published by the
// avahi daemon of host 1 in a lab: every instance is listed, none is lost to a resolve
// deadline, and the Bonjour row's counters are right as soon as the pane shows, even though the
// application's "local." browser found the services before the pane took it.

#include "../../app/AppHarness.h"
#include "AvahiSite.h"
#include "BonjourPaneSupport.h"
#include "HXBonjourBrowserViewControllerTestAccess.h"
#include "HXMDNSServiceListBrowserTestAccess.h"
#include "LabTestMain.h"
#include "ShotPalette.h"
#include "Waits.h"
#include "engine/HXScanController.h"
#include "ui/bonjour/HXBonjourBrowserViewController.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXTreeController.h"
#include "ui/widgets/HXItemViewStyle.h"

#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kServices = 500;

int instancesOf(HXMDNSServiceListBrowser *browser, const QString &type)
{
    return int(HXMDNSServiceListBrowserTestAccess::foundServices(browser).value(type).serviceInstances.size());
}

} // namespace

class tst_HXBonjourBrowserManyLab : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    AvahiLabSites m_sites;
    std::unique_ptr<AppHarness> h;

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab && m_dir.isValid());
        QVERIFY(m_sites.startBuses(m_dir.path(), *lab));
        const QString services = m_dir.path() + QStringLiteral("/services");
        QVERIFY(AvahiSite::writeServiceFiles(services, kServices, QStringLiteral("_http._tcp"), QStringLiteral("Lab Web")));
        QVERIFY2(m_sites.scanner->startDaemon(), qPrintable(m_sites.scanner->output()));
        QVERIFY2(m_sites.host->startDaemon(services), qPrintable(m_sites.host->output()));
        HX_TRY_VERIFY(m_sites.host->outputCount(QStringLiteral("successfully established")) == kServices, 60000);
    }
    void cleanupTestCase()
    {
        AppHarness::closeMainWindow();
        h.reset();
    }

    void everyInstanceIsListedWithTheCountersRight()
    {
        h = std::make_unique<AppHarness>();
        AppDelegate *d = launchWithOneScan(*h);
        // The first scan starts the application's browser; it finds everything on its own.
        HXMDNSServiceListBrowser *local = HXScanController::sharedInstance()->mdnsLocalServiceListBrowser();
        if (!local->isBrowsing())
            local->startBrowsing();
        const QString type = QStringLiteral("_http._tcp.");
        HX_TRY_VERIFY(instancesOf(local, type) == kServices, 60000);
        QCOMPARE(h->logged(QStringLiteral("WARNING: #4//$fjqqf((3")), 0);

        // The user turns to the Bonjour row: its line counts what is listed, at once.
        d->scansTreeController()->selectScan(d->bonjourBrowserScan());
        HX_TRY_VERIFY(bonjourPane() && bonjourPane()->isVisible(), 20000);
        Scan *scan = d->bonjourBrowserScan();
        QCOMPARE(scan->numberOfServices(), 1);
        QCOMPARE(scan->numberOfServiceInstances(), kServices);
        QCOMPARE(scan->descriptionText1().value_or(QString()), QStringLiteral("1 Service | %1 Service Instances").arg(kServices));
        QVERIFY(HXBonjourBrowserViewControllerTestAccess::noDaemonLabel(bonjourPane())->isHidden());

        QTableView *types = bonjourPane()->serviceAndHostTableView();
        QCOMPARE(tableColumn(types, 1), QStringList { type });
        QCOMPARE(tableColumn(types, 2), QStringList { QString::number(kServices) });
        clickTableRow(types, 0);
        QTableView *instances = bonjourPane()->serviceInstancesTableView();
        QStringList names = tableColumn(instances, 0);
        QCOMPARE(names.size(), kServices);
        names.sort();
        names.removeDuplicates();
        QCOMPARE(names.size(), kServices);
        for (int row = 0; row < kServices; ++row)
            QVERIFY(instances->model()->index(row, 0).data(Qt::UserRole).toBool()); // online

        const QString shots = qEnvironmentVariable("HALVEXO_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            HXItemViewStyle::install(QStringLiteral("Fusion"));
            d->mainWindow()->resize(1280, 760);
            clickTableRow(instances, 3);
            for (const bool dark : { false, true }) {
                QApplication::setPalette(shotPalette(dark));
                QTest::qWait(hx::test::waitMs(300));
                QVERIFY(d->mainWindow()->grab().save(
                    shots + (dark ? QStringLiteral("/bonjour-many-dark.png") : QStringLiteral("/bonjour-many-light.png"))));
            }
            QApplication::setPalette(shotPalette(false));
        }
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_HXBonjourBrowserManyLab, { .hosts = 1 })
#include "tst_HXBonjourBrowserManyLab.moc"
