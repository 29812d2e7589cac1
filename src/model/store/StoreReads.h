#pragma once

#include <QObject>
#include <QString>
#include <atomic>

struct sqlite3;

// The store's reads as the disk answers them during the session. A read that fails (an I/O
// error, or a page SQLite finds unreadable) starts a spell of failed reads; a read from the
// disk that succeeds after the last failure ends it. Both are judged once per pass of the main event
// loop, so that reads that fail and pass by turns change the state once. A spell is logged twice
// whatever the number of reads failing in it: its first failure, and at its end the count.
// Reads are noted from any thread; the state changes and its signal on the main thread.
class StoreReads : public QObject
{
    Q_OBJECT

public:
    static StoreReads *instance();

    // True while the store's reads fail.
    bool failing() const { return m_failing; }
    // The first failure of the current spell, as SQLite tells it.
    QString failure() const;
    // The reads failed in the current spell so far (in the last one, once it ended).
    int failedReads() const { return m_failedReads; }

    // Whether an SQLite result code tells a read the disk failed or a page it gave unreadable.
    static bool isReadFailure(int sqliteCode);
    // Whether it is an I/O error of a read (not of a write, nor a disk without room).
    static bool isReadIoError(int sqliteCode);
    // `db`, when given, is the connection that failed the read.
    static void noteFailed(const QString &message, sqlite3 *db = nullptr);
    // A statement of `db` stepped without failing; nearly free while no spell runs. Only one
    // that read from the disk (not only pages in the connection's cache) ends a spell.
    static void noteRead(sqlite3 *db)
    {
        if (s_watching.load(std::memory_order_relaxed))
            noteReadWhileFailing(db);
    }

Q_SIGNALS:
    void failingChanged(bool failing);

private:
    StoreReads() = default;
    static void noteReadWhileFailing(sqlite3 *db);
    void scheduleCheck();
    void check();

    static std::atomic<bool> s_watching;
    std::atomic<int> m_failedSinceCheck { 0 };
    std::atomic<bool> m_readSinceCheck { false };
    std::atomic<bool> m_lastWasRead { false }; // the last read noted succeeded
    std::atomic<bool> m_checkScheduled { false };
    bool m_failing = false;
    int m_failedReads = 0;
    QString m_failure; // guarded by the mutex in the source
};
