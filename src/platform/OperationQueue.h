#pragma once

#include <QThreadPool>

#include <atomic>
#include <functional>

// A queue of operations run on worker threads, at most maxConcurrentOperationCount at a time,
// started in the order they were added.
class OperationQueue
{
public:
    explicit OperationQueue(int maxConcurrentOperationCount);
    // Drops the operations not started yet and waits for the running ones.
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    void addOperation(std::function<void()> operation);

    int maxConcurrentOperationCount() const;
    // With `keep`, idle worker threads wait for the next operations instead of ending after
    // 30 s, so that operations coming at longer intervals do not start threads each time. They
    // end with the queue, or 30 s after their first operation once `keep` is off again.
    void setKeepsIdleThreads(bool keep) { m_pool.setExpiryTimeout(keep ? -1 : kIdleThreadExpiryMs); }
    // Starts every worker thread the queue may use, so that the thread adding operations later
    // does not; call it from a thread that may wait a moment.
    void startThreads();
    // Operations waiting or running.
    int operationCount() const { return m_count.load(); }

    // Drops the operations not started yet; running ones go on.
    void cancelAllOperations();
    // Waits until no operation is waiting or running (timeoutMs < 0: no limit); true when so.
    // On the main thread its events are handled meanwhile, so operations that hand work to
    // the main thread and wait for it can finish.
    bool waitUntilAllOperationsAreFinished(int timeoutMs = -1);

private:
    class Operation;
    static constexpr int kIdleThreadExpiryMs = 30000;

    QThreadPool m_pool;
    std::atomic<int> m_count { 0 };
};
