// Reverse look-ups inside the lab: dnsmasq in host 1 holds PTR records and is the scanner's
// name server; the scanner's hosts file holds the lab's names for the fallback.
#include "FixtureProcess.h"
#include "LabTestMain.h"
#include "net/lookup/HXDNSResolve.h"
#include "platform/HXLog.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QTest>

#include <atomic>

namespace {

struct Recorder : QObject, HXDNSResolveDelegate
{
    QStringList events;
    mutable QMutex mutex;
    QSet<QString> handledHosts;
    void handled(const QVariant &host)
    {
        QMutexLocker lock(&mutex);
        handledHosts.insert(host.isValid() ? host.toString() : QStringLiteral("none"));
    }
    bool wasHandled(const QVariant &host) const
    {
        QMutexLocker lock(&mutex);
        return handledHosts.contains(host.isValid() ? host.toString() : QStringLiteral("none"));
    }
    void dnsNamesResolved(const QStringList &names, const QString &ipAddress, const QVariant &hostObjectId,
        const QVariant &scanObjectId) override
    {
        QVERIFY(MainThread::isCurrent());
        events << QStringLiteral("names %1 %2 %3 %4")
                      .arg(names.join(QLatin1Char(',')), ipAddress, hostObjectId.toString(), scanObjectId.toString());
        handled(hostObjectId);
    }
    void dnsResolveFailed(const QVariant &hostObjectId, const QVariant &scanObjectId) override
    {
        QVERIFY(MainThread::isCurrent());
        events << QStringLiteral("failed %1 %2")
                      .arg(hostObjectId.isValid() ? hostObjectId.toString() : QStringLiteral("none"),
                          scanObjectId.toString());
        handled(hostObjectId);
    }
};

} // namespace

class TestHXDNSResolve : public QObject
{
    Q_OBJECT

    FixtureProcess m_dns;

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab);
        QStringList arguments { "netns", "exec", lab->hostNamespace(1), "dnsmasq", "-k", "--conf-file=/dev/null",
            "--no-resolv", "--no-hosts", "--listen-address=" + NetworkLab::hostAddress(1), "--bind-interfaces",
            "--pid-file=", "-u", "root", "--log-facility=-", "--ptr-record=11.0.18.198.in-addr.arpa,host1.lab",
            "--ptr-record=11.0.18.198.in-addr.arpa,www.host1.lab" };
        // An address with far more names than a host keeps (the answer needs TCP).
        for (int i = 0; i < 40; ++i)
            arguments << QStringLiteral("--ptr-record=240.0.18.198.in-addr.arpa,name-%1.many.lab").arg(i);
        m_dns.start(QStringLiteral("ip"), arguments, QStringLiteral("cleared cache"));
        QVERIFY2(m_dns.isRunning(), qPrintable(m_dns.output()));
        // The scanner's resolv.conf (bind-mounted over /etc/resolv.conf here) names dnsmasq.
        QFile conf(QStringLiteral("/etc/netns/%1/resolv.conf").arg(lab->scannerNamespace()));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write("nameserver " + NetworkLab::hostAddress(1).toLatin1() + "\noptions timeout:1 attempts:1\n");
    }

    void lookUp_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two PTR names in the server's order")
            << NetworkLab::hostAddress(1) << QStringList { "www.host1.lab", "host1.lab" };
        QTest::newRow("no PTR: the hosts file") << NetworkLab::hostAddress(2) << QStringList { "host2.lab" };
        QTest::newRow("no name anywhere") << QStringLiteral("198.18.0.250") << QStringList {};
        QTest::newRow("not an address") << QStringLiteral("host1.lab") << QStringList {};
        QTest::newRow("empty") << QString() << QStringList {};
    }
    void lookUp()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, names);
        QCOMPARE(HXDNSResolve::lookUpNames(address), names);
    }

    void namesPerHostAreCapped()
    {
        QStringList log;
        HXLog::setObserver([&log](const QString &line) { log << line; });
        const QStringList names = HXDNSResolve::lookUpNames(QStringLiteral("198.18.0.240"));
        HXLog::setObserver(nullptr);
        QCOMPARE(names.size(), HXDNSResolve::maxNamesPerHost);
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
        for (const QString &name : names)
            QVERIFY2(name.startsWith(QLatin1String("name-")) && name.endsWith(QLatin1String(".many.lab")), qPrintable(name));
        QCOMPARE(log, QStringList { "WARNING: a reverse DNS answer holds 24 names more than the 16 kept for a host" });
    }

    // On the DNS queue: each worker waits until the main thread has handled its result; the
    // identifiers come back as given, an absent host too.
    void reportsOnTheMainThreadAndWaits()
    {
        Recorder recorder;
        OperationQueue queue(8);
        std::atomic<int> handledBeforeReturn { 0 };
        const QList<QPair<QString, QVariant>> jobs { { NetworkLab::hostAddress(1), QStringLiteral("h1") },
            { QStringLiteral("198.18.0.250"), QVariant() }, { QStringLiteral("198.18.0.251"), QStringLiteral("h9") } };
        for (const auto &[address, host] : jobs)
            queue.addOperation([&, address, host] {
                HXDNSResolve resolve(address, host, QStringLiteral("scan"));
                resolve.setDelegate(&recorder);
                resolve.resolveNames();
                // This worker's report has been handled by now.
                if (recorder.wasHandled(host))
                    ++handledBeforeReturn;
            });
        QVERIFY(queue.waitUntilAllOperationsAreFinished(20000));
        QCOMPARE(handledBeforeReturn.load(), 3);
        QCOMPARE(recorder.events.size(), 3);
        QVERIFY(recorder.events.contains("names www.host1.lab,host1.lab 198.18.0.11 h1 scan"));
        QVERIFY(recorder.events.contains("failed none scan"));
        QVERIFY(recorder.events.contains("failed h9 scan"));
    }

    void goneDelegateGetsNothing()
    {
        auto *recorder = new Recorder;
        HXDNSResolve resolve(NetworkLab::hostAddress(1), 1, 2);
        resolve.setDelegate(recorder);
        delete recorder;
        OperationQueue queue(1);
        queue.addOperation([&] { resolve.resolveNames(); });
        QVERIFY(queue.waitUntilAllOperationsAreFinished(10000));
        QCOMPARE(resolve.names(), (QStringList { "www.host1.lab", "host1.lab" }));
    }
};

HALVEXO_LAB_TEST_MAIN(TestHXDNSResolve, { .hosts = 2 })
#include "tst_HXDNSResolve.moc"
