#pragma once

#include <QProcess>
#include <csignal>
#include <sys/types.h>

// Sends a signal to a test's child process. A process that has ended (or never started) has
// the id 0, and kill(0, ...) would reach every process of the test's process group: ctest
// and the tests running beside it included.
inline void signalProcess(const QProcess &process, int signal)
{
    if (const pid_t pid = pid_t(process.processId()); pid > 0)
        ::kill(pid, signal);
}
