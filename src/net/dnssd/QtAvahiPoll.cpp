#include "QtAvahiPoll.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-common/timeval.h>

#include <climits>

// Freed objects are deleted later: avahi frees watches and time-outs from inside their own callbacks.
struct AvahiWatch : QObject
{
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    AvahiWatchEvent current = AvahiWatchEvent(0);
    QSocketNotifier *reader = nullptr;
    QSocketNotifier *writer = nullptr;
    bool freed = false;

    void dispatch(AvahiWatchEvent event)
    {
        if (freed)
            return;
        current = event;
        callback(this, fd, event, userdata);
        current = AvahiWatchEvent(0);
    }

    void setEvents(AvahiWatchEvent events)
    {
        const bool wantRead = events & (AVAHI_WATCH_IN | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP);
        const bool wantWrite = events & AVAHI_WATCH_OUT;
        if (wantRead && !reader) {
            reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            QObject::connect(reader, &QSocketNotifier::activated, this, [this] { dispatch(AVAHI_WATCH_IN); });
        }
        if (wantWrite && !writer) {
            writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            QObject::connect(writer, &QSocketNotifier::activated, this, [this] { dispatch(AVAHI_WATCH_OUT); });
        }
        if (reader)
            reader->setEnabled(wantRead);
        if (writer)
            writer->setEnabled(wantWrite);
    }
};

struct AvahiTimeout : QObject
{
    QTimer timer;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    bool freed = false;

    void arm(const struct timeval *tv)
    {
        timer.stop();
        if (!tv)
            return;
        // avahi_age: microseconds since tv, negative for a time still to come.
        const AvahiUsec age = avahi_age(tv);
        const qint64 ms = age >= 0 ? 0 : (-age + 999) / 1000;
        timer.start(int(qMin<qint64>(ms, INT_MAX)));
    }
};

namespace {

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
{
    auto *watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->setEvents(events);
    return watch;
}

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent events)
{
    if (!watch->freed)
        watch->setEvents(events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *watch)
{
    return watch->current;
}

void watchFree(AvahiWatch *watch)
{
    watch->freed = true;
    watch->setEvents(AvahiWatchEvent(0));
    watch->deleteLater();
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer.setSingleShot(true);
    QObject::connect(&timeout->timer, &QTimer::timeout, timeout, [timeout] {
        if (!timeout->freed)
            timeout->callback(timeout, timeout->userdata);
    });
    timeout->arm(tv);
    return timeout;
}

void timeoutUpdate(AvahiTimeout *timeout, const struct timeval *tv)
{
    if (!timeout->freed)
        timeout->arm(tv);
}

void timeoutFree(AvahiTimeout *timeout)
{
    timeout->freed = true;
    timeout->timer.stop();
    timeout->deleteLater();
}

} // namespace

QtAvahiPoll::QtAvahiPoll()
{
    m_poll.userdata = this;
    m_poll.watch_new = watchNew;
    m_poll.watch_update = watchUpdate;
    m_poll.watch_get_events = watchGetEvents;
    m_poll.watch_free = watchFree;
    m_poll.timeout_new = timeoutNew;
    m_poll.timeout_update = timeoutUpdate;
    m_poll.timeout_free = timeoutFree;
}

QtAvahiPoll::~QtAvahiPoll() = default;
