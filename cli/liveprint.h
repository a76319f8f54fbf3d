// The lines morvane-cli prints for live values, shared by a session on the
// line (live) and a recording played back (play): one line a pass, then
// the summary of each parameter's minimum, maximum and mean.
#pragma once

#include "engine/catalogue.h"
#include "engine/decode_live.h"
#include "engine/livestats.h"

#include <QDateTime>

#include <optional>

namespace cli {

struct LivePass {
    const engine::LiveValues *values = nullptr;
    int rows = 0;
    const engine::ConverterValues *converter = nullptr; // none: a recording holds no converter readings
    int converterRows = 0;
    int pass = 0;
    double t = 0; // seconds since the session (or the recording) began
    // The wall-clock time of the pass; none for a recording, whose lines
    // then show t instead.
    std::optional<QDateTime> time;
};

void printLive(const engine::FamilyInfo &family, const LivePass &pass, bool json);

// Every row of the layout that had a number, after the last pass.
void printSummary(const engine::FamilyInfo &family, const engine::LiveStats &stats, int rows, bool json);

} // namespace cli
