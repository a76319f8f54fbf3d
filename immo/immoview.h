// What the immobilizer sessions need of their windows, and all they may
// touch: the command fields the buttons leave, the input chosen in the
// list, and where each decoded result goes. The windows implement these;
// the sessions call them only from their synchronised steps (so always on
// the UI thread), except the command fields, which any thread may read.
#pragma once

#include "immo/decode_aps.h"
#include "link/sessionview.h"

#include <atomic>
#include <cstdint>

namespace immo {

// Written by the window's buttons on the UI thread, taken by the session
// once per pass (read and cleared in one step, so a press is never lost or
// acted on twice).
struct Aps6CommandFields {
    // 1..8 switch output index + 1 on, 9 clear the trouble codes.
    std::atomic<int32_t> PendingCommand{0};
    // 1..8 switch output index + 1 off.
    std::atomic<int32_t> PendingOff{0};
    // The input list's selected index, mirrored for the session; -1 none.
    std::atomic<int32_t> SelectedInput{0};
};
inline constexpr int32_t kAps6ClearCodes = 9;

struct Aps61CommandFields {
    // 1..4 test output index + 1, 5 clear the errors, 6 reset the
    // immobilizer.
    std::atomic<int32_t> PendingCommand{0};
};
inline constexpr int32_t kAps61ClearErrors = 5;
inline constexpr int32_t kAps61Reset = 6;

// SessionStarted and SessionEnded reset the grids and the lists as the
// start and end steps do, and give the buttons their state.
class ImmoView : public SessionView {
public:
    // Column 1 of a parameter row.
    virtual void ShowParameter(int row, const QString &text) = 0;
    // The code grids emptied to one row (after a clear command).
    virtual void ClearCodeGrids() = 0;
};

class Aps6View : public ImmoView {
public:
    // Any thread.
    virtual Aps6CommandFields &Commands() = 0;
    // UI thread.
    virtual void ShowState(const QStringList &lines) = 0;
    virtual void ShowInputState(const QString &text) = 0;
    virtual void ShowCodes(const GridLines &current, const GridLines &accumulated) = 0;
};

class Aps61View : public ImmoView {
public:
    virtual Aps61CommandFields &Commands() = 0;
    virtual void ShowErrors(const GridLines &lines) = 0;
};

} // namespace immo
