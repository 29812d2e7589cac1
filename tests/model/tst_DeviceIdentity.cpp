#include "HostStoreFixture.h"
#include "model/entities/CustomVendor.h"
#include "model/entities/DNS.h"
#include "platform/NotificationHub.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QSignalSpy>

// What a host learns about itself: the logged identity setters, the MAC address with its
// notations, the vendor from the user's names and the prefix table, and the automatic image.
class tst_DeviceIdentity : public QObject
{
    Q_OBJECT

private:
    static void setText(Device *host, const QString &attribute, const QString &value)
    {
        host->setValueForKey(attribute, value.isNull() ? QVariant() : QVariant(value));
    }

private Q_SLOTS:
    void newHostStartsItsLogWithFirstActivity()
    {
        HostStoreFixture f;
        Device *host = f.newHost(nullptr);
        QCOMPARE(HostStoreFixture::logMessages(host), QStringList { QStringLiteral("First Activity") });
        QCOMPARE(host->logs().first()->date(), f.clock.now());
        QCOMPARE(host->firstActivity(), f.clock.now());
    }

    void loggedSetters_data()
    {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("logged"); // "" for nothing

        QTest::newRow("ip new") << "ip"
                                << "10.0.0.7"
                                << "10.0.0.8"
                                << "New IP address:\n10.0.0.8.";
        QTest::newRow("ip same") << "ip"
                                 << "10.0.0.7"
                                 << "10.0.0.7"
                                 << "";
        QTest::newRow("ip removed") << "ip"
                                    << "10.0.0.8" << QString() << "Removed IP address:\n10.0.0.8.";
        QTest::newRow("ip none to none") << "ip" << QString() << QString() << "";
        QTest::newRow("mDNS new") << "bonjourName" << QString() << "Box.local"
                                  << "New mDNS name:\nBox.local.";
        QTest::newRow("mDNS removed") << "bonjourName"
                                      << "Box.local" << QString() << "Removed mDNS:\nBox.local.";
        QTest::newRow("NetBIOS new") << "netbiosName"
                                     << "A"
                                     << "BOX"
                                     << "New NetBIOS name:\nBOX.";
        QTest::newRow("NetBIOS removed") << "netbiosName"
                                         << "BOX" << QString() << "Removed NetBIOS name:'\nBOX.";
        QTest::newRow("domain new") << "netBiosDomain" << QString() << "WORKGROUP"
                                    << "New NetBIOS domain:\nWORKGROUP.";
        QTest::newRow("domain removed") << "netBiosDomain"
                                        << "WORKGROUP" << QString() << "Removed NetBIOS domain\nWORKGROUP.";
        QTest::newRow("model new") << "modelID" << QString() << "Macmini9,1"
                                   << "New Model ID:\nMacmini9,1.";
        QTest::newRow("model removed") << "modelID"
                                       << "Macmini9,1" << QString() << "Removed Model ID:\nMacmini9,1.";
        QTest::newRow("empty text is a value") << "ip" << QString() << ""
                                               << "New IP address:\n.";
    }

    void loggedSetters()
    {
        QFETCH(QString, attribute);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, logged);

        // With logging off (a bulk writer) the setter writes and announces all the same.
        for (const bool logging : { true, false }) {
            HostStoreFixture f;
            Device *host = f.newHost(f.newScan());
            setText(host, attribute, before);
            const QStringList logBefore = HostStoreFixture::logMessages(host);
            host->setIsLogging(logging);
            QSignalSpy spy(host, &ManagedObject::valueChanged);
            setText(host, attribute, after);

            QStringList expected = logBefore;
            if (!logged.isEmpty() && logging)
                expected << logged;
            QCOMPARE(HostStoreFixture::logMessages(host), expected);
            QCOMPARE(HostStoreFixture::changedKeys(spy).contains(attribute), !logged.isEmpty());
            const QVariant stored = host->primitiveValue(attribute);
            QCOMPARE(stored.isNull(), after.isNull());
            if (!after.isNull())
                QCOMPARE(stored.toString(), after);
        }
    }

    void setterSideEffects()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        QSignalSpy spy(host, &ManagedObject::valueChanged);

        host->setModelID(QStringLiteral("Macmini9,1"));
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("modelIDInfos")));
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("imageName")));
        QVERIFY(!HostStoreFixture::changedKeys(spy).contains(QStringLiteral("name")));

        spy.clear();
        host->setNetBiosDomain(QStringLiteral("WORKGROUP"));
        QCOMPARE(HostStoreFixture::changedKeys(spy),
            (QStringList { QStringLiteral("netBiosDomain"), QStringLiteral("logs") }));

        spy.clear();
        host->setType(QStringLiteral("Router"));
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("type")));
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("image")));
        spy.clear();
        host->setType(QStringLiteral("Router"));
        QVERIFY(spy.isEmpty());

        // osVersion is read only: refused with its warning, the stored value stays.
        const int entries = host->logs().size();
        host->setOsVersion(QStringLiteral("14.1"));
        QVERIFY(host->osVersion().isNull());
        QVERIFY(f.log.contains(QStringLiteral("WARNING: #3iufen - OS Version is depricated")));
        QCOMPARE(host->logs().size(), entries);
    }

    void loggingOffStillWritesAndAnnounces()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan());
        host->setIsLogging(false);
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->setIp(QStringLiteral("10.0.0.7"));
        host->setMac(QStringLiteral("a4:83:e7:0a:1b:2c"));
        host->addLogEntry(QStringLiteral("Host has been found in the local ARP cache."));
        QCOMPARE(host->ip(), QStringLiteral("10.0.0.7"));
        QCOMPARE(host->mac(), QStringLiteral("A4:83:E7:0A:1B:2C"));
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("ip")));
        QCOMPARE(HostStoreFixture::logMessages(host), QStringList { QStringLiteral("First Activity") });
        host->setIsLogging(true);
        host->addLogEntry(QStringLiteral("Host has been found in the DNS cache."), QStringLiteral("box"));
        QCOMPARE(
            HostStoreFixture::logMessages(host).last(), QStringLiteral("Host has been found in the DNS cache.\nbox."));
    }

    void deletedHostWritesNoLog()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan());
        f.context->deleteObject(host);
        const int before = f.context->insertedObjects().size();
        host->addLogEntry(QStringLiteral("Removed Port:"), QStringLiteral("22"));
        QCOMPARE(f.context->insertedObjects().size(), before);
    }

    void macNotations_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored"); // null: refused

        QTest::newRow("colons lower") << "a4:83:e7:0a:1b:2c"
                                      << "A4:83:E7:0A:1B:2C";
        QTest::newRow("colons upper") << "A4:83:E7:0A:1B:2C"
                                      << "A4:83:E7:0A:1B:2C";
        QTest::newRow("dashes") << "A4-83-E7-0A-1B-2C"
                                << "A4:83:E7:0A:1B:2C";
        QTest::newRow("dashes lower") << "a4-83-e7-0a-1b-2c"
                                      << "A4:83:E7:0A:1B:2C";
        QTest::newRow("dotted pairs") << "A483.E70A.1B2C"
                                      << "A4:83:E7:0A:1B:2C";
        QTest::newRow("dotted pairs lower") << "a483.e70a.1b2c"
                                            << "A4:83:E7:0A:1B:2C";
        QTest::newRow("single digit groups") << "4:83:e7:a:1b:2c"
                                             << "04:83:E7:0A:1B:2C";
        QTest::newRow("five groups") << "A4:83:E7:0A:1B" << QString();
        QTest::newRow("seven groups") << "A4:83:E7:0A:1B:2C:3D" << QString();
        QTest::newRow("mixed separators") << "A4:83:E7-0A-1B-2C" << QString();
        QTest::newRow("not hex") << "G4:83:E7:0A:1B:2C" << QString();
        QTest::newRow("quote injection") << "A4:83:E7' OR '1'='1" << QString();
        QTest::newRow("trailing text") << "A4:83:E7:0A:1B:2C; x" << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("plain digits") << "a483e70a1b2c" << QString();
    }

    void macNotations()
    {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan());
        host->setMac(input);
        QCOMPARE(host->mac(), stored);
        if (stored.isNull()) {
            QVERIFY(host->mac().isNull());
            QCOMPARE(f.log.filter(QStringLiteral("WARNING: #mQx7rT2")).size(), 1);
            QCOMPARE(HostStoreFixture::logMessages(host).size(), 1);
        } else {
            QCOMPARE(HostStoreFixture::logMessages(host).last(), QStringLiteral("New MAC address:\n") + input + '.');
        }
    }

    void macIsWrittenOnce()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"), QStringLiteral("a4:83:e7:0a:1b:2c"));
        host->setMac(QStringLiteral("00:11:22:33:44:55"));
        host->setMac(QString());
        QCOMPARE(host->mac(), QStringLiteral("A4:83:E7:0A:1B:2C"));
        QCOMPARE(HostStoreFixture::logMessages(host).filter(QStringLiteral("MAC")).size(), 1);
    }

    void macFormatted_data()
    {
        QTest::addColumn<int>("syntax");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "A4:83:E7:0A:1B:2C";
        QTest::newRow("2") << 2 << "A4-83-E7-0A-1B-2C";
        QTest::newRow("3") << 3 << "A483.E70A.1B2C";
        QTest::newRow("4") << 4 << "a4:83:e7:0a:1b:2c";
        QTest::newRow("5") << 5 << "a4-83-e7-0a-1b-2c";
        QTest::newRow("6") << 6 << "a483.e70a.1b2c";
        QTest::newRow("7") << 7 << "A4:83:E7:0A:1B:2C";
    }

    void macFormatted()
    {
        QFETCH(int, syntax);
        QFETCH(QString, text);
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QString(), QStringLiteral("a4:83:e7:0a:1b:2c"));
        QCOMPARE(host->macFormatted(), QStringLiteral("A4:83:E7:0A:1B:2C"));
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        f.setDefault(QStringLiteral("MacAddressSyntax"), syntax);
        QCOMPARE(HostStoreFixture::changedKeys(spy).count(QStringLiteral("macFormatted")), syntax == 1 ? 0 : 1);
        QCOMPARE(host->macFormatted(), text);
        QCOMPARE(f.log.contains(QStringLiteral("WARNING: #j8/8b8 - 7")), syntax == 7);
        QVERIFY(f.newHost(f.newScan())->macFormatted().isNull());
    }

    void vendorPrecedence()
    {
        HostStoreFixture f;
        HXExternalDataResourceController *refdata = HXExternalDataResourceController::sharedInstance();
        const auto &table = refdata->MACVendorDictionary();
        const QString tableName = table ? table->value(QStringLiteral("A4:83:E7")) : QString();

        Scan *lab = f.newScan();
        Scan *office = f.newScan(ScanType::Custom, QStringLiteral("Office"));
        Device *first = f.newHost(lab, QStringLiteral("10.0.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        Device *sameMac = f.newHost(office, QStringLiteral("10.0.1.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        Device *samePrefix = f.newHost(office, QStringLiteral("10.0.1.8"), QStringLiteral("A4:83:E7:99:99:99"));
        Device *other = f.newHost(lab, QStringLiteral("10.0.0.9"), QStringLiteral("00:00:5E:00:53:01"));
        // The stored vendor is not read for a host with a prefix.
        first->setPrimitiveValue(QStringLiteral("vendor"), QStringLiteral("Stored Inc."));
        QCOMPARE(first->vendor(), tableName.isEmpty() ? QString() : tableName);
        QCOMPARE(sameMac->vendor(), first->vendor());

        QSignalSpy posted(NotificationHub::instance(), &NotificationHub::hostVendorDidChange);
        FetchRequest all(CustomVendor::entityName());
        // The name the host already shows: nothing is written or posted.
        first->setVendor(first->vendor());
        QCOMPARE(posted.size(), 0);
        QVERIFY(f.context->fetch<CustomVendor>(all).isEmpty());

        QSignalSpy otherSpy(samePrefix, &ManagedObject::valueChanged);
        QSignalSpy sameMacSpy(sameMac, &ManagedObject::valueChanged);
        first->setVendor(QStringLiteral("Lab Vendor"));
        QCOMPARE(posted.size(), 1);
        QCOMPARE(first->vendor(), QStringLiteral("Lab Vendor"));
        QCOMPARE(samePrefix->vendor(), QStringLiteral("Lab Vendor"));
        QCOMPARE(HostStoreFixture::changedKeys(otherSpy).count(QStringLiteral("vendor")), 1);
        // Hosts with the very same MAC are not told and keep their cache.
        QVERIFY(!HostStoreFixture::changedKeys(sameMacSpy).contains(QStringLiteral("vendor")));
        QVERIFY(other->vendor() != QStringLiteral("Lab Vendor"));

        QList<CustomVendor *> vendors = f.context->fetch<CustomVendor>(all);
        QCOMPARE(vendors.size(), 1);
        QCOMPARE(vendors.first()->oui(), QStringLiteral("A4:83:E7"));
        QCOMPARE(vendors.first()->name().toString(), QStringLiteral("Lab Vendor"));

        // The same name again: nothing happens.
        first->setVendor(QStringLiteral("Lab Vendor"));
        QCOMPARE(posted.size(), 1);
        // A new name changes the one record.
        samePrefix->vendor();
        first->setVendor(QStringLiteral("Renamed"));
        QCOMPARE(f.context->fetch<CustomVendor>(all).size(), 1);
        QCOMPARE(samePrefix->vendor(), QStringLiteral("Renamed"));

        // Clearing deletes the record; the table's name comes back.
        first->setVendor(QString());
        QCOMPARE(posted.size(), 3);
        QCOMPARE(f.context->fetch<CustomVendor>(all).size(), 0);
        QCOMPARE(samePrefix->vendor(), tableName.isEmpty() ? QString() : tableName);
        QCOMPARE(first->vendor(), tableName.isEmpty() ? QString() : tableName);
    }

    // Vendors read for many hosts at once, in a context that has read none yet, are the ones
    // each host finds alone; a prefix with two records is left to the host, which removes one.
    void vendorsReadTogether()
    {
        HostStoreFixture f;
        const auto &table = HXExternalDataResourceController::sharedInstance()->MACVendorDictionary();
        const QString tableName = table ? table->value(QStringLiteral("A4:83:E7")) : QString();
        Scan *lab = f.newScan();
        f.newHost(lab, QStringLiteral("10.0.0.7"), QStringLiteral("02:00:5E:00:53:01"))->setVendor(QStringLiteral("Lab"));
        f.newHost(lab, QStringLiteral("10.0.0.8"), QStringLiteral("02:00:5E:00:53:02"));
        f.newHost(lab, QStringLiteral("10.0.0.9"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        f.newHost(lab, QStringLiteral("10.0.0.10"))->setVendor(QStringLiteral("Acme, Inc."));
        f.newHost(lab, QStringLiteral("10.0.0.11"), QStringLiteral("0E:00:00:00:00:01"));
        f.newHost(lab, QStringLiteral("10.0.0.12"), QStringLiteral("0A:00:00:00:00:01"));
        for (const QString &name : { QStringLiteral("Twice"), QStringLiteral("Twice") }) {
            auto *custom = f.context->insert<CustomVendor>();
            custom->setOui(QStringLiteral("0A:00:00"));
            custom->setName(name);
        }
        f.reopenStore();

        QList<Device *> hosts = f.context->fetch<Device>(FetchRequest(Device::entityName()));
        std::sort(hosts.begin(), hosts.end(), [](const Device *a, const Device *b) {
            return a->ip().section(QLatin1Char('.'), 3).toInt() < b->ip().section(QLatin1Char('.'), 3).toInt();
        });
        QCOMPARE(hosts.size(), 6);
        Device::prefetchVendors(hosts);
        // A prefix without a vendor is known to have none; the prefix with two records is not.
        const QList<bool> known { true, true, true, true, true, false };
        const QStringList expected { QStringLiteral("Lab"), QStringLiteral("Lab"), tableName.isEmpty() ? QString() : tableName,
            QStringLiteral("Acme, Inc."), QString(), QStringLiteral("Twice") };
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            QCOMPARE(hosts.at(i)->knowsVendor(), known.at(i));
            QCOMPARE(hosts.at(i)->vendor(), expected.at(i));
        }
        QCOMPARE(f.context->fetch<CustomVendor>(FetchRequest(CustomVendor::entityName())).size(), 2);

        // That answer holds until a custom vendor is made (here without telling the hosts).
        Device *none = hosts.at(4);
        auto *later = f.context->insert<CustomVendor>();
        later->setOui(QStringLiteral("0E:00:00"));
        later->setName(QStringLiteral("Later"));
        QVERIFY(!none->knowsVendor());
        QCOMPARE(none->vendor(), QStringLiteral("Later"));
    }

    // A list text answers without the store once read, not before; the other lists stay unread.
    void listTextKnownOnceRead()
    {
        HostStoreFixture f;
        Scan *lab = f.newScan();
        auto *dns = f.context->insert<DNS>();
        dns->setName(QStringLiteral("box.lab.example"));
        dns->setHost(f.newHost(lab, QStringLiteral("10.0.0.7")));
        f.newHost(lab, QStringLiteral("10.0.0.8"));
        f.reopenStore();

        const QList<Device *> hosts = f.context->fetch<Device>(FetchRequest(Device::entityName()));
        QCOMPARE(hosts.size(), 2);
        for (Device *host : hosts) {
            const QString dns = QStringLiteral("dnsNames");
            QVERIFY(!host->knowsListText(dns));
            const QString text = host->dnsListText();
            QCOMPARE(text, host->ip() == QLatin1String("10.0.0.7") ? QStringLiteral("box.lab.example") : QString());
            QVERIFY(host->knowsListText(dns));
            QVERIFY(!host->knowsListText(QStringLiteral("ports")));
        }
    }

    void vendorWithoutPrefixIsStoredOnTheHost()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        QVERIFY(host->vendor().isNull());
        host->setVendor(QStringLiteral("Acme"));
        QCOMPARE(host->vendor(), QStringLiteral("Acme"));
        QCOMPARE(host->primitiveValue(QStringLiteral("vendor")).toString(), QStringLiteral("Acme"));
        QCOMPARE(f.context->fetch<CustomVendor>(FetchRequest(CustomVendor::entityName())).size(), 0);

        // A MAC text under 8 characters (from an older store) has no prefix either.
        Device *shortMac = f.newHost(f.newScan());
        shortMac->setPrimitiveValue(QStringLiteral("mac"), QStringLiteral("A4:83:E"));
        shortMac->setPrimitiveValue(QStringLiteral("vendor"), QStringLiteral("Old"));
        QVERIFY(shortMac->oui().isNull());
        QCOMPARE(shortMac->vendor(), QStringLiteral("Old"));
    }

    void vendorOfAnotherHostWithoutMacIsNotTouched()
    {
        // A prefix is never pasted into query text: a quote in it matches nothing else.
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        Device *odd = f.newHost(f.newScan());
        odd->setPrimitiveValue(QStringLiteral("mac"), QStringLiteral("A4:83:E7' OR '1'='1"));
        odd->vendor();
        QSignalSpy spy(odd, &ManagedObject::valueChanged);
        host->invalidateVendorOfDevicesWithSameOUI(QStringLiteral("A4:83:E7' OR "));
        QVERIFY(HostStoreFixture::changedKeys(spy).contains(QStringLiteral("vendor")));
        spy.clear();
        host->invalidateVendorOfDevicesWithSameOUI(QStringLiteral("' OR '1'='1"));
        QVERIFY(spy.isEmpty());
    }

    void modelInformationAndAutomaticImage()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        QCOMPARE(host->imageName(), QStringLiteral("GenericNetworkIcon"));
        QVERIFY(!host->modelIDInfos());

        host->setMac(QStringLiteral("a4:83:e7:0a:1b:2c"));
        host->resetAutomaticImage();
        QCOMPARE(host->imageName(), QStringLiteral("public.generic-pc"));

        host->setType(QStringLiteral("__AUTO_TYPE_DEFAULT_GATEWAY"));
        QCOMPARE(host->imageName(), QStringLiteral("Generic Gateway"));

        // Automatic images off: the generic icon at once, and back.
        {
            QSignalSpy spy(host, &ManagedObject::valueChanged);
            f.setDefault(QStringLiteral("UseAutomaticImage"), false);
            QCOMPARE(HostStoreFixture::changedKeys(spy),
                (QStringList { QStringLiteral("imageName"), QStringLiteral("image") }));
            QCOMPARE(host->imageName(), QStringLiteral("GenericNetworkIcon"));
            f.setDefault(QStringLiteral("UseAutomaticImage"), true);
            QCOMPARE(host->imageName(), QStringLiteral("Generic Gateway"));
        }

        // A model missing from the table: empty information, one warning, no icon name.
        host->setModelID(QStringLiteral("NoSuchModel1,1"));
        QVERIFY(host->modelIDInfos());
        QVERIFY(host->modelIDInfos()->isEmpty());
        QVERIFY(host->imageName().isNull());
        host->modelIDInfos();
        QCOMPARE(f.log.filter(QStringLiteral("WARNING: #dm4ds79 Could not find NoSuchModel1,1")).size(), 1);

        // Removing the model drops its information too.
        host->setModelID(QString());
        QVERIFY(!host->modelIDInfos());
        QCOMPARE(host->imageName(), QStringLiteral("Generic Gateway"));

        // A chosen icon wins; removing it brings back the automatic one.
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->setImageName(QStringLiteral("Generic TV"));
        QCOMPARE(HostStoreFixture::changedKeys(spy),
            (QStringList { QStringLiteral("imageName"), QStringLiteral("image"), QStringLiteral("hasCustomImage") }));
        QVERIFY(host->hasCustomImage());
        QCOMPARE(host->imageName(), QStringLiteral("Generic TV"));
        f.setDefault(QStringLiteral("UseAutomaticImage"), false);
        QCOMPARE(host->imageName(), QStringLiteral("Generic TV"));
        host->setImageName(QString());
        QVERIFY(!host->hasCustomImage());
        QCOMPARE(host->imageName(), QStringLiteral("GenericNetworkIcon"));
        f.setDefault(QStringLiteral("UseAutomaticImage"), true);
        QCOMPARE(host->imageName(), QStringLiteral("Generic Gateway"));
    }

    void imageKeysThatNameOtherFilesAreRefused()
    {
        QVERIFY(Device::isSafeImageKey(QStringLiteral("Generic TV")));
        QVERIFY(Device::isSafeImageKey(QStringLiteral("com.apple.imac-unibody-27")));
        QVERIFY(!Device::isSafeImageKey(QStringLiteral("../../etc/passwd")));
        QVERIFY(!Device::isSafeImageKey(QStringLiteral("a/b")));
        QVERIFY(!Device::isSafeImageKey(QStringLiteral(".hidden")));
        QVERIFY(!Device::isSafeImageKey(QString()));

        HostStoreFixture f;
        Device *host = f.newHost(f.newScan());
        host->setImageName(QStringLiteral("../secret"));
        QVERIFY(host->image().isNull());
        QVERIFY(host->image().isNull()); // a list redraws: refused once
        QCOMPARE(f.log.filter(QStringLiteral("WARNING: #k9Pz2vQ")).size(), 1);
        host->setImageName(QStringLiteral(".hidden"));
        QVERIFY(host->image().isNull());
        QCOMPARE(f.log.filter(QStringLiteral("WARNING: #k9Pz2vQ")).size(), 2);
    }
};

QTEST_MAIN(tst_DeviceIdentity)
#include "tst_DeviceIdentity.moc"
