// Millisecond timing for the K-line. The wake-up pulse must hold the line
// for whole milliseconds without scheduler slop, so waits spin on the
// monotonic clock for their last stretch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <pthread.h>

namespace platform {

// Monotonic clock in nanoseconds and its frequency (ticks per second).
int64_t nowTicks();
constexpr int64_t kTicksPerSecond = 1'000'000'000;
inline double ticksToMs(int64_t t) { return double(t) / 1e6; }

// A wait's deadline in monotonic ticks, ms from now; -1 (none) for ms < 0.
inline int64_t deadlineAfterMs(int ms)
{
    return ms < 0 ? -1 : nowTicks() + int64_t(ms) * (kTicksPerSecond / 1000);
}
// What is left of a deadline, never negative; -1 for none. In whole
// milliseconds rounded up, so a poll() never wakes just short of it.
inline int64_t nsLeft(int64_t deadline)
{
    return deadline < 0 ? -1 : std::max<int64_t>(0, deadline - nowTicks());
}
inline int msLeft(int64_t deadline)
{
    const int64_t left = nsLeft(deadline);
    return left < 0 ? -1 : int((left + 999'999) / 1'000'000);
}

// Busy-waits until at least ms whole milliseconds have passed (sleeping
// until about 2 ms before the deadline); ms <= 0 returns at once.
void busyWaitMs(int ms);
// Plain sleep, for the link's fixed pauses and the workers' pacing.
void sleepMs(int ms);
// Sleeps until an absolute monotonic time (ticks).
void sleepUntil(int64_t ticks);

// Puts a thread under the real-time scheduling RealtimeScope uses (on) or
// back under the normal policy (off). False where the process may not.
bool setThreadRealtime(pthread_t thread, bool on);

// Raises the calling thread to real-time scheduling for its lifetime where
// the process is allowed to; silently does nothing elsewhere.
class RealtimeScope {
public:
    RealtimeScope();
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope &) = delete;
    RealtimeScope &operator=(const RealtimeScope &) = delete;
    bool active() const { return m_active; }

private:
    bool m_active = false;
    int m_oldPolicy = 0;
    int m_oldPriority = 0;
};

} // namespace platform
