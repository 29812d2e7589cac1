#include "MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <deque>
#include <future>
#include <mutex>

namespace MainThread {

namespace {

// Work handed to the main thread goes through a queue of our own under a standard mutex:
// Qt's event queue orders it as well, but its locks are invisible to thread checkers.
std::mutex &queueMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::deque<std::function<void()>> &queue()
{
    static std::deque<std::function<void()>> tasks;
    return tasks;
}

void runQueued()
{
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(queueMutex());
        tasks.swap(queue());
    }
    for (const std::function<void()> &task : tasks)
        task();
}

} // namespace

bool isCurrent()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void runAndWait(const std::function<void()> &fn)
{
    if (!fn)
        return;
    if (isCurrent()) {
        fn();
        return;
    }
    std::packaged_task<void()> task([&fn] { fn(); });
    std::future<void> done = task.get_future();
    post([&task] { task(); });
    done.wait();
}

void post(std::function<void()> fn)
{
    if (!fn)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    {
        std::lock_guard lock(queueMutex());
        queue().push_back(std::move(fn));
    }
    QMetaObject::invokeMethod(app, &runQueued, Qt::QueuedConnection);
}

} // namespace MainThread
