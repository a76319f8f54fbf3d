/*
 * Supplies the link trace with its times, counted from the first TraceMs call, and its trimmed hex
 * text, which is empty for a frame of no bytes.
 */
#include "link/trace.h"

#include "link/hex.h"
#include "platform/timing.h"

Q_LOGGING_CATEGORY(lcLink, "morvane.link", QtInfoMsg)

namespace kline {

double TraceMs()
{
    static const int64_t start = platform::nowTicks();
    return platform::ticksToMs(platform::nowTicks() - start);
}

QString TraceHex(const uint8_t *bytes, int n)
{
    return n > 0 ? BytesToHexQ(bytes, unsigned(n - 1)).trimmed() : QString();
}

} // namespace kline
