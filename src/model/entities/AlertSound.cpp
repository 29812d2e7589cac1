#include "AlertSound.h"

#include <atomic>

namespace {
std::function<void()> &player()
{
    static std::function<void()> p;
    return p;
}
std::atomic<int> g_count { 0 };
} // namespace

void AlertSound::beep()
{
    ++g_count;
    if (player())
        player()();
}

void AlertSound::setPlayer(std::function<void()> p)
{
    player() = std::move(p);
}

int AlertSound::beepCount()
{
    return g_count.load();
}
