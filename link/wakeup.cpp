#include "link/wakeup.h"

#include <algorithm>

namespace kline {

namespace {
// Beyond its latency, how late an echo may come after a break that ended
// when released: the writer's wake-up and a byte time, with room for a
// busy machine. A chip's own 200 ms break leaves the echo 150 ms late.
constexpr int kEchoSlackMs = 40;
} // namespace

BreakCheck JudgeBreak(bool breakSet, bool readBack, int echoMs, int latencyMs)
{
    if (!breakSet)
        return BreakCheck::Refused;
    if (!readBack)
        return echoMs < 0 ? BreakCheck::Unknown : BreakCheck::NotReadBack;
    if (echoMs < 0 || echoMs > std::max(latencyMs, 0) + kEchoSlackMs)
        return BreakCheck::TooLong;
    return BreakCheck::Held;
}

int SlowZeroBaud(int lowMs)
{
    // Nine bit times (start bit and eight zeros) in lowMs.
    return (9 * 1000 + std::max(lowMs, 1) / 2) / std::max(lowMs, 1);
}

} // namespace kline
