#include "StoreLock.h"

#include "platform/UntrustedText.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

StoreLock::StoreLock(QString dataFolder)
    : m_dataFolder(std::move(dataFolder))
{
}

StoreLock::~StoreLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString StoreLock::path() const
{
    return m_dataFolder + QLatin1Char('/') + fileName();
}

bool StoreLock::tryLock()
{
    if (m_fd >= 0)
        return true;
    m_heldByAnother = false;
    m_holder.clear();
    m_errorString.clear();
    m_error = 0;
    if (!QDir().mkpath(m_dataFolder)) {
        // Asked once more for the reason, which QDir does not tell.
        const QByteArray folder = QFile::encodeName(m_dataFolder);
        m_error = ::mkdir(folder.constData(), 0700) == 0 ? 0 : errno;
        m_errorString = QStringLiteral("The folder %1 cannot be made").arg(m_dataFolder);
        if (m_error)
            m_errorString += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(m_error));
        return false;
    }
    const QByteArray file = QFile::encodeName(path());
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = errno;
        m_errorString = QStringLiteral("%1: %2").arg(path(), QString::fromLocal8Bit(std::strerror(m_error)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        m_error = error;
        if (error == EWOULDBLOCK) {
            m_heldByAnother = true;
            char buffer[256] = {};
            const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
            m_holder = n > 0 ? UntrustedText::cleanUtf8(QByteArrayView(buffer, n).trimmed(), 120) : QString();
        }
        m_errorString = QStringLiteral("%1: %2").arg(path(), QString::fromLocal8Bit(std::strerror(error)));
        ::close(fd);
        return false;
    }
    // The holder, for the message of a later start; a failed write leaves it unnamed.
    const QByteArray holder
        = QStringLiteral("process %1 on %2\n").arg(qint64(::getpid())).arg(QSysInfo::machineHostName()).toUtf8();
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.constData(), size_t(holder.size()), 0);
    }
    m_fd = fd;
    return true;
}

QString StoreLock::refusalMessage() const
{
    return QStringLiteral("Halvexo is already running in another session.");
}

QString StoreLock::refusalInformativeText() const
{
    QString text = QStringLiteral("Its data in %1 can be used by one Halvexo at a time").arg(m_dataFolder);
    if (!m_holder.isEmpty())
        text += QStringLiteral(" (now %1)").arg(m_holder);
    return text + QStringLiteral(". Quit Halvexo in the other session, then start it here again.");
}

QString StoreLock::failureMessage() const
{
    return QStringLiteral("Halvexo cannot lock its data folder.");
}

QString StoreLock::failureInformativeText() const
{
    return QStringLiteral("%1\n\nHalvexo uses the data in %2 only while it holds the lock file %3, so that one "
                          "Halvexo at a time writes there. %4")
        .arg(m_errorString, m_dataFolder, fileName(), adviceFor(m_error, m_dataFolder));
}

QString StoreLock::adviceFor(int error, const QString &folder)
{
    switch (error) {
    case EROFS:
        return QStringLiteral("The file system of %1 is mounted read-only: mount it writable, then start "
                              "Halvexo again.")
            .arg(folder);
    case EACCES:
    case EPERM:
        return QStringLiteral("Your user may not write there: give it write access to %1 (it should be your "
                              "own), then start Halvexo again.")
            .arg(folder);
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS:
        return QStringLiteral("The file system of %1 does not support file locks (a network file system may "
                              "not): keep this folder on a local file system, then start Halvexo again.")
            .arg(folder);
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("The disk or your quota is full: free some space, then start Halvexo again.");
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
    case EEXIST:
        return QStringLiteral("Remove or rename what is in the way, then start Halvexo again.");
    default:
        return QStringLiteral("Mend the cause, then start Halvexo again.");
    }
}
