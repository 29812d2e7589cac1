#pragma once

#include <functional>

// Runs a block asynchronously on the main thread's event loop or on a background thread.
class Threading
{
public:
    enum class ThreadType { main = 0, background = 1 };

    // Returns at once. `main`: queued to the application's main thread; `background`: run on a
    // low-priority worker thread (hand interface work back to the main thread yourself).
    static void runBlock(ThreadType thread, std::function<void()> block);
};
