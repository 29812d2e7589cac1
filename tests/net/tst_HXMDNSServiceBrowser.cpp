// DNS-SD browsing against real daemons: avahi on a private system bus in the scanner namespace
// (the engine's daemon) and another in host 1 that publishes services with avahi-publish.
#include "FixtureProcess.h"
#include "LabTestMain.h"
#include "DNSSDTestSupport.h"
#include "platform/HXLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One system bus and one avahi daemon, in the calling namespace or in a host namespace.
class AvahiSite
{
public:
    AvahiSite(const QString &dir, const QString &hostName, const QString &interface, const QString &ns = {})
        : m_dir(dir)
        , m_hostName(hostName)
        , m_interface(interface)
        , m_ns(ns)
    {
        QDir().mkpath(m_dir + "/run");
        write("bus.conf",
            "<busconfig><type>system</type><listen>unix:path=" + m_dir
                + "/bus.sock</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                  "<allow own=\"*\"/><allow send_type=\"method_call\"/><allow send_destination=\"*\" "
                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy></busconfig>\n");
        write("avahi.conf",
            "[server]\nhost-name=" + hostName + "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + interface
                + "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\n"
                  "publish-workstation=no\n");
    }
    QString busAddress() const { return "unix:path=" + m_dir + "/bus.sock"; }

    bool startBus() { return start(m_bus, { "dbus-daemon", "--config-file=" + m_dir + "/bus.conf", "--nofork", "--print-address=1" }, "unix:"); }
    // The daemon's pid file is fixed: each daemon gets a private /run/avahi-daemon.
    bool startDaemon()
    {
        return start(m_daemon,
            { "unshare", "-m", "sh", "-c",
                "mount --bind " + m_dir + "/run /run/avahi-daemon && exec avahi-daemon -f " + m_dir
                    + "/avahi.conf --no-drop-root --no-chroot --no-rlimits" },
            "Server startup complete");
    }
    void stopDaemon() { m_daemon.stop(); }
    bool publish(FixtureProcess &process, const QStringList &args)
    {
        return start(process, QStringList { "avahi-publish", "-s" } + args, "Established under name");
    }
    QString output() const { return m_daemon.output(); }

private:
    void write(const QString &name, const QString &text)
    {
        QFile file(m_dir + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }
    bool start(FixtureProcess &process, const QStringList &argv, const QString &ready)
    {
        QStringList command = QStringList { "env", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress() } + argv;
        if (!m_ns.isEmpty())
            command = QStringList { "netns", "exec", m_ns } + command;
        const QString program = m_ns.isEmpty() ? command.takeFirst() : QStringLiteral("ip");
        return process.start(program, command, ready, 10000);
    }

    QString m_dir, m_hostName, m_interface, m_ns;
    FixtureProcess m_bus, m_daemon;
};

} // namespace

class TestHXMDNSServiceBrowser : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AvahiSite> m_scanner;
    std::unique_ptr<AvahiSite> m_host;
    FixtureProcess m_web, m_shell, m_printer;
    std::unique_ptr<HXMDNSServiceListBrowser> m_list;
    CountingPane m_pane;
    QStringList m_log;

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab && m_dir.isValid());
        QVERIFY(QDir().mkpath(QStringLiteral("/run/avahi-daemon")));
        QDir().mkpath(m_dir.path() + "/scanner");
        QDir().mkpath(m_dir.path() + "/host");
        m_scanner = std::make_unique<AvahiSite>(m_dir.path() + "/scanner", "scanner", "br0");
        m_host = std::make_unique<AvahiSite>(m_dir.path() + "/host", "hostone", "eth0", lab->hostNamespace(1));
        QVERIFY(m_scanner->startBus());
        QVERIFY(m_host->startBus());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_scanner->busAddress().toUtf8());
        HXLog::setObserver([this](const QString &line) { m_log << line; });
    }
    void cleanupTestCase()
    {
        m_list.reset();
        HXLog::setObserver(nullptr);
    }

    void withoutADaemonNothingIsFound()
    {
        m_list = std::make_unique<HXMDNSServiceListBrowser>(QStringLiteral("local."));
        m_list->setDelegate(&m_pane);
        m_list->startBrowsing();
        QTRY_COMPARE(m_log.filter("avahi").size(), 1);
        QTest::qWait(300);
        QCOMPARE(m_log.filter("avahi").size(), 1);
        QVERIFY(m_list->foundServices().isEmpty());
    }

    // The daemon appears: types, instances, their host, address and TXT record.
    void servicesAreFoundAndResolved()
    {
        QVERIFY2(m_scanner->startDaemon(), qPrintable(m_scanner->output()));
        QVERIFY2(m_host->startDaemon(), qPrintable(m_host->output()));
        QVERIFY(m_host->publish(m_web, { "Probe Web", "_http._tcp", "8080", "path=/x", "note=a=b" }));
        QVERIFY(m_host->publish(m_shell, { "Probe Shell", "_ssh._tcp", "22" }));
        QTRY_VERIFY_WITH_TIMEOUT(instanceNamed(*m_list, "_http._tcp.", "Probe Web")
                && instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell"),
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
        QTRY_VERIFY_WITH_TIMEOUT(!instanceNamed(*m_list, "_http._tcp.", "Probe Web")->isOnline, 5000);
        QVERIFY(instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell")->isOnline);
    }

    // The daemon restarts: the engine connects again and browsing goes on.
    void browsingResumesAfterADaemonRestart()
    {
        m_log.clear();
        m_scanner->stopDaemon();
        QTRY_COMPARE_WITH_TIMEOUT(m_log.filter("avahi").size(), 1, 5000);
        QVERIFY(m_host->publish(m_printer, { "Probe Printer", "_ipp._tcp", "631", "rp=queue" }));
        QVERIFY(m_host->publish(m_web, { "Probe Web", "_http._tcp", "8080", "path=/y" }));
        QVERIFY2(m_scanner->startDaemon(), qPrintable(m_scanner->output()));
        QTRY_VERIFY_WITH_TIMEOUT(instanceNamed(*m_list, "_ipp._tcp.", "Probe Printer"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(instanceNamed(*m_list, "_http._tcp.", "Probe Web")->isOnline, 10000);
        QCOMPARE(instanceNamed(*m_list, "_http._tcp.", "Probe Web")->txtRecordtxtDirectory->value("path"),
            QStringLiteral("/y"));
        QVERIFY(instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell")->isOnline);
        QCOMPARE(m_list->foundServices().size(), 3);
        QCOMPARE(m_log.filter("avahi").size(), 1);
    }

    // Stopped and started again by its owner: the known types' browsers search again too.
    void aStoppedEngineResumesItsTypes()
    {
        m_list->stopBrowsing();
        m_shell.stop();
        QTest::qWait(500);
        QVERIFY(instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell")->isOnline); // not watched while stopped
        QVERIFY(m_host->publish(m_shell, { "Probe Shell 2", "_ssh._tcp", "22" }));
        m_list->startBrowsing();
        QTRY_VERIFY_WITH_TIMEOUT(instanceNamed(*m_list, "_ssh._tcp.", "Probe Shell 2"), 10000);
    }
};

HALVEXO_LAB_TEST_MAIN(TestHXMDNSServiceBrowser, { .hosts = 1 })
#include "tst_HXMDNSServiceBrowser.moc"
