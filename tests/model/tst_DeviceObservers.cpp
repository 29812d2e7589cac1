#include "HostStoreFixture.h"
#include "Waits.h"
#include "model/entities/Port.h"
#include "platform/NotificationHub.h"
#include "refdata/HXExternalDataResourceController.h"

#include <QPointer>
#include <QSignalSpy>
#include <QThread>

// Which hosts hear of defaults changes and renamed services: every live host, on its own
// thread, and none that was deleted or left its context.
class tst_DeviceObservers : public QObject
{
    Q_OBJECT

private:
    static int nameChanges(const QSignalSpy &spy)
    {
        return int(HostStoreFixture::changedKeys(spy).count(QStringLiteral("name")));
    }

    static void toggleAutomaticNames()
    {
        const bool on = UserDefaults::standard()->boolForKey(QStringLiteral("UseAutomaticName"));
        HostStoreFixture::setDefault(QStringLiteral("UseAutomaticName"), !on);
    }

private Q_SLOTS:
    void defaultsReachLiveHostsOnly()
    {
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Device *live = f.newHost(scan, QStringLiteral("10.0.0.7"));
        live->setBonjourName(QStringLiteral("Printer.local"));
        Device *deleted = f.newHost(scan, QStringLiteral("10.0.0.8"));
        QPointer<Device> evicted = f.newHost(scan, QStringLiteral("10.0.0.9"));
        QVERIFY(f.context->save());
        f.context->deleteObject(evicted);
        QVERIFY(f.context->save()); // the saved deletion evicts it; it is freed later
        f.context->deleteObject(deleted);
        QVERIFY(evicted && evicted->isDeleted() && deleted->isDeleted());

        QSignalSpy liveSpy(live, &ManagedObject::valueChanged);
        QSignalSpy deletedSpy(deleted, &ManagedObject::valueChanged);
        QSignalSpy evictedSpy(evicted.data(), &ManagedObject::valueChanged);
        f.setDefault(QStringLiteral("UseAutomaticName"), false);
        QCOMPARE(nameChanges(liveSpy), 1);
        QCOMPARE(live->name(), QStringLiteral("10.0.0.7"));
        QVERIFY(deletedSpy.isEmpty());
        QVERIFY(evictedSpy.isEmpty());
        HX_TRY_VERIFY(!evicted, 5000);
        toggleAutomaticNames();
        QCOMPARE(nameChanges(liveSpy), 2);

        // The context goes, its hosts with it; the host fetched again in a new one hears.
        f.reopenStore();
        Device *again = f.context->fetch<Device>(FetchRequest(Device::entityName())).value(0);
        QVERIFY(again);
        QCOMPARE(again->name(), QStringLiteral("Printer.local"));
        QSignalSpy againSpy(again, &ManagedObject::valueChanged);
        f.setDefault(QStringLiteral("UseAutomaticName"), false);
        QCOMPARE(nameChanges(againSpy), 1);
        QCOMPARE(again->name(), QStringLiteral("10.0.0.7"));
    }

    // Renamed services: a host's port list is made again after the turn in which the ports
    // dropped their names, once per notice, and only where it was made before.
    void renamedServicesRemakePortLists()
    {
        HostStoreFixture f;
        Scan *scan = f.newScan();
        Device *listed = f.newHost(scan, QStringLiteral("10.0.0.7"));
        Device *unlisted = f.newHost(scan, QStringLiteral("10.0.0.8"));
        listed->addOpenPort(548, 1.0);
        unlisted->addOpenPort(548, 1.0);
        QCOMPARE(listed->portListText(), QStringLiteral("afp"));
        QVariantMap portList = UserDefaults::standard()->dictionaryForKey(QStringLiteral("PortList"));
        portList.insert(QStringLiteral("548"), QStringLiteral("files"));
        f.setDefault(QStringLiteral("PortList"), portList);
        HXExternalDataResourceController::sharedInstance()->setServicesDictionary(std::nullopt);
        QCoreApplication::processEvents();

        QSignalSpy listedSpy(listed, &ManagedObject::valueChanged);
        QSignalSpy unlistedSpy(unlisted, &ManagedObject::valueChanged);
        NotificationHub::instance()->post(HXServiceNameDictionaryDidResetNotification);
        NotificationHub::instance()->post(HXServiceNameDictionaryDidResetNotification);
        QVERIFY(!HostStoreFixture::changedKeys(listedSpy).contains(QStringLiteral("portListText")));
        QCoreApplication::processEvents();
        QCOMPARE(HostStoreFixture::changedKeys(listedSpy).count(QStringLiteral("portListText")), 1);
        QCOMPARE(listed->portListText(), QStringLiteral("files"));
        QVERIFY(!HostStoreFixture::changedKeys(unlistedSpy).contains(QStringLiteral("portListText")));

        UserDefaults::standard()->removeObject(QStringLiteral("PortList"));
        HXExternalDataResourceController::sharedInstance()->setServicesDictionary(std::nullopt);
        NotificationHub::instance()->post(HXServiceNameDictionaryDidResetNotification);
        QCoreApplication::processEvents();
    }

    // A worker context's host hears a change made on the main thread on its own thread; the
    // context may go on that thread or after it ended.
    void workerHostsHearOnTheirThread_data()
    {
        QTest::addColumn<bool>("freedOnItsThread");
        QTest::newRow("freed on its thread") << true;
        QTest::newRow("freed after its thread ended") << false;
    }
    void workerHostsHearOnTheirThread()
    {
        QFETCH(bool, freedOnItsThread);
        HostStoreFixture f;
        f.newHost(f.newScan(), QStringLiteral("10.0.0.7"));
        QVERIFY(f.context->save());

        std::unique_ptr<ManagedObjectContext> worker = f.context->newWorkerContext(false);
        QThread thread;
        auto *anchor = new QObject;
        worker->moveToThread(&thread);
        anchor->moveToThread(&thread);
        thread.start();
        std::atomic<int> heard { 0 };
        std::atomic<QThread *> heardOn { nullptr };
        QMetaObject::invokeMethod(
            anchor,
            [&] {
                Device *host = worker->fetch<Device>(FetchRequest(Device::entityName())).value(0);
                QObject::connect(host, &ManagedObject::valueChanged, host, [&](const QString &key) {
                    if (key == QLatin1String("name")) {
                        heardOn = QThread::currentThread();
                        ++heard;
                    }
                });
            },
            Qt::BlockingQueuedConnection);
        toggleAutomaticNames();
        HX_TRY_COMPARE(heard.load(), 1, 5000);
        QCOMPARE(heardOn.load(), &thread);

        if (freedOnItsThread)
            QMetaObject::invokeMethod(anchor, [&] { worker.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        QVERIFY(thread.wait(hx::test::waitMs(10000)));
        delete anchor;
        worker.reset();
        toggleAutomaticNames();
        QCoreApplication::processEvents();
        QCOMPARE(heard.load(), 1);
    }
};

QTEST_MAIN(tst_DeviceObservers)
#include "tst_DeviceObservers.moc"
