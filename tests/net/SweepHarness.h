#pragma once

#include "Waits.h"
#include "net/ping/DDSimpleMassivePing.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <functional>
#include <sys/resource.h>

// Records a sweep's reports as lines: "send A", "ok A MAC TIME", "fail A", "finish",
// "cannot"; TIME is "0" for a neighbour-table answer and "ms" for an echo reply. Checks that
// every report carries the sweep's scan object and each entry's scan identifier.
class SweepRecorder : public QObject, public DDSimpleMassivePingDelegate
{
public:
    explicit SweepRecorder(const QVariant &scan, const QString &scanIdentifier = QStringLiteral("scan-1"))
        : m_scan(scan)
        , m_scanIdentifier(scanIdentifier)
    {
    }

    void simpleMassivePingDidSuccessfullyPingAddress(DDSimpleMassivePing *, const QString &address,
        const QString &mac, const QVariant &time, const QString &identifier, const QVariant &triggered) override
    {
        check(triggered, identifier);
        QString timeText;
        if (time.typeId() == QMetaType::Float && time.toFloat() > 0)
            timeText = QStringLiteral("ms");
        else if (time.typeId() == QMetaType::Int && time.toInt() == 0)
            timeText = QStringLiteral("0");
        else
            timeText = QStringLiteral("bad-time:") + time.toString();
        add(QStringLiteral("ok %1 %2 %3").arg(address, mac.isNull() ? QStringLiteral("-") : mac, timeText));
    }
    void simpleMassivePingDidSendPingForScanObjectID(
        DDSimpleMassivePing *, const QVariant &scan, const QString &address) override
    {
        check(scan, m_scanIdentifier);
        add(QStringLiteral("send ") + address);
    }
    void simpleMassivePingDidFailToPingAddress(
        DDSimpleMassivePing *, const QString &address, const QVariant &triggered, const QString &identifier) override
    {
        check(triggered, identifier);
        add(QStringLiteral("fail ") + address);
    }
    void simpleMassivePingCouldNotTellAddress(
        DDSimpleMassivePing *, const QString &address, const QVariant &triggered, const QString &identifier) override
    {
        check(triggered, identifier);
        add(QStringLiteral("untold ") + address);
    }
    void simpleMassivePingDidFinishPingingAllAddressesForTriggeredScanObjectID(
        DDSimpleMassivePing *, const QVariant &triggered) override
    {
        check(triggered, m_scanIdentifier);
        add(QStringLiteral("finish"));
    }
    void simpleMassivePingCannotPing(DDSimpleMassivePing *, const QString &reason) override
    {
        add(QStringLiteral("cannot"));
        cannotReason = reason;
    }

    QStringList events;
    QList<qint64> eventTimes; // ms since the recorder was made
    QStringList mismatches;
    QString cannotReason;

    // The reports whose line starts with `prefix`.
    QStringList starting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }
    // The final reports ("ok"/"fail"/"untold") about one address.
    QStringList finalReportsFor(const QString &address) const
    {
        QStringList out;
        for (const QString &e : events)
            if ((e.startsWith(QLatin1String("ok ")) || e.startsWith(QLatin1String("fail "))
                    || e.startsWith(QLatin1String("untold ")))
                && e.section(QLatin1Char(' '), 1, 1) == address)
                out << e;
        return out;
    }

private:
    void add(const QString &line)
    {
        QVERIFY2(QThread::currentThread() == thread(), "report off the main thread");
        events << line;
        eventTimes << m_clock.elapsed();
    }
    void check(const QVariant &scan, const QString &identifier)
    {
        if (scan != m_scan || identifier != m_scanIdentifier)
            mismatches << scan.toString() + QLatin1Char('/') + identifier;
    }

    QVariant m_scan;
    QString m_scanIdentifier;
    QElapsedTimer m_clock { [] { QElapsedTimer t; t.start(); return t; }() };
};

// Runs a sweep on a thread of its own, as an operation queue's worker would.
class SweepThread
{
public:
    SweepThread(DDSimpleMassivePing *sweep, const QVariantList &targets,
        std::function<void()> beforeRun = nullptr)
    {
        m_thread = QThread::create([this, sweep, targets, beforeRun] {
            if (beforeRun)
                beforeRun();
            m_clock.start();
            const qint64 cpuBefore = threadCpuMs();
            sweep->runWithHostNames(targets);
            m_runMs = m_clock.elapsed();
            m_cpuMs = threadCpuMs() - cpuBefore;
        });
        m_thread->start();
    }
    ~SweepThread()
    {
        m_thread->wait();
        delete m_thread;
    }
    // Waits (serving the main thread's events) until the run has returned, at most a quiet
    // machine's timeoutMs scaled for this run.
    bool wait(int timeoutMs)
    {
        QTest::qWaitFor([this] { return m_thread->isFinished(); }, hx::test::waitMs(timeoutMs));
        QTest::qWait(hx::test::waitMs(20)); // deliver what the run queued last
        return m_thread->isFinished();
    }
    qint64 runMs() const { return m_runMs; }
    // CPU time of the run's thread.
    qint64 cpuMs() const { return m_cpuMs; }

private:
    static qint64 threadCpuMs()
    {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    }

    QThread *m_thread = nullptr;
    QElapsedTimer m_clock;
    qint64 m_runMs = -1;
    qint64 m_cpuMs = -1;
};

inline QVariantList targets(const QStringList &addresses, const QString &scanIdentifier = QStringLiteral("scan-1"))
{
    QVariantList list;
    for (const QString &a : addresses)
        list << QVariantMap { { QStringLiteral("ipAddress"), a }, { QStringLiteral("scanIdentifier"), scanIdentifier } };
    return list;
}
