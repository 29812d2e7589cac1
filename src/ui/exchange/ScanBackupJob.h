#pragma once

#include "model/exchange/ScanBackupFile.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class ManagedObjectContext;
class QThread;

// One backup file of every network and custom scan, written while the window goes on: the
// context's changes are saved (in the background when they are many), the scans' own values
// are taken on the main thread, and their networks and hosts are read from the store and
// written by a thread of its own. Finishes once, on the main thread; deletes itself after.
// A child of the context: stop() or the context's end stops the thread (the file is then left
// as it was).
class ScanBackupJob : public QObject
{
    Q_OBJECT

public:
    ScanBackupJob(ManagedObjectContext *context, const QString &path);
    ~ScanBackupJob() override;

    void start();
    // Stops the writing before its next run of hosts; finished(false, …) follows unless the
    // context ends first.
    void stop() { m_cancelled->store(true); }
    bool isStopped() const { return m_cancelled->load(); }

    using StepHook = std::function<void(qsizetype done, qsizetype total)>;

Q_SIGNALS:
    // Steps written so far of all there are: one per scan and one per host.
    void progressed(qsizetype done, qsizetype total);
    void finished(bool ok, const QString &error);

private:
    friend struct ScanBackupJobTestAccess;
    // Called on the writing thread after each step written, before the writer goes on.
    static StepHook s_stepHook;
    void read();
    void end(bool ok, const QString &error);

    ManagedObjectContext *m_context;
    QString m_path;
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};
