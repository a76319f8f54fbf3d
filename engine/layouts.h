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

// How the raw value of a row sits in the record.
enum class RawKind : uint8_t {
    U8,    // one byte
    U16Le, // two bytes, low byte first (R83 and EURO2 units)
    U16Be, // two bytes, high byte first (M7.9.7 and M73 units)
    S16Be, // the same sixteen bits read as two's complement
    Bit,   // one bit of one byte: a flag, "да" for 1, "нет" for 0
    Code,  // two bytes written as four upper-case hex digits, first byte first
};

// Where a row's bytes sit in the record (Resp: [0] the response
// identifier, [1] the local identifier) and how they become the value and
// its text: value = raw * scale + bias, written with FormatFixed(digits,
// decimals), or as a whole number when digits is 0. Flags and codes use only
// offset (and bit).
struct ValueSource {
    RawKind raw;
    int offset;
    int bit;          // Bit: 0 is the least significant
    double scale;
    double bias;
    int digits;       // significant digits; 0: a whole number
    int decimals;

    // Bytes of the record the value is made from.
    constexpr int width() const { return raw == RawKind::U8 || raw == RawKind::Bit ? 1 : 2; }
    constexpr bool operator==(const ValueSource &) const = default;
};

constexpr ValueSource wholeNumber(RawKind raw, int offset, double scale = 1, double bias = 0)
{
    return {raw, offset, 0, scale, bias, 0, 0};
}
constexpr ValueSource fixedPoint(RawKind raw, int offset, double scale, double bias, int digits, int decimals)
{
    return {raw, offset, 0, scale, bias, digits, decimals};
}
constexpr ValueSource flagBit(int offset, int bit)
{
    return {RawKind::Bit, offset, bit, 1, 0, 0, 0};
}
constexpr ValueSource hexCode(int offset)
{
    return {RawKind::Code, offset, 0, 1, 0, 0, 0};
}

// One live parameter: everything the table, the charts, the lists, the data
// file and the decoder know of it. Texts are UTF-8.
struct LayoutRow {
    const char *caption;    // first column of the table, title of a chart panel
    const char *shortName;  // item text of the check lists and XY lists
    bool plot;
    ParamScale scale;       // never read for rows that are not plottable
    ValueSource source;
    // The parameter's name for scripts (morvane-cli --json): ASCII, never
    // changed once given, the same in every layout that has the parameter.
    const char *id = nullptr;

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
