/*
 * Reads and waits on the monotonic clock in nanosecond ticks; busyWaitMs sleeps to about 2 ms
 * before its deadline and spins the rest. setThreadRealtime and RealtimeScope move threads between
 * SCHED_FIFO at one shared priority and the normal policy.
 */
#include "timing.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace platform {

int64_t nowTicks()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec;
}

void sleepUntil(int64_t ticks)
{
    timespec ts;
    ts.tv_sec = ticks / kTicksPerSecond;
    ts.tv_nsec = ticks % kTicksPerSecond;
    // The target is absolute, so retrying after an interruption by a signal keeps the same wake-up
    // time.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

void sleepMs(int ms)
{
    if (ms <= 0)
        return;
    sleepUntil(nowTicks() + int64_t(ms) * 1'000'000);
}

void busyWaitMs(int ms)
{
    if (ms <= 0)
        return;
    const int64_t start = nowTicks();
    const int64_t deadline = start + int64_t(ms) * 1'000'000;
    // The kernel's wake-up latency is well under 2 ms on an idle machine;
    // the remainder is spun so the deadline is met to the clock's resolution.
    const int64_t sleepTo = deadline - 2'000'000;
    // For ms of 1 or 2 the sleep target is at or before start, so the whole wait is spun; ms = 5
    // sleeps 3 ms, then spins 2.
    if (sleepTo > start)
        sleepUntil(sleepTo);
    while (nowTicks() < deadline) {
    }
}

namespace {
int realtimePriority()
{
    // Ten above the SCHED_FIFO minimum, shared by both ways of going real-time.
    return sched_get_priority_min(SCHED_FIFO) + 10;
}
} // namespace

bool setThreadRealtime(pthread_t thread, bool on)
{
    sched_param p{};
    p.sched_priority = on ? realtimePriority() : 0;
    return pthread_setschedparam(thread, on ? SCHED_FIFO : SCHED_OTHER, &p) == 0;
}

RealtimeScope::RealtimeScope()
{
    sched_param old{};
    // When the old policy cannot be read, m_active stays false and the destructor restores
    // nothing.
    if (pthread_getschedparam(pthread_self(), &m_oldPolicy, &old) != 0)
        return;
    m_oldPriority = old.sched_priority;
    sched_param p{};
    p.sched_priority = realtimePriority();
    m_active = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

RealtimeScope::~RealtimeScope()
{
    if (!m_active)
        return;
    sched_param old{};
    old.sched_priority = m_oldPriority;
    pthread_setschedparam(pthread_self(), m_oldPolicy, &old);
}

} // namespace platform
