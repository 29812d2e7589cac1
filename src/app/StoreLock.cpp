#include "StoreLock.h"

#include "platform/UntrustedText.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
    if (!QDir().mkpath(m_dataFolder)) {
        m_errorString = QStringLiteral("The folder %1 cannot be made.").arg(m_dataFolder);
        return false;
    }
    const QByteArray file = QFile::encodeName(path());
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_errorString = QStringLiteral("%1: %2").arg(path(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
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
                          "Halvexo at a time writes there. Remove or rename what is in the way, then start "
                          "Halvexo again.")
        .arg(m_errorString, m_dataFolder, fileName());
}
