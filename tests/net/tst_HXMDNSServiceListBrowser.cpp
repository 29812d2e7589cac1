// The DNS-SD engine's bookkeeping, driven through its browser events without a daemon (the
// system bus address points nowhere); the lab test runs it against avahi.
#include "DNSSDTestSupport.h"
#include "FakeClock.h"
#include "HXLogTestAccess.h"
#include "HXMDNSServiceListBrowserTestAccess.h"
#include "Waits.h"
#include "platform/HXLog.h"

#include <QTest>

using TxtMap = QMap<QString, QString>;

namespace {

struct Counters : HXMDNSServiceCounters
{
    int services = -1;
    int instances = -1;
    QDateTime activity;
    void setNumberOfServices(int count) override { services = count; }
    void setNumberOfServiceInstances(int count) override { instances = count; }
    void setLastBonjourActivity(const QDateTime &date) override { activity = date; }
};

HXMDNSServiceBrowser::ResolvedService resolved(const QString &name, const QString &host, const QStringList &addresses,
    std::optional<QByteArray> txt = std::nullopt)
{
    return { name, host, addresses, txt };
}

QByteArray txt(const QList<QByteArray> &entries)
{
    QByteArray wire;
    for (const QByteArray &e : entries)
        wire += char(e.size()) + e;
    return wire;
}

} // namespace

class TestHXMDNSServiceListBrowser : public QObject
{
    Q_OBJECT

    QStringList m_log;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/halvexo-test-bus");
        HXLogTestAccess::setObserver([this](const QString &line) { m_log << line; });
    }
    void cleanupTestCase() { HXLogTestAccess::setObserver(nullptr); }
    void init() { m_log.clear(); }

    // Without a daemon the engine says so once and finds nothing.
    void noDaemonIsLoggedOnce()
    {
        HXMDNSServiceListBrowser list(QStringLiteral("local."));
        list.startBrowsing();
        QVERIFY(list.isBrowsing());
        HXMDNSServiceListBrowser other(QStringLiteral("example.org."));
        other.startBrowsing();
        QTest::qWait(hx::test::waitMs(50));
        const QStringList avahi = m_log.filter(QStringLiteral("avahi"));
        QCOMPARE(avahi.size(), 1);
        QVERIFY(HXMDNSServiceListBrowserTestAccess::foundServices(&list).isEmpty());
        list.stopBrowsing();
        QVERIFY(!list.isBrowsing());
    }

    void typesMakeOneBrowserEach()
    {
        CountingPane pane;
        HXMDNSServiceListBrowser list(QStringLiteral("local."));
        list.setDelegate(&pane);
        list.addServiceType(QStringLiteral("_ssh"), QStringLiteral("_tcp.local."), false);
        QCOMPARE(HXMDNSServiceListBrowserTestAccess::foundServices(&list).keys(), QStringList { "_ssh._tcp." });
        HXMDNSServiceBrowser *browser = list.mdnsServicesToBrowse().value(QStringLiteral("_ssh"));
        QVERIFY(browser);
        QCOMPARE(browser->service().type, QStringLiteral("_ssh._tcp."));
        QCOMPARE(browser->service().domain, QStringLiteral("local."));
        QVERIFY(browser->isSearching());

        // The same type again: one Service, the same browser.
        list.addServiceType(QStringLiteral("_ssh"), QStringLiteral("_tcp.local."), false);
        list.addServiceType(QStringLiteral("_http"), QStringLiteral("_tcp.local."), true);
        QCOMPARE(list.mdnsServicesToBrowse().value(QStringLiteral("_ssh")), browser);
        QCOMPARE(list.sortedServices().size(), 2);
        QCOMPARE(list.sortedServices().first().first, QStringLiteral("_http._tcp."));
        QCOMPARE(pane.types, 2); // not for the one with more coming
        QVERIFY(m_log.isEmpty());

        // A raw type without the domain is used as it is.
        list.addServiceType(QStringLiteral("_ipp"), QStringLiteral("_tcp.example."), false);
        QVERIFY(
            HXMDNSServiceListBrowserTestAccess::foundServices(&list).contains(QStringLiteral("_ipp._tcp.example.")));
        QCOMPARE(m_log, QStringList { "WARNING: #3JEJFd (harmless) - Couldn't find range of domain in raw service "
                                      "type: _ipp._tcp.example." });
    }

    void parseTXTRecord_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<TxtMap>("expected");
        QTest::newRow("one empty string") << QByteArray(1, '\0') << TxtMap { { "", "" } };
        QTest::newRow("later key wins, first = splits")
            << txt({ "a=1", "b", "c=x=y", "a=2" }) << TxtMap { { "a", "2" }, { "b", "" }, { "c", "x=y" } };
        QTest::newRow("empty value") << txt({ "path=" }) << TxtMap { { "path", "" } };
        QTest::newRow("length beyond the data") << txt({ "a=1" }) + QByteArray("\x09short") << TxtMap {};
        QTest::newRow("invalid UTF-8") << txt({ "a=1", "b=\xff" }) << TxtMap {};
        QTest::newRow("no data") << QByteArray() << TxtMap {};
        QTest::newRow("control characters") << txt({ "note=a\nb\x1b" }) << TxtMap { { "note", "ab" } };
    }
    void parseTXTRecord()
    {
        QFETCH(QByteArray, data);
        QFETCH(TxtMap, expected);
        QCOMPARE(HXMDNSServiceBrowser::parseTXTRecord(data), expected);
    }

    void instancesGoOfflineAndComeBack()
    {
        FakeClock clock;
        CountingPane pane;
        Counters counters;
        HXMDNSServiceListBrowser list(QStringLiteral("local."));
        list.setDelegate(&pane);
        list.setFakeScan(&counters);
        for (const char *name : { "_ssh", "_http", "_ipp" })
            list.addServiceType(QString::fromLatin1(name), QStringLiteral("_tcp.local."), false);
        HXMDNSServiceBrowser *ssh = list.mdnsServicesToBrowse().value(QStringLiteral("_ssh"));
        HXMDNSServiceBrowser *http = list.mdnsServicesToBrowse().value(QStringLiteral("_http"));

        ssh->instanceFromResolvedService(resolved("alpha", "alpha.local", { "198.18.0.11" }, txt({ "v=1" })));
        clock.advance(1000);
        ssh->instanceFromResolvedService(resolved("beta", "beta.local", { "198.18.0.12", "fd18::c" }));
        http->instanceFromResolvedService(resolved("Alpha Web", "alpha.local", { "198.18.0.11" }));
        QCOMPARE(counters.services, 3);
        QCOMPARE(counters.instances, 3);
        QCOMPARE(pane.instances, 3);

        const ServiceInstance *beta = instanceNamed(list, "_ssh._tcp.", "beta");
        QVERIFY(beta);
        QCOMPARE(beta->device.hostname, QStringLiteral("beta.local."));
        QCOMPARE(beta->device.ipAddresses, (QStringList { "198.18.0.12", "FD18::C" }));
        QVERIFY(!beta->txtRecordtxtDirectory);

        // Two types of one host: listed twice, the second with the first-seen record.
        QCOMPARE(list.foundDevices().size(), 3);
        QCOMPARE(list.foundDevices().at(0).hostname, QStringLiteral("alpha.local."));
        QCOMPARE(list.foundDevices().at(2).hostname, QStringLiteral("alpha.local."));

        // Offline: same place, the time it went away, counts unchanged.
        clock.advance(5000);
        const QDateTime away = clock.now();
        ssh->instanceRemoved(QStringLiteral("alpha"), 2, 0);
        const ServiceInstance *alpha = instanceNamed(list, "_ssh._tcp.", "alpha");
        QVERIFY(alpha && !alpha->isOnline);
        QCOMPARE(alpha->lastActivity, away);
        QCOMPARE(
            HXMDNSServiceListBrowserTestAccess::foundServices(&list).value("_ssh._tcp.").serviceInstances.first().name,
            QStringLiteral("alpha"));
        QCOMPARE(counters.instances, 3);
        QCOMPARE(counters.activity, away);
        QCOMPARE(pane.instances, 4);

        // Back online in its place, keeping its TXT record when the new resolve has none.
        clock.advance(1000);
        ssh->instanceFromResolvedService(resolved("alpha", "alpha.local", { "198.18.0.11" }));
        alpha = instanceNamed(list, "_ssh._tcp.", "alpha");
        QVERIFY(alpha && alpha->isOnline);
        QCOMPARE(alpha->txtRecordtxtDirectory.value_or(TxtMap {}), (TxtMap { { "v", "1" } }));
        QCOMPARE(
            HXMDNSServiceListBrowserTestAccess::foundServices(&list).value("_ssh._tcp.").serviceInstances.first().name,
            QStringLiteral("alpha"));
        QCOMPARE(list.foundDevices().size(), 3);

        // A name known under another type starts from that instance, TXT included.
        ssh->instanceFromResolvedService(resolved("Alpha Web", "alpha.local", { "198.18.0.11" }));
        const ServiceInstance *web = instanceNamed(list, "_http._tcp.", "Alpha Web");
        QVERIFY(web);
        http->instanceFromResolvedService(resolved("alpha", "alpha.local", { "198.18.0.11" }));
        const ServiceInstance *copy = instanceNamed(list, "_http._tcp.", "alpha");
        QVERIFY(copy);
        QCOMPARE(copy->txtRecordtxtDirectory.value_or(TxtMap {}), (TxtMap { { "v", "1" } }));

        // An unknown name going away changes nothing.
        const int before = pane.instances;
        ssh->instanceRemoved(QStringLiteral("nobody"), 2, 0);
        QCOMPARE(pane.instances, before);
    }

    // A host's record follows its latest resolve; the look-up by address takes the newest record.
    void addressesFollowTheLatestResolve()
    {
        HXMDNSServiceListBrowser list(QStringLiteral("local."));
        list.addServiceType(QStringLiteral("_ssh"), QStringLiteral("_tcp.local."), false);
        list.addServiceType(QStringLiteral("_smb"), QStringLiteral("_tcp.local."), false);
        HXMDNSServiceBrowser *ssh = list.mdnsServicesToBrowse().value(QStringLiteral("_ssh"));
        HXMDNSServiceBrowser *smb = list.mdnsServicesToBrowse().value(QStringLiteral("_smb"));

        ssh->instanceFromResolvedService(resolved("old", "old.local", { "198.18.0.20" }));
        smb->instanceFromResolvedService(resolved("old files", "old.local", { "198.18.0.20" }));
        QCOMPARE(list.hostForAddress("198.18.0.20")->hostname, QStringLiteral("old.local."));

        // The old machine moved; another took its address.
        ssh->instanceFromResolvedService(resolved("old", "old.local", { "198.18.0.21" }));
        ssh->instanceFromResolvedService(resolved("new", "new.local", { "198.18.0.20", "fd18::14" }));
        QCOMPARE(list.hostForAddress("198.18.0.20")->hostname, QStringLiteral("new.local."));
        QCOMPARE(list.hostForAddress("fd18::14")->hostname, QStringLiteral("new.local."));
        QCOMPARE(list.hostForAddress("198.18.0.21")->hostname, QStringLiteral("old.local."));
        QVERIFY(!list.hostForAddress("198.18.0.99"));
        for (const BonjourHost &host : list.foundDevices())
            if (host.hostname == QLatin1String("old.local."))
                QCOMPARE(host.ipAddresses, QStringList { "198.18.0.21" });
        QCOMPARE(instanceNamed(list, "_smb._tcp.", "old files")->device.ipAddresses, QStringList { "198.18.0.21" });
    }

    void namesFromTheNetworkAreCleaned()
    {
        HXMDNSServiceListBrowser list(QStringLiteral("local."));
        list.addServiceType(QStringLiteral("_ssh"), QStringLiteral("_tcp.local."), false);
        HXMDNSServiceBrowser *ssh = list.mdnsServicesToBrowse().value(QStringLiteral("_ssh"));
        ssh->instanceFromResolvedService(resolved("evil\nWARNING: x\x1b", "ev\til.local", { "198.18.0.30" }));
        const ServiceInstance *i = instanceNamed(list, "_ssh._tcp.", "evilWARNING: x");
        QVERIFY(i);
        QCOMPARE(i->device.hostname, QStringLiteral("evil.local."));
        ssh->instanceRemoved(QStringLiteral("evil\nWARNING: x\x1b"), 2, 0);
        QVERIFY(!instanceNamed(list, "_ssh._tcp.", "evilWARNING: x")->isOnline);
    }
};

QTEST_GUILESS_MAIN(TestHXMDNSServiceListBrowser)
#include "tst_HXMDNSServiceListBrowser.moc"
