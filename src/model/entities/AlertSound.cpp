#include "AlertSound.h"

#include <atomic>

namespace {
std::function<void()> &player()
{
    static std::function<void()> p;
    return p;
}
} // namespace

void AlertSound::beep()
{
    ++s_count;
    if (player())
        player()();
}

void AlertSound::setPlayer(std::function<void()> p)
{
    player() = std::move(p);
}

std::atomic<int> AlertSound::s_count { 0 };
