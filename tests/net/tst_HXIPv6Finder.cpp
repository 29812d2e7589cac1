// IPv6 addresses of host names from the scanner namespace's hosts file.
#include "LabTestMain.h"
#include "Waits.h"
#include "net/lookup/HXIPv6Finder.h"
#include "platform/MainThread.h"

#include <QFile>
#include <QTest>

namespace {

struct Recorder : QObject, HXIPv6FinderDelegate
{
    QList<QPair<QStringList, QVariant>> reports;
    void didRespondWithIPv6Addresses(const QStringList &addresses, const QVariant &hostObjectId) override
    {
        QVERIFY(MainThread::isCurrent());
        reports.append({ addresses, hostObjectId });
    }
};

} // namespace

class TestHXIPv6Finder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QFile hosts(QStringLiteral("/etc/netns/%1/hosts").arg(NetworkLab::current()->scannerNamespace()));
        QVERIFY(hosts.open(QIODevice::Append));
        hosts.write("fd18::1:b\tsix.lab six-alias.lab\n"
                    "fd18::2:c\tdual.lab\n"
                    "198.18.0.12\tdual.lab\n");
    }

    // The canonical name first, each address once although the resolver lists it per socket type.
    void addressesForHostname()
    {
        QCOMPARE(HXIPv6Finder::addressesForHostname("six-alias.lab"), (QStringList { "six.lab", "FD18::1:B" }));
        QCOMPARE(HXIPv6Finder::addressesForHostname("host1.lab"), QStringList { "host1.lab" });
        QCOMPARE(HXIPv6Finder::addressesForHostname("nowhere.lab"), QStringList {});
    }

    void findIPv6AddressForHostnames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("one name, upper case") << QStringList { "six.lab" } << QStringList { "FD18::1:B" };
        QTest::newRow("two names of one address")
            << QStringList { "six.lab", "six-alias.lab" } << QStringList { "FD18::1:B", "FD18::1:B" };
        QTest::newRow("IPv4 and IPv6") << QStringList { "dual.lab", "host2.lab" } << QStringList { "FD18::2:C" };
        QTest::newRow("IPv4 only") << QStringList { "host1.lab" } << QStringList {};
        QTest::newRow("unknown name") << QStringList { "nowhere.lab", "six.lab" } << QStringList { "FD18::1:B" };
        QTest::newRow("no names") << QStringList {} << QStringList {};
    }
    void findIPv6AddressForHostnames()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, addresses);
        Recorder recorder;
        HXIPv6Finder finder;
        QCOMPARE(finder.ipv6OperationQueue().maxConcurrentOperationCount(), 5);
        finder.setDelegate(&recorder);
        finder.findIPv6AddressForHostnames(names, QStringLiteral("host-7"));
        HX_TRY_COMPARE(recorder.reports.size(), 1, 5000);
        QCOMPARE(recorder.reports.first().first, addresses);
        QCOMPARE(recorder.reports.first().second, QVariant(QStringLiteral("host-7")));
    }

    void goneDelegateGetsNothing()
    {
        HXIPv6Finder finder;
        auto *recorder = new Recorder;
        finder.setDelegate(recorder);
        finder.findIPv6AddressForHostnames({ "six.lab" }, 1);
        delete recorder;
        QVERIFY(finder.ipv6OperationQueue().waitUntilAllOperationsAreFinished(hx::test::waitMs(10000)));
        QTest::qWait(hx::test::waitMs(20)); // the report was queued to the main thread: it finds no delegate
    }

    void isIPv6AddressText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("full") << "2001:0db8:0000:0000:0000:ff00:0042:8329" << true;
        QTest::newRow("compressed, lower case") << "fe80::1ff:fe23:4567:890a" << true;
        QTest::newRow("blanks around") << "  ::1 " << true;
        QTest::newRow("IPv4 tail") << "::ffff:198.18.0.11" << true;
        QTest::newRow("IPv4") << "198.18.0.11" << false;
        QTest::newRow("name") << "six.lab" << false;
        QTest::newRow("two compressions") << "1::2::3" << false;
        QTest::newRow("group too long") << "12345::1" << false;
    }
    void isIPv6AddressText()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        QCOMPARE(HXIPv6Finder::isIPv6AddressText(text), passes);
    }
};

HALVEXO_LAB_TEST_MAIN(TestHXIPv6Finder, { .hosts = 2 })
#include "tst_HXIPv6Finder.moc"
