#include "engine/decode_live.h"

#include "engine/catalogue.h"

#include <QLocale>

#include <algorithm>

#include <charconv>
#include <cmath>
#include <string>

namespace engine {

QString FormatFixed(double v, int p, int d)
{
    if (!std::isfinite(v) || p < 1)
        return QLocale().toString(v);
    d = std::max(d, 0);
    const QString point = QLocale().decimalPoint();

    // Round in decimal on the shortest text that reads back as v: rounding
    // the binary value itself would turn 5.25 (= 0.05 * 1 + 5.2) into 5,2,
    // and the unit's own tables were written in decimal.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    int pointPos = std::stoi(sci.substr(e + 1)) + 1; // digits before the decimal point

    // Keep at most p significant digits and at most d decimals.
    const int keep = std::min(p, pointPos + d);
    if (keep < 0) {
        digits.clear();
    } else {
        const bool up = size_t(keep) < digits.size() && digits[size_t(keep)] >= '5';
        digits.resize(std::min(digits.size(), size_t(keep)));
        if (up) {
            int i = int(digits.size()) - 1;
            while (i >= 0 && digits[size_t(i)] == '9')
                digits[size_t(i--)] = '0';
            if (i >= 0) {
                ++digits[size_t(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++pointPos;
            }
        }
    }
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    const bool negative = v < 0 && !zero;

    if (!zero && pointPos > p) {
        QString s = QLocale().toString(std::fabs(v), 'E', p - 1);
        return negative ? QStringLiteral("-") + s : s;
    }

    QString out;
    if (negative)
        out += QLatin1Char('-');
    if (zero || pointPos <= 0) {
        out += QLatin1Char('0');
    } else {
        for (int i = 0; i < pointPos; ++i)
            out += QLatin1Char(size_t(i) < digits.size() ? digits[size_t(i)] : '0');
    }
    if (d > 0) {
        out += point;
        for (int i = 0; i < d; ++i) {
            const int k = pointPos + i;
            out += QLatin1Char(!zero && k >= 0 && size_t(k) < digits.size() ? digits[size_t(k)] : '0');
        }
    }
    return out;
}

QString FlagText(bool on)
{
    return on ? QStringLiteral("да") : QStringLiteral("нет");
}

namespace {

QString Int(long v)
{
    return QString::number(v);
}

// The answer's data as the rows read it. Every byte a row's value is made
// from is noted, so a row whose bytes did not all arrive (a record shorter
// than the layout needs) shows an empty value instead of a reading made of
// the zeros that fill the rest of the work copy.
class Record {
public:
    Record(const RespBytes &r, int length) : m_r(r), m_length(std::clamp(length, 0, RespSize)) {}

    uint8_t operator[](int a) const
    {
        m_reach = std::max(m_reach, a);
        return m_r[size_t(std::clamp(a, 0, RespSize - 1))];
    }
    // Stores text as the row's value when every byte it was made from
    // arrived; the next row starts afresh.
    void Put(ValueTexts &v, int row, const QString &text) const { v[size_t(row)] = Take(text); }
    void Put(ConverterTexts &v, int row, const QString &text) const { v[size_t(row)] = Take(text); }

private:
    QString Take(const QString &text) const
    {
        const bool whole = m_reach < m_length;
        m_reach = -1;
        return whole ? text : QString();
    }
    const RespBytes &m_r;
    const int m_length;
    mutable int m_reach = -1;
};

QString Code(const Record &r, int a)
{
    return QStringLiteral("%1%2").arg(r[a], 2, 16, QLatin1Char('0')).arg(r[a + 1], 2, 16, QLatin1Char('0')).toUpper();
}

bool Bit(const Record &r, int a, int bit)
{
    return (r[a] >> bit) & 1;
}

// Little-endian words of the R83 and EURO2 units.
unsigned LE(const Record &r, int a)
{
    return r[a] + 256u * r[a + 1];
}

// Big-endian words of the M7.9.7 and M73 units, unsigned and signed.
unsigned BE(const Record &r, int a)
{
    return 256u * r[a] + r[a + 1];
}

int SBE(const Record &r, int a)
{
    return int(int16_t(uint16_t(BE(r, a))));
}

double X(const Record &r, int a)
{
    return r[a];
}

enum class Group { None, R83, E2, J72E2, M797E2, E3 };

Group GroupOf(int32_t family)
{
    switch (family) {
    case M154R83:
    case J51R83:
    case VS51R83:
        return Group::R83;
    case M154E2:
    case J51E2:
    case VS51E2:
        return Group::E2;
    case J72E2:
        return Group::J72E2;
    case M797E2:
        return Group::M797E2;
    case M797E3:
    case M73E3:
        return Group::E3;
    default:
        return Group::None;
    }
}

int DecodeR83E2(Group g, const Record &r, ValueTexts &v)
{
    // Rows 0 to 11 are the same in both groups except row 1, which the
    // EURO2 rows below overwrite.
    r.Put(v, 0, Int(long(r[10]) - 40));
    r.Put(v, 1, F(X(r, 11) / 256, 4, 3));
    r.Put(v, 2, Int(r[12]));
    r.Put(v, 3, Int(40L * r[13]));
    r.Put(v, 4, Int(10L * r[14]));
    r.Put(v, 5, Int(r[15]));
    r.Put(v, 6, Int(r[16]));
    r.Put(v, 7, F((X(r, 17) + 128) / 256, 4, 3));
    r.Put(v, 8, F(X(r, 18) / 2, 4, 1));
    r.Put(v, 9, Int(r[19]));
    r.Put(v, 10, F(0.05 * X(r, 20) + 5.2, 3, 1));
    r.Put(v, 11, Int(10L * r[21]));

    if (g == Group::R83) {
        r.Put(v, 12, F(0.008 * LE(r, 22), 5, 2));
        r.Put(v, 13, F(0.1 * LE(r, 24), 5, 1));
        r.Put(v, 14, F(LE(r, 26) / 6.0, 6, 2));
        r.Put(v, 15, F(0.02 * LE(r, 28), 5, 2));
        r.Put(v, 16, F(LE(r, 30) / 128.0, 5, 2));
        for (int b = 0; b < 8; ++b)
            r.Put(v, 17 + b, FlagText(Bit(r, 4, b)));
        for (int b = 0; b < 8; ++b)
            r.Put(v, 25 + b, FlagText(Bit(r, 5, b)));
        r.Put(v, 33, Code(r, 32));
        return 34;
    }

    r.Put(v, 1, F((X(r, 11) + 128) * 14.7 / 256, 4, 2));
    r.Put(v, 12, F(X(r, 22) * 1.25 / 256, 4, 3));
    r.Put(v, 13, FlagText(Bit(r, 23, 0)));
    r.Put(v, 14, FlagText(Bit(r, 23, 1)));
    r.Put(v, 15, F(0.008 * LE(r, 24), 5, 2));
    r.Put(v, 16, F(0.1 * LE(r, 26), 5, 1));
    r.Put(v, 17, F(LE(r, 28) / 6.0, 6, 2));
    r.Put(v, 18, F(0.02 * LE(r, 30), 5, 2));
    r.Put(v, 19, F(LE(r, 32) / 128.0, 5, 2));
    for (int b = 0; b < 8; ++b)
        r.Put(v, 20 + b, FlagText(Bit(r, 4, b)));
    for (int b = 1; b < 8; ++b)
        r.Put(v, 27 + b, FlagText(Bit(r, 5, b)));
    r.Put(v, 35, Code(r, 34));
    if (g != Group::J72E2)
        return 36;
    r.Put(v, 35, Int(long(r[36]) - 40));
    r.Put(v, 36, Int(r[37]));
    r.Put(v, 37, Code(r, 34));
    return 38;
}

int DecodeM797(Group g, const Record &r, ValueTexts &v)
{
    auto temp = [&](int a) { return F(0.75 * X(r, a) - 48, 5, 2); };
    r.Put(v, 0, Int(r[2]));
    r.Put(v, 1, temp(3));
    r.Put(v, 2, temp(4));
    r.Put(v, 3, temp(5));
    r.Put(v, 4, F(0.073675 * X(r, 6), 5, 2));
    r.Put(v, 5, F(1.25 * X(r, 7), 4, 1));
    r.Put(v, 6, F(100 * X(r, 8) / 256, 4, 1));
    r.Put(v, 7, Int(40L * r[9]));
    r.Put(v, 8, F(0.1 * BE(r, 10), 5, 2));
    r.Put(v, 9, F(0.75 * X(r, 12), 4, 1));
    r.Put(v, 10, F(-0.75 * X(r, 13), 4, 1));
    r.Put(v, 11, F(0.75 * BE(r, 14) / 32, 5, 2));
    r.Put(v, 12, F(0.75 * X(r, 16), 5, 2));
    r.Put(v, 13, F(X(r, 17) / 64, 5, 2));
    r.Put(v, 14, F(BE(r, 18) / 75.0, 5, 2));
    r.Put(v, 15, Int(10L * r[20]));
    r.Put(v, 16, Int(r[21]));
    r.Put(v, 17, F(0.0015625 * BE(r, 22), 5, 2));
    r.Put(v, 18, F(100.0 * SBE(r, 24) / 32768, 5, 2));
    r.Put(v, 19, F(X(r, 26) / 192 - 0.2, 5, 3));
    r.Put(v, 20, F(BE(r, 27) / 32768.0, 5, 3));
    r.Put(v, 21, F(BE(r, 29) / 4096.0, 5, 3));
    r.Put(v, 22, F(100 * X(r, 31) / 256, 4, 1));
    r.Put(v, 23, F(5.0 * BE(r, 32) / 256, 5, 2));
    r.Put(v, 24, F(0.57554 * BE(r, 34), 5, 1));
    r.Put(v, 25, F(0.57554 * BE(r, 36), 5, 1));
    for (int i = 0; i < 5; ++i)
        r.Put(v, 26 + i, Int(long(BE(r, 38 + 2 * i))));
    r.Put(v, 31, F(0.1 * BE(r, 48), 5, 1));
    r.Put(v, 32, F(BE(r, 52) * 43 * 0.00005, 5, 2));
    r.Put(v, 33, F(100.0 * SBE(r, 55) / 32768, 5, 2));
    r.Put(v, 34, F(100.0 * SBE(r, 57) / 32768, 5, 2));
    r.Put(v, 35, F(BE(r, 59) / 32768.0, 5, 3));
    r.Put(v, 36, F(3.0 * SBE(r, 61) / 64, 5, 1));
    for (int b = 0; b < 8; ++b)
        r.Put(v, 37 + b, FlagText(Bit(r, 64, b)));
    r.Put(v, 45, FlagText(Bit(r, 65, 0)));
    r.Put(v, 46, FlagText(Bit(r, 65, 3)));
    r.Put(v, 47, FlagText(Bit(r, 65, 4)));
    r.Put(v, 48, FlagText(Bit(r, 65, 5)));
    r.Put(v, 49, FlagText(Bit(r, 65, 6)));
    r.Put(v, 50, FlagText(Bit(r, 65, 7)));
    r.Put(v, 51, FlagText(Bit(r, 66, 0)));

    // The M7.9.7 EURO2 tail; the EURO3 units move it down past their own rows.
    auto tail = [&](int row) {
        r.Put(v, row, Code(r, 50));
        r.Put(v, row + 1, FlagText(Bit(r, 65, 1)));
        r.Put(v, row + 2, FlagText(Bit(r, 65, 2)));
        r.Put(v, row + 3, FlagText(Bit(r, 54, 0)));
        r.Put(v, row + 4, FlagText(Bit(r, 54, 2)));
        r.Put(v, row + 5, FlagText(Bit(r, 54, 5)));
        r.Put(v, row + 6, FlagText(Bit(r, 54, 6)));
    };
    tail(52);
    if (g != Group::E3)
        return 59;

    r.Put(v, 52, FlagText(Bit(r, 66, 1)));
    r.Put(v, 53, FlagText(Bit(r, 66, 2)));
    r.Put(v, 54, FlagText(Bit(r, 66, 3)));
    r.Put(v, 55, F(10 * X(r, 67), 5, 0));
    r.Put(v, 56, F(X(r, 68) / 192 - 0.2, 5, 3));
    r.Put(v, 57, F(4 * X(r, 69) * 0.01, 5, 2));
    r.Put(v, 58, F(0.01 * X(r, 70), 5, 2));
    // A fraction of 256: shown with the three decimals its chart labels use
    // (whole numbers would always read 0).
    r.Put(v, 59, F(X(r, 71) / 256, 5, 3));
    r.Put(v, 60, F(6.25 * BE(r, 72) / 32768 - 6.25, 5, 3));
    tail(61);
    return 68;
}

} // namespace

int DecodeLiveRecord(int32_t family, const RespBytes &resp, int length, ValueTexts &values)
{
    const Group g = GroupOf(family);
    const Record r(resp, length);
    switch (g) {
    case Group::None:
        return 0;
    case Group::R83:
    case Group::E2:
    case Group::J72E2:
        return DecodeR83E2(g, r, values);
    case Group::M797E2:
    case Group::E3:
        return DecodeM797(g, r, values);
    }
    return 0;
}

int DecodeConverterRecord(int32_t family, const RespBytes &resp, int length, ConverterTexts &rows)
{
    const Group g = GroupOf(family);
    const Record r(resp, length);
    if (g == Group::None)
        return 0;
    if (g != Group::M797E2 && g != Group::E3) {
        auto volts = [&](int a) { return F(5 * X(r, a) / 256, 5, 3); };
        r.Put(rows, 0, volts(2));
        r.Put(rows, 1, volts(3));
        r.Put(rows, 2, volts(4));
        r.Put(rows, 3, F(X(r, 5) / 11, 5, 3));
        r.Put(rows, 4, volts(6));
        r.Put(rows, 5, volts(7));
        if (g != Group::J72E2)
            return 6;
        r.Put(rows, 6, volts(8));
        return 7;
    }
    r.Put(rows, 0, F(0.0176 * BE(r, 2), 5, 2));
    r.Put(rows, 1, F(5 * X(r, 4) / 256, 5, 3));
    r.Put(rows, 2, F(1.25 * BE(r, 5) / 256, 5, 3));
    r.Put(rows, 3, F(1.25 * BE(r, 7) / 16384, 5, 3));
    r.Put(rows, 4, F(1.25 * BE(r, 9) / 256, 5, 3));
    r.Put(rows, 5, F(5 * X(r, 11) / 256, 5, 3));
    r.Put(rows, 6, F(1.25 * BE(r, 12) / 256, 5, 3));
    r.Put(rows, 9, F(2.0 * BE(r, 14), 5, 0));
    r.Put(rows, 7, F(6.25 * X(r, 16) / 128 - 6.25, 5, 3));
    r.Put(rows, 8, F(1.25 * BE(r, 17) / 256, 5, 3));
    r.Put(rows, 10, F(2.0 * BE(r, 19), 5, 0));
    return 11;
}

} // namespace engine
