#include "HXLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QMutex g_observerMutex;
HXLog::Observer g_observer;
// The standard error the process was started with, once it was moved onto the log file.
int g_startupStderr = -1;

// The log file once it is open; before, lines go to standard error.
std::atomic<int> g_logFd { -1 };

// Bytes in the log file, and the size past which it is started anew. The paths are set before the file opens, so
// writers on any thread read them unlocked.
std::atomic<qint64> g_fileBytes { 0 };
std::atomic<qint64> g_maxFileBytes { 8 * 1024 * 1024 };
std::mutex g_rotateMutex;
std::string g_logPath;
std::string g_previousPath;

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

QByteArray prefixed(const QByteArray &line)
{
    // The stamp records when the line was really written, so it reads the wall clock.
    static const QByteArray pid = QByteArray::number(qint64(::getpid()));
    // The local date and time to the second is formatted once per second: the local-time
    // conversion checks the time-zone file each time, which dominates a burst of lines.
    thread_local qint64 second = -1;
    thread_local QByteArray secondText;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now / 1000 != second) {
        second = now / 1000;
        secondText
            = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    }
    QByteArray bytes = secondText + '.' + QByteArray::number(now % 1000).rightJustified(3, '0');
    bytes += " Halvexo[" + pid + "] ";
    bytes += line;
    bytes += '\n';
    return bytes;
}

// The full log file becomes the previous one and a new file takes its descriptor, so every writer holding the
// descriptor's number goes on into the new file. A line written meanwhile lands at the end of the previous file.
void startNewFile(int fd)
{
    std::unique_lock lock(g_rotateMutex, std::try_to_lock);
    if (!lock.owns_lock() || fd != g_logFd.load())
        return; // another thread is at it
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < g_maxFileBytes.load()) {
        g_fileBytes = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
        return;
    }
    // Counted from zero whatever happens, so that a folder that refuses the rename is not tried at every line.
    g_fileBytes = 0;
    if (::rename(g_logPath.c_str(), g_previousPath.c_str()) != 0)
        return;
    const int next = ::open(g_logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (next < 0)
        return;
    ::dup3(next, fd, O_CLOEXEC);
    ::close(next);
}

// A log file that cannot take the line (a full disk) leaves it to the original stderr.
void writeLine(int fd, const QByteArray &bytes)
{
    if (!writeAll(fd, bytes)) {
        if (g_startupStderr >= 0 && fd != g_startupStderr)
            writeAll(g_startupStderr, bytes);
        return;
    }
    if (fd == g_logFd.load() && g_fileBytes.fetch_add(bytes.size()) + bytes.size() >= g_maxFileBytes.load())
        startNewFile(fd);
}

// What libraries write to standard error themselves (the sound system, Qt's warnings) reaches
// the log through a pipe, one prefixed line at a time, like the log's own lines.
class ForeignLines
{
public:
    static void start(int logFd)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::fflush(stderr);
        // Only the reading end is non-blocking: writers to standard error still wait for room.
        if (wake < 0 || ::fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            if (wake >= 0)
                ::close(wake);
            return;
        }
        ::close(fds[1]);
        static ForeignLines lines;
        lines.m_readFd = fds[0];
        lines.m_wakeFd = wake;
        lines.m_logFd = logFd;
        lines.m_thread = std::thread([] {
            ::pthread_setname_np(::pthread_self(), "hx-stderr");
            lines.run();
        });
        // At exit standard error goes straight to the file again and the pipe is drained.
        std::atexit([] { lines.stop(); });
    }

private:
    // Sleeps until a line comes or stop() wakes it; children may hold the pipe's writing end
    // open, so its end of file is not waited for.
    void run()
    {
        QByteArray pending;
        char buffer[4096];
        for (;;) {
            pollfd p[2] { { m_readFd, POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
            if (::poll(p, 2, -1) < 0 && errno != EINTR)
                break;
            const bool stopping = p[1].revents != 0;
            // Whatever the pipe holds, also what came just before the stop.
            bool closed = false;
            for (;;) {
                const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
                if (n > 0) {
                    pending.append(buffer, n);
                    flushLines(pending, false);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                closed = n == 0 || errno != EAGAIN;
                break;
            }
            if (stopping || closed)
                break;
        }
        flushLines(pending, true);
    }
    void flushLines(QByteArray &pending, bool all)
    {
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            writeLine(m_logFd, prefixed(pending.left(end)));
            pending.remove(0, end + 1);
        }
        if (all && !pending.isEmpty())
            writeLine(m_logFd, prefixed(pending));
    }
    void stop()
    {
        std::fflush(stderr);
        ::dup2(m_logFd, STDERR_FILENO);
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t woken = ::write(m_wakeFd, &one, sizeof one);
        if (m_thread.joinable())
            m_thread.join();
    }

    int m_readFd = -1;
    int m_wakeFd = -1;
    int m_logFd = -1;
    std::thread m_thread;
};

} // namespace

void HXLog::write(const QString &line)
{
    const int fd = g_logFd.load();
    writeLine(fd >= 0 ? fd : STDERR_FILENO, prefixed(line.toUtf8()));

    Observer observer;
    {
        QMutexLocker lock(&g_observerMutex);
        observer = g_observer;
    }
    if (observer)
        observer(line);
}

QMutex &HXLog::s_observerMutex = g_observerMutex;
HXLog::Observer &HXLog::s_observer = g_observer;
std::atomic<qint64> &HXLog::s_maxFileBytes = g_maxFileBytes;

QString HXLog::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvexo");
}

QString HXLog::logFilePath()
{
    return dataFolder() + QStringLiteral("/Halvexo.log");
}

QString HXLog::previousLogFilePath()
{
    return dataFolder() + QStringLiteral("/Halvexo.previous.log");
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
    if (g_logFd.load() < 0) {
        g_logPath = QFile::encodeName(path).toStdString();
        g_previousPath = QFile::encodeName(previousLogFilePath()).toStdString();
    }
    // A file already past its size (from a run before) is started anew.
    struct stat st;
    if (::stat(g_logPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= g_maxFileBytes.load())
        ::rename(g_logPath.c_str(), g_previousPath.c_str());
    // open + dup2 rather than freopen: a failed freopen would leave no standard error at all.
    const int fd = ::open(g_logPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        write(
            QStringLiteral("WARNING: the log file cannot be opened: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    fflush(stderr);
    const int startupStderr = g_startupStderr >= 0 ? g_startupStderr : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::dup2(fd, STDERR_FILENO) < 0) {
        ::close(fd);
        if (startupStderr != g_startupStderr && startupStderr >= 0)
            ::close(startupStderr);
        return false;
    }
    g_startupStderr = startupStderr;
    // The log keeps its own descriptor; standard error becomes the pipe of foreign lines.
    g_fileBytes = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    g_logFd = fd;
    ForeignLines::start(fd);
    write(QStringLiteral("\n------------------------------------------------\nHalvexo did launch."));
    return true;
}
