#include "StoreReads.h"

#include "platform/HXLog.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <sqlite3.h>

std::atomic<bool> StoreReads::s_watching { false };

namespace {
QMutex g_failureMutex;
QString g_firstFailure; // of the failures since the last check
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

void StoreReads::noteFailed(const QString &message, sqlite3 *db)
{
    if (db)
        pagesReadSinceLastAsked(db); // the page that failed is no read
    StoreReads *reads = instance();
    {
        QMutexLocker lock(&g_failureMutex);
        if (g_firstFailure.isNull())
            g_firstFailure = message.isNull() ? QStringLiteral("") : message;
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
        Q_EMIT failingChanged(true);
    }
    m_failedReads += failed;
    if (read && m_failing && m_lastWasRead.load()) {
        m_failing = false;
        s_watching.store(false);
        hxLog(QStringLiteral("The disk reads the store again; %1 reads failed").arg(m_failedReads));
        Q_EMIT failingChanged(false);
    }
}
