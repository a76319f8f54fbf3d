// What the body-electronics session needs of its window, and all it may
// touch: the command fields the window's clicks leave, the copies of the
// controls the session reads, whether the trouble-code window is open, and
// where each decoded result goes. The window implements it; the decoders
// stay plain functions and the session hands their results over here.
#pragma once

#include "body/decode_lux.h"
#include "link/sessionview.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace lux {

// Written by the window (UI thread), taken by the session; each field is
// read and changed in one step, so a click is never lost or acted on twice.
// The editor's texts, rows 1 to 8 (index 0 is row 1).
using ConfigValues = std::array<QString, 8>;

struct LuxFields {
    std::atomic<uint8_t> WriteRequested{0};     // a configuration write is pending
    std::atomic<uint8_t> ConfigLoaded{0};       // 1: the editor holds the unit's values; 2: on their way
    std::atomic<uint8_t> BlockReadRequested{0}; // read (and maybe write) the block setting next pass
    std::atomic<int32_t> BlockCommand{2};       // 0 write 00, 1 write 55, 2 nothing

    // The editor's values as they stood when the user asked for the write
    // (set before WriteRequested), taken by the session when it writes.
    void SetWriteValues(const ConfigValues &values)
    {
        std::lock_guard lock(m_mutex);
        m_writeValues = values;
    }
    ConfigValues TakeWriteValues()
    {
        std::lock_guard lock(m_mutex);
        return m_writeValues;
    }

private:
    std::mutex m_mutex;
    ConfigValues m_writeValues;
};

class LuxView : public SessionView {
public:
    // Any thread.
    virtual LuxFields &Fields() = 0;
    // "Диагностика всех параметров ЭП", as the UI thread last saw it.
    virtual bool AllParameters() const = 0;
    // The trouble-code window is open: the session reads codes instead of
    // the status. Kept by that window itself as it opens and closes.
    virtual bool CodesWindowOpen() const = 0;
    // The trouble-code window's pending command (1..6), taken and reset to 0.
    virtual int32_t TakeCodeCommand() = 0;

    // UI thread.
    // The start of a session: the status lines fed by 21 26 and the
    // parameter values back to "---".
    virtual void ResetStatus() = 0;
    virtual void ShowSoftware(int row, const QString &text) = 0;
    virtual void ShowStatus(const StatusUpdate &update) = 0;
    virtual void ShowBlock(bool blocked) = 0;
    virtual void LoadConfig(const ConfigValues &values) = 0;
    virtual void FinishConfigWrite() = 0;
    virtual void ClearErrorGrids() = 0;
    virtual void ShowCodes(const CodesUpdate &update) = 0;
};

} // namespace lux
