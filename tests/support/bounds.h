// Bounds on how long our own code may take: a worker's stop after it is
// asked, the UI thread's longest pause. They are set for the plain build; a
// sanitized build runs the same code several times slower and stretches
// them by its factor (MORVANE_TIME_FACTOR, set by CMakeLists.txt), so a
// bound missed there is still a fault. What the line itself times (pacing,
// pulses, byte gaps) is never stretched.
#pragma once

#ifndef MORVANE_TIME_FACTOR
#define MORVANE_TIME_FACTOR 1
#endif

namespace testing {

constexpr int kTimeFactor = MORVANE_TIME_FACTOR;

constexpr long long bound(long long ms) { return ms * kTimeFactor; }

} // namespace testing
