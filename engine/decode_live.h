// Decoders of the two live records of the engine units: 21 01 (the live
// parameters, one value per parameter row) and 21 03 (the raw converter
// readings). One loop serves every family: it reads each row of the
// family's layout (engine/layouts.h) or converter list as the row's source
// says. Plain functions of the answer bytes, so they can be checked without
// a window or a link.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace engine {

// The decoder's zero-filled work copy of one answer's data: [0] the
// response identifier, [1] the local identifier, the record from [2] on.
inline constexpr int RespSize = 255;
using RespBytes = std::array<uint8_t, RespSize>;

// A decoded value: the text the table shows and the number the charts
// plot. The number is the text's own number (rounded as the text is, 0 or 1
// for a flag), so what is shown and what is plotted never differ; a code and
// a value whose bytes did not arrive (empty text) have none.
struct LiveValue {
    QString text;
    std::optional<double> number;
};

inline constexpr int ValueRows = 300;
using LiveValues = std::array<LiveValue, ValueRows>;

// The converter grid has at most eleven rows (M7.9.7 and M73 units).
inline constexpr int ConverterRows = 11;
using ConverterValues = std::array<LiveValue, ConverterRows>;

// v rounded to p significant digits and to d decimals, written with exactly
// d decimals and the decimal separator of the user's locale (QLocale()); a
// value whose integer part needs more than p digits is written in exponent
// notation. A value that rounds to zero never carries a minus sign.
QString FormatFixed(double v, int p, int d);
// The same text with the number it stands for; none for a value that is
// not finite (nor for a precision below 1, which rounds nothing).
LiveValue roundFixed(double v, int p, int d);
// "да" / "нет".
QString FlagText(bool on);

struct ValueSource; // engine/layouts.h

// One row's value from a record of which only the first `length` bytes
// arrived: a row whose bytes did not all arrive shows nothing rather than a
// reading made of the zeros that fill the rest of the work copy.
LiveValue decodeValue(const ValueSource &source, const RespBytes &resp, int length);

// Writes the value of every row of the family's layout; other rows are left
// alone. Only the first `length` bytes of resp arrived: a row made from a
// byte past them gets an empty text and no number. Returns the number of
// rows of the layout, 0 when the family has no layout (then nothing is
// written).
int DecodeLiveRecord(int32_t family, const RespBytes &resp, int length, LiveValues &values);
inline int DecodeLiveRecord(int32_t family, const RespBytes &resp, LiveValues &values)
{
    return DecodeLiveRecord(family, resp, RespSize, values);
}

// Writes the converter rows of the family (6, 7 for code 9, 11 for the
// M7.9.7 and M73 units), bounded by length as above. Returns the row count,
// 0 for an unknown family.
int DecodeConverterRecord(int32_t family, const RespBytes &resp, int length, ConverterValues &rows);
inline int DecodeConverterRecord(int32_t family, const RespBytes &resp, ConverterValues &rows)
{
    return DecodeConverterRecord(family, resp, RespSize, rows);
}

} // namespace engine
