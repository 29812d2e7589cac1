#include "Timing.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <cmath>

void Timing::scheduleBlock(Threading::ThreadType thread, double delay, std::function<void()> block)
{
    TimerUserInfo userInfo { std::move(block), thread };
    const qint64 delayMs = std::isfinite(delay) && delay > 0 ? qint64(std::ceil(delay * 1000.0)) : 0;
    // The timer lives on the main thread, whichever thread asks.
    Clock::singleShot(
        delayMs, QCoreApplication::instance(), [userInfo = std::move(userInfo)]() { fireWithTimer(userInfo); });
}

void Timing::fireWithTimer(const TimerUserInfo &userInfo)
{
    if (!userInfo.block)
        return;
    Threading::runBlock(userInfo.thread, userInfo.block);
}
