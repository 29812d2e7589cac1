#include "FakeClock.h"
#include "Waits.h"
#include "net/Threading.h"
#include "net/Timing.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

class TestTiming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainBlockRunsAfterTheDelay()
    {
        FakeClock clock;
        QStringList ran;
        Timing::scheduleBlock(Threading::ThreadType::main, 0.5, [&] { ran << QStringLiteral("a"); });
        clock.advance(499);
        QCoreApplication::processEvents();
        QVERIFY(ran.isEmpty());
        clock.advance(1);
        QVERIFY(ran.isEmpty()); // handed to the main queue, not run inside the timer
        QCoreApplication::processEvents();
        QCOMPARE(ran, QStringList { QStringLiteral("a") });
        QCOMPARE(clock.pendingCount(), 0);
    }

    void sameDelayKeepsOrder()
    {
        FakeClock clock;
        QStringList ran;
        Timing::scheduleBlock(Threading::ThreadType::main, 1.0, [&] { ran << QStringLiteral("first"); });
        Timing::scheduleBlock(Threading::ThreadType::main, 1.0, [&] { ran << QStringLiteral("second"); });
        Timing::scheduleBlock(Threading::ThreadType::main, 0.2, [&] { ran << QStringLiteral("earlier"); });
        clock.advance(1000);
        QCoreApplication::processEvents();
        QCOMPARE(ran, QStringList({ "earlier", "first", "second" }));
    }

    void oddDelaysRunAtOnce()
    {
        FakeClock clock;
        int runs = 0;
        Timing::scheduleBlock(Threading::ThreadType::main, -3.0, [&] { ++runs; });
        Timing::scheduleBlock(Threading::ThreadType::main, std::numeric_limits<double>::quiet_NaN(), [&] { ++runs; });
        Timing::scheduleBlock(Threading::ThreadType::main, 0.5, {}); // nothing to run
        clock.advance(1000);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 2);
    }

    void backgroundBlockRunsOffTheMainThread()
    {
        FakeClock clock;
        std::atomic<QThread *> where { nullptr };
        Timing::scheduleBlock(Threading::ThreadType::background, 2.0, [&] { where = QThread::currentThread(); });
        clock.advance(2000);
        QVERIFY(QTest::qWaitFor([&] { return where.load() != nullptr; }, hx::test::waitMs(5000)));
        QVERIFY(where.load() != QCoreApplication::instance()->thread());
    }

    // From any thread, with the real clock: the timer fires on the main thread.
    void scheduledFromAWorkerFiresOnMain()
    {
        std::atomic<QThread *> where { nullptr };
        std::thread worker([&] {
            Timing::scheduleBlock(Threading::ThreadType::main, 0.01, [&] { where = QThread::currentThread(); });
        });
        worker.join();
        QVERIFY(QTest::qWaitFor([&] { return where.load() != nullptr; }, hx::test::waitMs(5000)));
        QCOMPARE(where.load(), QCoreApplication::instance()->thread());
    }

    void runBlockIsAsynchronous()
    {
        bool ran = false;
        Threading::runBlock(Threading::ThreadType::main, [&] { ran = true; });
        QVERIFY(!ran);
        QVERIFY(QTest::qWaitFor([&] { return ran; }, hx::test::waitMs(1000)));
    }
};

QTEST_GUILESS_MAIN(TestTiming)
#include "tst_Timing.moc"
