#pragma once

#include "StoreError.h"

#include <QObject>
#include <QString>
#include <atomic>

struct sqlite3;
struct sqlite3_stmt;

// The store's reads as the disk answers them during the session. A read that fails (an I/O
// error, or a page SQLite finds unreadable) starts a spell of failed reads. While it lasts, the
// last read that failed is tried again every few seconds on a connection of its own, off the main
// thread, and the spell ends when it passes, whether or not the application reads meanwhile
// (other parts of the file may read while that one fails); a failure that leaves no read to try
// again ends with the next read from the disk. Both are judged once per pass of the main event
// loop. A spell is logged twice whatever the number of reads failing in it: its start, and at its
// end the count. Reads are noted from any thread; the state changes and its signal on the main
// thread.
class StoreReads : public QObject
{
    Q_OBJECT

public:
    static StoreReads *instance();

    // True while the store's reads fail.
    bool failing() const { return m_failing; }
    // The first failure of the current spell, in the application's words: the disk could not
    // read (SQLite calls a page it could not read damaged; the application does not).
    QString failure() const;
    // The words of failure() for an SQLite result code that isReadFailure().
    static QString describe(int sqliteCode);

    // Whether an SQLite result code tells a read the disk failed or a page it gave unreadable.
    static bool isReadFailure(int sqliteCode);
    // Whether it is an I/O error of a read (not of a write, nor a disk without room).
    static bool isReadIoError(int sqliteCode);
    // `db`, when given, is the connection that failed the read; `statement`, when given, the
    // statement, to be tried again (a statement that only reads) until it reads.
    static void noteFailed(int sqliteCode, sqlite3 *db = nullptr, sqlite3_stmt *statement = nullptr);

    // Logs `line` followed by the error's message, unless the disk failed the read: a spell of
    // failed reads is told by its first and last lines, not by each read that failed.
    static void logError(const QString &line, const StoreError &error);

    // How often the last failed read is tried again while a spell lasts.
    static constexpr int kRetryMs = 2000;

    // A statement of `db` stepped without failing; nearly free while no spell runs. Only one
    // that read from the disk (not only pages in the connection's cache) ends a spell, and only
    // one that holds no failed read to try again.
    static void noteRead(sqlite3 *db)
    {
        if (s_watching.load(std::memory_order_relaxed))
            noteReadWhileFailing(db);
    }

Q_SIGNALS:
    void failingChanged(bool failing);

private:
    friend struct StoreReadsTestAccess;
    StoreReads() = default;
    static void noteReadWhileFailing(sqlite3 *db);
    void scheduleCheck();
    void check();
    void scheduleRetry();
    void retry();

    static std::atomic<bool> s_watching;
    std::atomic<int> m_failedSinceCheck { 0 };
    std::atomic<bool> m_readSinceCheck { false };
    std::atomic<bool> m_lastWasRead { false }; // the last read noted succeeded
    std::atomic<bool> m_checkScheduled { false };
    std::atomic<bool> m_retrying { false };
    std::atomic<bool> m_retryHeld { false }; // a failed read is held to be tried again
    quint64 m_retryTimer = 0;
    bool m_failing = false;
    int m_failedReads = 0;
    QString m_failure; // guarded by the mutex in the source
};
