// The live data of an engine session as the window keeps it, indexed by
// parameter row: what the pages read to show a set, a chart or an actuator
// list. The window owns one; the choice step fills the captions, sets,
// scales and actuator identifiers, the session the value texts.
#pragma once

#include "engine/layouts.h"
#include "engine/limits.h"
#include "engine/livestats.h"

#include <QString>

#include <array>
#include <optional>
#include <atomic>
#include <cstdint>

namespace engine {

struct EcuData {
    static constexpr int kRows = 300;
    static constexpr int kSets = 11;
    // ParamSet[kGraphUserSet] and ParamSet[kTableUserSet]: the user sets of
    // the graph and the table page, after the predefined sets 0 to 8.
    static constexpr int kGraphUserSet = 9;
    static constexpr int kTableUserSet = 10;

    std::array<QString, kRows> ParamCaption;
    std::array<QString, kRows> ParamValue;
    // What the charts plot of each row: the number its ParamValue text
    // shows, rounded as the text is; none where the text is no number.
    std::array<std::optional<double>, kRows> ParamNumber;
    // Element 0 the count, then row numbers.
    std::array<std::array<int32_t, kRows>, kSets> ParamSet{};
    std::array<engine::ParamScale, kRows> ParamScale{};
    std::array<uint8_t, 30> ActuatorIds{};
    // Entries the slider drives, by list index (set with ActuatorIds).
    std::array<bool, 30> ActuatorValueItems{};
    // Minimum, maximum and mean of each row since the session (or the
    // played recording) began, or since "Сбросить статистику".
    LiveStats ParamStats;
    // The user's limits of each row: none until the user sets one.
    ParamLimits Limits;
    // Seconds between the last two live-data updates (written by the session).
    std::atomic<double> SamplePeriod{0.0};
};

using RowSet = std::array<int32_t, EcuData::kRows>;

} // namespace engine

// Module state of the window, UI thread only. A focus flag becomes 1 once
// its grid has been drawn with the focus and lets the selected row light up.
extern int32_t TableFocusSeen;
extern int32_t AdcFocusSeen;
extern int32_t PassportFocusSeen;
extern int32_t CarPassportFocusSeen;
extern int32_t ZoomSteps;
extern int32_t ChartsPaused;
