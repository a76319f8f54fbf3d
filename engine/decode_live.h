// Decoders of the two live records of the engine units: 21 01 (the live
// parameters, one text per parameter row) and 21 03 (the raw converter
// readings). Plain functions of the answer bytes, so they can be checked
// without a window or a link.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace engine {

// The decoder's zero-filled work copy of one answer's data: [0] the
// response identifier, [1] the local identifier, the record from [2] on.
inline constexpr int RespSize = 255;
using RespBytes = std::array<uint8_t, RespSize>;

inline constexpr int ValueRows = 300;
using ValueTexts = std::array<QString, ValueRows>;

// The converter grid has at most eleven rows (M7.9.7 and M73 units).
inline constexpr int ConverterRows = 11;
using ConverterTexts = std::array<QString, ConverterRows>;

// v rounded to p significant digits and to d decimals, written with exactly
// d decimals and the decimal separator of the user's locale (QLocale()); a
// value whose integer part needs more than p digits is written in exponent
// notation. A value that rounds to zero never carries a minus sign.
QString FormatFixed(double v, int p, int d);
inline QString F(double v, int p, int d) { return FormatFixed(v, p, d); }
// "да" / "нет".
QString FlagText(bool on);

// Writes the value text of every row of the family's layout; other rows
// are left alone. Only the first `length` bytes of resp arrived: a row made
// from a byte past them gets an empty text. Returns the number of rows of
// the layout, 0 when the family has no live record decoder (then nothing is
// written).
int DecodeLiveRecord(int32_t family, const RespBytes &resp, int length, ValueTexts &values);
inline int DecodeLiveRecord(int32_t family, const RespBytes &resp, ValueTexts &values)
{
    return DecodeLiveRecord(family, resp, RespSize, values);
}

// Writes the converter rows of the family (6, 7 for code 9, 11 for the
// M7.9.7 and M73 units), bounded by length as above. Returns the row count,
// 0 for an unknown family.
int DecodeConverterRecord(int32_t family, const RespBytes &resp, int length, ConverterTexts &rows);
inline int DecodeConverterRecord(int32_t family, const RespBytes &resp, ConverterTexts &rows)
{
    return DecodeConverterRecord(family, resp, RespSize, rows);
}

} // namespace engine
