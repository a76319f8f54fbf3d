/*
 * Turns the bytes of one live or converter answer into the texts and numbers the pages show.
 * decodeValue checks that a row's bytes arrived, reads them by the row's raw kind, then scales and
 * offsets them. roundFixed rounds the result on the decimal digits from roundDecimal and builds
 * both the locale text and the number from those same digits. DecodeLiveRecord and
 * DecodeConverterRecord run this over the family's rows from the catalogue.
 */
#include "engine/decode_live.h"

#include "engine/catalogue.h"
#include "link/hex.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace engine {

namespace {

// v rounded in decimal on the shortest text that reads back as v: rounding
// the binary value itself would turn 5.25 (= 0.05 * 1 + 5.2) into 5,2, and
// the unit's own tables were written in decimal. The digits kept, how many
// of them stand before the decimal point, and whether the rounded value is
// zero.
struct Decimal {
    std::string digits;
    int pointPos = 0;
    bool zero = true;
};

// Splits the shortest scientific text of |v| into digits and exponent, then cuts and rounds half
// up on those decimal digits; the sign is left to the caller.
Decimal roundDecimal(double v, int p, int d)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    Decimal out;
    for (size_t i = 0; i < e; ++i)
        if (sci[i] != '.')
            out.digits += sci[i];
    // The exponent plus one counts the digits before the point: 5.25 gives "5.25e+00", digits
    // "525", pointPos 1.
    out.pointPos = std::stoi(sci.substr(e + 1)) + 1;

    // Keep at most p significant digits and at most d decimals.
    std::string &digits = out.digits;
    // With p 3 and d 1, 5.25 keeps min(3, 1 + 1) = 2 digits, and the cut digit '5' rounds "52" up
    // to "53", that is 5.3. A negative keep means the value lies below the last kept decimal and
    // rounds to zero.
    const int keep = std::min(p, out.pointPos + d);
    if (keep < 0) {
        digits.clear();
    } else {
        const bool up = size_t(keep) < digits.size() && digits[size_t(keep)] >= '5';
        digits.resize(std::min(digits.size(), size_t(keep)));
        if (up) {
            int i = int(digits.size()) - 1;
            // A carry through all nines adds a leading 1 and one more integer place. With keep 0,
            // 0.06 at one decimal becomes digits "1" with pointPos 0, that is 0.1.
            while (i >= 0 && digits[size_t(i)] == '9')
                digits[size_t(i--)] = '0';
            if (i >= 0) {
                ++digits[size_t(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++out.pointPos;
            }
        }
    }
    out.zero = digits.find_first_not_of('0') == std::string::npos;
    return out;
}

double parse(const std::string &text)
{
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

} // namespace

LiveValue roundFixed(double v, int p, int d)
{
    if (!std::isfinite(v) || p < 1)
        return {QLocale().toString(v), std::nullopt};
    d = std::max(d, 0);
    const Decimal r = roundDecimal(v, p, d);
    const bool negative = v < 0 && !r.zero;
    const double sign = negative ? -1 : 1;

    // 123456 with p 3 has pointPos 6 > 3, so it is written as 1.23E+05 in the locale's form, with
    // the number 123000.
    if (!r.zero && r.pointPos > p) {
        // The same p significant digits as the locale's exponent form, so
        // the number is the text's.
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, p - 1);
        const QString s = QLocale().toString(std::fabs(v), 'E', p - 1);
        return {negative ? QStringLiteral("-") + s : s, sign * parse(std::string(buf, res.ptr))};
    }

    QString out;
    if (negative)
        out += QLatin1Char('-');
    if (r.zero || r.pointPos <= 0) {
        out += QLatin1Char('0');
    } else {
        // Integer places past the kept digits are zeros: digits "12" with pointPos 4 give "1200".
        for (int i = 0; i < r.pointPos; ++i)
            out += QLatin1Char(size_t(i) < r.digits.size() ? r.digits[size_t(i)] : '0');
    }
    if (d > 0) {
        out += QLocale().decimalPoint();
        for (int i = 0; i < d; ++i) {
            const int k = r.pointPos + i;
            // A negative position is a zero just after the point: 0.05 with d 2 has digits "5" and
            // pointPos -1, and is written 0,05 in a comma locale.
            out += QLatin1Char(!r.zero && k >= 0 && size_t(k) < r.digits.size() ? r.digits[size_t(k)] : '0');
        }
    }
    if (r.zero)
        return {out, 0.0};
    // The number reads back the same digits: "5" with exponent -1 - 1 = -2 parses as 5e-2.
    const int exponent = r.pointPos - int(r.digits.size());
    return {out, sign * parse(r.digits + 'e' + std::to_string(exponent))};
}

QString FormatFixed(double v, int p, int d)
{
    return roundFixed(v, p, d).text;
}

QString FlagText(bool on)
{
    return on ? QStringLiteral("да") : QStringLiteral("нет");
}

LiveValue decodeValue(const ValueSource &s, const RespBytes &r, int length)
{
    // length is clamped to 0..RespSize first, so a length larger than the work copy cannot let a
    // read run past it.
    if (s.offset < 0 || s.offset + s.width() > std::clamp(length, 0, RespSize))
        return {};
    const uint8_t a = r[size_t(s.offset)];
    const uint8_t b = s.width() == 2 ? r[size_t(s.offset + 1)] : 0;
    double raw = 0;
    switch (s.raw) {
    case RawKind::Bit: {
        const bool on = (a >> s.bit) & 1;
        return {FlagText(on), on ? 1.0 : 0.0};
    }
    case RawKind::Code:
        return {BytesToHexCompactQ(&r[size_t(s.offset)], 1), std::nullopt};
    case RawKind::U8:
        raw = a;
        break;
    case RawKind::U16Le:
        raw = a + 256 * b;
        break;
    case RawKind::U16Be:
        raw = 256 * a + b;
        break;
    case RawKind::S16Be:
        // The cast reads the big-endian word as two's complement, so bytes FF FE give -2.
        raw = int16_t(uint16_t(256 * a + b));
        break;
    }
    const double v = raw * s.scale + s.bias;
    // Zero significant digits means a whole number, rounded half away from zero.
    if (s.digits == 0) {
        const long long whole = std::llround(v);
        return {QString::number(whole), double(whole)};
    }
    return roundFixed(v, s.digits, s.decimals);
}

namespace {

// Each row's value in row order (no layout has more rows than the array).
template <typename Row, size_t N>
int decodeRows(std::span<const Row> rows, const RespBytes &resp, int length, std::array<LiveValue, N> &values)
{
    // Rows beyond the array's size are not decoded.
    const size_t n = std::min(rows.size(), N);
    for (size_t i = 0; i < n; ++i)
        values[i] = decodeValue(rows[i].source, resp, length);
    return int(n);
}

} // namespace

int DecodeLiveRecord(int32_t family, const RespBytes &resp, int length, LiveValues &values)
{
    const FamilyInfo *info = familyInfo(family);
    // A family with no catalogue entry or no live layout writes nothing.
    return info && info->layout ? decodeRows(info->layout->rows, resp, length, values) : 0;
}

int DecodeConverterRecord(int32_t family, const RespBytes &resp, int length, ConverterValues &values)
{
    const FamilyInfo *info = familyInfo(family);
    return info ? decodeRows(info->converterRows, resp, length, values) : 0;
}

} // namespace engine
