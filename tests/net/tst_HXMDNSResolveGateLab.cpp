// More instances than resolves may be in flight, on a host that publishes no IPv6 address (the
// IPv6 half of every resolve stays unanswered): an instance whose IPv4 address is in gives its
// place to the next one, so every instance is listed while the first ones' IPv6 halves are still
// out, not held back until their deadlines. Real avahi daemons in a lab; the resolves' deadlines
// run on a fake clock the test advances.
#include "AvahiSite.h"
#include "DNSSDTestSupport.h"
#include "FakeClock.h"
#include "HXLogTestAccess.h"
#include "HXMDNSServiceListBrowserTestAccess.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "platform/HXLog.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

constexpr int kInstances = 48; // more than the 32 resolves in flight
const QString kType = QStringLiteral("_http._tcp.");

// Records, when the type's last instance is listed, how many of its resolves are still out.
struct RecordingPane : CountingPane
{
    HXMDNSServiceListBrowser *list = nullptr;
    int outstandingWhenAllListed = -1;
    void serviceInstancesDidChange() override
    {
        CountingPane::serviceInstancesDidChange();
        const auto service = HXMDNSServiceListBrowserTestAccess::foundServices(list).constFind(kType);
        HXMDNSServiceBrowser *browser = list->mdnsServicesToBrowse().value(QStringLiteral("_http"));
        if (outstandingWhenAllListed < 0 && browser
            && service != HXMDNSServiceListBrowserTestAccess::foundServices(list).cend()
            && service->serviceInstances.size() == kInstances)
            outstandingWhenAllListed = int(browser->servicesToResolve().size());
    }
};

} // namespace

class tst_HXMDNSResolveGateLab : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    QTemporaryDir m_dir;
    AvahiLabSites m_sites;
    QStringList m_log;

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab && m_dir.isValid());
        QVERIFY(m_sites.startBuses(m_dir.path(), *lab));
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
        const QString services = m_dir.path() + QStringLiteral("/services");
        QVERIFY(AvahiSite::writeServiceFiles(
            services, kInstances, QStringLiteral("_http._tcp"), QStringLiteral("Gate Web")));
        m_sites.host->publishNoIPv6Address();
        QVERIFY2(m_sites.scanner->startDaemon(), qPrintable(m_sites.scanner->output()));
        QVERIFY2(m_sites.host->startDaemon(services), qPrintable(m_sites.host->output()));
        HX_TRY_VERIFY(m_sites.host->outputCount(QStringLiteral("successfully established")) == kInstances, 60000);
    }
    void cleanupTestCase() { HXLogTestAccess::setObserver(nullptr); }

    void everyInstanceIsListedWhileItsIPv6HalfIsOut()
    {
        HXMDNSServiceListBrowser list(QStringLiteral("local."));
        RecordingPane pane;
        pane.list = &list;
        list.setDelegate(&pane);
        list.startBrowsing();
        HX_TRY_VERIFY(pane.outstandingWhenAllListed >= 0, 60000);
        // None of them had to end for the last ones to be resolved.
        QCOMPARE(pane.outstandingWhenAllListed, kInstances);
        for (const ServiceInstance &instance :
            HXMDNSServiceListBrowserTestAccess::foundServices(&list).value(kType).serviceInstances) {
            QVERIFY(instance.isOnline);
            QCOMPARE(instance.device.ipAddresses, QStringList { NetworkLab::hostAddress(1) });
        }

        // Their deadlines: the resolves end without another attempt or a warning; the instances stay.
        m_clock.advance(1000);
        HX_TRY_VERIFY(list.mdnsServicesToBrowse().value(QStringLiteral("_http"))->servicesToResolve().isEmpty(), 5000);
        QCOMPARE(m_log.filter(QStringLiteral("#4//$fjqqf")).size(), 0);
        QCOMPARE(
            HXMDNSServiceListBrowserTestAccess::foundServices(&list).value(kType).serviceInstances.size(), kInstances);
        for (const ServiceInstance &instance :
            HXMDNSServiceListBrowserTestAccess::foundServices(&list).value(kType).serviceInstances)
            QVERIFY(instance.isOnline);
    }
};

HALVEXO_LAB_TEST_MAIN(tst_HXMDNSResolveGateLab, { .hosts = 1 })
#include "tst_HXMDNSResolveGateLab.moc"
