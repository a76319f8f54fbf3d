/*
 * Maps an adapter kind to its class and hands the open line over to it. Only the K-line cable
 * takes the latency figure, and a kind not listed gives null.
 */
#include "link/adapters.h"

#include "link/elm327.h"
#include "link/klinecable.h"

namespace kline {

std::unique_ptr<Adapter> MakeAdapter(AdapterKind kind, std::unique_ptr<platform::SerialLine> line, int latencyMs)
{
    switch (kind) {
    case AdapterKind::KLine:
        return std::make_unique<KLineCable>(std::move(line), latencyMs);
    case AdapterKind::Elm327:
        return std::make_unique<Elm327>(std::move(line));
    }
    return nullptr;
}

} // namespace kline
