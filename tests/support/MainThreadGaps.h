#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>

// The main thread's CPU time between two fires of a 2 ms timer on it: the work of the longest
// event while it runs, which other programs on a busy machine do not stretch. Measures from
// its making; start() measures afresh, stop() ends the measure.
class MainThreadGaps : public QObject
{
public:
    MainThreadGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = cpuMs();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
        start();
    }
    void start()
    {
        m_worst = 0;
        m_last = cpuMs();
        m_timer.start(2);
    }
    void stop()
    {
        m_worst = worstCpuMs();
        m_timer.stop();
    }
    double worstCpuMs() const { return m_timer.isActive() ? std::max(m_worst, cpuMs() - m_last) : m_worst; }

    static double cpuMs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

private:
    QTimer m_timer;
    double m_last = 0;
    double m_worst = 0;
};
