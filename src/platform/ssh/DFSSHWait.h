#pragma once

#include <chrono>

typedef struct _LIBSSH2_SESSION LIBSSH2_SESSION;

namespace DFSSHWait {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

inline bool passed(Deadline deadline)
{
    return Clock::now() >= deadline;
}

// Waits until the socket is ready in the directions the blocked session needs, at most 0.5 s
// and never past the deadline. False once the deadline has passed.
bool socket(LIBSSH2_SESSION *session, int sock, Deadline deadline);

// Makes sure libssh2 (and its crypto back end) is initialised once per process.
void initLibrary();

} // namespace DFSSHWait
