#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

// The one source of "now" and of delayed work in the application. Production uses the
// system clock and QTimer; tests install a FakeClock (tests/support) and advance it, so
// delays of seconds or hours run at once and in order.
class ClockSource
{
public:
    virtual ~ClockSource() = default;
    virtual QDateTime now() const = 0;
    // Runs fn once, delayMs from now, on context's thread. Nothing runs when context is
    // destroyed first or the id is cancelled. Returns a non-zero id.
    virtual quint64 schedule(qint64 delayMs, QObject *context, std::function<void()> fn) = 0;
    virtual void cancel(quint64 id) = 0;
    virtual bool isPending(quint64 id) const = 0;
};

// Many dates as milliseconds since the epoch: a local time's conversion asks the C library
// about the zone each time, and the zone's offset only changes on the hour, so it is asked
// once per hour of local time.
class EpochMsecs
{
public:
    qint64 of(const QDateTime &date); // a valid date

private:
    QHash<qint64, qint64> m_offsets; // per hour of local time
};

class Clock
{
public:
    static QDateTime now();

    // One-shot delayed call; see ClockSource::schedule.
    static quint64 singleShot(qint64 delayMs, QObject *context, std::function<void()> fn);
    static void cancel(quint64 id);
    static bool isPending(quint64 id);

    static ClockSource *source();

private:
    friend struct ClockTestAccess;
    // The installed source, not owned; nullptr for the system source.
    static std::atomic<ClockSource *> s_source;
};

// A restartable one-shot timer on the Clock, the stand-in for a one-shot NSTimer:
// start() replaces a pending shot, fireDate() tells when it is due.
class OneShotTimer
{
public:
    OneShotTimer() = default;
    ~OneShotTimer() { stop(); }
    OneShotTimer(const OneShotTimer &) = delete;
    OneShotTimer &operator=(const OneShotTimer &) = delete;

    void start(qint64 delayMs, QObject *context, std::function<void()> fn);
    void stop();
    bool isActive() const;
    QDateTime fireDate() const { return isActive() ? m_fireDate : QDateTime(); }

private:
    quint64 m_id = 0;
    QDateTime m_fireDate;
};

// Default source: wall clock and QTimer::singleShot on the context's thread.
class SystemClockSource : public ClockSource
{
public:
    QDateTime now() const override;
    quint64 schedule(qint64 delayMs, QObject *context, std::function<void()> fn) override;
    void cancel(quint64 id) override;
    bool isPending(quint64 id) const override;

private:
    mutable QMutex m_mutex;
    QHash<quint64, QPointer<QTimer>> m_timers;
    quint64 m_nextId = 1;
};
