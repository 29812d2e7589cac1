#include "HostStoreFixture.h"
#include "model/entities/CustomVendor.h"
#include "model/entities/DNS.h"
#include "model/entities/Hop.h"
#include "model/entities/IPv6.h"
#include "model/entities/Ping.h"
#include "model/entities/Port.h"
#include "model/entities/PortResponse.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// The small records of a host (pings, port responses, hops, DNS names, IPv6 addresses,
// change-log lines): their derived values, and that they come back from the store file.
class tst_HostRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void colourOfATime_data()
    {
        QTest::addColumn<QVariant>("time");
        QTest::addColumn<QString>("colour");
        QTest::newRow("1700") << QVariant(1700.0) << "green";
        QTest::newRow("99999") << QVariant(99999.0) << "green";
        QTest::newRow("0") << QVariant(0.0) << "orange";
        QTest::newRow("-1") << QVariant(-1.0) << "red";
        QTest::newRow("-99999") << QVariant(-99999.0) << "red";
        QTest::newRow("100000") << QVariant(100000.0) << "white";
        QTest::newRow("-100000") << QVariant(-100000.0) << "white";
        QTest::newRow("none") << QVariant() << "white";
        QTest::newRow("not a number") << QVariant(std::nan("")) << "white";
    }

    void colourOfATime()
    {
        QFETCH(QVariant, time);
        QFETCH(QString, colour);
        const QHash<QString, QColor> colours { { QStringLiteral("green"), QColor(40, 205, 65) },
            { QStringLiteral("orange"), QColor(255, 149, 0) }, { QStringLiteral("red"), QColor(255, 59, 48) },
            { QStringLiteral("white"), QColor(255, 255, 255) } };
        HostStoreFixture f;
        auto *ping = f.context->insert<Ping>();
        ping->setTime(time);
        QCOMPARE(ping->color(), colours.value(colour));
        auto *hop = f.context->insert<Hop>();
        hop->setResponseTime(time);
        QCOMPARE(hop->color(), colours.value(colour));
        QCOMPARE(ping->valueForKey(QStringLiteral("color")).value<QColor>(), colours.value(colour));
    }

    void unsignedTime_data()
    {
        QTest::addColumn<QVariant>("time");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("-1") << QVariant(-1.0) << QVariant(0.0);
        QTest::newRow("0") << QVariant(0.0) << QVariant(0.0);
        QTest::newRow("12") << QVariant(12.0) << QVariant(12.0);
        QTest::newRow("-0.5 truncates to 0") << QVariant(-0.5) << QVariant(-0.5);
        QTest::newRow("none") << QVariant() << QVariant();
    }

    void unsignedTime()
    {
        QFETCH(QVariant, time);
        QFETCH(QVariant, expected);
        HostStoreFixture f;
        auto *ping = f.context->insert<Ping>();
        ping->setTime(time);
        const QVariant value = ping->unsingendTime();
        QCOMPARE(value.isNull(), expected.isNull());
        if (!expected.isNull())
            QCOMPARE(value.toDouble(), expected.toDouble());
    }

    void pingStatisticsOverAHost()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        for (double t : { -1.0, 4.0, 2.0 })
            host->addPing(t);
        const QVariant self = kvc::objectValue(host);
        QCOMPARE(kvc::valueForKeyPath(self, QStringLiteral("pings.@min.unsingendTime")).toDouble(), 0.0);
        QCOMPARE(kvc::valueForKeyPath(self, QStringLiteral("pings.@max.unsingendTime")).toDouble(), 4.0);
        QCOMPARE(kvc::valueForKeyPath(self, QStringLiteral("pings.@avg.unsingendTime")).toDouble(), 2.0);
    }

    void hopName()
    {
        HostStoreFixture f;
        auto *hop = f.context->insert<Hop>();
        QVERIFY(hop->hostname().isNull());
        hop->setIpAddress(QStringLiteral("198.18.0.1"));
        QCOMPARE(hop->hostname().toString(), QStringLiteral("198.18.0.1"));
        QSignalSpy spy(hop, &ManagedObject::valueChanged);
        hop->setHostname(QStringLiteral("gw.lab"));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(hop->hostname().toString(), QStringLiteral("gw.lab"));
        hop->setHostname(QString(QLatin1String("")));
        QCOMPARE(hop->hostname().toString(), QString(QLatin1String("")));
        QVERIFY(!hop->hostname().isNull());
    }

    void ipv6AddressIsWrittenOnlyOnChange()
    {
        HostStoreFixture f;
        auto *record = f.context->insert<IPv6>();
        QSignalSpy spy(record, &ManagedObject::valueChanged);
        record->setAddress(QStringLiteral("fe80::1"));
        record->setAddress(QStringLiteral("fe80::1"));
        QCOMPARE(spy.size(), 1);
        record->setAddress(QVariant());
        record->setAddress(QVariant());
        QCOMPARE(spy.size(), 2);
        QVERIFY(record->address().isNull());
        record->setPrimitiveValue(QStringLiteral("address"), QVariant());
        QVERIFY(record->address().isNull());
    }

    void logCarriesItsInsertionTime()
    {
        HostStoreFixture f;
        f.clock.advance(12345);
        auto *entry = f.context->insert<Log>();
        QCOMPARE(entry->date(), f.clock.now());
    }

    void replacingTheChangeLog()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        Log *first = host->logs().first();
        auto *imported = f.context->insert<Log>();
        imported->setMessage(QStringLiteral("Host has been created manually."));
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->setLogs({ imported });
        QCOMPARE(host->logs(), QList<Log *> { imported });
        QVERIFY(!first->host());
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("logs")));
    }

    void portResponsePerPortAndHost()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"));
        Port *port = Port::uniquePortNumber(22, f.context.get());
        PortResponse *first = PortResponse::findOrCreatePortResponse(port, host, f.context.get(), 3.5);
        PortResponse *second = PortResponse::findOrCreatePortResponse(port, host, f.context.get(), 2.0);
        QCOMPARE(first, second);
        QCOMPARE(second->time(), 2.0);
        QCOMPARE(second->device(), host);
        QCOMPARE(second->port(), port);
        Device *other = f.newHost(f.newScan(ScanType::Custom, QStringLiteral("Other")));
        QVERIFY(PortResponse::findOrCreatePortResponse(port, other, f.context.get(), 1.0) != first);
        QCOMPARE(f.context->fetch<PortResponse>(FetchRequest(PortResponse::entityName())).size(), 2);
    }

    void fetchFailuresAreLoggedAndGiveNothing_data()
    {
        QTest::addColumn<QString>("table"); // taken away under the store
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("lines"); // each followed by the store's error text

        QTest::newRow("port") << "Port"
                              << "uniquePortNumber"
                              << QStringList { QStringLiteral("ERROR: #zhij7s; Couldn't fetch Port. ") };
        QTest::newRow("open port without a Port")
            << "Port"
            << "addOpenPort"
            << QStringList { QStringLiteral("ERROR: #zhij7s; Couldn't fetch Port. "),
                   QStringLiteral("WARNING: #nz783nJg") };
        QTest::newRow("port response") << "PortResponse"
                                       << "findOrCreatePortResponse"
                                       << QStringList { QStringLiteral(
                                              "ERROR: #Fi34fvjjfs; Couldn't fetch PortResponse. ") };
        QTest::newRow("unique vendor") << "CustomVendor"
                                       << "uniqueCustomVendor"
                                       << QStringList { QStringLiteral(
                                              "ERROR: #bheM%dr6f7; Couldn't fetch CustomVendor. ") };
        QTest::newRow("existing vendor") << "CustomVendor"
                                         << "existingCustomVendor"
                                         << QStringList { QStringLiteral(
                                                "ERROR: #DJ3u7mD\u00a7/(; Couldn't fetch CustomVendor. ") };
        QTest::newRow("hosts of a prefix")
            << "Device"
            << "invalidateVendor"
            << QStringList { QStringLiteral("ERROR: #\u00cc\u02c7Ue3%dr6f7; Couldn't fetch Devices. ") };
        QTest::newRow("last ping") << "Ping"
                                   << "lastPing"
                                   << QStringList { QStringLiteral("ERROR: #2fu9iu3; Couldn't fetch Ping. ") };
        QTest::newRow("last active ping")
            << "Ping"
            << "lastActivePing" << QStringList { QStringLiteral("ERROR: #H3zdj93; Couldn't fetch Ping. ") };
    }

    void fetchFailuresAreLoggedAndGiveNothing()
    {
        QFETCH(QString, table);
        QFETCH(QString, operation);
        QFETCH(QStringList, lines);

        HostStoreFixture f;
        ManagedObjectContext *context = f.context.get();
        Device *host = f.newHost(f.newScan(), QStringLiteral("198.18.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        Port *port = Port::uniquePortNumber(22, context);
        host->addPing(2.0);
        QVERIFY(context->save());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
            db.setDatabaseName(f.storePath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY2(query.exec(QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%1_gone\"").arg(table)),
                qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
        f.log.clear();

        const int portsBefore = host->ports().size();
        if (operation == QLatin1String("uniquePortNumber"))
            QVERIFY(!Port::uniquePortNumber(23, context));
        else if (operation == QLatin1String("addOpenPort"))
            host->addOpenPort(23, 1.0);
        else if (operation == QLatin1String("findOrCreatePortResponse"))
            QVERIFY(!PortResponse::findOrCreatePortResponse(port, host, context, 1.0));
        else if (operation == QLatin1String("uniqueCustomVendor"))
            QVERIFY(!CustomVendor::uniqueCustomVendor(QStringLiteral("A4:83:E7"), context));
        else if (operation == QLatin1String("existingCustomVendor"))
            QVERIFY(!CustomVendor::existingCustomVendor(QStringLiteral("A4:83:E7"), context));
        else if (operation == QLatin1String("invalidateVendor"))
            host->invalidateVendorOfDevicesWithSameOUI(QStringLiteral("A4:83:E7"));
        else if (operation == QLatin1String("lastPing"))
            QVERIFY(!host->lastPing());
        else if (operation == QLatin1String("lastActivePing"))
            QVERIFY(!host->lastActivePing());

        QCOMPARE(host->ports().size(), portsBefore);
        QCOMPARE(f.log.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(f.log.at(i).startsWith(lines.at(i)), qPrintable(f.log.at(i)));
            if (lines.at(i).startsWith(QLatin1String("ERROR")))
                QVERIFY(f.log.at(i).size() > lines.at(i).size()); // the store's error follows
        }
        QVERIFY(context->insertedObjects().isEmpty());
    }

    void hostWithRecordsSurvivesReopening()
    {
        HostStoreFixture f;
        Scan *scan = f.newScan();
        const QString identifier = scan->identifier();
        Device *host = f.newHost(scan, QStringLiteral("198.18.0.7"), QStringLiteral("a4:83:e7:0a:1b:2c"));
        host->setBonjourName(QStringLiteral("Box.local"));
        host->setComment(QStringLiteral("under the desk"));
        host->setWillBeMonitored(true);
        host->setPingVia(1);
        host->addPing(3.5);
        f.clock.advance(1000);
        host->addPing(-1.0);
        host->addOpenPort(22, 1.5);
        host->updateDNSNames({ QStringLiteral("box.home") });
        host->updateNameSet(QStringLiteral("IPv6"), { QStringLiteral("fe80::1") }, QStringLiteral("address"),
            QStringLiteral("IPv6"), QStringLiteral("ipv6Addresses"));
        auto *hop = f.context->insert<Hop>();
        hop->setSequenceNumber(1);
        hop->setIpAddress(QStringLiteral("198.18.0.1"));
        hop->setResponseTime(0.4);
        hop->setHost(host);
        const QStringList log = HostStoreFixture::logMessages(host);
        const QDateTime firstActivity = host->firstActivity();
        const ObjectID hostId = host->objectID();

        f.reopenStore();

        QList<Device *> hosts = f.context->fetch<Device>(FetchRequest(Device::entityName()));
        QCOMPARE(hosts.size(), 1);
        Device *back = hosts.first();
        // The old object is gone with its context: its address may be reused.
        QCOMPARE(back->objectID(), hostId);
        QCOMPARE(back->managedObjectContext(), f.context.get());
        QVERIFY(back->hasObservers());
        QCOMPARE(back->scan()->identifier(), identifier);
        QCOMPARE(back->ip(), QStringLiteral("198.18.0.7"));
        QCOMPARE(back->mac(), QStringLiteral("A4:83:E7:0A:1B:2C"));
        QCOMPARE(back->bonjourName(), QStringLiteral("Box.local"));
        QCOMPARE(back->comment(), QStringLiteral("under the desk"));
        QCOMPARE(back->willBeMonitored().toBool(), true);
        QCOMPARE(back->pingVia(), Device::PingViaSetting::dnsName);
        QCOMPARE(back->firstActivity(), firstActivity);
        QCOMPARE(back->pings().size(), 2);
        QCOMPARE(back->statusText(), QStringLiteral("offline"));
        QCOMPARE(back->lastActivePing()->time().toDouble(), 3.5);
        QCOMPARE(back->ports().size(), 1);
        QCOMPARE(back->ports().first()->number().toInt(), 22);
        QCOMPARE(back->portResponses().first()->time(), 1.5);
        QCOMPARE(back->dnsListText(), QStringLiteral("box.home"));
        QCOMPARE(back->ipv6ListText(), QStringLiteral("fe80::1"));
        QCOMPARE(back->hops().size(), 1);
        QCOMPARE(back->hops().first()->hostname().toString(), QStringLiteral("198.18.0.1"));
        QCOMPARE(HostStoreFixture::logMessages(back), log);
        QCOMPARE(back->name(), QStringLiteral("box.home"));

        // Deleting the host takes its records along; the shared port stays.
        f.context->deleteObject(back);
        f.reopenStore();
        for (const QString &entity : { Ping::entityName(), Log::entityName(), DNS::entityName(), IPv6::entityName(),
                 Hop::entityName(), PortResponse::entityName() })
            QVERIFY2(f.context->executeFetch(FetchRequest(entity)).isEmpty(), qPrintable(entity));
        QCOMPARE(f.context->fetch<Port>(FetchRequest(Port::entityName())).size(), 1);
    }
};

QTEST_MAIN(tst_HostRecords)
#include "tst_HostRecords.moc"
