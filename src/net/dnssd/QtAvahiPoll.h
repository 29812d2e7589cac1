#pragma once

#include <avahi-common/watch.h>

// The AvahiPoll interface of libavahi-client on the Qt event loop of the creating thread:
// watches are QSocketNotifiers, time-outs single-shot QTimers.
class QtAvahiPoll
{
public:
    QtAvahiPoll();
    ~QtAvahiPoll();
    QtAvahiPoll(const QtAvahiPoll &) = delete;
    QtAvahiPoll &operator=(const QtAvahiPoll &) = delete;

    const AvahiPoll *poll() const { return &m_poll; }

private:
    AvahiPoll m_poll;
};
