// The export job: the hosts read on the main thread in slices, the document written on a
// worker thread that leaves Qt's shared thread pool to the window's painting.

#include "ModelTestFixture.h"
#include "Waits.h"
#include "ui/exchange/HostListExportJob.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

class tst_HostListExportJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesOffTheSharedThreadPool()
    {
        // Qt's raster painting on the main thread hands large fills to the shared pool and
        // waits for them: with that pool's only thread busy, the write must still go on and
        // the window's painting must find it free.
        ModelTestFixture f;
        QList<Device *> hosts;
        for (int i = 0; i < 300; ++i) {
            auto *host = f.context->insert<Device>();
            host->setIp(QStringLiteral("198.18.1.%1").arg(i % 250 + 1));
            hosts << host;
        }
        QThreadPool *shared = QThreadPool::globalInstance();
        const int threads = shared->maxThreadCount();
        shared->setMaxThreadCount(1);
        QSemaphore busy, release;
        shared->start([&] {
            busy.release();
            release.acquire();
        });
        busy.acquire();

        bool onMainThread = true, onSharedPool = true;
        auto *job = new HostListExportJob(
            hosts, {}, { "hosts:", {} },
            [](const Device *host, qsizetype position, HostListExportJob::Output &out) {
                out.bytes += ' ' + QByteArray::number(position) + '=' + host->ip().toUtf8();
            },
            [&](const HostListExportJob::Output &out, qsizetype count, QString *) {
                onMainThread = QThread::currentThread() == qApp->thread();
                onSharedPool = shared->contains(QThread::currentThread());
                return count == 300 && out.bytes.startsWith("hosts: 1=198.18.1.1 2=198.18.1.2")
                    && out.bytes.endsWith(" 300=198.18.1.50");
            });
        QSignalSpy finished(job, &HostListExportJob::finished);
        job->start();
        const bool ended = finished.wait(hx::test::waitMs(60000));
        release.release();
        shared->waitForDone();
        shared->setMaxThreadCount(threads);
        QVERIFY(ended);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(!onMainThread);
        QVERIFY(!onSharedPool);
    }
};

QTEST_MAIN(tst_HostListExportJob)
#include "tst_HostListExportJob.moc"
