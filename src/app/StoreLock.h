#pragma once

#include <QString>

// Keeps the data folder (the store, the log, custom icons) to one process, whichever session
// it runs in: an advisory lock on "Halvexo.lock" in the folder, held for the life of the
// process. The file names its holder (process id and host) for the message of a start that
// finds it taken.
class StoreLock
{
public:
    explicit StoreLock(QString dataFolder);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    static QString fileName() { return QStringLiteral("Halvexo.lock"); }
    QString path() const;

    // Makes the folder when missing and takes the lock without waiting. True when this
    // process holds it; false when another process does or the file cannot be made
    // (errorString() says which).
    bool tryLock();
    bool heldByAnother() const { return m_heldByAnother; }
    QString errorString() const { return m_errorString; }

    // What a start that finds the folder taken tells the user.
    QString refusalMessage() const;
    QString refusalInformativeText() const;
    // What a start that cannot take the lock for another reason tells the user.
    QString failureMessage() const;
    QString failureInformativeText() const;
    // errno of the failure (0 when none was told).
    int error() const { return m_error; }

    // What the user can do when a lock file in folder cannot be used for errno error.
    static QString adviceFor(int error, const QString &folder);

private:
    QString m_dataFolder;
    int m_fd = -1;
    bool m_heldByAnother = false;
    QString m_holder; // "process 1234 on host"
    QString m_errorString;
    int m_error = 0;
};
