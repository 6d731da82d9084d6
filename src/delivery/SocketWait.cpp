/*
 * Turns an absolute deadline into poll time-outs, recomputed on each pass so that interruptions by
 * signals do not lengthen the wait.
 */
#include "delivery/SocketWait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

int RemainingMs(SocketClock::time_point deadline)
{
    // Rounded up: 0.4 ms left gives 1, not a 0 that would end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SocketClock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

SocketWait WaitFor(int fd, short events, SocketClock::time_point deadline)
{
    for (;;) {
        pollfd entry { fd, events, 0 };
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        if (ready > 0)
            return SocketWait::Ready;
        if (ready == 0)
            return SocketWait::Timeout;
        if (errno != EINTR)
            return SocketWait::Error;
    }
}
