#include "FailingReads.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

std::mutex g_mutex;
QByteArray g_fileName; // empty: nothing fails
qint64 g_fromOffset = 0;
std::atomic<int> g_failedReads { 0 };
thread_local int t_failedReads = 0;
int g_failuresLeft = -1; // -1: every read in range fails
QByteArray g_slowName; // empty: nothing is slow
int g_delayMs = 0;
std::atomic<int> g_slowedReads { 0 };

sqlite3_vfs *g_system = nullptr; // the default before this one
sqlite3_vfs g_vfs;

// SQLite's file with the system's file after it.
struct File
{
    sqlite3_file base;
    char name[256];
};
sqlite3_file *real(sqlite3_file *f)
{
    return reinterpret_cast<sqlite3_file *>(reinterpret_cast<File *>(f) + 1);
}

bool fails(sqlite3_file *f, sqlite3_int64 offset, int amount)
{
    std::lock_guard lock(g_mutex);
    if (g_fileName.isEmpty() || g_fileName != reinterpret_cast<File *>(f)->name || offset + amount <= g_fromOffset
        || g_failuresLeft == 0)
        return false;
    if (g_failuresLeft > 0)
        --g_failuresLeft;
    return true;
}

int xClose(sqlite3_file *f)
{
    return real(f)->pMethods->xClose(real(f));
}
// Of the slow file or its journal.
bool slow(sqlite3_file *f, int *delayMs)
{
    std::lock_guard lock(g_mutex);
    *delayMs = g_delayMs;
    return !g_slowName.isEmpty()
        && std::strncmp(reinterpret_cast<File *>(f)->name, g_slowName.constData(), g_slowName.size()) == 0;
}

int xRead(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    if (int delayMs = 0; slow(f, &delayMs)) {
        ++g_slowedReads;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    if (fails(f, offset, amount)) {
        ++g_failedReads;
        ++t_failedReads;
        // What SQLite's own file layer answers for EIO (and turns into "damaged" above it).
        return SQLITE_IOERR_CORRUPTFS;
    }
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int xWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file *f, int flags)
{
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int xUnlock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int xCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file *f, int op, void *arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file *f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    // A mapped page would bypass xRead: none is given while reads fail.
    bool inRange = false;
    {
        std::lock_guard lock(g_mutex);
        inRange = !g_fileName.isEmpty() && g_fileName == reinterpret_cast<File *>(f)->name
            && offset + amount > g_fromOffset;
    }
    if (inRange) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *page)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, page);
}

const sqlite3_io_methods g_methods = { 3, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock,
    xCheckReservedLock, xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier,
    xShmUnmap, xFetch, xUnfetch };

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    auto *file = reinterpret_cast<File *>(f);
    std::memset(file, 0, sizeof(File));
    const int rc = g_system->xOpen(g_system, name, real(f), flags, outFlags);
    if (!real(f)->pMethods)
        return rc; // SQLite closes nothing
    if (name) {
        const char *slash = std::strrchr(name, '/');
        std::strncpy(file->name, slash ? slash + 1 : name, sizeof file->name - 1);
    }
    f->pMethods = &g_methods;
    return rc;
}

// This process's SQLite opens files through the wrapper from now on.
void install()
{
    if (!g_system) {
        g_system = sqlite3_vfs_find(nullptr);
        g_vfs = *g_system;
        g_vfs.zName = "failing-reads";
        g_vfs.szOsFile = int(sizeof(File)) + g_system->szOsFile;
        g_vfs.xOpen = xOpen;
        g_vfs.pNext = nullptr;
    }
    sqlite3_vfs_register(&g_vfs, 1);
}

} // namespace

FailingReads::FailingReads(const QString &fileName, qint64 fromOffset)
{
    install();
    std::lock_guard lock(g_mutex);
    g_fileName = fileName.toUtf8();
    g_fromOffset = fromOffset;
    g_failuresLeft = -1;
}

FailingReads::~FailingReads()
{
    {
        std::lock_guard lock(g_mutex);
        g_fileName.clear();
    }
    // Files opened meanwhile keep passing through, now without failing.
    sqlite3_vfs_register(g_system, 1);
}

void FailingReads::failFrom(qint64 offset)
{
    std::lock_guard lock(g_mutex);
    g_fromOffset = offset;
}

void FailingReads::failOnly(int count)
{
    std::lock_guard lock(g_mutex);
    g_failuresLeft = count;
}

int FailingReads::failedReads()
{
    return g_failedReads.load();
}

int FailingReads::failedReadsOnThisThread()
{
    return t_failedReads;
}

SlowReads::SlowReads(const QString &fileName, int delayMs)
{
    install();
    std::lock_guard lock(g_mutex);
    g_slowName = fileName.toUtf8();
    g_delayMs = delayMs;
}

SlowReads::~SlowReads()
{
    {
        std::lock_guard lock(g_mutex);
        g_slowName.clear();
    }
    sqlite3_vfs_register(g_system, 1);
}

int SlowReads::slowedReads()
{
    return g_slowedReads.load();
}
