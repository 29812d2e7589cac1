#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary file younger than this may belong to a writer that has not locked it yet.
constexpr time_t kStaleAfterSeconds = 60;

// "<name>." and the six letters that QTemporaryFile puts in place of "XXXXXX".
bool isTemporaryName(const QString &file, const QString &name)
{
    if (file.size() != name.size() + 7 || !file.startsWith(name) || file.at(name.size()) != QLatin1Char('.'))
        return false;
    for (qsizetype i = name.size() + 1; i < file.size(); ++i) {
        const char16_t c = file.at(i).unicode();
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// Removes the temporary files of replace() beside `path` that a killed writer left: regular
// files of that name, unchanged for a while (unless `anyAge`) and not locked by a live writer.
void removeStaleTemporaries(const QString &path, bool anyAge = false)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString name = target.fileName();
    const time_t now = std::time(nullptr);
    for (const QString &file : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isTemporaryName(file, name))
            continue;
        const QByteArray local = QFile::encodeName(folder.filePath(file));
        const int fd = ::open(local.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (anyAge || now - st.st_mtime >= kStaleAfterSeconds)
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(local.constData());
        ::close(fd);
    }
}

} // namespace

namespace atomicfile {

bool write(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void removeLeftovers(const QString &path)
{
    removeStaleTemporaries(path, true);
}

bool replace(const QString &path, const QByteArray &bytes, QString *error)
{
    removeStaleTemporaries(path);
    // QSaveFile resolves links; a temporary file renamed over the path replaces the link.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Held until the file is closed, the lock tells a later writer that this one is alive (where
    // the file system has no locks, nothing is taken for stale).
    (void)::flock(file.handle(), LOCK_EX | LOCK_NB);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0
        || std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    file.setAutoRemove(false);
    return true;
}

} // namespace atomicfile
