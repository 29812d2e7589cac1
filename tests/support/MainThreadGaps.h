#pragma once

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>

// The main thread's CPU time between the fires of a 2 ms timer on it: the work of the longest
// event while it runs, which other programs on a busy machine do not stretch.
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
    }
    void start()
    {
        m_worst = 0;
        m_last = cpuMs();
        m_timer.start(2);
    }
    void stop() { m_timer.stop(); }
    double worstCpuMs() const { return m_worst; }

private:
    static double cpuMs()
    {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    QTimer m_timer;
    double m_worst = 0, m_last = 0;
};
