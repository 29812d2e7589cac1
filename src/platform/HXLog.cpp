#include "HXLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QMutex g_observerMutex;
HXLog::Observer g_observer;
// The standard error the process was started with, once it was moved onto the log file.
int g_startupStderr = -1;

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

void HXLog::write(const QString &line)
{
    // The stamp records when the line was really written, so it reads the wall clock.
    static const QByteArray pid = QByteArray::number(qint64(::getpid()));
    QByteArray bytes = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    bytes += " Halvexo[" + pid + "] ";
    bytes += line.toUtf8();
    bytes += '\n';
    // A log file that cannot take the line (a full disk) leaves it to the original stderr.
    if (!writeAll(STDERR_FILENO, bytes) && g_startupStderr >= 0)
        writeAll(g_startupStderr, bytes);

    Observer observer;
    {
        QMutexLocker lock(&g_observerMutex);
        observer = g_observer;
    }
    if (observer)
        observer(line);
}

void HXLog::setObserver(Observer observer)
{
    QMutexLocker lock(&g_observerMutex);
    g_observer = std::move(observer);
}

QString HXLog::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvexo");
}

QString HXLog::logFilePath()
{
    return dataFolder() + QStringLiteral("/Halvexo.log");
}

bool HXLog::startLogFile()
{
    const QString path = logFilePath();
    write(QStringLiteral("The Halvexo Log can be found here: ") + path);

    // Made here rather than later by the store, so that the very first start is logged too.
    if (!QDir().mkpath(dataFolder())) {
        write(QStringLiteral("WARNING: the data folder ") + dataFolder()
            + QStringLiteral(" cannot be made; no log file"));
        return false;
    }
    // open + dup2 rather than freopen: a failed freopen would leave no standard error at all.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        write(
            QStringLiteral("WARNING: the log file cannot be opened: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    fflush(stderr);
    const int startupStderr = g_startupStderr >= 0 ? g_startupStderr : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const bool ok = ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    if (!ok) {
        if (startupStderr != g_startupStderr && startupStderr >= 0)
            ::close(startupStderr);
        return false;
    }
    g_startupStderr = startupStderr;
    write(QStringLiteral("\n------------------------------------------------\nHalvexo did launch."));
    return true;
}
