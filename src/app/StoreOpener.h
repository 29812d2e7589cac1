#pragma once

#include "model/store/StoreError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

class ManagedObjectModel;
class PersistentStoreCoordinator;

// Opens the application's store in its data folder: makes the folder, converts a store of
// the older XML kind once, migrates a store of an older entity layout, and opens
// "Halvexo.sqlite". Knows no window: the caller shows the failure alert.
class StoreOpener
{
public:
    static QString sqliteFileName() { return QStringLiteral("Halvexo.sqlite"); }
    static QString xmlStoreFileName() { return QStringLiteral("Halvexo.storedata"); }

    explicit StoreOpener(QString dataFolder);

    QString dataFolder() const { return m_dataFolder; }
    QString sqlitePath() const;
    QString xmlStorePath() const;

    // The coordinator with its one store, or null when the store could not be opened; then
    // failureError() says why.
    std::unique_ptr<PersistentStoreCoordinator> open(const ManagedObjectModel &model);

    StoreError failureError() const { return m_failureError; }
    // The failure lies in the store's file itself: damaged, not a store, of a version this
    // one cannot carry over, or on a disk that fails to read it. Only then is a reset
    // considered; any other cause (locks refused, permissions, a full disk) leaves a store
    // that may be sound.
    bool storeIsAtFault() const;
    // A reset can move the store aside: its folder can be written.
    bool canResetData() const;

    // The texts of the failure alert of a store at fault and its buttons.
    QString failureMessage() const;
    QString failureInformativeText() const;
    static QString quitButtonTitle();
    static QString resetButtonTitle();
    // The texts after a reset: where the store went, or why it stayed.
    static QString resetDoneMessage();
    static QString resetDoneInformativeText(const QString &setAside);
    static QString resetFailedMessage();
    static QString resetFailedInformativeText(const QString &error);
    // The texts of the alert of any other cause: what is wrong, and that the data is kept.
    QString keptStoreMessage() const;
    QString keptStoreInformativeText() const;

    // Where a reset moves the store: beside it, named after the failed open's date and time
    // ("Halvexo 2026-12-15 01.02.03.sqlite"; a number follows a name of which any file is
    // taken).
    QString setAsidePath() const;
    // Moves the store (with SQLite's -wal, -shm and -journal companions) and the XML store
    // aside; nothing is deleted. The store's new path, or empty when there was none or it
    // could not be moved (then *error says why; failures are logged, and what was moved is
    // moved back). A record of the move, written before the first file moves and removed
    // after the last, lets the next open finish a move that was cut short.
    QString resetData(QString *error = nullptr) const;
    // The record of a reset under way: the dated name its files move to.
    static QString resetRecordFileName() { return QStringLiteral("Halvexo.reset"); }

private:
    friend struct StoreOpenerTestAccess;

    struct Move
    {
        QString from;
        QString to;
        const char *logTag;
    };
    // The moves of a reset to `stem`, companions before the store, of the files that exist.
    QList<Move> resetMoves(const QString &stem) const;
    QString resetRecordPath() const;
    bool finishInterruptedReset();
    bool checkDataFolder();
    bool dataFolderIsFull() const;
    bool convertXmlStore(const ManagedObjectModel &model);
    QString setAsideStem() const;
    QString storeAtFaultPath() const;
    std::unique_ptr<PersistentStoreCoordinator> openStore(const ManagedObjectModel &model);

    QString m_dataFolder;
    QString m_failureReason;
    StoreError m_failureError;
    bool m_markedFailed = false;
    bool m_diskFull = false;
    QDateTime m_failedAt;
};
