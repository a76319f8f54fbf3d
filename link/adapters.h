// Makes the adapter of the kind the settings name, on a line that is
// already open. One file per kind of adapter; this is the only place that
// knows them all.
#pragma once

#include "link/adapter.h"
#include "link/linksettings.h"

#include <memory>

namespace kline {

// Null when the kind is not known here. latencyMs: the user's figure for a
// line that cannot tell its own latency (-1: none).
std::unique_ptr<Adapter> MakeAdapter(AdapterKind kind, std::unique_ptr<platform::SerialLine> line, int latencyMs = -1);

} // namespace kline
