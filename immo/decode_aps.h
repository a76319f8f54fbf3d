// Decoders of the immobilizer answers: plain functions from one accepted
// kwp::Answer (for the tester, from the right unit, already logged) to the
// texts the windows show. Each says what changes and leaves out what does
// not, so a value the unit did not send (a field past the bytes that
// arrived, a key type or input state outside the tables) keeps the text
// shown before.
#pragma once

#include "link/frame.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace immo {

inline constexpr uint8_t kImmobilizer = 0xC0;
inline constexpr uint8_t kDoorModule = 0xA1; // the driver door module, which keeps copies of the black keys

// One line of a grid built by the code grid rule: an entry (code in column
// 0, may be empty; text in column 1) or a blank line.
struct GridLine {
    QString code;
    QString text;
    bool blank = false;
    bool operator==(const GridLine &) const = default;
};
using GridLines = std::vector<GridLine>;

// A value cell of the parameter grid (column 1 of `row`).
struct Cell {
    int row;
    QString text;
    bool operator==(const Cell &) const = default;
};

// What an answer changes; an empty optional changes nothing.
struct Aps6Answer {
    std::vector<Cell> cells;           // parameter grid
    std::optional<QStringList> state;  // state grid, rebuilt: these lines (none: " Нет данных" alone)
    std::optional<QString> negative;   // status panel 2
};
struct Aps6InputAnswer {
    std::optional<QString> state;      // the input's state text
    std::optional<QString> negative;
};
struct Aps6Codes {
    // Both grids are rebuilt together, or neither (an answer reporting no
    // codes keeps what they show).
    std::optional<GridLines> current;
    std::optional<GridLines> accumulated;
    std::optional<QString> negative;
};
struct Aps61Answer {
    std::vector<Cell> cells;
    std::optional<QString> negative;
};
struct Aps61Errors {
    std::optional<GridLines> lines; // the error grid, rebuilt
    std::optional<QString> negative;
};

// 61 53/54/55/70/71/72/93/94 fill the parameter rows, 61 23 the state grid,
// 7F its negative text; any other answer (1A 80, 14 00, 30 ...) only logged.
Aps6Answer DecodeAps6Answer(const kwp::Answer &answer);
// 70 id 01 state for an input of the input table.
Aps6InputAnswer DecodeAps6Input(const kwp::Answer &answer);
// 58 count x acc1 current acc2 learning last.
Aps6Codes DecodeAps6Codes(const kwp::Answer &answer);
// The lines of the APS6 state byte, bit 0 first.
QStringList Aps6StateLines(uint8_t state);

// The key rows 6..9 belong to the immobilizer, 10..13 to the door module:
// `source` tells which answered.
Aps61Answer DecodeAps61Answer(const kwp::Answer &answer);
// 61 23 STAT0..STAT5.
Aps61Errors DecodeAps61Errors(const kwp::Answer &answer);
// The error-status lines of six status bytes.
GridLines Aps61ErrorLines(const uint8_t stat[6]);

// The key type of the 21 54 answer's first byte; nothing for a value the
// table does not name.
std::optional<QString> KeyTypeText(uint8_t type);

// True when an identification answer names an APS6.1: its first character
// is the letter I.
bool IdentifiesAps61(const kwp::Answer &answer);

} // namespace immo
