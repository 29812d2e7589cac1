// DNS-SD browsing against real daemons: avahi on a private system bus in the scanner namespace
// (the engine's daemon) and another in host 1 that publishes services with avahi-publish.
#include "AvahiSite.h"
#include "DNSSDTestSupport.h"
#include "FixtureProcess.h"
#include "HXLogTestAccess.h"
#include "HXMDNSServiceListBrowserTestAccess.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "platform/HXLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestHXMDNSServiceBrowser : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    AvahiLabSites m_sites;
    FixtureProcess m_web, m_shell, m_printer;
    std::unique_ptr<HXMDNSServiceListBrowser> m_list;
    CountingPane m_pane;
    QStringList m_log;

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab && m_dir.isValid());
        QVERIFY(m_sites.startBuses(m_dir.path(), *lab));
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
    }
    void cleanupTestCase()
    {
        m_list.reset();
        HXLogTestAccess::setObserver(nullptr);
    }

    void withoutADaemonNothingIsFound()
    {
        m_list = std::make_unique<HXMDNSServiceListBrowser>(QStringLiteral("local."));
        m_list->setDelegate(&m_pane);
        m_list->startBrowsing();
        HX_TRY_COMPARE(m_log.filter("avahi").size(), 1, 5000);
        QTest::qWait(hx::test::waitMs(300));
        QCOMPARE(m_log.filter("avahi").size(), 1);
        QVERIFY(HXMDNSServiceListBrowserTestAccess::foundServices(m_list.get()).isEmpty());
    }

    // The daemon appears: types, instances, their host, address and TXT record.
    void servicesAreFoundAndResolved()
    {
        QVERIFY2(m_sites.scanner->startDaemon(), qPrintable(m_sites.scanner->output()));
        QVERIFY2(m_sites.host->startDaemon(), qPrintable(m_sites.host->output()));
        QVERIFY(m_sites.host->publish(m_web, { "Probe Web", "_http._tcp", "8080", "path=/x", "note=a=b" }));
        QVERIFY(m_sites.host->publish(m_shell, { "Probe Shell", "_ssh._tcp", "22" }));
        HX_TRY_VERIFY(
            instanceNamed(*m_list, "_http._tcp.", "Probe Web") && instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell"),
            10000);
        QVERIFY(m_list->mdnsServicesToBrowse().contains("_http"));
        QVERIFY(m_pane.types >= 2 && m_pane.instances >= 2);

        const ServiceInstance *web = instanceNamed(*m_list, "_http._tcp.", "Probe Web");
        QVERIFY(web->isOnline);
        QCOMPARE(web->device.hostname, QStringLiteral("hostone.local."));
        // The IPv4 address, then the IPv6 ones (avahi also announces the link-local address).
        QVERIFY2(web->device.ipAddresses.value(0) == NetworkLab::hostAddress(1), qPrintable(web->device.ipAddresses.join(' ')));
        for (const QString &address : web->device.ipAddresses.mid(1))
            QVERIFY2(address.startsWith("FE80::"), qPrintable(address));
        QCOMPARE(web->txtRecordtxtDirectory.value_or(QMap<QString, QString> {}),
            (QMap<QString, QString> { { "path", "/x" }, { "note", "a=b" } }));
        QCOMPARE(m_list->hostForAddress(NetworkLab::hostAddress(1))->hostname, QStringLiteral("hostone.local."));
        // One host, two types: listed twice.
        QCOMPARE(m_list->foundDevices().size(), 2);
    }

    void aRemovedServiceGoesOffline()
    {
        m_web.stop();
        HX_TRY_VERIFY(!instanceNamed(*m_list, "_http._tcp.", "Probe Web")->isOnline, 5000);
        QVERIFY(instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell")->isOnline);
    }

    // The daemon restarts: the engine connects again and browsing goes on.
    void browsingResumesAfterADaemonRestart()
    {
        m_log.clear();
        m_sites.scanner->stopDaemon();
        HX_TRY_COMPARE(m_log.filter("avahi").size(), 1, 5000);
        QVERIFY(m_sites.host->publish(m_printer, { "Probe Printer", "_ipp._tcp", "631", "rp=queue" }));
        QVERIFY(m_sites.host->publish(m_web, { "Probe Web", "_http._tcp", "8080", "path=/y" }));
        QVERIFY2(m_sites.scanner->startDaemon(), qPrintable(m_sites.scanner->output()));
        HX_TRY_VERIFY(instanceNamed(*m_list, "_ipp._tcp.", "Probe Printer"), 10000);
        HX_TRY_VERIFY(instanceNamed(*m_list, "_http._tcp.", "Probe Web")->isOnline, 10000);
        QCOMPARE(instanceNamed(*m_list, "_http._tcp.", "Probe Web")->txtRecordtxtDirectory->value("path"),
            QStringLiteral("/y"));
        QVERIFY(instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell")->isOnline);
        QCOMPARE(HXMDNSServiceListBrowserTestAccess::foundServices(m_list.get()).size(), 3);
        QCOMPARE(m_log.filter("avahi").size(), 1);
    }

    // Stopped and started again by its owner: the known types' browsers search again too.
    void aStoppedEngineResumesItsTypes()
    {
        m_list->stopBrowsing();
        m_shell.stop();
        QTest::qWait(hx::test::waitMs(500));
        QVERIFY(instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell")->isOnline); // not watched while stopped
        QVERIFY(m_sites.host->publish(m_shell, { "Probe Shell 2", "_ssh._tcp", "22" }));
        m_list->startBrowsing();
        HX_TRY_VERIFY(instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell 2"), 10000);
    }
};

HALVEXO_LAB_TEST_MAIN(TestHXMDNSServiceBrowser, { .hosts = 1 })
#include "tst_HXMDNSServiceBrowser.moc"
