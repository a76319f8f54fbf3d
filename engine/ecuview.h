// What the engine session needs of the engine window, and all it may touch:
// the page the user looks at, the command fields the buttons leave, and
// where each decoded result goes. The window implements it; the decoders
// stay plain functions and the session hands their results over here.
#pragma once

#include "engine/decode_actuator.h"
#include "engine/decode_codes.h"
#include "engine/decode_ident.h"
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

// What a session has exchanged since it started: every request sent, those
// answered, their summed exchange time and the passes over the page.
struct ExchangeStats {
    int requests = 0;
    int answers = 0;
    int64_t exchangeMsTotal = 0; // over the answered requests
    int passes = 0;
    double seconds = 0; // since the session started

    int unanswered() const { return requests - answers; }
    double meanExchangeMs() const { return answers ? double(exchangeMsTotal) / answers : 0; }
    double passesPerSecond() const { return seconds > 0 ? passes / seconds : 0; }
};

class EcuView : public SessionView {
public:
    enum Page { TablePage = 0, GraphPage = 1, ErrorsPage = 2, PassportPage = 3 };

    // Any thread.
    virtual int CurrentTab() const = 0;
    virtual EcuCommandFields &Commands() = 0;
    // Seconds between two live-data samples, for the strip charts.
    virtual void SetSamplePeriod(double seconds) = 0;
    // Where the live records go: empty (the windows) for a new
    // LOG/ECU-<start>.csv, else the file named.
    virtual QString CsvFile() const { return {}; }

    // UI thread.
    // The first `rows` values of a decoded live record (one per layout row),
    // then the table and charts are refreshed.
    virtual void ShowLiveValues(const LiveValues &values, int rows) = 0;
    virtual void ShowConverterValues(const ConverterValues &values, int rows) = 0;
    // A reading of the stored trouble codes, and the emptied grid a clear
    // command leaves until the next reading.
    virtual void ShowTroubleCodes(const TroubleCodes &codes) = 0;
    virtual void ClearCodeGrid() = 0;
    // The passport page's value columns.
    virtual void ShowUnitPassport(const std::array<QString, UnitPassportRows> &rows) = 0;
    virtual void ShowVehiclePassport(int row, const QString &text) = 0;
    virtual void ShowEquipment(const Equipment &equipment) = 0;
    // The state read back for the chosen actuator, on the panel of the page
    // shown (moving its slider raises the slider's change).
    virtual void ShowActuatorState(const ActuatorState &state) = 0;
    // A pass over the page's requests has ended (after its values).
    virtual void PassEnded() {}
    // The port and the adapter the session opened, at its start.
    virtual void ShowLinkInUse(const QString &) {}
    // The session's counts so far, after each pass.
    virtual void ShowExchangeStats(const ExchangeStats &) {}
};

} // namespace engine
