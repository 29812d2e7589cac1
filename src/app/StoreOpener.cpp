#include "StoreOpener.h"

#include "model/migration/LegacyStoreConverter.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/HXLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

StoreOpener::StoreOpener(QString dataFolder)
    : m_dataFolder(std::move(dataFolder))
{
}

QString StoreOpener::sqlitePath() const
{
    return m_dataFolder + QLatin1Char('/') + sqliteFileName();
}
QString StoreOpener::xmlStorePath() const
{
    return m_dataFolder + QLatin1Char('/') + xmlStoreFileName();
}

QString StoreOpener::failureMessage() const
{
    if (m_failureError.code == StoreError::ReadFailed)
        return QStringLiteral("The disk could not read Halvexo's saved data.");
    return QStringLiteral("Failed to initialize the application's saved data.");
}

QString StoreOpener::failureInformativeText() const
{
    const QString setAside = QFileInfo(setAsidePath()).fileName();
    const QString cannotMove = QStringLiteral("Halvexo cannot move it aside to start with empty data: the folder %1 "
                                              "cannot be written.")
                                   .arg(m_dataFolder);
    if (m_failureError.code == StoreError::ReadFailed) {
        QString text = QStringLiteral("The disk that holds %1 reported an error while reading it: the disk may be "
                                      "failing, or its connection was interrupted. Your data has not been changed.\n\n")
                           .arg(sqlitePath());
        if (!canResetData())
            return text + cannotMove + QStringLiteral(" Quit, and start Halvexo again once the fault has passed.");
        // The companions that hold changes go back with it; SQLite makes its -shm index anew.
        QStringList renames;
        for (const char *suffix : { "-wal", "-journal" })
            if (QFileInfo::exists(sqlitePath() + QLatin1String(suffix)))
                renames << QStringLiteral("“%1%3” to “%2%3”").arg(setAside, sqliteFileName(), QLatin1String(suffix));
        renames.prepend(QStringLiteral("“%1” to “%2”").arg(setAside, sqliteFileName()));
        const QString last = renames.takeLast();
        return text
            + QStringLiteral("If the fault has passed, quit and start Halvexo again. %1 moves the store, unchanged, to "
                             "“%2” in the same folder, and Halvexo starts with empty data.\n\nTo put it back later, "
                             "quit Halvexo, then rename %3.")
                  .arg(resetButtonTitle(), setAside,
                      renames.isEmpty() ? last : renames.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last);
    }
    QString text = m_failureReason;
    if (m_failureError) {
        text += QStringLiteral(" The store %1 could not be opened (%2).").arg(storeAtFaultPath(), m_failureError.message);
        text += canResetData() ? QStringLiteral(" %1 moves it, unchanged, to “%2” in the same folder; the next start "
                                                "begins with empty data.")
                                     .arg(resetButtonTitle(), setAside)
                               : QLatin1Char(' ') + cannotMove;
    }
    return text + QStringLiteral(" Make sure you are using the latest version of Halvexo.");
}

QString StoreOpener::resetDoneMessage()
{
    return QStringLiteral("Your saved data was moved aside.");
}
QString StoreOpener::resetDoneInformativeText(const QString &setAside)
{
    return QStringLiteral("The store is now %1. Nothing was deleted; Halvexo starts with empty data the next time.")
        .arg(setAside);
}
QString StoreOpener::resetFailedMessage()
{
    return QStringLiteral("Your saved data could not be moved aside.");
}
QString StoreOpener::resetFailedInformativeText(const QString &error)
{
    return error + QStringLiteral(". Nothing was deleted; the next start finds the same store.");
}

QString StoreOpener::quitButtonTitle()
{
    return QStringLiteral("Quit Halvexo");
}
QString StoreOpener::resetButtonTitle()
{
    return QStringLiteral("Reset Data and quit");
}

bool StoreOpener::storeIsAtFault() const
{
    if (m_diskFull)
        return false;
    switch (m_failureError.code) {
    case StoreError::NotADatabase:
    case StoreError::Damaged:
    case StoreError::NewerSchema:
    case StoreError::MigrationFailed:
    case StoreError::ReadFailed:
        return true;
    default:
        return false;
    }
}

bool StoreOpener::canResetData() const
{
    return ::access(QFile::encodeName(m_dataFolder).constData(), W_OK | X_OK) == 0;
}

QString StoreOpener::keptStoreMessage() const
{
    if (m_diskFull)
        return QStringLiteral("Halvexo cannot open its saved data because the disk is full.");
    if (m_failureError.code == StoreError::Locked)
        return QStringLiteral("Halvexo cannot open its saved data because the store cannot be locked.");
    return QStringLiteral("Halvexo cannot open its saved data.");
}

QString StoreOpener::keptStoreInformativeText() const
{
    const QString kept = QStringLiteral(" Your data has not been changed. ");
    if (m_diskFull)
        return QStringLiteral("The disk that holds %1 has no free space left.").arg(m_dataFolder) + kept
            + QStringLiteral("Free some space on the disk, then start Halvexo again.");
    if (!m_failureError) // a file where the folder belongs
        return m_failureReason + kept + QStringLiteral("Move or rename that file, then start Halvexo again.");
    if (m_failureError.code == StoreError::Locked)
        return QStringLiteral("The store %1 could not be locked (%2).").arg(sqlitePath(), m_failureError.message)
            + kept
            + QStringLiteral("Quit any other program that has the store open. A folder on a network or FUSE file "
                             "system may refuse the locks the store needs: keep the folder %1 on a local disk, then "
                             "start Halvexo again.")
                  .arg(m_dataFolder);
    return QStringLiteral("The store %1 could not be opened (%2).").arg(sqlitePath(), m_failureError.message) + kept
        + QStringLiteral("Make sure that the folder %1 and the files in it can be read and written, then start "
                         "Halvexo again.")
              .arg(m_dataFolder);
}

bool StoreOpener::dataFolderIsFull() const
{
    // Room for the store's write-ahead log and its index is a few hundred kilobytes.
    constexpr quint64 kNeededBytes = 1024 * 1024;
    struct statvfs st;
    if (::statvfs(QFile::encodeName(m_dataFolder).constData(), &st) != 0)
        return false;
    return quint64(st.f_bavail) * st.f_frsize < kNeededBytes || (st.f_files > 0 && st.f_favail == 0);
}

bool StoreOpener::checkDataFolder()
{
    struct stat st;
    const QByteArray path = QFile::encodeName(m_dataFolder);
    if (::stat(path.constData(), &st) != 0) {
        const int err = errno;
        const StoreError readError(
            StoreError::CannotOpen, QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": ") + m_dataFolder);
        if (err != ENOENT) {
            m_failureError = readError;
            return false;
        }
        if (!QDir().mkpath(m_dataFolder)) {
            m_failureError = readError;
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        m_failureReason = QStringLiteral("Expected a folder to store application data, found a file ") + m_dataFolder
            + QStringLiteral(".");
        m_markedFailed = true;
        return false;
    }
    return true;
}

bool StoreOpener::convertXmlStore(const ManagedObjectModel &model)
{
    hxLog(QStringLiteral("Updating data model type…"));
    const LegacyStoreConverter::Result result
        = LegacyStoreConverter::convertXmlStore(xmlStorePath(), sqlitePath(), model);
    if (result.readFailed) {
        hxLog(QStringLiteral("ERROR JJu73ODK: ") + result.error.message);
        m_failureError = result.error;
        // A file that can be read but not as a store is the store's own fault.
        if (QFile xml(xmlStorePath()); xml.open(QIODevice::ReadOnly))
            m_failureError.code = StoreError::NotADatabase;
        return false;
    }
    if (result.error) {
        m_failureError = result.error;
        return false;
    }
    if (!QFile::remove(xmlStorePath()))
        hxLog(QStringLiteral("ERROR O8§67ehND§ ") + QStringLiteral("could not remove ") + xmlStorePath());
    return true;
}

std::unique_ptr<PersistentStoreCoordinator> StoreOpener::open(const ManagedObjectModel &model)
{
    m_failureReason = QStringLiteral("There was an error creating or loading the application's saved data.");
    m_failureError = StoreError();
    m_markedFailed = false;
    m_diskFull = false;
    std::unique_ptr<PersistentStoreCoordinator> coordinator = openStore(model);
    m_failedAt = coordinator ? QDateTime() : Clock::now();
    // A store that could not be read or written for lack of room is not at fault. Refusals
    // of the file itself (another format, a newer version, damage) are found without writing.
    if (!coordinator && m_failureError && m_failureError.code != StoreError::NotADatabase
        && m_failureError.code != StoreError::NewerSchema && m_failureError.code != StoreError::Damaged
        && m_failureError.code != StoreError::ReadFailed && dataFolderIsFull()) {
        m_diskFull = true;
        hxLog(QStringLiteral("ERROR: the disk that holds ") + m_dataFolder
            + QStringLiteral(" is full; the store cannot be opened: ") + m_failureError.message);
    }
    return coordinator;
}

std::unique_ptr<PersistentStoreCoordinator> StoreOpener::openStore(const ManagedObjectModel &model)
{
    checkDataFolder();
    if (m_failureError || m_markedFailed)
        return nullptr;
    // Before anything opens a store: a store whose companions were left behind would lose them.
    if (!finishInterruptedReset())
        return nullptr;

    if (QFile::exists(xmlStorePath()) && !QFile::exists(sqlitePath())) {
        if (!convertXmlStore(model))
            return nullptr;
    } else if (LegacyStoreConverter::isLegacySqliteStore(sqlitePath())) {
        hxLog(QStringLiteral("Migrating the store from an older version…"));
        m_failureError = LegacyStoreConverter::migrateSqliteStore(sqlitePath(), model);
        if (m_failureError)
            return nullptr;
        hxLog(QStringLiteral("The store of the older version is kept as ")
            + LegacyStoreConverter::keptOriginalPath(sqlitePath()));
    }

    auto coordinator = std::make_unique<PersistentStoreCoordinator>(model);
    m_failureError = coordinator->addSqliteStore(sqlitePath());
    if (m_failureError)
        return nullptr;
    return coordinator;
}

QString StoreOpener::storeAtFaultPath() const
{
    return QFileInfo::exists(sqlitePath()) || !QFileInfo::exists(xmlStorePath()) ? sqlitePath() : xmlStorePath();
}

QString StoreOpener::setAsideStem() const
{
    const QDateTime when = m_failedAt.isValid() ? m_failedAt : Clock::now();
    const QString dated = m_dataFolder + QStringLiteral("/Halvexo ")
        + when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    for (int n = 1;; ++n) {
        const QString stem = n == 1 ? dated : dated + QLatin1Char(' ') + QString::number(n);
        bool taken = false;
        for (const char *suffix : { ".sqlite", ".sqlite-wal", ".sqlite-shm", ".sqlite-journal", ".storedata" })
            taken = taken || QFileInfo::exists(stem + QLatin1String(suffix));
        if (!taken)
            return stem;
    }
}

QString StoreOpener::setAsidePath() const
{
    return setAsideStem()
        + (storeAtFaultPath() == sqlitePath() ? QStringLiteral(".sqlite") : QStringLiteral(".storedata"));
}

QList<StoreOpener::Move> StoreOpener::resetMoves(const QString &stem) const
{
    // SQLite's companions go with the store, before it: left behind they would be replayed into
    // or deleted beside a new store, and the log may hold the latest changes.
    QList<Move> moves;
    for (const char *suffix : { ".sqlite-journal", ".sqlite-wal", ".sqlite-shm", ".sqlite" })
        moves << Move { m_dataFolder + QStringLiteral("/Halvexo") + QLatin1String(suffix),
            stem + QLatin1String(suffix), "ERROR: #dINz3H: " };
    moves << Move { xmlStorePath(), stem + QStringLiteral(".storedata"), "ERROR: #2i(377hD: " };
    moves.removeIf([](const Move &move) { return !QFileInfo::exists(move.from); });
    return moves;
}

QString StoreOpener::resetRecordPath() const
{
    return m_dataFolder + QLatin1Char('/') + resetRecordFileName();
}

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Renamed in place, never copied: a copy would read the file the disk may fail to read.
bool renameFile(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Makes the folder's entries (the renames in it) durable before what follows.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QString StoreOpener::resetData(QString *error) const
{
    const QString stem = setAsideStem();
    const QList<Move> moves = resetMoves(stem);
    if (error)
        error->clear();
    if (moves.isEmpty())
        return {};
    const bool hadStore = QFileInfo::exists(sqlitePath());
    const bool hadXml = QFileInfo::exists(xmlStorePath());
    QString failure;
    if (!atomicfile::replace(resetRecordPath(), QFileInfo(stem).fileName().toUtf8() + '\n', &failure)) {
        failure = QStringLiteral("%1 could not be written: %2").arg(resetRecordPath(), failure);
        hxLog(QLatin1String(moves.first().logTag) + failure);
        if (error)
            *error = failure;
        return {};
    }
    syncFolder(m_dataFolder);
    qsizetype moved = 0;
    for (; moved < moves.size(); ++moved) {
        const Move &move = moves.at(moved);
        if (!renameFile(move.from, move.to)) {
            failure = QStringLiteral("%1 could not be moved to %2: %3").arg(move.from, move.to, systemError());
            hxLog(QLatin1String(move.logTag) + failure);
            break;
        }
    }
    if (failure.isEmpty()) {
        syncFolder(m_dataFolder);
        QFile::remove(resetRecordPath());
    } else {
        // The store stays whole under its own name; a file that cannot go back leaves the record,
        // and the next start finishes the move instead.
        bool restored = true;
        while (moved-- > 0)
            restored = renameFile(moves.at(moved).to, moves.at(moved).from) && restored;
        if (restored)
            QFile::remove(resetRecordPath());
    }
    if (error)
        *error = failure;
    if (!failure.isEmpty())
        return {};
    if (hadStore)
        return stem + QStringLiteral(".sqlite");
    return hadXml ? stem + QStringLiteral(".storedata") : QString();
}

bool StoreOpener::finishInterruptedReset()
{
    // A record whose own write was cut short was never put in place: nothing moved after it.
    // Only the running instance writes it, and that is this one now.
    atomicfile::removeLeftovers(resetRecordPath());
    QFile record(resetRecordPath());
    if (!record.exists())
        return true;
    const auto fail = [this](const QString &reason) {
        hxLog(QStringLiteral("ERROR: #dINz3H: ") + reason);
        m_failureError = StoreError(StoreError::CannotOpen, reason);
        return false;
    };
    if (!record.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 cannot be read: %2").arg(record.fileName(), record.errorString()));
    const QString name = QString::fromUtf8(record.readAll()).trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\n')))
        return fail(QStringLiteral("%1 names no store").arg(record.fileName()));
    const QString stem = m_dataFolder + QLatin1Char('/') + name;
    hxLog(QStringLiteral("Finishing a reset that was cut short: the store moves to ") + stem
        + QStringLiteral(".sqlite"));
    for (const Move &move : resetMoves(stem)) {
        if (QFileInfo::exists(move.to))
            return fail(QStringLiteral("%1 cannot be moved to %2: that name is taken").arg(move.from, move.to));
        if (!renameFile(move.from, move.to))
            return fail(QStringLiteral("%1 could not be moved to %2: %3").arg(move.from, move.to, systemError()));
    }
    syncFolder(m_dataFolder);
    if (!record.remove())
        return fail(QStringLiteral("%1 could not be removed: %2").arg(record.fileName(), record.errorString()));
    return true;
}
