#include "Clock.h"

#include <QThread>

#include <limits>

#include <atomic>

namespace {
SystemClockSource &systemSource()
{
    static SystemClockSource source;
    return source;
}
} // namespace

ClockSource *Clock::source()
{
    ClockSource *s = s_source.load();
    return s ? s : &systemSource();
}

std::atomic<ClockSource *> Clock::s_source { nullptr };

QDateTime Clock::now() { return source()->now(); }

quint64 Clock::singleShot(qint64 delayMs, QObject *context, std::function<void()> fn)
{
    return source()->schedule(delayMs, context, std::move(fn));
}

void Clock::cancel(quint64 id)
{
    if (id)
        source()->cancel(id);
}

bool Clock::isPending(quint64 id) { return id && source()->isPending(id); }

void OneShotTimer::start(qint64 delayMs, QObject *context, std::function<void()> fn)
{
    stop();
    m_fireDate = Clock::now().addMSecs(delayMs);
    m_id = Clock::singleShot(delayMs, context, std::move(fn));
}

void OneShotTimer::stop()
{
    Clock::cancel(m_id);
    m_id = 0;
}

bool OneShotTimer::isActive() const { return Clock::isPending(m_id); }

QDateTime SystemClockSource::now() const { return QDateTime::currentDateTime(); }

quint64 SystemClockSource::schedule(qint64 delayMs, QObject *context, std::function<void()> fn)
{
    quint64 id;
    {
        QMutexLocker lock(&m_mutex);
        id = m_nextId++;
    }
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(int(qBound<qint64>(0, delayMs, qint64(std::numeric_limits<int>::max()))));
    QObject *receiver = context ? context : timer;
    if (context)
        timer->moveToThread(context->thread());
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    QObject::connect(timer, &QTimer::timeout, receiver, [this, id, timer, guard, hadContext, fn = std::move(fn)]() {
        {
            QMutexLocker lock(&m_mutex);
            m_timers.remove(id);
        }
        timer->deleteLater();
        if (hadContext && !guard)
            return;
        fn();
    });
    if (context)
        QObject::connect(context, &QObject::destroyed, timer, [this, id, timer]() {
            QMutexLocker lock(&m_mutex);
            m_timers.remove(id);
            timer->deleteLater();
        });
    {
        QMutexLocker lock(&m_mutex);
        m_timers.insert(id, timer);
    }
    // Start on the timer's own thread.
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::AutoConnection);
    return id;
}

void SystemClockSource::cancel(quint64 id)
{
    QPointer<QTimer> timer;
    {
        QMutexLocker lock(&m_mutex);
        timer = m_timers.take(id);
    }
    if (timer)
        QMetaObject::invokeMethod(timer, [t = timer.data()]() { t->stop(); t->deleteLater(); });
}

bool SystemClockSource::isPending(quint64 id) const
{
    QMutexLocker lock(&m_mutex);
    return m_timers.contains(id);
}

qint64 EpochMsecs::of(const QDateTime &date)
{
    if (date.timeSpec() != Qt::LocalTime)
        return date.toMSecsSinceEpoch();
    constexpr qint64 hourMs = 3600 * 1000;
    constexpr qint64 changing = std::numeric_limits<qint64>::min();
    const qint64 local = date.date().toJulianDay() * 24 * hourMs + date.time().msecsSinceStartOfDay();
    const qint64 hour = local / hourMs;
    auto offset = m_offsets.constFind(hour);
    if (offset == m_offsets.cend()) {
        // An hour in which the offset changes (or that comes twice) is converted date by date.
        const QDateTime start(date.date(), QTime(date.time().hour(), 0));
        const int atStart = start.offsetFromUtc();
        offset = m_offsets.insert(hour, atStart == start.addSecs(3600).offsetFromUtc() ? qint64(atStart) * 1000 : changing);
    }
    if (*offset == changing)
        return date.toMSecsSinceEpoch();
    return local - *offset - QDate(1970, 1, 1).toJulianDay() * 24 * hourMs;
}
