#pragma once

#include <functional>
#include <memory>
#include <type_traits>

// Runs a block asynchronously on the main thread's event loop or on a background thread.
class Threading
{
public:
    enum class ThreadType { main = 0, background = 1 };

    // Returns at once. `main`: queued to the application's main thread; `background`: run on a
    // low-priority worker thread (hand interface work back to the main thread yourself).
    static void runBlock(ThreadType thread, std::function<void()> block);
};

// Lets a long list go on a background thread (its elements hold shared data only, let go of
// there); a short one is left to the caller.
template <typename List> void freeElsewhere(List &&list)
{
    if (list.size() < 10000)
        return;
    Threading::runBlock(
        Threading::ThreadType::background, [held = std::make_shared<std::decay_t<List>>(std::move(list))] {});
}
