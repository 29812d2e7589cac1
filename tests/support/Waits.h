#pragma once

#include <QByteArray>
#include <QFile>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

// Every wait of a test comes from here: a time that a quiet machine needs, scaled by how much
// slower this run can be. The scale is HALVEXO_WAIT_SCALE when set (CI may set it); otherwise
// 1, times 3 under a sanitizer, times the machine's load per core when that is above 1 (read
// once, at the first wait), at most 20 in all. A wait ends as soon as its state is reached, so
// a large scale costs nothing on a quiet machine.
namespace hx::test {

// The machine's load per core now, at least 1.
inline double loadPerCore()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return 1.0;
    return std::max(1.0, load.readAll().split(' ').value(0).toDouble() / std::max(1, QThread::idealThreadCount()));
}

// 3 under a sanitizer, else 1.
constexpr double sanitizerScale()
{
#if defined(__SANITIZE_ADDRESS__)
    return 3.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 3.0;
#else
    return 1.0;
#endif
#else
    return 1.0;
#endif
}

inline double waitScale()
{
    static const double scale = [] {
        bool ok = false;
        const double set = qEnvironmentVariable("HALVEXO_WAIT_SCALE").toDouble(&ok);
        if (ok && set > 0)
            return set;
        return std::min(sanitizerScale() * loadPerCore(), 20.0);
    }();
    return scale;
}

// A quiet machine's time for a state to come, in ms, scaled for this run.
inline int waitMs(int quietMs)
{
    return int(std::min<double>(std::ceil(quietMs * waitScale()), 24.0 * 3600 * 1000));
}

// A time in which nothing is to happen, in ms, scaled for a sanitizer only. For a check that
// what has already ended leaves nothing behind: the work that could still act (a process the
// product started and waited for, an event it posted) needs far less than this on any machine,
// so the time need not grow with the load as a wait for a state does.
inline int quietMs(int ms)
{
    return int(std::ceil(ms * sanitizerScale()));
}

// A time a user is promised (a quit within a second), in ms: held as it is where the machine
// is not loaded beyond its cores, stretched by the load per core where it is. Unlike a wait it
// is not stretched for a sanitizer: the sanitized build keeps the promise on a quiet machine.
inline qint64 promisedMs(int quietMs)
{
    return qint64(std::ceil(quietMs * std::min(loadPerCore(), 20.0)));
}

} // namespace hx::test

// QTRY_VERIFY / QTRY_COMPARE / QTRY_VERIFY2 with a scaled time-out.
#define HX_TRY_VERIFY(expr, quietMs) QTRY_VERIFY_WITH_TIMEOUT(expr, ::hx::test::waitMs(quietMs))
#define HX_TRY_COMPARE(expr, expected, quietMs) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, ::hx::test::waitMs(quietMs))
#define HX_TRY_VERIFY2(expr, messageExpression, quietMs)                                                               \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, ::hx::test::waitMs(quietMs))
