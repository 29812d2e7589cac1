#pragma once

#include <functional>

// The system alert sound ("beep") for the model, which has no widgets of its own. The
// application installs a player at start-up; until then a beep only counts.
class AlertSound
{
public:
    static void beep();
    static void setPlayer(std::function<void()> player);
    // Beeps so far in this process (tests).
    static int beepCount();
};
