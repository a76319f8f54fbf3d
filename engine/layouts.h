// Live-parameter layouts of the engine window: one per group of engine
// units. A row number is the common key of a parameter's caption, its value
// text, its chart scale, its list items and the parameter sets, so every
// part of the engine side indexes these tables the same way.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace engine {

// What the strip charts need to draw a row: the ends of the value axis, the
// grid and label interval, the label decimals and whether the row is an
// on/off flag. Kept as five doubles because the window stores them so.
struct ParamScale {
    double Low;
    double High;
    double Step;
    double Decimals;
    double IsFlag;
};

// A flag row's axis leaves a margin above 1 and below 0 so both states stay
// off the chart's frame.
inline constexpr ParamScale FlagScale{-0.1, 1.1, 1.0, 0.0, 1.0};

// Texts are UTF-8.
struct LayoutRow {
    const char *caption;    // first column of the table, title of a chart panel
    const char *shortName;  // item text of the check lists and XY lists
    bool plot;
    ParamScale scale;       // never read for rows that are not plottable

    QString captionText() const { return QString::fromUtf8(caption); }
    QString shortNameText() const { return QString::fromUtf8(shortName); }
};

inline constexpr int PredefinedSetCount = 9;
// The window stores each set as a count followed by row numbers.
inline constexpr int StoredSetLength = 100;
using StoredSet = std::array<int32_t, StoredSetLength>;

struct Layout {
    const char *name;
    std::span<const LayoutRow> rows;
    // "Набор параметров 1" to "Набор параметров 9": row numbers in display
    // order (table rows top to bottom, graph panels 1 to 8).
    std::array<std::span<const int>, PredefinedSetCount> sets;

    int rowCount() const { return int(rows.size()); }
    // Plottable rows always come first, so this is also the index of the
    // first table-only row.
    int plottableCount() const;
    // Set i (0-based) in the window's form: count, rows, zeros.
    StoredSet storedSet(int i) const;
};

const Layout &LayoutR83();     // codes 1, 7, 11
const Layout &LayoutE2();      // codes 2, 8, 12
const Layout &LayoutJ72E2();   // code 9: LayoutE2 with an air temperature row and an error count
const Layout &LayoutM797E2();  // code 5
const Layout &LayoutE3();      // codes 6, 13

} // namespace engine
