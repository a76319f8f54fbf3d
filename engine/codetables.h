// The trouble-code descriptions of the engine units: one table for the
// M1.5.4, January 5.1, January 7.2 and VS5.1 units, one for the M7.9.7 and
// M73 units. A row holds the code text the grid shows ("P" and the four
// hex digits of the two code bytes) and its description; the code bytes
// follow from the text, so the two can never disagree.
#pragma once

#include <cstdint>
#include <span>

namespace engine {

struct CodeText {
    const char *code;        // "P0102"
    const char *description; // UTF-8

    // The two code bytes the text stands for, first byte high.
    constexpr uint16_t bytes() const
    {
        uint16_t v = 0;
        for (int i = 1; i <= 4; ++i) {
            const char c = code[i];
            v = uint16_t(v * 16 + (c >= 'A' ? c - 'A' + 10 : c - '0'));
        }
        return v;
    }
};

std::span<const CodeText> CodeTableR83E2();
std::span<const CodeText> CodeTableM797();

// The table of a family's units; empty for a family without one.
std::span<const CodeText> CodeTableFor(int32_t family);

// The row for the code bytes hi lo, or nullptr.
const CodeText *FindCodeText(std::span<const CodeText> table, uint8_t hi, uint8_t lo);

} // namespace engine
