#include "ScanBackupJob.h"

#include "model/store/ManagedObjectContext.h"
#include "model/store/PersistentStoreCoordinator.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

ScanBackupJob::StepHook ScanBackupJob::s_stepHook;

ScanBackupJob::ScanBackupJob(ManagedObjectContext *context, const QString &path)
    : QObject(context)
    , m_context(context)
    , m_path(path)
{
}

ScanBackupJob::~ScanBackupJob()
{
    m_cancelled->store(true);
    if (m_thread)
        m_thread->wait();
}

void ScanBackupJob::start()
{
    // The members are read from the file: what the context holds goes there first.
    QPointer<ScanBackupJob> self(this);
    m_context->saveInBackground([self](bool saved, const StoreError &error) {
        if (!self)
            return;
        // Queued: `done` may run inside start().
        QTimer::singleShot(0, self, [self, saved, error] {
            if (!self)
                return;
            if (saved)
                self->read();
            else
                self->end(false, QStringLiteral("The changes could not be saved: %1").arg(error.message));
        });
    });
}

void ScanBackupJob::read()
{
    QString error;
    std::optional<QList<scanbackup::BackupScan>> scans = scanbackup::backupScans(*m_context, &error);
    PersistentStoreCoordinator *store = m_context->coordinator();
    if (!scans || !store) {
        end(false, error);
        return;
    }
    // The destructor waits for the thread: the job outlives every post to it.
    m_thread = QThread::create([job = this, store, scans = std::move(*scans), path = m_path, cancelled = m_cancelled] {
        QString error;
        const bool ok = scanbackup::write(
            *store, scans, path, &error,
            [job, hook = s_stepHook](qsizetype done, qsizetype total) {
                if (hook)
                    hook(done, total);
                QMetaObject::invokeMethod(
                    job, [job, done, total] { Q_EMIT job->progressed(done, total); }, Qt::QueuedConnection);
            },
            [cancelled] { return cancelled->load(); });
        // Closing the connection frees its cache: done before the word, not while end() joins
        // the thread.
        store->closeConnection();
        QMetaObject::invokeMethod(
            job, [job, ok, error] { job->end(ok, error); }, Qt::QueuedConnection);
    });
    m_thread->start(QThread::LowPriority);
}

void ScanBackupJob::end(bool ok, const QString &error)
{
    if (m_thread) {
        m_thread->wait(); // it has posted this as its last act
        delete std::exchange(m_thread, nullptr);
    }
    Q_EMIT finished(ok, error);
    deleteLater();
}
