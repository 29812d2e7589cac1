#pragma once

#include "SlowEvents.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

// The gaps between the fires of a 2 ms timer on the main thread. With countEdges, the time
// from start() to the first fire and from the last fire to stop() count as gaps too. Each gap
// is also measured in the main thread's CPU time: the work that held the loop up, which other
// programs on a busy machine do not stretch. A SlowEvents recorder, when there is one, learns of
// each gap to tell what ran in it.
class StallProbe : public QObject
{
public:
    explicit StallProbe(bool countEdges = false)
        : m_countEdges(countEdges)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double cpu = threadCpuMs();
            if (m_last || m_countEdges) {
                m_gaps.push_back(double(now - m_last) / 1e6);
                m_cpuGaps.push_back(cpu - m_lastCpu);
                if (SlowEvents *recorder = SlowEvents::active())
                    recorder->gapEnded(m_gaps.back(), m_cpuGaps.back());
            }
            m_last = now;
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_gaps.clear();
        m_cpuGaps.clear();
        m_last = 0;
        m_lastCpu = threadCpuMs();
        m_clock.start();
        if (SlowEvents *recorder = SlowEvents::active())
            recorder->reset();
        m_timer.start(2);
    }
    void stop()
    {
        if (m_countEdges) {
            m_gaps.push_back(double(m_clock.nsecsElapsed() - m_last) / 1e6);
            m_cpuGaps.push_back(threadCpuMs() - m_lastCpu);
        }
        m_timer.stop();
        if (SlowEvents *recorder = SlowEvents::active())
            recorder->probeStopped();
    }
    double worstMs() const { return m_gaps.empty() ? 0 : *std::max_element(m_gaps.begin(), m_gaps.end()); }
    double worstCpuMs() const
    {
        return m_cpuGaps.empty() ? 0 : *std::max_element(m_cpuGaps.begin(), m_cpuGaps.end());
    }
    double percentileMs(double p) const
    {
        if (m_gaps.empty())
            return 0;
        std::vector<double> sorted = m_gaps;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
    }

private:
    static double threadCpuMs()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    const bool m_countEdges;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_lastCpu = 0;
    std::vector<double> m_gaps, m_cpuGaps;
};
