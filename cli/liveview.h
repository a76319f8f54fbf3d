// morvane-cli live on a terminal: one screen redrawn in place after every
// pass, instead of a line a pass (which stays the form for a pipe, a file
// and --lines). At the top the family, the pass rate and the state of the
// link; then a row a parameter with its caption, value, unit and the least
// and greatest value seen; at the foot the trouble codes, read now and then
// and marked when they changed.
//
// The terminal is taken on the alternate screen with the cursor hidden and
// given back as it was when the view ends, by Ctrl-C included; nothing of
// its line settings is touched. Rows are cut at the terminal's width, and a
// change of size redraws at once.
#pragma once

#include "engine/decode_codes.h"
#include "engine/decode_live.h"
#include "engine/layouts.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

namespace cli {

// The least and greatest value of each row since the start. Kept apart so
// the statistics of the engine window's table page can stand in for it.
class LiveExtremes {
public:
    void add(const engine::LiveValues &values, int rows);
    std::optional<double> low(int row) const;
    std::optional<double> high(int row) const;

private:
    std::vector<std::optional<double>> m_low, m_high;
};

// What one screen shows.
struct LiveScreenContent {
    QString family;      // "Январь 5.1 E2 (J51E2)"
    double passRate = 0; // passes a second over the last few seconds
    QString link;        // the port and the session's state
    std::span<const engine::LayoutRow> rows;
    const engine::LiveValues *values = nullptr;
    int valueRows = 0;
    const LiveExtremes *extremes = nullptr;
    std::optional<engine::TroubleCodes> codes;
    QDateTime codesAt;
    bool codesChanged = false;
};

// The screen as lines of text, none wider than `width` characters and no
// more than `height` of them (the last says how many rows did not fit).
QStringList LiveScreenLines(const LiveScreenContent &content, int width, int height);

// stdout is a terminal that can be redrawn in place.
bool StdoutIsTerminal();

class LiveScreen {
public:
    LiveScreen();  // takes the terminal
    ~LiveScreen(); // gives it back
    LiveScreen(const LiveScreen &) = delete;
    LiveScreen &operator=(const LiveScreen &) = delete;

    void draw(const LiveScreenContent &content);
    // Draws the last content again when the terminal changed its size.
    void redrawIfResized();

private:
    LiveScreenContent m_last;
};

} // namespace cli
