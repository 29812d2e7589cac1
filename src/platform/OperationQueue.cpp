#include "OperationQueue.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class OperationQueue::Operation : public QRunnable
{
public:
    Operation(std::function<void()> fn, std::atomic<int> &count)
        : m_fn(std::move(fn))
        , m_count(count)
    {
        // The pool's locks order the hand-over to the worker, but tools that check threads
        // cannot see them: this store and the load in run() state it in the code.
        m_handedOver.store(true, std::memory_order_release);
    }
    // Also runs for an operation dropped before it started.
    ~Operation() override { m_count.fetch_sub(1); }
    void run() override
    {
        (void)m_handedOver.load(std::memory_order_acquire);
        m_fn();
    }

private:
    std::function<void()> m_fn;
    std::atomic<int> &m_count;
    std::atomic<bool> m_handedOver { false };
};

OperationQueue::OperationQueue(int maxConcurrentOperationCount)
{
    m_pool.setMaxThreadCount(qMax(1, maxConcurrentOperationCount));
}

OperationQueue::~OperationQueue()
{
    cancelAllOperations();
    waitUntilAllOperationsAreFinished();
}

void OperationQueue::addOperation(std::function<void()> operation)
{
    if (!operation)
        return;
    m_count.fetch_add(1);
    m_pool.start(new Operation(std::move(operation), m_count));
}

void OperationQueue::startThreads()
{
    // The pool makes a thread for a task only when none is idle: tasks that wait until all
    // of them run (or a moment has passed) each get one.
    struct Started
    {
        std::mutex mutex;
        std::condition_variable all;
        int count = 0;
    };
    const int wanted = m_pool.maxThreadCount();
    auto started = std::make_shared<Started>();
    for (int i = 0; i < wanted; ++i) {
        m_pool.start([started, wanted] {
            std::unique_lock<std::mutex> lock(started->mutex);
            if (++started->count == wanted)
                started->all.notify_all();
            else
                started->all.wait_for(lock, std::chrono::milliseconds(50), [&] { return started->count == wanted; });
        });
    }
}

int OperationQueue::maxConcurrentOperationCount() const
{
    return m_pool.maxThreadCount();
}

void OperationQueue::cancelAllOperations()
{
    m_pool.clear();
}

bool OperationQueue::waitUntilAllOperationsAreFinished(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    if (!MainThread::isCurrent() || !QCoreApplication::instance()) {
        m_pool.waitForDone(timeoutMs);
        return m_count.load() == 0;
    }
    while (m_count.load() > 0) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_pool.waitForDone(2);
    }
    return true;
}
