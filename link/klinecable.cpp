#include "link/klinecable.h"

namespace kline {

KLineCable::KLineCable(std::unique_ptr<platform::SerialLine> line) : m_line(std::move(line)) {}

Adapter::Setup KLineCable::setUp(int baud, int interByteMs)
{
    if (!m_line->readSettings())
        return Setup::ReadFailed;
    if (!m_line->applySettings(baud))
        return Setup::SetFailed;
    if (!m_line->applyTimeouts(interByteMs))
        return Setup::TimeoutsFailed;
    return Setup::Ok;
}

AdapterTraits KLineCable::traits() const
{
    AdapterTraits t;
    t.kind = QStringLiteral("K-line адаптер");
    t.line = m_line->latency();
    t.latencyMs = t.line.latencyMs < 0 ? kUnknownUsbLatencyMs : t.line.latencyMs;
    return t;
}

} // namespace kline
