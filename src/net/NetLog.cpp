#include "NetLog.h"

#include <QMutex>

#include <unistd.h>

namespace netlog {

namespace {
QMutex g_mutex;
std::function<void(const QString &)> g_observer;
} // namespace

void write(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    ssize_t ignored = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
    Q_UNUSED(ignored);
    std::function<void(const QString &)> observer;
    {
        QMutexLocker lock(&g_mutex);
        observer = g_observer;
    }
    if (observer)
        observer(line);
}

void setObserver(std::function<void(const QString &line)> observer)
{
    QMutexLocker lock(&g_mutex);
    g_observer = std::move(observer);
}

} // namespace netlog
