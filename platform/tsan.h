// Happens-before edges that ThreadSanitizer cannot see for itself. Qt from
// the system is not built with the sanitizer: its mutexes, semaphores and
// event queues synchronise through futexes the tool does not watch, so a
// hand-over through them (a blocking queued call, a thread's start) looks
// like no synchronisation at all and every field touched on both sides of
// it is reported as a race. Each place that relies on such a hand-over
// marks it here: release on the side that hands over, acquire on the side
// that takes over, on the same address. Outside a ThreadSanitizer build
// these compile to nothing.
#pragma once

#if defined(MORVANE_NO_TSAN_ANNOTATIONS)
// none: the build that counts reports without them
#elif defined(__SANITIZE_THREAD__)
#define MORVANE_TSAN_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MORVANE_TSAN_ANNOTATIONS 1
#endif
#endif

#ifdef MORVANE_TSAN_ANNOTATIONS
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace platform {

// The address every hand-over is marked on. A fixed one, not a variable of
// the call: the receiving side marks its acquire before it reads anything
// the sending side wrote, and a capture of the functor Qt carries across
// is such a thing.
inline char tsanHandOver;

inline void tsanRelease([[maybe_unused]] void *addr)
{
#ifdef MORVANE_TSAN_ANNOTATIONS
    __tsan_release(addr);
#endif
}

inline void tsanAcquire([[maybe_unused]] void *addr)
{
#ifdef MORVANE_TSAN_ANNOTATIONS
    __tsan_acquire(addr);
#endif
}

} // namespace platform
