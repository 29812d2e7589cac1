#include "Threading.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace {

QThreadPool *backgroundPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setThreadPriority(QThread::LowestPriority);
        return p;
    }();
    return pool;
}

} // namespace

void Threading::runBlock(ThreadType thread, std::function<void()> block)
{
    if (!block)
        return;
    if (thread == ThreadType::background) {
        backgroundPool()->start(std::move(block));
        return;
    }
    // Always queued, also when called on the main thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
}
