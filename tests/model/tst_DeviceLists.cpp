#include "HostStoreFixture.h"
#include "HostValues.h"
#include "model/entities/DNS.h"
#include "model/entities/IPv6.h"
#include "model/entities/Port.h"
#include "model/entities/PortResponse.h"

#include <QSignalSpy>

// The lists a scan attaches to a host: DNS names and IPv6 addresses kept equal to what the
// engines report, open ports with their response times, and the one-line texts of them.
class tst_DeviceLists : public QObject
{
    Q_OBJECT

private:

private Q_SLOTS:
    void dnsNamesFollowTheList()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        host->updateDNSNames({ QStringLiteral("nas.home"), QStringLiteral("box.home") });
        QCOMPARE(dnsNames(host), (QStringList { QStringLiteral("box.home"), QStringLiteral("nas.home") }));
        DNS *box = nullptr;
        DNS *nas = nullptr;
        for (DNS *record : host->dnsNames())
            (record->name().toString() == QLatin1String("box.home") ? box : nas) = record;

        const QStringList before = HostStoreFixture::logMessages(host);
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        QVERIFY(
            host->updateNameSet(QStringLiteral("DNS name"), { QStringLiteral("box.home"), QStringLiteral("tv.home") },
                QStringLiteral("name"), QStringLiteral("DNS"), QStringLiteral("dnsNames")));
        QCOMPARE(dnsNames(host), (QStringList { QStringLiteral("box.home"), QStringLiteral("tv.home") }));
        QVERIFY(host->dnsNames().contains(box)); // kept, not replaced
        QVERIFY(!nas->isDeleted()); // taken out of the set, not deleted
        QVERIFY(!nas->host());
        QCOMPARE(HostStoreFixture::logMessages(host).mid(before.size()),
            (QStringList {
                QStringLiteral("Removed DNS name:\nnas.home."), QStringLiteral("New DNS name:\ntv.home.") }));

        // The same list again changes nothing and logs nothing.
        const int entries = host->logs().size();
        QVERIFY(
            !host->updateNameSet(QStringLiteral("DNS name"), { QStringLiteral("tv.home"), QStringLiteral("box.home") },
                QStringLiteral("name"), QStringLiteral("DNS"), QStringLiteral("dnsNames")));
        QCOMPARE(host->logs().size(), entries);

        // An empty list removes every record.
        QVERIFY(host->updateNameSet(
            QStringLiteral("DNS name"), {}, QStringLiteral("name"), QStringLiteral("DNS"), QStringLiteral("dnsNames")));
        QVERIFY(host->dnsNames().isEmpty());
        QVERIFY(!host->updateNameSet(QStringLiteral("x"), { QStringLiteral("a") }, QStringLiteral("name"),
            QStringLiteral("DNS"), QStringLiteral("noSuchRelationship")));
    }

    void dnsListTextIsCachedUntilTheNamesChange()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        QVERIFY(host->dnsListText().isNull());
        host->updateDNSNames({ QStringLiteral("b.home"), QStringLiteral("a.home") });
        const QString text = host->dnsListText();
        QVERIFY(text == QStringLiteral("b.home, a.home") || text == QStringLiteral("a.home, b.home"));
        QCOMPARE(host->name(), text.left(6));

        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->updateDNSNames({ QStringLiteral("a.home"), QStringLiteral("b.home") });
        QVERIFY(spy.isEmpty());
        host->updateDNSNames({});
        QCOMPARE(HostStoreFixture::changedKeys(spy).count(QStringLiteral("dnsListText")), 1);
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("name")));
        QVERIFY(host->dnsListText().isNull());
        QCOMPARE(host->name(), QStringLiteral("10.0.0.7"));
    }

    void loggingOffUpdatesNamesSilently()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        const int entries = host->logs().size();
        host->setIsLogging(false);
        host->updateDNSNames({ QStringLiteral("a.home") });
        host->updateDNSNames({ QStringLiteral("b.home") });
        QCOMPARE(dnsNames(host), QStringList { QStringLiteral("b.home") });
        QCOMPARE(host->logs().size(), entries);
    }

    void ipv6AddressesThroughTheSharedUpdater()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        QVERIFY(host->updateNameSet(QStringLiteral("IPv6"), { QStringLiteral("fe80::1") }, QStringLiteral("address"),
            QStringLiteral("IPv6"), QStringLiteral("ipv6Addresses")));
        QCOMPARE(host->ipv6Addresses().size(), 1);
        QCOMPARE(host->ipv6Addresses().first()->address().toString(), QStringLiteral("fe80::1"));
        QCOMPARE(host->ipv6ListText(), QStringLiteral("fe80::1"));
        QCOMPARE(HostStoreFixture::logMessages(host).last(), QStringLiteral("New IPv6:\nfe80::1."));

        host->updateNameSet(QStringLiteral("IPv6"), { QStringLiteral("fe80::1"), QStringLiteral("2001:db8::7") },
            QStringLiteral("address"), QStringLiteral("IPv6"), QStringLiteral("ipv6Addresses"));
        QCOMPARE(host->ipv6ListText(), QStringLiteral("fe80::1")); // emptied by the engine only
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->resetIPv6ListText();
        QCOMPARE(HostStoreFixture::changedKeys(spy), QStringList { QStringLiteral("ipv6ListText") });
        QCOMPARE(host->ipv6ListText().split(QStringLiteral(", ")).size(), 2);
    }

    void openPortsAndResponseTimes()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->addOpenPort(22, 3.5);
        host->addOpenPort(22, 2.0);
        QCOMPARE(host->ports().size(), 1);
        QCOMPARE(host->ports().first()->number().toInt(), 22);
        QCOMPARE(host->portResponses().size(), 1);
        QCOMPARE(host->portResponses().first()->time(), 2.0);
        QCOMPARE(HostStoreFixture::logMessages(host).filter(QStringLiteral("New Port:")),
            QStringList { QStringLiteral("New Port:\n22.") });
        QCOMPARE(host->portScanToolCompletedNumberOfScans(), 2);
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("portListText")));
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("portScanToolCurrentPortBeingScanned")));

        // Another host shares the Port of the number.
        Device *other = f.newHost(f.newScan(ScanType::Custom, QStringLiteral("Other")), QStringLiteral("10.0.1.7"));
        other->addOpenPort(22, 1.0);
        QCOMPARE(other->ports().first(), host->ports().first());
        QCOMPARE(f.context->fetch<Port>(FetchRequest(Port::entityName())).size(), 1);
        QCOMPARE(f.context->fetch<PortResponse>(FetchRequest(PortResponse::entityName())).size(), 2);
    }

    void portTexts()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("192.168.1.20"));
        QVERIFY(host->portListText().isNull());
        QCOMPARE(host->portListAttributedString(), QString(QLatin1String("")));
        QVERIFY(f.newHost(f.newScan())->portListAttributedString().isNull());

        host->addOpenPort(65002, 1.0);
        host->addOpenPort(65001, 1.0);
        Port *high = Port::uniquePortNumber(65002, f.context.get());
        Port *low = Port::uniquePortNumber(65001, f.context.get());
        const QString expected = QStringList { low->serviceName(), high->serviceName() }.join(QStringLiteral(", "));
        QCOMPARE(host->portListText(), expected);
        const QString links = host->portListAttributedString();
        QCOMPARE(links.count(QStringLiteral(", ")), 1);
        QVERIFY(links.indexOf(low->serviceName()) < links.lastIndexOf(high->serviceName()));

        // The engine removes a closed port; the texts follow.
        host->removeFromMany(QStringLiteral("ports"), low);
        QCOMPARE(host->portListText(), high->serviceName());
    }

    void portTextsSortByServiceName_data()
    {
        QTest::addColumn<QList<int>>("reported");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("links");
        QTest::newRow("afp before ssh") << QList<int> { 548, 22 } << "afp, ssh"
                                        << "<a href=\"afp://192.168.1.20\">afp</a>, "
                                           "<a href=\"ssh://192.168.1.20\">ssh</a>";
        QTest::newRow("an unlisted port by its number text")
            << QList<int> { 22, 65001 } << "65001, ssh"
            << "65001, <a href=\"ssh://192.168.1.20\">ssh</a>"; // "65001://" is no URL
        QTest::newRow("one port") << QList<int> { 22 } << "ssh"
                                  << "<a href=\"ssh://192.168.1.20\">ssh</a>";
    }

    void portTextsSortByServiceName()
    {
        QFETCH(QList<int>, reported);
        QFETCH(QString, text);
        QFETCH(QString, links);
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("192.168.1.20"));
        for (int port : reported)
            host->addOpenPort(port, 1.0);
        QCOMPARE(host->portListText(), text);
        QCOMPARE(host->portListAttributedString(), links);
    }

    // Ports that share a service name (20 and 21, 80 and 8080) list it once in both texts.
    void portTextsNameAServiceOnce()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("192.168.1.20"));
        QSet<QString> services;
        for (int port : { 20, 21, 80, 8080, 22 }) {
            host->addOpenPort(port, 1.0);
            services << Port::uniquePortNumber(port, f.context.get())->serviceName();
        }
        QVERIFY(services.size() < 5); // the table names some of them alike
        const QStringList names = host->portListText().split(QStringLiteral(", "));
        QCOMPARE(QSet<QString>(names.begin(), names.end()), services);
        QCOMPARE(names.size(), services.size());
        const QString links = host->portListAttributedString();
        for (const QString &service : services)
            QVERIFY2(links.count(QLatin1Char('>') + service + QLatin1Char('<')) <= 1, qPrintable(links));
    }

    void foldersString()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        QVERIFY(host->foldersString().isEmpty());
        Scan *lab = f.newScan(ScanType::Folder, QStringLiteral("Bench"));
        Scan *office = f.newScan(ScanType::Folder, QStringLiteral("Office"));
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        lab->addFolderHost(host);
        office->addFolderHost(host);
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("foldersString")));
        const QString text = host->foldersString();
        QVERIFY(text == QStringLiteral("Bench, Office") || text == QStringLiteral("Office, Bench"));
    }
};

QTEST_MAIN(tst_DeviceLists)
#include "tst_DeviceLists.moc"
