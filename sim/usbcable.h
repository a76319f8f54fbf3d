// The USB serial chip inside a simulated K-line cable, for the in-process
// line (sim::SimLine) and kline-sim's pty alike.
//
// A real cable does not hand each received byte over when it comes off
// the wire. An FTDI chip gathers bytes and sends them to the host when its
// latency timer runs out (16 ms unless a program asks for less) or as soon
// as a USB packet is full (62 data bytes), so echoes and answers reach the
// program in lumps. Some chips cannot hold a break for as long as asked
// either: a CH340 may answer any break with a fixed pulse of about 200 ms,
// or ignore it while the driver still reports success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct Cable {
    enum class Break {
        Timed,    // as long as the tester holds it
        Fixed200, // any break is a 200 ms pulse; what the tester writes meanwhile waits for its end
        None,     // the chip ignores it (and says it did as asked)
    };
    static constexpr int kFixedBreakMs = 200;

    int usbLatencyMs = 0; // > 0: received bytes are handed over in lumps this far apart
    Break breakKind = Break::Timed;

    bool operator==(const Cable &) const = default;
};

// kline-sim's names of the break kinds ("timed", "fixed-200", "none").
std::optional<Cable::Break> breakFromName(const std::string &name);

// When the host gets each received byte through a chip with a latency
// timer. The timer runs on its own: a lump goes at every multiple of the
// latency, and a full packet at once.
class UsbLumps {
public:
    static constexpr int kPacketBytes = 62;

    void setLatencyMs(int ms);
    int latencyMs() const { return int(m_latencyNs / 1'000'000); }

    // The byte that came off the wire at `at` (bytes given in time order):
    // when the host sees it. When it fills a packet, *alsoNow is the number
    // of bytes right before it that go with it (the rest of the packet);
    // they were told a later time and are handed over at `at` instead.
    int64_t handOver(int64_t at, int *alsoNow);

private:
    int64_t m_latencyNs = 0;
    int64_t m_expiry = -1; // of the lump being gathered
    int m_gathered = 0;
};

} // namespace sim
