#include "platform/NotificationHub.h"

#include <QSignalSpy>
#include <QTest>

class tst_NotificationHub : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachNameReachesItsOwnSignal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("typed"); // index into the typed spies, -1 for none
        QTest::newRow("scan name") << QString(HXScanNameDidChangeNotification) << 0;
        QTest::newRow("host vendor") << QString(HXHostVendorDidChangeNotification) << 1;
        QTest::newRow("service names") << QString(HXServiceNameDictionaryDidResetNotification) << 2;
        QTest::newRow("other") << QStringLiteral("SomethingElse") << -1;
    }
    void eachNameReachesItsOwnSignal()
    {
        QFETCH(QString, name);
        QFETCH(int, typed);
        NotificationHub *hub = NotificationHub::instance();
        QCOMPARE(hub, NotificationHub::instance());
        QSignalSpy posted(hub, &NotificationHub::posted);
        QSignalSpy scanName(hub, &NotificationHub::scanNameDidChange);
        QSignalSpy vendor(hub, &NotificationHub::hostVendorDidChange);
        QSignalSpy services(hub, &NotificationHub::serviceNameDictionaryDidReset);
        hub->post(name);
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().first().toString(), name);
        const QSignalSpy *spies[] = { &scanName, &vendor, &services };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(spies[i]->count(), i == typed ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(tst_NotificationHub)
#include "tst_NotificationHub.moc"
