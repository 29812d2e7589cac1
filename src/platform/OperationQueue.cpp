#include "OperationQueue.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

class OperationQueue::Operation : public QRunnable
{
public:
    Operation(std::function<void()> fn, std::atomic<int> &count)
        : m_fn(std::move(fn))
        , m_count(count)
    {
    }
    // Also runs for an operation dropped before it started.
    ~Operation() override { m_count.fetch_sub(1); }
    void run() override { m_fn(); }

private:
    std::function<void()> m_fn;
    std::atomic<int> &m_count;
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

int OperationQueue::maxConcurrentOperationCount() const
{
    return m_pool.maxThreadCount();
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    m_pool.setMaxThreadCount(qMax(1, count));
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
