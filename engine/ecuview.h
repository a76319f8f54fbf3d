// What the engine session needs of the engine window, and all it may touch:
// the page the user looks at, the command fields the buttons leave, and
// where each decoded result goes. The window implements it; the decoders
// stay plain functions and the session hands their results over here.
#pragma once

#include "engine/decode_codes.h"
#include "engine/decode_live.h"
#include "link/sessionview.h"

#include <atomic>
#include <cstdint>

namespace engine {

// Written by the window's buttons on the UI thread, taken by the session
// (read and cleared in one step, so a press is never lost or acted on
// twice).
struct EcuCommandFields {
    std::atomic<int32_t> DtcCommand{0};
    std::atomic<int32_t> ActuatorPending{0};
    std::atomic<int32_t> ActuatorMode{0};
    std::atomic<int32_t> ReturnPrevious{0};
    std::atomic<int32_t> ActuatorValue{0};
    std::atomic<uint8_t> PreviousActuator{0};
    std::atomic<uint8_t> CurrentActuator{0};
};

class EcuView : public SessionView {
public:
    enum Page { TablePage = 0, GraphPage = 1, ErrorsPage = 2, PassportPage = 3 };

    // Any thread.
    virtual int CurrentTab() const = 0;
    virtual EcuCommandFields &Commands() = 0;
    // Seconds between two live-data samples, for the strip charts.
    virtual void SetSamplePeriod(double seconds) = 0;

    // UI thread.
    // The first `rows` texts of a decoded live record (one per layout row),
    // then the table and charts are refreshed.
    virtual void ShowLiveValues(const ValueTexts &values, int rows) = 0;
    virtual void ShowConverterValues(const ConverterTexts &values, int rows) = 0;
    // A reading of the stored trouble codes, and the emptied grid a clear
    // command leaves until the next reading.
    virtual void ShowTroubleCodes(const TroubleCodes &codes) = 0;
    virtual void ClearCodeGrid() = 0;
};

} // namespace engine
