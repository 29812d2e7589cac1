// Reverse look-ups inside the lab: dnsmasq in host 1 holds PTR records and is the scanner's
// name server; the scanner's hosts file holds the lab's names for the fallback.
#include "FixtureProcess.h"
#include "HXLogTestAccess.h"
#include "LabTestMain.h"
#include "Waits.h"
#include "net/lookup/HXDNSResolve.h"
#include "platform/HXLog.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <atomic>
#include <csignal>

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

    // The scanner's resolv.conf (bind-mounted over /etc/resolv.conf here) names `server`: dnsmasq,
    // or a host without one (the look-up meets a closed port).
    static bool rewriteServer(const QString &server)
    {
        QFile conf(QStringLiteral("/etc/netns/%1/resolv.conf").arg(NetworkLab::current()->scannerNamespace()));
        return conf.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && conf.write("nameserver " + server.toLatin1() + "\noptions timeout:1 attempts:1\n") > 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        NetworkLab *lab = NetworkLab::current();
        QVERIFY(lab);
        QStringList arguments { "netns", "exec", lab->hostNamespace(1), "dnsmasq", "-k", "--conf-file=/dev/null",
            "--no-resolv", "--no-hosts", "--listen-address=" + NetworkLab::hostAddress(1), "--bind-interfaces",
            "--pid-file=", "-u", "root", "--log-facility=-", "--local=/0.18.198.in-addr.arpa/",
            "--ptr-record=11.0.18.198.in-addr.arpa,host1.lab", "--ptr-record=11.0.18.198.in-addr.arpa,www.host1.lab",
            // Names the server knows, but with no PTR record: NOERROR with no answer, and
            // NOERROR with an alias only.
            "--txt-record=252.0.18.198.in-addr.arpa,no name here", "--host-record=alias.lab,198.18.1.99",
            "--cname=253.0.18.198.in-addr.arpa,alias.lab" };
        // An address with far more names than a host keeps (the answer needs TCP).
        for (int i = 0; i < 40; ++i)
            arguments << QStringLiteral("--ptr-record=240.0.18.198.in-addr.arpa,name-%1.many.lab").arg(i);
        m_dns.start(QStringLiteral("ip"), arguments, QStringLiteral("cleared cache"));
        QVERIFY2(m_dns.isRunning(), qPrintable(m_dns.output()));
        QVERIFY(rewriteServer(NetworkLab::hostAddress(1)));
    }

    // With the server answering, and with it stopped (its time-out) or gone (its port closed):
    // only the server's word that there is no name (NXDOMAIN, or NOERROR without a PTR record)
    // tells that there is none; the hosts file still names.
    void lookUp_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("outcome");
        const int names = int(HXDNSResolve::Outcome::Names), none = int(HXDNSResolve::Outcome::NoName),
                  nothing = int(HXDNSResolve::Outcome::NoAnswer);
        const QString host1 = NetworkLab::hostAddress(1), host2 = NetworkLab::hostAddress(2);
        QTest::newRow("two PTR names in the server's order")
            << "answers" << host1 << QStringList { "www.host1.lab", "host1.lab" } << names;
        QTest::newRow("no PTR: the hosts file") << "answers" << host2 << QStringList { "host2.lab" } << names;
        QTest::newRow("no name anywhere") << "answers" << QStringLiteral("198.18.0.250") << QStringList {} << none;
        QTest::newRow("NOERROR without an answer")
            << "answers" << QStringLiteral("198.18.0.252") << QStringList {} << none;
        QTest::newRow("NOERROR with an alias only")
            << "answers" << QStringLiteral("198.18.0.253") << QStringList {} << none;
        QTest::newRow("not an address") << "answers" << QStringLiteral("host1.lab") << QStringList {} << nothing;
        QTest::newRow("empty") << "answers" << QString() << QStringList {} << nothing;
        for (const QString server : { "silent", "gone" }) {
            QTest::addRow("server %s: no answer", qPrintable(server))
                << server << QStringLiteral("198.18.0.250") << QStringList {} << nothing;
            QTest::addRow("server %s: the hosts file", qPrintable(server))
                << server << host2 << QStringList { "host2.lab" } << names;
        }
    }
    void lookUp()
    {
        QFETCH(QString, server);
        QFETCH(QString, address);
        QFETCH(QStringList, names);
        QFETCH(int, outcome);
        const auto answerAgain = qScopeGuard([&] {
            ::kill(pid_t(m_dns.pid()), SIGCONT);
            rewriteServer(NetworkLab::hostAddress(1));
        });
        if (server == QLatin1String("silent"))
            QCOMPARE(::kill(pid_t(m_dns.pid()), SIGSTOP), 0);
        if (server == QLatin1String("gone"))
            QVERIFY(rewriteServer(NetworkLab::hostAddress(2)));
        HXDNSResolve::Outcome got = HXDNSResolve::Outcome::Names;
        QCOMPARE(HXDNSResolve::lookUpNames(address, &got), names);
        QCOMPARE(int(got), outcome);
    }

    void namesPerHostAreCapped()
    {
        QStringList log;
        HXLogTestAccess::setObserver([&log](const QString &line) { log << line; });
        const QStringList names = HXDNSResolve::lookUpNames(QStringLiteral("198.18.0.240"));
        HXLogTestAccess::setObserver(nullptr);
        QCOMPARE(names.size(), HXDNSResolve::maxNamesPerHost);
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
        for (const QString &name : names)
            QVERIFY2(
                name.startsWith(QLatin1String("name-")) && name.endsWith(QLatin1String(".many.lab")), qPrintable(name));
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
        QVERIFY(queue.waitUntilAllOperationsAreFinished(hx::test::waitMs(20000)));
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
        QVERIFY(queue.waitUntilAllOperationsAreFinished(hx::test::waitMs(10000)));
        QCOMPARE(resolve.names(), (QStringList { "www.host1.lab", "host1.lab" }));
    }
};

HALVEXO_LAB_TEST_MAIN(TestHXDNSResolve, { .hosts = 2 })
#include "tst_HXDNSResolve.moc"
