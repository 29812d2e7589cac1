#include "Waits.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <atomic>

class TestOperationQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // At most the maximum run at once, and that many do: the operations wait on a gate, so
    // the queue is seen full whatever the scheduler does; each one let through makes room for
    // exactly one more.
    void widthIsHeld()
    {
        OperationQueue queue(3);
        QCOMPARE(queue.maxConcurrentOperationCount(), 3);
        QSemaphore gate;
        std::atomic<int> running { 0 }, peak { 0 }, done { 0 };
        for (int i = 0; i < 8; ++i)
            queue.addOperation([&] {
                const int now = ++running;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
                gate.acquire();
                --running;
                ++done;
            });
        QCOMPARE(queue.operationCount(), 8);
        for (int finished = 0; finished < 5; ++finished) {
            HX_TRY_COMPARE(running.load(), 3, 30000);
            QCOMPARE(done.load(), finished);
            gate.release();
            HX_TRY_COMPARE(done.load(), finished + 1, 30000);
        }
        HX_TRY_COMPARE(running.load(), 3, 30000); // the last three
        gate.release(3);
        QVERIFY(queue.waitUntilAllOperationsAreFinished(hx::test::waitMs(30000)));
        QCOMPARE(done.load(), 8);
        QCOMPARE(peak.load(), 3);
        QCOMPARE(queue.operationCount(), 0);
    }

    // Waiting on the main thread serves operations that hand work to it and wait.
    void waitingServesTheMainThread()
    {
        OperationQueue queue(2);
        int onMain = 0;
        for (int i = 0; i < 4; ++i)
            queue.addOperation([&] { MainThread::runAndWait([&] {
                QVERIFY(MainThread::isCurrent());
                ++onMain;
            }); });
        QVERIFY(queue.waitUntilAllOperationsAreFinished(hx::test::waitMs(10000)));
        QCOMPARE(onMain, 4);
    }

    void cancelDropsWaitingOperations()
    {
        OperationQueue queue(1);
        QSemaphore gate;
        std::atomic<int> ran { 0 };
        queue.addOperation([&] {
            gate.acquire();
            ++ran;
        });
        for (int i = 0; i < 5; ++i)
            queue.addOperation([&] { ++ran; });
        HX_TRY_VERIFY(queue.operationCount() == 6, 5000);
        queue.cancelAllOperations();
        QCOMPARE(queue.operationCount(), 1);
        gate.release();
        QVERIFY(queue.waitUntilAllOperationsAreFinished(hx::test::waitMs(5000)));
        QCOMPARE(ran.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestOperationQueue)
#include "tst_OperationQueue.moc"
