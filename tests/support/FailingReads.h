#pragma once

#include <QString>

// A disk that fails to read one file: while armed, reads of files of the given name
// (any folder) return an I/O error (EIO) at and past the given offset, as a bad sector, a
// failing USB disk or a soft network mount gives. It stands between SQLite and the file
// system as SQLite's default way to files, in this process; files of other names and
// writes pass through.
class FailingReads
{
public:
    // Reads of `fileName` from `fromOffset` on fail while this object lives.
    FailingReads(const QString &fileName, qint64 fromOffset);
    ~FailingReads();
    FailingReads(const FailingReads &) = delete;
    FailingReads &operator=(const FailingReads &) = delete;

    // Moves the offset from which reads fail, also for the files already open (a disk that
    // starts to fail while the store is in use).
    void failFrom(qint64 offset);

    // Only the next `count` reads in range fail; the later ones pass (a disk that recovers).
    void failOnly(int count);

    // Reads that failed so far.
    static int failedReads();
    // Of those, the ones of the calling thread.
    static int failedReadsOnThisThread();
};

// A disk that reads slowly: while armed, each read of a file opened meanwhile whose name starts
// with `fileName` (the store, its journal) takes `delayMs` more; files opened before pass at once.
// It stands where FailingReads stands; the two are not armed together.
class SlowReads
{
public:
    SlowReads(const QString &fileName, int delayMs);
    ~SlowReads();
    SlowReads(const SlowReads &) = delete;
    SlowReads &operator=(const SlowReads &) = delete;

    // Reads slowed so far.
    static int slowedReads();
};
