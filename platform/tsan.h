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

// The address every hand-over is marked on.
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

// A value a functor carries to the UI thread. Qt copies the functor into
// the event it posts after any mark made before the call, so the copy
// itself marks the release once the value is in place; the receiver
// acquires before it reads the value.
template <class T>
struct TsanCarried {
    T value;
    explicit TsanCarried(T v) : value(v) {}
    TsanCarried(const TsanCarried &o) : value(o.value) { tsanRelease(&tsanHandOver); }
    TsanCarried(TsanCarried &&o) noexcept : value(o.value) { tsanRelease(&tsanHandOver); }
    TsanCarried &operator=(const TsanCarried &) = delete;
};

} // namespace platform
