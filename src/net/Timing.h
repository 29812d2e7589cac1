#pragma once

#include "Threading.h"

#include <functional>

// Runs a block once after a delay: a one-shot timer on the main thread's event loop (through
// the Clock, so tests can advance time) that hands the block to Threading when it fires.
class Timing
{
public:
    // What a scheduled timer carries.
    struct TimerUserInfo
    {
        std::function<void()> block;
        Threading::ThreadType thread = Threading::ThreadType::main;
    };

    // Returns at once; callable from any thread. The delay is in seconds; the timer cannot
    // be cancelled.
    static void scheduleBlock(Threading::ThreadType thread, double delay, std::function<void()> block);
    // The timer's action: runs the block on its thread type (nothing for an empty block).
    static void fireWithTimer(const TimerUserInfo &userInfo);
};
