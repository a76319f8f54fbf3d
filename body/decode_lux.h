// The decoders of the Kalina LUX body electronics: plain functions from one
// answer (kwp::Answer) to what the window should show. They read only the
// bytes that arrived: a byte the answer did not carry changes nothing, a
// code list never reads past the pairs received, an identification never
// past its data.
#pragma once

#include "link/frame.h"

#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace lux {

inline constexpr char kYes[] = "ДА";
inline constexpr char kNo[] = "НЕТ";
inline constexpr char kNoValue[] = "---";

// What one answer of the status requests (21 26, 21 30, 21 33, 21 34,
// 21 35, and the configuration writes) changes.
struct StatusUpdate {
    bool accepted = false;                        // for the tester from a body unit: logged
    std::optional<uint8_t> negative;              // 7F: the refusal's code
    std::vector<std::pair<int, bool>> indicators; // kIndicators row, shown
    std::vector<std::pair<int, QString>> labels;  // kStatusLabels row, "ДА"/"НЕТ"
    std::vector<std::pair<int, QString>> params;  // kParams row, its value
    std::optional<QString> unlockMode;            // StringGrid1 row 2
    std::optional<uint8_t> config;                // status byte F, for the editor
    bool blockChanged = false;                    // the block setting must be read again
    std::optional<bool> blocked;                  // block setting read: 55 true, 00 false
};
StatusUpdate DecodeStatus(const kwp::Answer &answer);

// What one answer of the trouble-code pass changes.
struct CodesUpdate {
    enum class Grid { None, Controller, DoorModule, Lin };
    Grid grid = Grid::None;
    // Controller and DoorModule: the whole grid, row by row (code, text);
    // Lin: row 0 of the LIN grid.
    std::vector<std::pair<QString, QString>> rows;
};
CodesUpdate DecodeCodes(const kwp::Answer &answer);

// The software identification of an answer to 1A 80: its data after 5A 80
// as upper-case hex digit pairs.
QString SoftwareText(const kwp::Answer &answer);

// The editor's texts (rows 1 to 8) for status byte F.
std::array<QString, 8> ConfigTexts(uint8_t statusF);
// The value 3B writes for editor row (2..8) showing text; nothing for a
// text that is neither of the row's choices (such as "---").
std::optional<uint8_t> ConfigWriteValue(int row, const QString &text);

// "B1100" for 91 00: the two-byte trouble-code notation.
QString CodeName(uint8_t hi, uint8_t lo);
// Column 0 and column 1 of the LIN grid's row for a state byte.
std::pair<QString, QString> LinErrorRow(uint8_t state);
// The supply voltage of 21 34 byte D, in the locale's decimal notation.
QString VoltsText(uint8_t raw);

} // namespace lux
