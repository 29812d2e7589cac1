#pragma once

#include <QMutex>
#include <QString>

// A process activity that keeps the system from going idle (and so from idle sleep) while it
// is held: a logind idle inhibitor ("block" mode) taken over the system bus. Where logind does
// not answer, the activity holds nothing. Ends when end() is called or the object goes.
// Thread-safe; begin() waits for logind's answer (at most a second), so call it off the main
// thread when that matters.
class ProcessActivity
{
public:
    ProcessActivity() = default;
    explicit ProcessActivity(const QString &reason) { begin(reason); }
    ~ProcessActivity() { end(); }
    ProcessActivity(const ProcessActivity &) = delete;
    ProcessActivity &operator=(const ProcessActivity &) = delete;

    // Takes the inhibitor; a held one is kept. True when logind granted it.
    bool begin(const QString &reason);
    // Releases the inhibitor, if one is held.
    void end();

private:
    friend struct ProcessActivityTestAccess;
    mutable QMutex m_mutex;
    int m_fd = -1;
};
