#include "HostStoreFixture.h"

#include <QSignalSpy>

// The settings the host commands act on: the SSH password kept in the keychain under a key
// made of the host's identity, monitoring, favourites and the public-address switch.
class tst_DeviceRemoteAccess : public QObject
{
    Q_OBJECT

private:
    static QString key(const QString &user, const QString &where)
    {
        return QStringLiteral("Halvexo SSH Password for ") + user + QStringLiteral(" at ") + where;
    }

    // The same machine found by two scans, with one SSH user: one keychain item serves both.
    static std::pair<Device *, Device *> sameMachineInTwoScans(HostStoreFixture &f)
    {
        Device *a = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        Device *b = f.newHost(f.newScan(ScanType::Custom, QStringLiteral("Other")), QStringLiteral("10.0.0.7"),
            QStringLiteral("A4:83:E7:0A:1B:2C"));
        a->setSshUsername(QStringLiteral("admin"));
        b->setSshUsername(QStringLiteral("admin"));
        a->setSshPassword(QStringLiteral("s3cret"));
        return { a, b };
    }

private Q_SLOTS:
    void keychainKeys_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<qint64>("firstActivityMSecs"); // since 2001-01-01 UTC; -1: none
        QTest::addColumn<QString>("expected"); // null: no key

        QTest::newRow("mac") << "admin"
                             << "10.0.0.7"
                             << "A4:83:E7:0A:1B:2C" << qint64(0) << key("admin", "A4:83:E7:0A:1B:2C");
        QTest::newRow("address, half second")
            << "admin"
            << "10.0.0.7" << QString() << qint64(789000000500) << key("admin", "10.0.0.7 (789000000.5)");
        QTest::newRow("address, whole second")
            << "root"
            << "10.0.0.7" << QString() << qint64(789000000000) << key("root", "10.0.0.7 (789000000.0)");
        QTest::newRow("address, quarter second")
            << "root"
            << "10.0.0.7" << QString() << qint64(789000000250) << key("root", "10.0.0.7 (789000000.25)");
        QTest::newRow("address, milliseconds")
            << "root"
            << "10.0.0.7" << QString() << qint64(1234) << key("root", "10.0.0.7 (1.234)");
        QTest::newRow("no user") << QString() << "10.0.0.7"
                                 << "A4:83:E7:0A:1B:2C" << qint64(0) << QString();
        QTest::newRow("no mac, no address") << "admin" << QString() << QString() << qint64(0) << QString();
        QTest::newRow("no first activity") << "admin"
                                           << "10.0.0.7" << QString() << qint64(-1) << QString();
    }

    void keychainKeys()
    {
        QFETCH(QString, user);
        QFETCH(QString, ip);
        QFETCH(QString, mac);
        QFETCH(qint64, firstActivityMSecs);
        QFETCH(QString, expected);

        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), ip, mac);
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        host->setFirstActivity(firstActivityMSecs < 0 ? QDateTime() : reference.addMSecs(firstActivityMSecs));
        host->setSshUsername(user);
        QCOMPARE(host->sshPasswordKeychainKey(), expected);

        host->setSshPassword(QStringLiteral("s3cret"));
        host->setPrimitiveValue(QStringLiteral("sshPort"), 22);
        if (expected.isNull()) {
            QVERIFY(f.keychain.items().isEmpty());
            QVERIFY(host->sshPassword().isNull());
            QVERIFY(!host->isSSHScriptReady());
        } else {
            QCOMPARE(f.keychain.items(), (QMap<QString, QString> { { expected, QStringLiteral("s3cret") } }));
            QCOMPARE(host->sshPassword(), QStringLiteral("s3cret"));
            QVERIFY(host->isSSHScriptReady());
            host->setPrimitiveValue(QStringLiteral("sshPort"), QVariant());
            QVERIFY(!host->isSSHScriptReady());
        }
    }

    void passwordIsNeverStored()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        host->setSshUsername(QStringLiteral("admin"));
        host->setSshPassword(QStringLiteral("s3cret"));
        f.reopenStore();
        QFile file(f.storePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("s3cret"));
    }

    void emptyPasswordRemovesTheItemAndWriteFailuresAreLogged()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        host->setSshUsername(QStringLiteral("admin"));
        host->setPrimitiveValue(QStringLiteral("sshPort"), 22);
        host->setSshPassword(QStringLiteral("s3cret"));
        QVERIFY(host->isSSHScriptReady());
        host->setSshPassword(QString(QLatin1String("")));
        QVERIFY(f.keychain.items().isEmpty());
        QVERIFY(!host->isSSHScriptReady());

        f.keychain.setStoreFails(true);
        host->setSshPassword(QStringLiteral("other"));
        QVERIFY(f.log.contains(QStringLiteral("ERROR: #odU620JH")));
        QCOMPARE(host->sshUsername(), QStringLiteral("admin"));
        QVERIFY(!f.log.join('\n').contains(QStringLiteral("other")));
    }

    void renamingTheUserMovesThePassword()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        host->setSshUsername(QStringLiteral("admin"));
        host->setSshPassword(QStringLiteral("s3cret"));

        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->setSshUsername(QStringLiteral("root"));
        QCOMPARE(host->sshUsername(), QStringLiteral("root"));
        QCOMPARE(f.keychain.items(),
            (QMap<QString, QString> { { key("root", "A4:83:E7:0A:1B:2C"), QStringLiteral("s3cret") } }));
        QCOMPARE(spy.size(), 1);

        // A new item that does not read back right: the old one is kept.
        f.keychain.setStoreCorrupts(true);
        host->setSshUsername(QStringLiteral("toor"));
        QCOMPARE(host->sshUsername(), QStringLiteral("toor"));
        QCOMPARE(f.keychain.value(key("root", "A4:83:E7:0A:1B:2C")), QStringLiteral("s3cret"));
        QVERIFY(!f.keychain.contains(key("toor", "A4:83:E7:0A:1B:2C")));
        f.keychain.setStoreCorrupts(false);

        // A user without a stored password just takes the new name.
        host->setSshUsername(QStringLiteral("guest"));
        QCOMPARE(host->sshUsername(), QStringLiteral("guest"));
        QCOMPARE(f.keychain.items().size(), 1);
    }

    void clearingTheUserDeletesThePassword()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        host->setSshUsername(QStringLiteral("admin"));
        host->setSshPassword(QStringLiteral("s3cret"));
        QSignalSpy spy(host, &ManagedObject::valueChanged);
        host->setSshUsername(QString());
        QVERIFY(host->sshUsername().isNull());
        QVERIFY(f.keychain.items().isEmpty());
        QCOMPARE(HostStoreFixture::changedKeys(spy),
            (QStringList { QStringLiteral("sshPassword"), QStringLiteral("sshUsername") }));
    }

    void sharedKeysSurviveTheOtherHost()
    {
        HostStoreFixture f;
        const auto [a, b] = sameMachineInTwoScans(f);
        QCOMPARE(b->sshPassword(), QStringLiteral("s3cret"));

        // Renaming on one host copies: the other still reads its password.
        a->setSshUsername(QStringLiteral("root"));
        QCOMPARE(a->sshPassword(), QStringLiteral("s3cret"));
        QCOMPARE(b->sshPassword(), QStringLiteral("s3cret"));
        a->setSshUsername(QStringLiteral("admin"));

        // Deleting one host keeps the item the other uses; deleting the last removes it.
        f.context->deleteObject(a);
        QCOMPARE(b->sshPassword(), QStringLiteral("s3cret"));
        f.context->deleteObject(b);
        QVERIFY(!f.keychain.contains(key("admin", "A4:83:E7:0A:1B:2C")));
        QVERIFY(!f.log.contains(QStringLiteral("ERROR: #gmuzg")));
    }

    void hostsDeletedTogetherRemoveTheirItem()
    {
        HostStoreFixture f;
        const auto [a, b] = sameMachineInTwoScans(f);
        a->setWillBeDeleted(true);
        b->setWillBeDeleted(true);
        f.context->deleteObject(a);
        f.context->deleteObject(b);
        QVERIFY(f.keychain.items().isEmpty());
    }

    void failedKeychainDeletionIsLoggedAndTheHostGoes()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"), QStringLiteral("A4:83:E7:0A:1B:2C"));
        host->setSshUsername(QStringLiteral("admin"));
        host->setSshPassword(QStringLiteral("s3cret"));
        f.keychain.setUnavailable(true);
        f.context->deleteObject(host);
        QVERIFY(host->isDeleted());
        QVERIFY(f.log.contains(QStringLiteral("ERROR: #gmuzg")));
    }

    void sendViaIPOrDomainNeedsAScanAddress()
    {
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Device *host = f.newHost(scan, QStringLiteral("10.0.0.7"));
        host->setSendViaIPOrDomain(true);
        QCOMPARE(host->sendViaIPOrDomain(), QVariant(false));
        scan->setIpOrDomain(QStringLiteral("lab.example.org"));
        QCOMPARE(host->sendViaIPOrDomain().toBool(), true);
        QCOMPARE(f.newHost(nullptr)->sendViaIPOrDomain(), QVariant(false));
    }

    void favouritesFollowAfterAMoment()
    {
        HostStoreFixture f;
        Device *host = f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        host->setIsFavorite(true);
        Scan *favorites = uniqueGeneralScanWithType(ScanType::Favorites, f.context.get());
        QVERIFY(favorites);
        QSignalSpy spy(favorites, &ManagedObject::valueChanged);
        f.clock.advance(9);
        QVERIFY(!spy.contains(QVariantList { QStringLiteral("hosts") }));
        f.clock.advance(1);
        QVERIFY(spy.contains(QVariantList { QStringLiteral("hosts") }));
        QVERIFY(favorites->hosts().value_or(QList<Device *>()).contains(host));
    }

    void monitoringThroughScanOrFolder()
    {
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Scan *folder = f.newScan(ScanType::Folder, QStringLiteral("Watched"));
        Device *host = f.newHost(scan, QStringLiteral("198.18.0.7"));
        folder->addFolderHost(host);
        QVERIFY(!host->isBeingMonitored());
        host->setWillBeMonitored(true);
        QVERIFY(!host->isBeingMonitored());
        folder->setIsMonitoring(true);
        QVERIFY(host->isBeingMonitored());
        f.setNetwork(false);
        folder->resetScannability();
        scan->resetScannability();
        QVERIFY(!host->isBeingMonitored());
        folder->setIsMonitoring(false);
        f.setNetwork(true);
        folder->resetScannability();
        scan->resetScannability();
        scan->setIsMonitoring(true);
        QVERIFY(host->isBeingMonitored());
        host->setWillBeMonitored(false);
        QVERIFY(!host->isBeingMonitored());
        scan->setIsMonitoring(false);
    }
};

QTEST_MAIN(tst_DeviceRemoteAccess)
#include "tst_DeviceRemoteAccess.moc"
