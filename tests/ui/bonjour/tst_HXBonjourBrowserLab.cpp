// The Bonjour pane of the real application against avahi daemons in a lab: the scanner's daemon
// on a private system bus, and one in host 1 that publishes with avahi-publish. Services appear
// with their instances and details, an instance that goes away stays listed offline, a new one
// shows up; leaving the pane keeps the application's "local." browser running.

#include "../../app/AppHarness.h"
#include "AvahiSite.h"
#include "BonjourPaneSupport.h"
#include "FixtureProcess.h"
#include "HXBonjourBrowserViewControllerTestAccess.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "engine/HXScanController.h"
#include "ui/bonjour/HXBonjourBrowserViewController.h"
#include "ui/mainwindow/HXMainWindow.h"
#include "ui/mainwindow/HXMainWindowController.h"
#include "ui/mainwindow/HXViewControllerManager.h"
#include "ui/models/HXTreeController.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

class tst_HXBonjourBrowserLab : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    AvahiLabSites m_sites;
    FixtureProcess m_web, m_shell, m_printer;
    std::unique_ptr<AppHarness> h;

    // The values of the rows with that label, top to bottom, joined by blanks.
    static QString detail(const QString &label)
    {
        QStringList values;
        for (const auto &[name, value] : HXBonjourBrowserViewControllerTestAccess::detailRows(bonjourPane()))
            if (name == label)
                values << value;
        return values.join(QLatin1Char(' '));
    }

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab && m_dir.isValid());
        QVERIFY(m_sites.startBuses(m_dir.path(), *lab));
        QVERIFY2(m_sites.scanner->startDaemon(), qPrintable(m_sites.scanner->output()));
        QVERIFY2(m_sites.host->startDaemon(), qPrintable(m_sites.host->output()));
        QVERIFY(m_sites.host->publish(m_web, { "Probe Web", "_http._tcp", "8080", "path=/x" }));
        QVERIFY(m_sites.host->publish(m_shell, { "Probe Shell", "_ssh._tcp", "22" }));

        h = std::make_unique<AppHarness>();
        h->useTheMachinesNetwork(); // the lab's
        QVERIFY(openOnBonjour(*h));
    }
    void cleanupTestCase()
    {
        if (auto *window = HXViewControllerManager::sharedInstance()->existingMainWindowController())
            window->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        h.reset();
    }

    void servicesAppearWithTheirDetails()
    {
        QTableView *types = bonjourPane()->serviceAndHostTableView();
        HX_TRY_VERIFY(
            tableColumn(types, 1).contains("_http._tcp.") && tableColumn(types, 1).contains("_ssh._tcp."), 15000);
        clickTableRow(types, int(tableColumn(types, 1).indexOf("_http._tcp.")));
        QTableView *instances = bonjourPane()->serviceInstancesTableView();
        HX_TRY_COMPARE(tableColumn(instances, 0), QStringList { "Probe Web" }, 10000);
        HX_TRY_COMPARE(detail("Path"), QStringLiteral("/x"), 10000);
        QCOMPARE(detail("Name"), QStringLiteral("Probe Web"));
        QCOMPARE(detail("Host Name"), QStringLiteral("hostone.local."));
        QCOMPARE(detail("Port"), QStringLiteral("8080"));
        // The IPv4 address and avahi's link-local IPv6 one, shown in reverse order.
        const QStringList addresses = detail("IP Address").split(' ');
        QCOMPARE(addresses.last(), NetworkLab::hostAddress(1));
        QVERIFY2(addresses.size() == 1 || addresses.first().startsWith("FE80::"), qPrintable(addresses.join(' ')));
        QCOMPARE(tableColumn(types, 2).at(tableColumn(types, 1).indexOf("_http._tcp.")), QStringLiteral("1"));
    }

    void aServiceThatGoesStaysOfflineAndANewOneAppears()
    {
        QTableView *instances = bonjourPane()->serviceInstancesTableView();
        m_web.stop();
        HX_TRY_VERIFY(!instances->model()->index(0, 0).data(Qt::UserRole).toBool(), 10000);
        QCOMPARE(tableColumn(instances, 0), QStringList { "Probe Web" });
        QVERIFY(m_sites.host->publish(m_web, { "Probe Web 2", "_http._tcp", "8081" }));
        HX_TRY_COMPARE(tableColumn(instances, 0), QStringList({ "Probe Web", "Probe Web 2" }), 10000);
        QVERIFY(instances->model()->index(1, 0).data(Qt::UserRole).toBool());
        QVERIFY(m_sites.host->publish(m_printer, { "Probe Printer", "_ipp._tcp", "631" }));
        HX_TRY_VERIFY(tableColumn(bonjourPane()->serviceAndHostTableView(), 1).contains("_ipp._tcp."), 10000);
    }

    void leavingThePaneKeepsTheLocalBrowser()
    {
        AppDelegate *d = h->delegate.get();
        HXMDNSServiceListBrowser *local = HXScanController::sharedInstance()->mdnsLocalServiceListBrowser();
        QCOMPARE(bonjourPane()->mdnsServiceListBrowser(), local);
        d->scansTreeController()->selectScan(d->allHostsScan());
        HX_TRY_VERIFY(!bonjourPane(), 5000);
        QVERIFY(local->isBrowsing());
        QCOMPARE(d->bonjourBrowserScan()->numberOfServices(), 3);
    }
};

HALVEXO_LAB_TEST_MAIN_WITH_APP(QApplication, tst_HXBonjourBrowserLab, { .hosts = 1 })
#include "tst_HXBonjourBrowserLab.moc"
