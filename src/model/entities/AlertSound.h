#pragma once

#include <atomic>
#include <functional>

// The system alert sound ("beep") for the model, which has no widgets of its own. The
// application installs a player at start-up; until then a beep only counts.
class AlertSound
{
public:
    static void beep();
    static void setPlayer(std::function<void()> player);

private:
    friend struct AlertSoundTestAccess;
    // Beeps so far in this process.
    static std::atomic<int> s_count;
};
