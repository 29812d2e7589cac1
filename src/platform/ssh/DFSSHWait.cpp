#include "DFSSHWait.h"

#include <algorithm>
#include <libssh2.h>
#include <mutex>
#include <poll.h>

namespace DFSSHWait {

bool socket(LIBSSH2_SESSION *session, int sock, Deadline deadline)
{
    const auto now = Clock::now();
    if (now >= deadline)
        return false;
    const int directions = libssh2_session_block_directions(session);
    pollfd fd {};
    fd.fd = sock;
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
        fd.events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        fd.events |= POLLOUT;
    if (fd.events == 0)
        fd.events = POLLIN;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    const int timeoutMs = static_cast<int>(std::clamp<long long>(left, 1, 500));
    ::poll(&fd, 1, timeoutMs);
    return true;
}

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
}

} // namespace DFSSHWait
