#include "link/adapters.h"

#include "link/klinecable.h"

namespace kline {

std::unique_ptr<Adapter> MakeAdapter(AdapterKind kind, std::unique_ptr<platform::SerialLine> line)
{
    switch (kind) {
    case AdapterKind::KLine:
        return std::make_unique<KLineCable>(std::move(line));
    case AdapterKind::Elm327:
        break;
    }
    return nullptr;
}

} // namespace kline
