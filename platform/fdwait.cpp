/*
 * Waits with ppoll on one descriptor and a wake-up descriptor together. The time left is
 * recomputed on each pass, so a restart after EINTR keeps the original deadline.
 */
#include "platform/fdwait.h"

#include "platform/timing.h"

#include <cerrno>
#include <poll.h>
#include <time.h>

namespace platform {

SerialLine::Wait waitFd(int fd, short events, int wakeFd, int timeoutMs, bool hangUpFirst, int hangUpErr, int *err)
{
    using Wait = SerialLine::Wait;
    const int64_t deadline = deadlineAfterMs(timeoutMs);
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        timespec ts{};
        const int64_t left = nsLeft(deadline);
        // A negative remainder means no limit, so ppoll gets a null timeout.
        if (left >= 0) {
            ts.tv_sec = left / kTicksPerSecond;
            ts.tv_nsec = left % kTicksPerSecond;
        }
        const int r = ::ppoll(fds, 2, left >= 0 ? &ts : nullptr, nullptr);
        if (r < 0 && errno == EINTR)
            continue;
        // Any event on the wake-up descriptor, not only POLLIN, ends the wait as cancelled.
        if (r < 0 || fds[1].revents != 0) {
            *err = r < 0 ? errno : ECANCELED;
            return Wait::Error;
        }
        const bool hungUp = fds[0].revents & (POLLHUP | POLLERR | POLLNVAL);
        const bool ready = fds[0].revents & events;
        // A hang-up with no data is always an error; with data as well, hangUpFirst decides.
        if (hungUp && (hangUpFirst || !ready)) {
            *err = hangUpErr;
            return Wait::Error;
        }
        if (ready)
            return Wait::Ready;
        // An event outside `events` with time left loops back to wait again.
        if (r == 0 || nsLeft(deadline) == 0)
            return Wait::Timeout;
    }
}

} // namespace platform
