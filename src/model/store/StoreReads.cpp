#include "StoreReads.h"

#include "platform/Clock.h"
#include "platform/HXLog.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <sqlite3.h>

std::atomic<bool> StoreReads::s_watching { false };

namespace {
QMutex g_failureMutex;
QString g_firstFailure; // of the failures since the last check
// The last read that failed, to be tried again: the file and the statement with its values.
QByteArray g_retryPath;
QByteArray g_retrySql;
} // namespace

StoreReads *StoreReads::instance()
{
    static StoreReads *reads = [] {
        auto *r = new StoreReads;
        if (QCoreApplication *app = QCoreApplication::instance())
            r->moveToThread(app->thread());
        return r;
    }();
    return reads;
}

QString StoreReads::failure() const
{
    QMutexLocker lock(&g_failureMutex);
    return m_failure;
}

QString StoreReads::describe(int sqliteCode)
{
    // SQLite tells a page it could not read as a damaged file ("malformed"): here it is one
    // the disk failed to give, as a read of it again may tell.
    return isReadIoError(sqliteCode) || (sqliteCode & 0xff) == SQLITE_IOERR
        ? QStringLiteral("the disk returned an input/output error, code %1").arg(sqliteCode)
        : QStringLiteral("a part of the file could not be read, code %1").arg(sqliteCode);
}

void StoreReads::logError(const QString &line, const StoreError &error)
{
    if (error.code != StoreError::ReadFailed)
        hxLog(line + error.message);
}

bool StoreReads::isReadFailure(int sqliteCode)
{
    const int primary = sqliteCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || isReadIoError(sqliteCode);
}

bool StoreReads::isReadIoError(int sqliteCode)
{
    // The bare code comes where extended codes are off: from an open, whose I/O is reading
    // the header. A full disk (a log or index that cannot grow) is not a read error.
    return sqliteCode == SQLITE_IOERR || sqliteCode == SQLITE_IOERR_READ || sqliteCode == SQLITE_IOERR_SHORT_READ
        || sqliteCode == SQLITE_IOERR_CORRUPTFS;
}

namespace {
// The pages `db` read from the disk since the last call (its cache misses), counted anew.
int pagesReadSinceLastAsked(sqlite3 *db)
{
    int misses = 0;
    int highest = 0;
    return sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 1) == SQLITE_OK ? misses : 0;
}
} // namespace

void StoreReads::noteFailed(int sqliteCode, sqlite3 *db, sqlite3_stmt *statement)
{
    if (db)
        pagesReadSinceLastAsked(db); // the page that failed is no read
    StoreReads *reads = instance();
    QByteArray sql, path;
    if (db && statement && sqlite3_stmt_readonly(statement)) {
        if (char *expanded = sqlite3_expanded_sql(statement)) {
            sql = expanded;
            sqlite3_free(expanded);
        }
        if (const char *file = sqlite3_db_filename(db, "main"))
            path = file;
    }
    {
        QMutexLocker lock(&g_failureMutex);
        if (g_firstFailure.isNull())
            g_firstFailure = describe(sqliteCode);
        if (!sql.isEmpty() && !path.isEmpty()) {
            g_retrySql = sql;
            g_retryPath = path;
            reads->m_retryHeld.store(true);
        }
    }
    reads->m_lastWasRead.store(false);
    reads->m_failedSinceCheck.fetch_add(1);
    s_watching.store(true);
    reads->scheduleCheck();
}

void StoreReads::noteReadWhileFailing(sqlite3 *db)
{
    if (pagesReadSinceLastAsked(db) == 0)
        return; // answered from the cache: says nothing of the disk
    StoreReads *reads = instance();
    // Where the read that failed is tried again, only it tells: other parts of the file may
    // read while that one still fails.
    if (reads->m_retryHeld.load())
        return;
    reads->m_lastWasRead.store(true);
    if (!reads->m_readSinceCheck.exchange(true))
        reads->scheduleCheck();
}

void StoreReads::scheduleCheck()
{
    // Judged once per pass of the event loop, never inside the read that noted it.
    if (!m_checkScheduled.exchange(true))
        QMetaObject::invokeMethod(this, &StoreReads::check, Qt::QueuedConnection);
}

void StoreReads::check()
{
    m_checkScheduled.store(false);
    const int failed = m_failedSinceCheck.exchange(0);
    const bool read = m_readSinceCheck.exchange(false);
    QString first;
    {
        QMutexLocker lock(&g_failureMutex);
        first = std::exchange(g_firstFailure, QString());
    }
    if (failed > 0 && !m_failing) {
        m_failing = true;
        // Watched for its end here: the end of the last spell may have cleared what a failure
        // noted on another thread meanwhile had set.
        s_watching.store(true);
        m_failedReads = 0;
        {
            QMutexLocker lock(&g_failureMutex);
            m_failure = first;
        }
        hxLog(QStringLiteral("ERROR: the disk could not read the store (") + first
            + QStringLiteral("); reads that fail are counted until it reads again"));
        scheduleRetry();
        Q_EMIT failingChanged(true);
    }
    m_failedReads += failed;
    if (read && m_failing && m_lastWasRead.load()) {
        m_failing = false;
        s_watching.store(false);
        Clock::cancel(std::exchange(m_retryTimer, 0));
        {
            QMutexLocker lock(&g_failureMutex);
            g_retrySql.clear();
            g_retryPath.clear();
            m_retryHeld.store(false);
        }
        hxLog(QStringLiteral("The disk reads the store again; %1 reads failed").arg(m_failedReads));
        Q_EMIT failingChanged(false);
    }
}

void StoreReads::scheduleRetry()
{
    m_retryTimer = Clock::singleShot(kRetryMs, this, [this] {
        m_retryTimer = 0;
        if (!m_failing)
            return;
        if (!m_retrying.exchange(true))
            QThreadPool::globalInstance()->start([this] { retry(); });
        scheduleRetry();
    });
}

void StoreReads::retry()
{
    QByteArray sql, path;
    {
        QMutexLocker lock(&g_failureMutex);
        sql = g_retrySql;
        path = g_retryPath;
    }
    // A connection of its own: its cache is empty, so what it reads comes from the disk. It
    // only reads, and leaves the file as it finds it when it closes.
    bool readsAgain = false;
    sqlite3 *db = nullptr;
    if (!sql.isEmpty()
        && sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) == SQLITE_OK
            && sqlite3_stmt_readonly(statement)) {
            int rc = SQLITE_ROW;
            while (rc == SQLITE_ROW)
                rc = sqlite3_step(statement);
            readsAgain = rc == SQLITE_DONE;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    m_retrying.store(false);
    if (readsAgain && s_watching.load()) {
        m_lastWasRead.store(true);
        if (!m_readSinceCheck.exchange(true))
            scheduleCheck();
    }
}
