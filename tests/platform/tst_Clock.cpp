#include "FakeClock.h"
#include "Waits.h"
#include "platform/Clock.h"

#include <QScopeGuard>
#include <QTest>
#include <ctime>

class tst_Clock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fakeClockRunsShotsInDueOrder()
    {
        FakeClock clock;
        QObject context;
        QStringList order;
        const QDateTime start = clock.now();
        Clock::singleShot(5000, &context, [&] { order << QStringLiteral("5s"); });
        Clock::singleShot(1000, &context, [&] {
            order << QStringLiteral("1s");
            QCOMPARE(Clock::now(), start.addSecs(1));
            // Scheduled while advancing: runs in the same advance when due.
            Clock::singleShot(500, &context, [&] { order << QStringLiteral("1.5s"); });
        });
        const quint64 cancelled = Clock::singleShot(2000, &context, [&] { order << QStringLiteral("2s"); });
        Clock::cancel(cancelled);
        clock.advance(4999);
        QCOMPARE(order, (QStringList{QStringLiteral("1s"), QStringLiteral("1.5s")}));
        clock.advance(1);
        QCOMPARE(order.last(), QStringLiteral("5s"));
        QCOMPARE(clock.pendingCount(), 0);
    }

    void shotsOfDestroyedContextsDoNotRun()
    {
        FakeClock clock;
        bool ran = false;
        {
            QObject context;
            Clock::singleShot(10, &context, [&] { ran = true; });
        }
        clock.advance(100);
        QVERIFY(!ran);
    }

    void oneShotTimerRestartReplacesPendingShot()
    {
        FakeClock clock;
        QObject context;
        int fired = 0;
        OneShotTimer timer;
        timer.start(1000, &context, [&] { ++fired; });
        QCOMPARE(timer.fireDate(), clock.now().addSecs(1));
        timer.start(3000, &context, [&] { fired += 10; });
        clock.advance(2000);
        QCOMPARE(fired, 0);
        QVERIFY(timer.isActive());
        clock.advance(1000);
        QCOMPARE(fired, 10);
        QVERIFY(!timer.isActive());
        QVERIFY(timer.fireDate().isNull());
    }

    void systemSourceFiresOnEventLoop()
    {
        QObject context;
        bool ran = false;
        OneShotTimer timer;
        timer.start(10, &context, [&] { ran = true; });
        QVERIFY(timer.isActive());
        HX_TRY_VERIFY(ran, 2000);
        QVERIFY(!timer.isActive());
        OneShotTimer stopped;
        bool ran2 = false;
        stopped.start(10, &context, [&] { ran2 = true; });
        stopped.stop();
        QTest::qWait(hx::test::waitMs(50));
        QVERIFY(!ran2);
    }

    // Local times, in a zone with summer time, as instants: every quarter hour of the days
    // the clocks change, the hour that comes twice included, as Qt converts them.
    void epochMsecsOfLocalTimes()
    {
        const QByteArray zone = qgetenv("TZ");
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", zone);
            tzset();
        });
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        EpochMsecs msecs;
        for (const QDate day : { QDate(2026, 3, 29), QDate(2026, 10, 25), QDate(2026, 12, 15) }) {
            const qint64 from = QDateTime(day.addDays(-1), QTime(22, 0), Qt::UTC).toMSecsSinceEpoch();
            for (qint64 at = from; at < from + 26 * 3600 * 1000; at += 15 * 60 * 1000) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(at, Qt::LocalTime);
                QCOMPARE(msecs.of(local), at);
                QCOMPARE(msecs.of(local.toUTC()), at);
                // Made from its fields, as a stored date is read.
                const QDateTime fields(local.date(), local.time());
                QCOMPARE(msecs.of(fields), fields.toMSecsSinceEpoch());
            }
        }
    }
};

QTEST_GUILESS_MAIN(tst_Clock)
#include "tst_Clock.moc"
