/*
 * Maps kline-sim's break names to cable break kinds, and times received bytes through a latency
 * timer: a byte waits for the next multiple of the latency unless it fills a 62-byte packet.
 */
#include "sim/usbcable.h"

#include <algorithm>

namespace sim {

std::optional<Cable::Break> breakFromName(const std::string &name)
{
    if (name == "timed")
        return Cable::Break::Timed;
    if (name == "fixed-200")
        return Cable::Break::Fixed200;
    if (name == "none")
        return Cable::Break::None;
    return std::nullopt;
}

void UsbLumps::setLatencyMs(int ms)
{
    m_latencyNs = int64_t(std::max(ms, 0)) * 1'000'000;
    m_expiry = -1;
    m_gathered = 0;
}

int64_t UsbLumps::handOver(int64_t at, int *alsoNow)
{
    *alsoNow = 0;
    if (m_latencyNs <= 0)
        return at;
    // Rounds up to the timer's period: at 20 ms with 16 ms latency the lump goes at 32 ms.
    const int64_t expiry = (at + m_latencyNs - 1) / m_latencyNs * m_latencyNs;
    if (expiry != m_expiry) {
        m_expiry = expiry;
        m_gathered = 0;
    }
    if (++m_gathered < kPacketBytes)
        return expiry;
    *alsoNow = kPacketBytes - 1;
    m_gathered = 0; // what follows in the same period starts a new packet
    return at;
}

} // namespace sim
