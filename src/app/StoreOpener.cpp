#include "StoreOpener.h"

#include "model/migration/LegacyStoreConverter.h"
#include "model/store/PersistentStoreCoordinator.h"
#include "platform/HXLog.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>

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

QString StoreOpener::failureMessage()
{
    return QStringLiteral("Failed to initialize the application's saved data.");
}

QString StoreOpener::failureInformativeText() const
{
    return m_failureReason + QStringLiteral(" Make sure you are using the latest version of Halvexo.");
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
        return true;
    default:
        return false;
    }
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
    // A store that could not be read or written for lack of room is not at fault. Refusals
    // of the file itself (another format, a newer version, damage) are found without writing.
    if (!coordinator && m_failureError && m_failureError.code != StoreError::NotADatabase
        && m_failureError.code != StoreError::NewerSchema && m_failureError.code != StoreError::Damaged
        && dataFolderIsFull()) {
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

void StoreOpener::resetData() const
{
    const QString store = sqlitePath();
    if (QFile::exists(store) && !QFile::remove(store))
        hxLog(QStringLiteral("ERROR: #dINz3H: ") + QStringLiteral("could not remove ") + store);
    // SQLite's companions of the store; left behind they would be replayed into the new store.
    for (const char *suffix : { "-wal", "-shm", "-journal" }) {
        const QString companion = store + QLatin1String(suffix);
        if (QFile::exists(companion) && !QFile::remove(companion))
            hxLog(QStringLiteral("ERROR: #dINz3H: ") + QStringLiteral("could not remove ") + companion);
    }
    const QString xml = xmlStorePath();
    if (QFile::exists(xml) && !QFile::remove(xml))
        hxLog(QStringLiteral("ERROR: #2i(377hD: ") + QStringLiteral("could not remove ") + xml);
}
