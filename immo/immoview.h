// What an immobilizer session needs of its window, and all it may touch:
// the command fields the buttons leave, the input chosen in the list, and
// where each decoded result goes. The window implements these; the session
// calls them only from its synchronised steps (so always on the UI thread),
// except the command fields, which any thread may read.
#pragma once

#include "immo/decode_aps.h"
#include "link/sessionview.h"

#include <atomic>
#include <cstdint>

namespace immo {

// Written by the window's buttons on the UI thread, taken by the session
// once per pass (read and cleared in one step, so a press is never lost or
// acted on twice).
struct CommandFields {
    // An output's index + 1: switch it on (APS6) or start its test
    // (APS6.1); or one of the commands below.
    std::atomic<int32_t> PendingCommand{0};
    // APS6: an output's index + 1, switched off.
    std::atomic<int32_t> PendingOff{0};
    // APS6: the input list's selected index, mirrored for the session; -1
    // none.
    std::atomic<int32_t> SelectedInput{0};
};
inline constexpr int32_t kAps6ClearCodes = 9;
inline constexpr int32_t kAps61ClearCodes = 5;
inline constexpr int32_t kAps61ResetUnit = 6;

// SessionStarted and SessionEnded reset the grids and the lists as the
// start and end steps do, and give the buttons their state.
class ImmoView : public SessionView {
public:
    // Any thread.
    virtual CommandFields &Commands() = 0;
    // Column 1 of a parameter row.
    virtual void ShowParameter(int row, const QString &text) = 0;
    // The code grids emptied to one row (after a clear command).
    virtual void ClearCodeGrids() = 0;
    // The first code grid rebuilt: the accumulated codes (APS6) or the
    // error status (APS6.1).
    virtual void ShowCodes(const GridLines &lines) = 0;
    // APS6 only: the current codes, the state lines and the chosen input's
    // state.
    virtual void ShowCurrentCodes(const GridLines &lines) = 0;
    virtual void ShowState(const QStringList &lines) = 0;
    virtual void ShowInputState(const QString &text) = 0;
};

} // namespace immo
