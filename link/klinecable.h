// The plain K-line cable: a serial line whose transmit and receive pins
// share the one K-line wire, so every byte sent comes back as an echo, and
// a break on the transmit pin pulls the K-line low (the wake-up pulse). The
// line below it is a real serial device (platform::TtyLine) or the
// simulated vehicle's line (sim::SimLine); the cable adds no bytes of its
// own.
#pragma once

#include "link/adapter.h"

#include <memory>

namespace kline {

class KLineCable : public Adapter {
public:
    // A USB chip that does not tell its latency is taken to hold bytes as
    // long as the common ones do by default.
    static constexpr int kUnknownUsbLatencyMs = 16;

    explicit KLineCable(std::unique_ptr<platform::SerialLine> line);

    Setup setUp(int baud, int interByteMs) override;
    AdapterTraits traits() const override;
    bool setBreak(bool on) override { return m_line->setBreak(on); }
    bool setBaud(int baud) override { return m_line->setBaud(baud); }
    bool discard() override { return m_line->discard(); }
    int send(const uint8_t *frame, int n, int timeoutMs) override { return m_line->write(frame, n, timeoutMs); }
    Wait waitReadable(int timeoutMs) override { return m_line->waitReadable(timeoutMs); }
    int read(uint8_t *buf, int n, int interByteMs, int firstByteMs) override
    {
        return m_line->read(buf, n, interByteMs, firstByteMs);
    }
    void interrupt() override { m_line->interrupt(); }
    std::string lastError() const override { return m_line->lastError(); }

    platform::SerialLine *line() const { return m_line.get(); }

private:
    const std::unique_ptr<platform::SerialLine> m_line;
};

} // namespace kline
